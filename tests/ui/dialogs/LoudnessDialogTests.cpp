// The two windows of loudness levelling as real dialogs: the progress window's ways to
// end and the results window's rows, driven through their windows' peers.

#include "support/DialogTestKit.h"
#include "platform/Text.h"
#include "support/WindowInput.h"
#include "ui/dialogs/LoudnessResults.h"
#include "ui/dialogs/ScanProgressDialog.h"

namespace cue
{
namespace
{
    using namespace cue::test;
    using SafeWindow = juce::Component::SafePointer<juce::DialogWindow>;
} // namespace

// Fixture for the three tests below. Each test opens one real dialog, takes it as the front dialog
// window, drives it through its peer and then waits for the window to be deleted.
class LoudnessDialogs : public DialogTest
{
};

TEST_F (LoudnessDialogs, EveryWayOfClosingTheProgressWindowButFinishCancelsOnce)
{
    // The five ways the progress window can end. Every one but finish must count as exactly one
    // cancel, so the loop checks both the count and that the window goes away.
    enum class End
    {
        cancelButton,
        escape,
        titleBar,
        quit,
        finish
    };
    // Each end gets a fresh dialog and a fresh counter, so a cancel from one round cannot show up
    // in the next.
    for (const auto end : { End::cancelButton, End::escape, End::titleBar, End::quit, End::finish })
    {
        int cancels = 0;
        // The cancel callback only increments the counter captured by reference. The counter is
        // read once the end has been carried out.
        const auto progress = showScanProgress (CUE_TR ("Srovnávám hlasitosti…"), [&cancels] { ++cancels; });
        SafeWindow window (waitForFrontDialog());
        ASSERT_NE (window, nullptr);
        ASSERT_NE (progress.get(), nullptr);
        EXPECT_EQ (window->getName(), CUE_TR ("Srovnávám hlasitosti…"));
        EXPECT_FALSE (window->isResizable());

        // A progress inside 0..1 reads back as set, while 7.0 reads back as 1.0, so values above
        // the range are held to the top.
        progress->setProgress (0.25, "Analyzuji 2/8");
        EXPECT_EQ (progress->getStatus(), "Analyzuji 2/8");
        EXPECT_EQ (progress->getProgress(), 0.25);
        progress->setProgress (7.0, "x");
        EXPECT_EQ (progress->getProgress(), 1.0);

        switch (end)
        {
            case End::cancelButton:
                EXPECT_EQ (progress->getCancelButton().getButtonText(), CUE_TR ("Zrušit"));
                ASSERT_TRUE (clickThroughPeer (progress->getCancelButton()));
                EXPECT_EQ (cancels, 1); // at once, before the window has gone
                break;
            case End::escape: ASSERT_TRUE (pressKeyThroughPeer (*window, juce::KeyPress (juce::KeyPress::escapeKey))); break;
            case End::titleBar: ASSERT_TRUE (closeThroughTitleBar (*window)); break;
            // Stands for the application's quit: every modal component is cancelled at once, and
            // the progress window must count that as a cancel too.
            case End::quit: juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); break;
            case End::finish: progress->finish(); break;
        }
        // The count is checked only after the window has gone, so a cancel that arrives while it
        // closes is still seen; finish must close it with no call at all.
        ASSERT_TRUE (waitUntilDeleted (window));
        EXPECT_EQ (cancels, end == End::finish ? 0 : 1) << (int) end;
    }
}

TEST_F (LoudnessDialogs, ResultsRowsReportTheirToggleAndDoneCloses)
{
    // The values fit 174 plus 44 per row (a 42-high row and a gap of 2), held to 220..720. For
    // example, 0 rows give 174, raised to 220; 1 row gives 218, raised to 220; 3 rows give 306; 12
    // give 702; and 20 give 1054, cut to 720.
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (0), 220);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (1), 220);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (3), 306);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (12), 702);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (20), 720);

    std::vector<std::pair<int, bool>> toggles;
    // Four auto-levelled cues feed the header count. The two entries become rows 0 and 1, and the
    // callback logs each toggle as (row, ignore).
    showLoudnessResults (4, { { CUE_TEXT ("Fanfára"), "0:12, 1:05" }, { "Potlesk", "0:03" } },
                         [&toggles] (int row, bool ignore) { toggles.emplace_back (row, ignore); });
    SafeWindow window (waitForFrontDialog());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), CUE_TR ("Srovnat hlasitosti"));
    EXPECT_FALSE (window->isResizable());

    auto* results = findFirst<LoudnessResultsComponent> (*window);
    ASSERT_NE (results, nullptr);
    EXPECT_EQ (results->getWidth(), 600);
    // 174 + 2 × 44 = 262 lies inside 220..720, so the two rows fit without scrolling.
    EXPECT_EQ (results->getHeight(), 262);
    EXPECT_TRUE (results->getHeader().getText().startsWith (CUE_TR ("Srovnáno automaticky: ") + "4"));
    ASSERT_EQ (results->getNumRows(), 2);

    // Rows stacked under the 80-pixel header, 42 high with a gap of 2, the toggle 180
    // wide at their right; "Hotovo" 120 × 34 at the bottom right.
    const auto inResults = [results] (juce::Component& c) { return results->getLocalArea (&c, c.getLocalBounds()); };
    // Rows start at y 100 and are inset 16 on each side of the 600 width, which leaves 568. Row 1
    // sits 44 lower, at 144.
    EXPECT_EQ (inResults (results->getRow (0)), juce::Rectangle<int> (16, 100, 568, 42));
    EXPECT_EQ (inResults (results->getRow (1)), juce::Rectangle<int> (16, 144, 568, 42));
    // Done ends 16 from the right (464 + 120 = 584) and 14 from the bottom (214 + 34 = 248 of
    // 262).
    EXPECT_EQ (results->getDoneButton().getBounds(), juce::Rectangle<int> (464, 214, 120, 34));
    // The toggle is in row coordinates: 378 + 180 leaves 10 at the right of the 568-wide row, and
    // 4 + 34 leaves 4 below it in the 42-high row.
    EXPECT_EQ (results->getRow (0).getToggle().getBounds(), juce::Rectangle<int> (378, 4, 180, 34));
    EXPECT_EQ (results->getRow (0).getNameLabel().getText(), CUE_TEXT ("Fanfára"));
    EXPECT_EQ (results->getRow (0).getPeaksLabel().getText(), CUE_TR ("špička: ") + "0:12, 1:05");
    EXPECT_EQ (results->getRow (1).getToggle().getButtonText(), CUE_TR ("ignorovat (limiter)"));

    // Two clicks on row 1 report true and then false, so each click flips the state and reports
    // the new one. Row 0 then reports its own index.
    ASSERT_TRUE (clickThroughPeer (results->getRow (1).getToggle()));
    ASSERT_TRUE (clickThroughPeer (results->getRow (1).getToggle()));
    ASSERT_TRUE (clickThroughPeer (results->getRow (0).getToggle()));
    EXPECT_EQ (toggles, (std::vector<std::pair<int, bool>> { { 1, true }, { 1, false }, { 0, true } }));

    ASSERT_TRUE (clickThroughPeer (results->getDoneButton()));
    EXPECT_TRUE (waitUntilDeleted (window));
    // Done closes the window without adding a toggle report.
    EXPECT_EQ (toggles.size(), 3u);
}

