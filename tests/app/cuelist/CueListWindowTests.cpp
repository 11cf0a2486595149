// The cue list in the real window under Xvfb: every press, drag and drop goes through
// the window's peer, as the X event handler delivers the operator's own.

#include "app/MainWindow.h"
#include "platform/Text.h"

#include "support/Artifacts.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace cue
{
namespace
{
    // Fixture that opens the real MainWindow for each test and returns only once the audio clock
    // has run more than one block and the cue list is showing, so every test starts with a running
    // engine. The temp folder used below comes from the test::IsolatedTest base.
    class CueListWindow : public test::IsolatedTest
    {
    protected:
        void SetUp() override
        {
            test::holdWindowManagerAtoms();
            window = std::make_unique<MainWindow>();
            content = window->getMainComponent();
            ASSERT_NE (content, nullptr);
            ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 1 && list().isShowing(); }, 10000));
        }

        // Destroying the window leaves content dangling, so nothing may use it afterwards.
        void TearDown() override { window.reset(); }

        CueListView& list() { return content->getCueListView(); }
        ShowDocument& show() { return content->getShow(); }

        // Writes seconds × spec.sampleRate frames, truncated, at level 0.1 under the temp folder;
        // a failed write is recorded but the path is still returned.
        juce::File wav (const juce::String& relative, double seconds)
        {
            test::WavSpec spec;
            spec.frames = (std::int64_t) (seconds * spec.sampleRate);
            spec.level = 0.1f;
            const auto file = temp.file (relative);
            EXPECT_TRUE (test::writeWav (file, spec));
            return file;
        }

        // Each name becomes a cue appended in order, all sharing one file (none by default), a
        // 1000 ms source length and a 10 ms fade-out.
        void addCues (std::initializer_list<const char*> names, const juce::File& file = {})
        {
            for (auto* name : names)
            {
                CueItem cue;
                cue.name = name;
                cue.file = file;
                cue.sourceLengthMs = 1000.0;
                cue.fadeOutMs = 10.0;
                show().addCue (cue);
            }
        }

        juce::StringArray names()
        {
            juce::StringArray n;
            for (const auto& c : show().cues)
                n.add (c.name);
            return n;
        }

        /** The component of a row on screen, after the list has laid its rows out. */
        juce::Component& row (int index)
        {
            // Laying the rows out first gives cues added since the last layout a component. A
            // missing row records a failure and returns the list itself, so the caller still holds
            // a valid reference.
            list().updateContent();
            auto* c = list().getComponentForRowNumber (index);
            EXPECT_NE (c, nullptr) << "row " << index << " is not on screen";
            return c != nullptr ? *c : list();
        }

        /** What the status timer does 20 times a second for the list. */
        void refreshNowPlaying()
        {
            // Tests call this after a GO so the row learns that its cue plays, which the seek zone
            // needs.
            content->setNowPlaying (content->getEngine().getNowPlaying());
            content->getCueList().trackPlayback();
        }

        /** A point on the seek bar of a row at a fraction of its length. */
        juce::Point<float> seekPoint (juce::Component& r, double fraction)
        {
            // x moves right from the bar's left edge by fraction × width; for a bar at x 46 and
            // 472 wide, 0.5 gives 282.
            const auto bar = content->getSeekBarBounds (r.getWidth());
            return { (float) bar.getX() + (float) (fraction * bar.getWidth()), (float) bar.getCentreY() };
        }

        double positionOf (const juce::Uuid& cue)
        {
            const auto now = content->getEngine().getNowPlaying();
            // −1 when nothing plays or another cue does, so a result of 0 or more means this exact
            // cue is playing.
            return now.active && now.cueId == cue ? now.positionMs : -1.0;
        }

        std::unique_ptr<MainWindow> window;
        MainComponent* content = nullptr;
    };
} // namespace

