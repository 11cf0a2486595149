#pragma once

#include "model/MatrixConfig.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace cue
{
/** Jingle audio is decoded to, and every jingle position is counted in, this rate. */
constexpr double jingleSampleRate = 48000.0;

/** One jingle: a short sound the operator fires over the show from the jingle page.
    A plain value (copies are deep); the library keeps the list on the message thread. */
struct JingleItem
{
    juce::Uuid id;              ///< a new random id
    juce::String name;
    juce::File file;            ///< the audio file (absolute); none = no audio
    bool duck = true;           ///< ducks the player while it plays
    bool exclusive = false;     ///< starting it stops the other jingles
    bool stopPlayer = false;    ///< starting it stops the player
    bool loop = false;
    double gainDb = 0.0;
    double inSec = 0.0;         ///< play from
    double outSec = 0.0;        ///< play to; 0 or less = to the end
    double fadeInMs = -1.0;     ///< negative: the show's global fade-in
    double fadeOutMs = -1.0;    ///< negative: the show's global fade-out
    juce::String note;          ///< shown as the title when not empty
    /** One per zone the jingle plays into; not stored in packages (the jingle control
        keeps it in step with the zones). */
    std::vector<MatrixSend> sends;

    /** The send to a zone; one switched off at 0 dB is appended when there is none.
        The reference lives until the send list next grows. */
    MatrixSend& sendFor (const juce::Uuid& zone);

    /** The title the jingle's row shows, and messages name it by: the note, else the name. */
    juce::String title() const { return note.isNotEmpty() ? note : name; }
};
} // namespace cue