TEST_F (LoudnessDialogs, FortyRowsScrollAndTheLastIsReachedAndToggled)
{
    // Forty entries need far more than the 720-pixel maximum, so the list has to scroll.
    std::vector<LoudnessResultsComponent::Entry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back ({ "cue " + juce::String (i + 1), "0:0" + juce::String (i % 10) });
    std::vector<std::pair<int, bool>> toggles;
    showLoudnessResults (0, entries, [&toggles] (int row, bool ignore) { toggles.emplace_back (row, ignore); });
    SafeWindow window (waitForFrontDialog());
    ASSERT_NE (window, nullptr);
    auto* results = findFirst<LoudnessResultsComponent> (*window);
    ASSERT_NE (results, nullptr);
    // 174 + 40 × 44 = 1934 is cut to 720.
    EXPECT_EQ (results->getHeight(), 720);
    EXPECT_TRUE (results->getHeader().getText().startsWith (CUE_TR ("Srovnáno automaticky: ") + "0"));
    ASSERT_EQ (results->getNumRows(), 40);

    // Every row keeps its height, however many there are; the list scrolls.
    for (int i = 0; i < results->getNumRows(); ++i)
        EXPECT_EQ (results->getRow (i).getHeight(), 42) << i;

    // Where a row shows in the window: the part of it that is not clipped away.
    const auto visibleArea = [&] (juce::Component& c) {
        // Starts from the component's area in the results' coordinates and cuts it by each
        // ancestor below the results. A row scrolled out of its parent therefore comes back empty
        // or partial.
        auto area = results->getLocalArea (&c, c.getLocalBounds());
        for (auto* p = c.getParentComponent(); p != nullptr && p != results; p = p->getParentComponent())
            area = area.getIntersection (results->getLocalArea (p, p->getLocalBounds()));
        return area;
    };
    auto& last = results->getRow (39);
    EXPECT_TRUE (visibleArea (last.getToggle()).isEmpty()) << "the last row starts out of sight";
    const auto header = results->getHeader().getBounds();
    const auto done = results->getDoneButton().getBounds();
    // 672 = 720 − 48, the same 14-pixel bottom margin as in the two-row window.
    EXPECT_EQ (done, juce::Rectangle<int> (464, 672, 120, 34));

    // The operator turns the wheel over the list until the last row is in sight, then
    // ticks it: the click lands on that row's toggle, and on nothing else.
    const juce::Point<float> overTheList (300.0f, (float) (header.getBottom() + done.getY()) / 2.0f);
    // Each turn scrolls down a little. The 200-turn cap ends the loop if the row never comes fully
    // into view, and the assertion below then fails with its message.
    for (int turn = 0; turn < 200 && visibleArea (last).getHeight() < 42; ++turn)
        ASSERT_TRUE (wheelThroughPeer (*results, overTheList, -0.5f));
    const auto shown = visibleArea (last);
    ASSERT_EQ (shown.getHeight(), 42) << "the wheel did not bring the last row into sight";
    // The row must lie wholly between the header and Done, not partly behind either.
    EXPECT_GE (shown.getY(), header.getBottom());
    EXPECT_LE (shown.getBottom(), done.getY());
    ASSERT_TRUE (clickThroughPeer (last.getToggle()));
    EXPECT_TRUE (last.getToggle().getToggleState());
    EXPECT_EQ (toggles, (std::vector<std::pair<int, bool>> { { 39, true } }));

    // Escape closes the results window.
    ASSERT_TRUE (pressKeyThroughPeer (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (waitUntilDeleted (window));
}
} // namespace cue