TEST_F (CueListWindow, AClickSelectsAndMakesNextAndADragPastFivePixelsReorders)
{
    addCues ({ "a", "b", "c", "d", "e" });
    auto& transport = content->getTransport();

    // Press and release at one spot in row 2: a plain click, which selects the row and makes it
    // next.
    ASSERT_TRUE (test::pressThroughPeer (row (2), { 100, 31 }));
    ASSERT_TRUE (test::releaseThroughPeer (row (2), { 100, 31 }));
    EXPECT_EQ (list().getSelectedRow(), 2);
    EXPECT_EQ (transport.getNextIndex(), 2);

    // Five pixels are a shaky click, not a drag.
    ASSERT_TRUE (test::pressThroughPeer (row (1), { 100, 31 }));
    // Exactly five pixels below the press; a drag needs more than five to begin.
    ASSERT_TRUE (test::dragThroughPeer (row (1), { 100, 36 }));
    EXPECT_FALSE (content->getCueList().isRowDragging());
    ASSERT_TRUE (test::releaseThroughPeer (row (1), { 100, 36 }));
    EXPECT_EQ (names(), (juce::StringArray { "a", "b", "c", "d", "e" }));

    // Row 1 dragged onto the top edge of row 4 lands at 3.
    const auto onRow4 = list().getRowPosition (4, true).getTopLeft().toFloat() + juce::Point<float> (100, 4);
    // A 9-pixel move starts the row drag; the next move is given in list coordinates because the
    // pointer has left row 1.
    ASSERT_TRUE (test::pressThroughPeer (row (1), { 100, 31 }));
    ASSERT_TRUE (test::dragThroughPeer (row (1), { 100, 40 }));
    ASSERT_TRUE (test::dragThroughPeer (list(), onRow4));
    EXPECT_TRUE (content->getCueList().isRowDragging());
    // Gap 4 is above row 4; taking b out of slot 1 moves the rows behind it up by one, so b lands
    // at 3.
    EXPECT_EQ (content->getCueList().getDropInsertIndex(), 4);
    ASSERT_TRUE (test::releaseThroughPeer (list(), onRow4));
    EXPECT_EQ (names(), (juce::StringArray { "a", "c", "d", "b", "e" }));
    // Selection and the next cue follow the moved cue.
    EXPECT_EQ (list().getSelectedRow(), 3);
    EXPECT_EQ (transport.getNextIndex(), 3);
    EXPECT_EQ (content->getCueList().getDropInsertIndex(), -1);
}

TEST_F (CueListWindow, TheLoopZoneReachesThePlayingVoice)
{
    const auto file = wav ("short.wav", 1.0);
    addCues ({ "short" }, file);
    auto& engine = content->getEngine();
    // GO starts cue 0 and moves next on to 1, which the loop click must keep.
    content->getTransport().go();
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.getNumActiveVoices() == 1; }, 10000));
    const auto started = content->getClockBlockCount();

    auto& r = row (0);
    // W − 60 falls in the loop zone, which the row format tests place from W − 80 to W − 47.
    const juce::Point<float> loopButton { (float) r.getWidth() - 60.0f, 31.0f };
    ASSERT_TRUE (test::pressThroughPeer (r, loopButton));
    ASSERT_TRUE (test::releaseThroughPeer (r, loopButton));
    ASSERT_TRUE (show().cues[0].loop);
    EXPECT_EQ (content->getTransport().getNextIndex(), 1) << "the loop zone leaves the next cue";

    // A second of audio, now looping: still playing after three seconds of blocks.
    const auto threeSeconds = (std::int64_t) (3 * 48000 / 1024);
    // 3 × 48000 / 1024 truncates to 140 blocks counted from the voice's start; without the loop
    // the one-second file would have ended long before.
    ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() - started > threeSeconds; }, 30000));
    EXPECT_EQ (engine.getNumActiveVoices(), 1) << "the voice took the loop flag";
}

