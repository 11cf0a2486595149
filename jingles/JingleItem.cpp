/*
 * Finds the jingle's send to a zone by linear search, appending a switched-off 0 dB send when none
 * matches.
 */
#include "jingles/JingleItem.h"

namespace cue
{
MatrixSend& JingleItem::sendFor (const juce::Uuid& zone)
{
    for (auto& send : sends)
        if (send.zone == zone)
            return send;

    return sends.emplace_back (MatrixSend { zone, false, 0.0 });
}
} // namespace cue
