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

class LoudnessDialogs : public DialogTest
{
};

TEST_F (LoudnessDialogs, EveryWayOfClosingTheProgressWindowButFinishCancelsOnce)
{
    enum class End
    {
        cancelButton,
        escape,
        titleBar,
        quit,
        finish
    };
    for (const auto end : { End::cancelButton, End::escape, End::titleBar, End::quit, End::finish })
    {
        int cancels = 0;
        const auto progress = showScanProgress (CUE_TR ("Srovnávám hlasitosti…"), [&cancels] { ++cancels; });
        SafeWindow window (waitForFrontDialog());
        ASSERT_NE (window, nullptr);
        ASSERT_NE (progress.get(), nullptr);
        EXPECT_EQ (window->getName(), CUE_TR ("Srovnávám hlasitosti…"));
        EXPECT_FALSE (window->isResizable());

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
            case End::quit: juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); break;
            case End::finish: progress->finish(); break;
        }
        ASSERT_TRUE (waitUntilDeleted (window));
        EXPECT_EQ (cancels, end == End::finish ? 0 : 1) << (int) end;
    }
}

TEST_F (LoudnessDialogs, ResultsRowsReportTheirToggleAndDoneCloses)
{
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (0), 220);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (1), 220);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (3), 306);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (12), 702);
    EXPECT_EQ (LoudnessResultsComponent::heightForRows (20), 720);

    std::vector<std::pair<int, bool>> toggles;
    showLoudnessResults (4, { { CUE_TEXT ("Fanfára"), "0:12, 1:05" }, { "Potlesk", "0:03" } },
                         [&toggles] (int row, bool ignore) { toggles.emplace_back (row, ignore); });
    SafeWindow window (waitForFrontDialog());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), CUE_TR ("Srovnat hlasitosti"));
    EXPECT_FALSE (window->isResizable());

    auto* results = findFirst<LoudnessResultsComponent> (*window);
    ASSERT_NE (results, nullptr);
    EXPECT_EQ (results->getWidth(), 600);
    EXPECT_EQ (results->getHeight(), 262);
    EXPECT_TRUE (results->getHeader().getText().startsWith (CUE_TR ("Srovnáno automaticky: ") + "4"));
    ASSERT_EQ (results->getNumRows(), 2);

    // Rows stacked under the 80-pixel header, 42 high with a gap of 2, the toggle 180
    // wide at their right; "Hotovo" 120 × 34 at the bottom right.
    EXPECT_EQ (results->getRow (0).getBounds(), juce::Rectangle<int> (16, 100, 568, 42));
    EXPECT_EQ (results->getRow (1).getBounds(), juce::Rectangle<int> (16, 144, 568, 42));
    EXPECT_EQ (results->getDoneButton().getBounds(), juce::Rectangle<int> (464, 214, 120, 34));
    EXPECT_EQ (results->getRow (0).getToggle().getBounds(), juce::Rectangle<int> (378, 4, 180, 34));
    EXPECT_EQ (results->getRow (0).getNameLabel().getText(), CUE_TEXT ("Fanfára"));
    EXPECT_EQ (results->getRow (0).getPeaksLabel().getText(), CUE_TR ("špička: ") + "0:12, 1:05");
    EXPECT_EQ (results->getRow (1).getToggle().getButtonText(), CUE_TR ("ignorovat (limiter)"));

    ASSERT_TRUE (clickThroughPeer (results->getRow (1).getToggle()));
    ASSERT_TRUE (clickThroughPeer (results->getRow (1).getToggle()));
    ASSERT_TRUE (clickThroughPeer (results->getRow (0).getToggle()));
    EXPECT_EQ (toggles, (std::vector<std::pair<int, bool>> { { 1, true }, { 1, false }, { 0, true } }));

    ASSERT_TRUE (clickThroughPeer (results->getDoneButton()));
    EXPECT_TRUE (waitUntilDeleted (window));
    EXPECT_EQ (toggles.size(), 3u);
}

TEST_F (LoudnessDialogs, RowsBeyondTheSpaceGetNoHeight)
{
    std::vector<LoudnessResultsComponent::Entry> entries (30, { "cue", "0:01" });
    LoudnessResultsComponent results (0, entries, nullptr);
    EXPECT_EQ (results.getHeight(), 720);
    EXPECT_TRUE (results.getHeader().getText().startsWith (CUE_TR ("Srovnáno automaticky: ") + "0"));
    int shown = 0;
    for (int i = 0; i < results.getNumRows(); ++i)
        shown += results.getRow (i).getHeight() > 0 ? 1 : 0;
    EXPECT_EQ (shown, 13);
    EXPECT_EQ (results.getRow (29).getHeight(), 0);
}
} // namespace cue