TEST_F (CueListWindow, ScrubbingMovesThePlayingCueAndNeverTheOneStartedDuringTheDrag)
{
    // A 30-second file: the bounds below, above 13000 ms for 0.5 and 5000 to 8000 ms for 0.2,
    // leave room for the time playback goes on.
    const auto file = wav ("long.wav", 30.0);
    addCues ({ "first", "second" }, file);
    const auto first = show().cues[0].id, second = show().cues[1].id;
    content->getTransport().go();
    ASSERT_TRUE (test::pumpUntil ([&] { return positionOf (first) >= 0.0; }, 10000));
    // Without this the row does not know its cue plays, and the press would select instead of
    // seek.
    refreshNowPlaying();

    auto& r = row (0);
    ASSERT_TRUE (test::pressThroughPeer (r, seekPoint (r, 0.5)));
    EXPECT_TRUE (content->getCueList().isScrubbing());
    EXPECT_TRUE (test::pumpUntil ([&] { return positionOf (first) > 13000.0; }, 10000)) << positionOf (first);
    EXPECT_EQ (content->getTransport().getNextIndex(), 1) << "a scrub does not select";

    ASSERT_TRUE (test::dragThroughPeer (r, seekPoint (r, 0.2)));
    EXPECT_TRUE (test::pumpUntil ([&] { const auto p = positionOf (first); return p > 5000.0 && p < 8000.0; }, 10000))
        << positionOf (first);

    // The next cue starts while the mouse is still down (as REGULAR PLAYER's own GO does).
    content->getTransport().go();
    ASSERT_TRUE (test::pumpUntil ([&] { return positionOf (second) >= 0.0; }, 10000));
    refreshNowPlaying();
    // 0.9 and 0.8 would put the second cue near 27000 and 24000 ms; it must stay below 5000, so
    // the drag moves only the cue it began on.
    ASSERT_TRUE (test::dragThroughPeer (r, seekPoint (r, 0.9)));
    ASSERT_TRUE (test::dragThroughPeer (r, seekPoint (r, 0.8)));
    test::pumpMessages (300);
    EXPECT_GE (positionOf (second), 0.0);
    EXPECT_LT (positionOf (second), 5000.0) << "the cue that started meanwhile stays where it is";
    ASSERT_TRUE (test::releaseThroughPeer (r, seekPoint (r, 0.8)));
    EXPECT_FALSE (content->getCueList().isScrubbing());
}

TEST_F (CueListWindow, FilesAndFoldersDroppedOnTheWindowBecomeCues)
{
    addCues ({ "a", "b", "c" });
    // Two names with numbers, an upper-case extension and a name starting with a dot; only the
    // first two become cues.
    wav ("drop/Track 9.wav", 0.5);
    wav ("drop/Track 10.WAV", 0.5);
    wav ("drop/.z.wav", 0.5);
    // A link inside the folder back to the folder itself; the drop still yields just two cues.
    ASSERT_EQ (::symlink (temp.file ("drop").getFullPathName().toRawUTF8(),
                          temp.file ("drop/again").getFullPathName().toRawUTF8()), 0);

    // On row 1's top edge: inserted there, the first selected and next.
    const auto onRow1 = list().getRowPosition (1, true).getTopLeft() + juce::Point<int> (200, 3);
    ASSERT_TRUE (test::dropFilesThroughPeer (list(), onRow1, { temp.file ("drop").getFullPathName() }));
    // Import is asynchronous, so messages are pumped until both files arrive.
    ASSERT_TRUE (test::pumpUntil ([&] { return show().getNumCues() == 5; }, 10000));
    // Track 9 sorts before Track 10: the numbers in the names compare by value.
    EXPECT_EQ (names(), (juce::StringArray { "a", "Track 9", "Track 10", "b", "c" }));
    EXPECT_EQ (list().getSelectedRow(), 1);
    EXPECT_EQ (content->getTransport().getNextIndex(), 1);
    // Read from the file: half a second gives 500 ms, not the 1000 ms that addCues sets.
    EXPECT_NEAR (show().cues[1].sourceLengthMs, 500.0, 1.0e-6);

    // Beside the list (the window's margin): at the start.
    ASSERT_TRUE (test::dropFilesThroughPeer (*content, { 3, list().getBounds().getCentreY() },
                                             { temp.file ("drop/Track 9.wav").getFullPathName() }));
    // x 3 on the main component is outside the list, so the file goes first.
    ASSERT_TRUE (test::pumpUntil ([&] { return show().getNumCues() == 6; }, 10000));
    EXPECT_EQ (show().cues[0].name, "Track 9");
    EXPECT_EQ (list().getSelectedRow(), 0);
    EXPECT_EQ (content->getTransport().getNextIndex(), 0);
    EXPECT_FALSE (content->getCueList().getDropInsertIndex() >= 0);
}

