#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace cue
{
/** Opens an audio file for reading. Every part of the program that decodes a file the
    user chose goes through here: the loudness analysis, the voices, the jingle decoder
    and the thumbnails.

    - Only a regular file is opened (links resolved). A FIFO, a device, a socket or a
      folder gives nullptr at once, the same as a file no format can read, so nothing
      can block the caller (see platform/RegularFile.h).
    - Uncompressed PCM (WAV, AIFF) never reports more frames than the file's bytes hold:
      a header that claims more (a truncated recording, a forged length) is cut to the
      frames actually present, which would otherwise read as made-up samples (zero
      bytes, which in an 8-bit file are full-scale negative) and could take hours to
      read. A FLAC file is limited to the most frames its size could encode.
    - The formats are tried in the order registered, but a file named with another
      format's extension (.wav, .aiff, .flac, .ogg, .au, .snd and the like) is never
      read as MP3: a WAV that the WAV reader refuses (a format it does not know) is
      refused, not decoded as whatever the MP3 decoder makes of its samples.
    - An MP3 file is known by its path and the identity of the opened file (device,
      inode, size, modification and change times). The first open of a version of a file
      scans it whole and keeps its index; later opens of that version go straight to MP3
      and read only its first frame (see Mp3AudioFormat). buildMp3Index makes that first
      open ahead, on a worker.
    - A PCM read that finds fewer bytes than the length promised (the file was cut short
      after it was opened, or a read error) fails: read() returns false, and the
      reader's length drops to the frames that were really there. Callers treat that
      as the end of the data (a voice) or as a failed read (the analysis).

    The reader belongs to the caller and is used by one thread at a time, like any
    juce::AudioFormatReader. */
std::unique_ptr<juce::AudioFormatReader> createAudioFileReader (juce::AudioFormatManager& formats,
                                                                const juce::File& file);

/** Keeps the index of an MP3 file by opening it as createAudioFileReader does (the
    whole file is scanned), unless its name says another format or its index is kept
    already (that costs opening the file and nothing more). Any thread, with a format
    manager of its own; a scan stops when the formats' stop question says so. */
void buildMp3Index (juce::AudioFormatManager& formats, const juce::File& file);

/** Registers the formats the program reads, in the order they are tried: WAV (the
    default), AIFF, FLAC, Ogg Vorbis and MP3. MP3 is ours, decoded by libmpg123 without
    the encoder's delay and padding (see Mp3AudioFormat.h), in place of the framework's
    reader, which hands them out as audio; its indexes go to the one shared
    Mp3IndexCache. Every format manager that opens a file the user chose is set up by
    this, so a file reads the same everywhere in the program. `shouldStop` (for a
    worker that can be cancelled): asked before each read of an MP3 scan, which ends,
    failing the open, once it answers true. */
void registerAudioFormats (juce::AudioFormatManager& formats, std::function<bool()> shouldStop = {});
} // namespace cue
