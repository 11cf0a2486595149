#pragma once

// A voice engine that starts nothing and records what the transport asks of it.

#include "engine/VoiceTypes.h"
#include "model/ShowDocument.h"

#include <utility>
#include <vector>

namespace cue::test
{
/** Records every call of the transport as text, e.g. "fade:200|start:2|start!:3". */
class RecordingEngine : public VoiceEngine
{
public:
    int activeVoices = 0;
    int refuseMask = 0; // cues (by name digit) whose start the engine refuses
    juce::StringArray calls;
    std::vector<VoiceRequest> requests;
    std::vector<std::pair<juce::Uuid, VoiceUpdate>> updates;
    const ShowDocument* show = nullptr;

    int getNumActiveVoices() const override { return activeVoices; }

    bool startVoice (const VoiceRequest& r) override
    {
        requests.push_back (r);
        const auto index = show != nullptr ? show->indexOf (r.cueId) : -1;
        const bool refused = index >= 0 && (refuseMask & (1 << index)) != 0;
        calls.add ((refused ? "start!:" : "start:") + juce::String (index));
        if (! refused)
            ++activeVoices;
        return ! refused;
    }

    void fadeOutMostRecent (double ms) override { calls.add ("fade:" + juce::String (ms)); }
    void fadeOutAll (double ms) override { calls.add ("fadeAll:" + juce::String (ms)); }

    void updateCueVoices (const juce::Uuid& id, const VoiceUpdate& u) override
    {
        updates.emplace_back (id, u);
        calls.add ("update:" + juce::String (show->indexOf (id)));
    }

    juce::String log() const { return calls.joinIntoString ("|"); }
};
} // namespace cue::test