TEST_F (CueListWindow, TheListButtonsAddRemoveAndMove)
{
    addCues ({ "a", "b", "c" });
    // Searches content depth first for the first GlyphButton with that glyph, or null.
    auto find = [&] (const juce::String& glyph) -> juce::Button* {
        std::function<juce::Button* (juce::Component&)> search = [&] (juce::Component& parent) -> juce::Button* {
            for (auto* child : parent.getChildren())
            {
                if (auto* b = dynamic_cast<GlyphButton*> (child); b != nullptr && b->glyph == glyph)
                    return b;
                if (auto* deeper = search (*child))
                    return deeper;
            }
            return nullptr;
        };
        return search (*content);
    };
    auto* add = find ("+");
    auto* remove = find (CUE_TEXT ("−"));
    auto* up = find (CUE_TEXT ("↑"));
    auto* down = find (CUE_TEXT ("↓"));
    ASSERT_TRUE (add != nullptr && remove != nullptr && up != nullptr && down != nullptr);
    for (auto* b : { add, remove, up, down })
        EXPECT_TRUE (b->isEnabled());

    // "+" opens the window's one dialog; a second press replaces it.
    auto& dialog = content->getFileChooser();
    ASSERT_TRUE (test::clickThroughPeer (*add));
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog.isOpen(); }));
    EXPECT_EQ (dialog.getRequest().title, CUE_TEXT ("Vyber zvukové soubory"));
    // Asking again while the dialog is open keeps it open.
    content->chooseCueFiles();
    EXPECT_TRUE (dialog.isOpen());
    // The one file answered becomes a cue named after it, appended at the end.
    ASSERT_TRUE (dialog.answerForTest ({ wav ("new.wav", 0.5) }));
    EXPECT_FALSE (dialog.isOpen());
    ASSERT_TRUE (test::pumpUntil ([&] { return show().getNumCues() == 4; }));
    EXPECT_EQ (names(), (juce::StringArray { "a", "b", "c", "new" }));
    EXPECT_FALSE (dialog.answerForTest ({ wav ("again.wav", 0.5) })) << "the replaced dialog's answer never comes";
    test::pumpMessages (100);
    EXPECT_EQ (show().getNumCues(), 4);

    // Row 1 is b: up swaps it with a, down swaps it back with the selection following, and remove
    // deletes b.
    content->getCueList().setSelected (1);
    ASSERT_TRUE (test::clickThroughPeer (*up));
    ASSERT_TRUE (test::pumpUntil ([&] { return names() == juce::StringArray { "b", "a", "c", "new" }; }));
    ASSERT_TRUE (test::clickThroughPeer (*down));
    ASSERT_TRUE (test::pumpUntil ([&] { return names() == juce::StringArray { "a", "b", "c", "new" }; }));
    EXPECT_EQ (list().getSelectedRow(), 1);
    ASSERT_TRUE (test::clickThroughPeer (*remove));
    ASSERT_TRUE (test::pumpUntil ([&] { return names() == juce::StringArray { "a", "c", "new" }; }));
}

TEST_F (CueListWindow, ThePictureOfAListWithEveryKindOfRow)
{
    const auto file = wav ("long.wav", 30.0);
    addCues ({ "Playing", "Next" }, file);
    // Never written; the flag is set by hand so the row shows missing without a file check.
    addCues ({ "Missing" }, temp.file ("gone.wav"));
    show().cues[2].missing = true;
    show().cues[1].description = CUE_TEXT ("Příchod moderátora");
    show().cues[1].gainDb = -4.5;
    show().cues[1].peakWarning = "Peak";
    show().cues[0].loop = true;
    content->getTransport().go();
    ASSERT_TRUE (test::pumpUntil ([&] { return positionOf (show().cues[0].id) > 500.0; }, 10000));
    refreshNowPlaying();
    test::pumpMessages (200);

    ASSERT_TRUE (test::saveArtifactPicture (*window, "cue-list.png"));
    const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);

    // The playing row is green, the missing one has its red badge.
    const auto origin = list().getBounds().getPosition();
    // Row 0 starts at the list's origin; this pixel shows the playing row's colour.
    const auto box = image.getPixelAt (origin.x + 300, origin.y + 6);
    EXPECT_GT (box.getGreen(), box.getRed() + 20) << box.toDisplayString (true);
    // Row 2 starts 2 × 62 = 124 pixels down, so y 155 is its middle.
    const auto badge = image.getPixelAt (origin.x + 48, origin.y + 2 * 62 + 31);
    EXPECT_GT (badge.getRed(), badge.getGreen() + 60) << badge.toDisplayString (true);
}
} // namespace cue
