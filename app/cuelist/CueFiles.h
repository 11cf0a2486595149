#pragma once

#include "model/ShowDocument.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace cue
{
/** The audio files the cue list takes, and how a file becomes a cue. Message thread
    unless a function says otherwise. */

/** The file patterns of the add and relink dialogs. */
constexpr const char* cueFilePatterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3";

/** A name the list takes as audio: the extension is wav, aiff, aif, flac, ogg or mp3 in
    any letter case, and the name does not begin with ".". */
bool isAcceptedAudioName (const juce::String& fileName);

/** The files a drop brings, sorted by natural, case-insensitive comparison of the full
    paths. A folder brings every accepted regular file below it, following links,
    except below a folder named "__MACOSX" or beginning with "."; each real folder
    (device and inode) is entered once, so links that loop back or lead twice to one
    folder bring nothing twice. A dropped regular file with an accepted name brings
    itself; anything else nothing (a FIFO, a device or a socket named like an audio file
    is never taken: opening one could block). The walk ends early (with what it found so far) once
    shouldStop answers true. Any thread. */
juce::StringArray expandDroppedFiles (const juce::StringArray& droppedPaths,
                                      const std::function<bool()>& shouldStop = {});

/** The length of an audio file in ms: its length in samples over its sample rate, 0
    when no reader accepts it (see createAudioFileReader: only a regular file is opened)
    or its rate is not positive.
    Any thread, with a format manager of its own. */
double getMediaDurationMs (juce::AudioFormatManager& formats, const juce::File& file);

/** A new cue for a file: a fresh id, the file name without extension as its name, the
    file's length, the whole file at 0 dB with the show's fades, no loop. Any thread,
    with a format manager of its own. */
CueItem makeCueFromFile (juce::AudioFormatManager& formats, const juce::File& file);

/** The cue's file name as the operator knows it: the name of its file, or for a path
    from another system the part after its last "\" or "/". */
juce::String cueFileName (const CueItem& cue);

/** The name a cue is listed with (the cue list, the phone, the levelling): its own
    name, or its file name with extension (cueFileName) when it has none. */
juce::String cueDisplayName (const CueItem& cue);
} // namespace cue
