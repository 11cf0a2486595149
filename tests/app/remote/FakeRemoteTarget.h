/*
 * Stands in for RemoteTarget so remote-control tests can see what was asked and control what is
 * answered. Each command override appends one fixed text to calls; repaints are only counted.
 * Query overrides return public fields that the test sets beforehand. Tests then compare callText
 * with the expected sequence.
 */
#pragma once

#include "app/remote/RemoteTarget.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace cue::test
{
/** Records what the remote control asks of the window and the engine, as one text per
    call ("go", "select 2", "switch repeatAll", ...), and answers with fixed values. */
class FakeRemoteTarget : public RemoteTarget
{
public:
    // Calls are kept in the order they arrive, for example "select 2" or "play" followed by the id
    // text.
    juce::StringArray calls;
    int repaints = 0;

    NowPlayingInfo playing;
    int nextIndex = 0;
    // Returned as it stands, so a test can answer with no library (nullopt) or with an empty one.
    std::optional<std::vector<RemoteJingleView>> library;
    std::vector<juce::Uuid> playingJingles;

    /** The calls other than the repaints. */
    juce::String callText() const { return calls.joinIntoString (", "); }

    void go() override { calls.add ("go"); }
    void stop() override { calls.add ("stop"); }
    void panic() override { calls.add ("panic"); }
    void selectCue (int row) override { calls.add ("select " + juce::String (row)); }
    void cyclePlayMode() override { calls.add ("mode"); }
    void masterGainChanged() override { calls.add ("master"); }
    // Any switch other than repeatAll and moveNextAuto is recorded as "switch ducking".
    void switchChanged (RemoteSwitch which) override
    {
        calls.add (which == RemoteSwitch::repeatAll ? "switch repeatAll"
                                                    : which == RemoteSwitch::moveNextAuto ? "switch moveNextAuto" : "switch ducking");
    }
    void showJinglePage (bool jingles) override { calls.add (jingles ? "page jingles" : "page player"); }
    void playJingle (const juce::Uuid& id) override { calls.add ("play " + id.toString()); }
    void requestJingleStop (const juce::Uuid& id) override { calls.add ("stop jingle " + id.toString()); }
    void stopAllJingles() override { calls.add ("stop all jingles"); }
    // A jingle counts as playing only if its id is in playingJingles.
    bool isJinglePlaying (const juce::Uuid& id) const override
    {
        return std::find (playingJingles.begin(), playingJingles.end(), id) != playingJingles.end();
    }
    void repaintCueList() override { ++repaints; }
    NowPlayingInfo nowPlaying() const override { return playing; }
    int nextCueIndex() const override { return nextIndex; }
    std::optional<std::vector<RemoteJingleView>> jingles() const override { return library; }
};
} // namespace cue::test
