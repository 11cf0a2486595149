// The jingle page in the real main window, driven through the window's peer with the
// engine on its virtual clock.

#include "app/MainWindow.h"
#include "app/cuelist/CueFiles.h"
#include "app/Menus.h"
#include "app/layout/WindowLayout.h"
#include "platform/Text.h"
#include "support/Artifacts.h"
#include "support/DialogTestKit.h"
#include "support/FakeCardsEngine.h"
#include "support/JingleEngines.h"
#include "support/RoutingFixtures.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "ui/jingles/JingleEditor.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    using Flag = JingleRow::Flag;

    // Callers check the result against nullptr, so a missing button fails that test rather than
    // crashing it.
    juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        return test::findByText<juce::Button> (parent, text);
    }

    // Zone ids from the routing fixtures, used to look up a jingle's send for that zone with
    // sendFor.
    const auto& foyer = test::foyerZone;
    const auto& hall = test::hallZone;

    /** The main window with jingles of the given lengths (seconds), on fake cards that
        play only when the test pulls them. */
    class JinglePageWindowTest : public test::IsolatedTest
    {
    protected:
        // Every test starts with the default routing; startWithTwoZones replaces this window with
        // one built after new settings are written.
        void SetUp() override { start(); }

        /** Two zones: Foyer a pair on card A, Sál the third channel of card B. */
        void startWithTwoZones()
        {
            // The window from SetUp is destroyed first, so the routing file written next is read
            // by the fresh window that start() builds.
            window.reset();
            auto routing = test::twoCardRouting();
            routing.findZone (test::hallZone)->colour = juce::Colour (0xffe8b89f);
            // A fatal failure inside writeRoutingSettings returns only from that helper; wrapping
            // it here also stops this method, so start() is not reached with a half-written
            // settings file.
            ASSERT_NO_FATAL_FAILURE (test::writeRoutingSettings (routing, configHome().getChildFile ("Ferrolin/app.xml")));
            start();
        }

        void start()
        {
            // The callback receives the window's engine while it is being built and installs two
            // fake cards: Card A with 2 channels and Card B with 4. The returned type is kept in
            // cards.
            window = std::make_unique<MainWindow> ([this] (AudioEngine& engine) {
                cards = &test::addFakeCards (engine, { { "Card A", 2 }, { "Card B", 4 } });
            });
            content = window->getMainComponent();
            ASSERT_NE (content, nullptr);
            // Tests act only once the engine's virtual clock has run more than two blocks, so the
            // window is already processing audio when the first click arrives.
            ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 2; }, 10000));
        }

        /** The loudest sample of a card's channel over the next periods it plays. */
        float cardLevel (int card, int channel, int periods = 6)
        {
            // The card number indexes the engine's secondary outputs: 0 is Card A and 1 is Card B.
            // If the device is not a fake card, -1 is returned, which no expected level matches.
            auto* device = dynamic_cast<test::FakeCardDevice*> (content->getEngine().getSecondaryOutputs()[(size_t) card]->getDevice());
            if (device == nullptr)
                return -1.0f;
            float level = 0.0f;
            // Each pass lets messages run so the clock fills the card's buffer, then pulls one
            // period from it. level is overwritten on every pass, so the value returned is the
            // peak magnitude of the last period; the earlier passes let the signal settle after a
            // change.
            for (int i = 0; i < periods; ++i)
            {
                test::pumpMessages (45); // the clock fills the card's buffer meanwhile
                device->pull();
                const auto& period = device->lastPeriod();
                level = period.getMagnitude (channel, 0, period.getNumSamples());
            }
            return level;
        }

        void TearDown() override
        {
            // Dialogs left open by a test, such as the jingle editor or a question, are cancelled
            // and given time to close before the window that owns them is destroyed.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            test::pumpMessages (50);
            window.reset();
        }

        void addJingles (std::initializer_list<double> seconds)
        {
            // File names continue from the current item count, so a second call does not overwrite
            // earlier files. With two jingles already present, the next file is audio/j2.wav.
            int n = library().getNumItems();
            for (double s : seconds)
            {
                const auto file = temp.file ("audio/j" + juce::String (n++) + ".wav");
                test::WavSpec spec;
                // Seconds become frames at 48000 per second: a 1.5 s jingle has 72000 frames. The
                // 0.5 level is what the card-level checks expect to hear at unity gain.
                spec.frames = (std::int64_t) (s * 48000.0);
                spec.level = 0.5f;
                ASSERT_TRUE (test::writeWav (file, spec));
                // An empty string from addFile means the file was accepted. With -1 the files end
                // up in call order, and the tests rely on that order for row and idAt indices.
                ASSERT_EQ (library().addFile (file, -1), "");
            }
            // The new jingles' sends are brought in line with the routing before the page rebuilds
            // its rows from the library.
            content->syncJingleSends();
            content->refreshJinglePage();
        }

        /** The page switch clicked as the operator does. */
        void showPage()
        {
            // The switch is found by its text and clicked through the window's peer like real
            // mouse input. The page must then be both marked as shown and actually showing.
            auto* pageButton = findButton (*content, "PLAYER");
            ASSERT_NE (pageButton, nullptr);
            ASSERT_TRUE (test::clickThroughPeer (*pageButton));
            ASSERT_TRUE (content->isJinglePageShown());
            ASSERT_TRUE (page().isShowing());
        }

        JingleLibrary& library() { return content->getJingleLibrary(); }
        JinglePanel& page() { return content->getJinglePanel(); }
        // Dereferenced without a check, so the index must be below page().getNumRows().
        JingleRow& row (int i) { return *page().getRow (i); }
        // Indexes the library's current order, so after a drag or an import idAt(i) may name a
        // different jingle than before.
        juce::Uuid idAt (int i) { return library().getItems()[(size_t) i].id; }
        bool playing (int i) { return content->getJingleControl().isJinglePlaying (idAt (i)); }
        // An engine slot index, not a row index. It is not tied to any row.
        JingleSlot& slot (int i) { return content->getEngine().getJingleSlot (i); }
        int busySlots() { return test::busyJingleSlots (content->getEngine()); }

        // Snapshot of the library's ids in their current order, used to compare orders before and
        // after drags.
        std::vector<juce::Uuid> order()
        {
            std::vector<juce::Uuid> ids;
            for (auto& item : library().getItems())
                ids.push_back (item.id);
            return ids;
        }

        /** A press on the row's title, moves by dy pixels and a release there. */
        void dragRow (int index, std::initializer_list<int> moves)
        {
            auto& label = row (index).getTitleLabel();
            const auto start = label.getLocalBounds().getCentre().toFloat();
            ASSERT_TRUE (test::pressThroughPeer (label, start));
            juce::Point<float> at = start;
            for (int dy : moves)
            {
                at = start.translated (0.0f, (float) dy);
                ASSERT_TRUE (test::dragThroughPeer (label, at));
            }
            ASSERT_TRUE (test::releaseThroughPeer (label, at));
        }

        // Set by the engine callback in start(). Like content, it points into the window and is
        // invalid once the window is reset.
        test::FakeCardType* cards = nullptr;
        std::unique_ptr<MainWindow> window;
        MainComponent* content = nullptr;
    };
} // namespace

TEST_F (JinglePageWindowTest, ThePageTakesTheListsPlaceAndHasNoRowsAtFirst)
{
    showPage();
    EXPECT_EQ (page().getNumRows(), 0);
    EXPECT_TRUE (page().getSelectedId().isNull());
    EXPECT_EQ (page().getPackageLabel().getText(), CUE_TEXT ("(neuložený balíček)"));
    // The page must occupy exactly the list area that the window layout computes for the current
    // content size.
    const auto layout = computeWindowLayout ({ content->getWidth(), content->getHeight(), true, false });
    EXPECT_EQ (page().getBounds(), layout.listArea);
    EXPECT_EQ (page().getY(), layout.listArea.getY()) << "directly under the header: no toolbar on this page";
    EXPECT_LT (layout.listArea.getY(), 60);
}

// Each case presses the centre of one row's title, drags by offsets measured from that centre, and
// releases at the last offset. result lists the positions in the original order: {1, 2, 0} means
// the first jingle ended up last.
TEST_F (JinglePageWindowTest, DraggingRowsTable)
{
    addJingles ({ 1, 1, 1 });
    showPage();
    const auto original = order();

    struct Case { const char* what; int row; std::vector<int> moves; std::vector<int> result; };
    const Case cases[] = {
        { "onto its own place", 1, { 10, 20, 30 }, { 0, 1, 2 } },
        { "onto the gap below itself", 1, { 40, 80, 100 }, { 0, 1, 2 } },
        { "a click of 6 px", 0, { 3, 6 }, { 0, 1, 2 } },
        { "a drag of 7 px lands on its own place", 0, { 7 }, { 0, 1, 2 } },
        { "the first below the last", 0, { 100, 250, 330 }, { 1, 2, 0 } },
        { "the last above the first", 2, { -100, -250, -320 }, { 2, 0, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts from the first order.
        while (order() != original)
        {
            for (int i = 0; i < 3; ++i)
                if (library().indexOf (original[(size_t) i]) != i)
                    library().moveItem (library().indexOf (original[(size_t) i]), i);
            page().rebuildRows();
        }

        const auto& label = row (c.row).getTitleLabel();
        const auto start = label.getLocalBounds().getCentre().toFloat();
        // The row that took the press is kept, so all drag and release events go to that same
        // component.
        auto* source = &row (c.row);
        ASSERT_TRUE (test::pressThroughPeer (row (c.row).getTitleLabel(), start));
        for (int dy : c.moves)
            ASSERT_TRUE (test::dragThroughPeer (source->getTitleLabel(), start.translated (0.0f, (float) dy)));
        // A drop index of 0 or more means a drag has begun. Only the 6 px case stays under the
        // drag threshold, while 7 px already starts one.
        const bool dragged = page().getDropIndex() >= 0;
        EXPECT_EQ (dragged, std::string (c.what) != "a click of 6 px");
        EXPECT_EQ (page().isDropLineShown(), dragged);
        // The release uses the last offset, so the row drops where the final drag event left the
        // drop line.
        ASSERT_TRUE (test::releaseThroughPeer (source->getTitleLabel(), start.translated (0.0f, (float) c.moves.back())));

        std::vector<juce::Uuid> expected;
        for (int i : c.result)
            expected.push_back (original[(size_t) i]);
        EXPECT_EQ (order(), expected);
        EXPECT_EQ (page().getDropIndex(), -1);
        EXPECT_FALSE (page().isDropLineShown());
        // The press alone selects the row, even in the cases where the order does not change.
        EXPECT_EQ (page().getSelectedId(), original[(size_t) c.row]) << "the press selected the dragged row";
    }
}

TEST_F (JinglePageWindowTest, RemoveDoesNotSelectButPlayStopAndEditDo)
{
    addJingles ({ 5, 5, 5 });
    showPage();
    // After showPage, the first row is already selected.
    ASSERT_EQ (page().getSelectedId(), idAt (0));

    // Remove asks with a modal question. Cancelling that question counts as a refusal, and the
    // jingle stays in the library.
    ASSERT_TRUE (test::clickThroughPeer (row (2).getRemoveButton()));
    EXPECT_EQ (page().getSelectedId(), idAt (0));
    ASSERT_TRUE (test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    EXPECT_EQ (library().getNumItems(), 3) << "closing the question keeps the jingle";

    ASSERT_TRUE (test::clickThroughPeer (row (1).getPlayButton()));
    EXPECT_EQ (page().getSelectedId(), idAt (1));
    EXPECT_TRUE (playing (1));

    ASSERT_TRUE (test::clickThroughPeer (row (2).getStopButton()));
    EXPECT_EQ (page().getSelectedId(), idAt (2));
    EXPECT_TRUE (playing (1)) << "the stop button stops only its own jingle";

    // The stop does not take effect within the click itself, so the test waits for the jingle to
    // stop playing.
    ASSERT_TRUE (test::clickThroughPeer (row (1).getStopButton()));
    EXPECT_TRUE (test::pumpUntil ([&] { return ! playing (1); }, 10000));

    ASSERT_TRUE (test::clickThroughPeer (row (0).getEditButton()));
    EXPECT_EQ (page().getSelectedId(), idAt (0));
    ASSERT_TRUE (test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    // The editor is the only modal component, so it is at index 0.
    auto* editor = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Jingle");
}

TEST_F (JinglePageWindowTest, TheEditorsFileButtonAsksThroughTheWindowsFileDialog)
{
    addJingles ({ 2 });
    // The replacement file lives in a folder of its own, so the dialog's start folder is seen to
    // come from the jingle's current file and not from this one.
    const auto other = temp.file ("elsewhere/other.wav");
    test::WavSpec spec;
    spec.frames = 48000;
    ASSERT_TRUE (test::writeWav (other, spec));
    showPage();

    ASSERT_TRUE (test::clickThroughPeer (row (0).getEditButton()));
    ASSERT_TRUE (test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    // This local window shadows the fixture's member of the same name.
    auto* window = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (window, nullptr);
    auto* editor = dynamic_cast<JingleEditorComponent*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);

    auto& dialog = content->getFileChooser();
    ASSERT_TRUE (test::clickThroughPeer (editor->getChooseButton()));
    ASSERT_TRUE (dialog.isOpen()) << "the window's one file dialog asks";
    EXPECT_EQ (dialog.getRequest().title, CUE_TEXT ("Vyberte zvuk jinglu"));
    EXPECT_EQ (dialog.getRequest().patterns, juce::String (cueFilePatterns));
    EXPECT_FALSE (dialog.getRequest().multiple);
    // The dialog opens in the folder that holds the jingle's current file.
    EXPECT_EQ (dialog.getRequest().startIn, library().getItems()[0].file.getParentDirectory());

    // A cancel changes nothing; a file chosen becomes the jingle's on saving.
    ASSERT_TRUE (dialog.answerForTest ({}));
    EXPECT_EQ (editor->editedItem().file, library().getItems()[0].file);
    ASSERT_TRUE (test::clickThroughPeer (editor->getChooseButton()));
    ASSERT_TRUE (dialog.answerForTest ({ other }));
    EXPECT_EQ (editor->getFileNameLabel().getText(), "other.wav");
    // Only the editor's copy of the item changes. The library item is not checked here, because
    // the chosen file becomes the jingle's only on saving.
    EXPECT_EQ (editor->editedItem().file, other);
}

TEST_F (JinglePageWindowTest, PlayButtonAndDoubleClickToggleHoldAndResume)
{
    addJingles ({ 20, 20 });
    showPage();

    ASSERT_TRUE (test::clickThroughPeer (row (1).getPlayButton()));
    ASSERT_TRUE (playing (1));
    // The row reflects the engine on its periodic refresh, not on the click, so the test waits for
    // it.
    ASSERT_TRUE (test::pumpUntil ([&] { return row (1).isShownActive(); }, 5000)) << "the page shows it within a refresh";
    EXPECT_EQ (row (1).getPlayButton().getButtonText(), "II");
    // For a 20 s jingle the time label shows the remaining time, negative and under a minute.
    EXPECT_TRUE (row (1).getTimeLabel().getText().startsWith ("-0:"));

    ASSERT_TRUE (test::clickThroughPeer (row (1).getPlayButton()));
    EXPECT_TRUE (content->isJinglePaused (idAt (1)));
    ASSERT_TRUE (test::pumpUntil ([&] { return row (1).isShownPaused(); }, 5000));
    EXPECT_EQ (row (1).getPlayButton().getButtonText(), CUE_TEXT ("▶"));

    // A double click on the row itself toggles: the held jingle resumes.
    auto& title = row (1).getTitleLabel();
    // Two peer clicks in quick succession form a double click on the row.
    ASSERT_TRUE (test::clickThroughPeer (title));
    ASSERT_TRUE (test::clickThroughPeer (title));
    EXPECT_FALSE (content->isJinglePaused (idAt (1)));
    // A single busy slot shows that the held jingle continued in its own slot rather than starting
    // in a second one.
    EXPECT_EQ (busySlots(), 1) << "resumed, not started again";

    // On another row it starts that jingle.
    ASSERT_TRUE (test::clickThroughPeer (row (0).getFileLabel()));
    ASSERT_TRUE (test::clickThroughPeer (row (0).getFileLabel()));
    EXPECT_TRUE (playing (0));
    EXPECT_EQ (page().getSelectedId(), idAt (0));
}

TEST_F (JinglePageWindowTest, FlagTogglesReachAPlayingSlotAndTheSeekStripMovesOnlyAPlayingJingle)
{
    addJingles ({ 30, 30 });
    showPage();

    // Seeking a jingle that does not play starts nothing.
    auto& strip = row (0).getSeekStrip();
    // The press and release at the middle of a stopped jingle's strip must not start playback.
    ASSERT_TRUE (test::pressThroughPeer (strip, { strip.getWidth() * 0.5f, 2.0f }));
    ASSERT_TRUE (test::releaseThroughPeer (strip, { strip.getWidth() * 0.5f, 2.0f }));
    EXPECT_EQ (busySlots(), 0);

    ASSERT_TRUE (test::clickThroughPeer (row (0).getPlayButton()));
    ASSERT_EQ (busySlots(), 1);
    // Only one slot is busy, and the first jingle is expected in slot 0.
    auto& s = slot (0);
    EXPECT_FALSE (s.loop.load());

    // The loop starts off and the duck starts on, so one click on each toggle reverses both, in
    // the library item and in the live slot.
    ASSERT_TRUE (test::clickThroughPeer (row (0).getFlagToggle (Flag::loop)));
    EXPECT_TRUE (library().find (idAt (0))->loop);
    EXPECT_TRUE (s.loop.load()) << "pushed into the playing slot";
    ASSERT_TRUE (test::clickThroughPeer (row (0).getFlagToggle (Flag::duck)));
    EXPECT_FALSE (library().find (idAt (0))->duck);
    EXPECT_FALSE (s.duck.load());

    // A press at three quarters of the strip, then a drag to the middle.
    ASSERT_TRUE (test::pressThroughPeer (strip, { strip.getWidth() * 0.75f, 2.0f }));
    ASSERT_TRUE (test::dragThroughPeer (strip, { strip.getWidth() * 0.5f, 2.0f }));
    ASSERT_TRUE (test::releaseThroughPeer (strip, { strip.getWidth() * 0.5f, 2.0f }));
    // The press's seek may be heard first; the drag's follows it to the middle of 30 s.
    EXPECT_TRUE (test::pumpUntil ([&] { return s.position.load() > 48000 * 14 && s.position.load() < 48000 * 17; }, 10000))
        << s.position.load();
    // The strip's progress must follow the new position to within 0.1 of one half.
    ASSERT_TRUE (test::pumpUntil ([&] { return std::abs (row (0).getSeekStrip().getProgress() - 0.5f) < 0.1f; }, 5000));
}

TEST_F (JinglePageWindowTest, TheStopButtonStopsEveryJingleOnThisPage)
{
    addJingles ({ 20, 20, 20 });
    showPage();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (test::clickThroughPeer (row (i).getPlayButton()));
    ASSERT_EQ (busySlots(), 3);

    auto* stop = findButton (*content, "STOP");
    ASSERT_NE (stop, nullptr);
    // The button becomes enabled within a refresh after the jingles start, not on the clicks
    // themselves.
    ASSERT_TRUE (test::pumpUntil ([&] { return stop->isEnabled(); }, 10000)) << "enabled while jingles are busy";
    ASSERT_TRUE (test::clickThroughPeer (*stop));
    EXPECT_TRUE (test::pumpUntil ([&] { return busySlots() == 0; }, 15000));
    EXPECT_TRUE (test::pumpUntil ([&] { return ! stop->isEnabled(); }, 10000)) << "and disabled when none is";

    ASSERT_TRUE (test::clickThroughPeer (row (1).getPlayButton()));
    // The page's own stop-all action must also empty every slot.
    ASSERT_TRUE (test::clickThroughPeer (page().getButton (JinglePanel::Action::stopAll)));
    EXPECT_TRUE (test::pumpUntil ([&] { return busySlots() == 0; }, 15000)) << "and so does \"STOP jingly\"";
}

TEST_F (JinglePageWindowTest, GoOnThePagePlaysTheSelectedJingleAtOnce)
{
    addJingles ({ 10, 10 });
    showPage();
    ASSERT_TRUE (test::clickThroughPeer (row (1).getFileLabel()));
    ASSERT_EQ (page().getSelectedId(), idAt (1));

    content->go();
    // The check runs with no message pumped in between, so go() itself must have started the
    // jingle.
    EXPECT_TRUE (playing (1)) << "started from the call itself, before any message";
    EXPECT_FALSE (playing (0));

    // After switching to the player page, go() must leave the single jingle already playing as the
    // only busy slot.
    content->showJinglePage (false);
    content->go();
    EXPECT_EQ (busySlots(), 1) << "the player page's GO plays no jingle";
}
TEST_F (JinglePageWindowTest, FilesAndFoldersDroppedOnThePageBecomeJinglesAtTheGap)
{
    addJingles ({ 1, 1 });
    showPage();
    const auto first = idAt (0), second = idAt (1);
    // Four files go into one folder. The folder inside __MACOSX and the dotted file must be
    // skipped, leaving two new jingles.
    for (auto name : { "drop/Sting 10.wav", "drop/Sting 9.wav", "drop/__MACOSX/x.wav", "drop/.hidden.wav" })
    {
        test::WavSpec spec;
        spec.frames = 4800;
        ASSERT_TRUE (test::writeWav (temp.file (name), spec));
    }

    // On the lower half of the first row: the gap after it.
    auto& target = row (0);
    // The drop point is 20 px above the bottom of the first row, in its lower half, so the files
    // go into the gap after that row.
    ASSERT_TRUE (test::dropFilesThroughPeer (target, { 300, JingleRow::height - 20 }, { temp.file ("drop").getFullPathName() }));
    ASSERT_TRUE (test::pumpUntil ([&] { return library().getNumItems() == 4; }, 10000));
    std::vector<juce::String> names;
    for (auto& item : library().getItems())
        names.push_back (item.name);
    // Names come from the file names without their extension. Sting 9 precedes Sting 10, so
    // numbers within names are compared by value and not character by character.
    EXPECT_EQ (names, (std::vector<juce::String> { "j0", "Sting 9", "Sting 10", "j1" }));
    EXPECT_EQ (idAt (0), first);
    EXPECT_EQ (idAt (3), second);
    EXPECT_EQ (page().getNumRows(), 4);
    EXPECT_EQ (page().getDropIndex(), -1);
    EXPECT_FALSE (page().isDropLineShown());
    // Dropping on the jingle page must not add cues to the show.
    EXPECT_EQ (content->getShow().getNumCues(), 0) << "nothing reached the cue list";
}
TEST_F (JinglePageWindowTest, ZoneTilesSwitchAndLevelAPlayingJingleInItsZones)
{
    startWithTwoZones();
    addJingles ({ 30, 30 });
    showPage();
    // One zone tile per routed zone. Tile 1 is the hall, and a new jingle has it switched on.
    ASSERT_EQ (row (0).getNumZoneTiles(), 2);
    EXPECT_EQ (row (0).getZoneTile (1).getToggle().getButtonText(), CUE_TEXT ("Sál"));
    EXPECT_TRUE (row (0).getZoneTile (1).getToggle().getToggleState()) << "a new jingle plays into every zone";

    ASSERT_TRUE (test::clickThroughPeer (row (0).getPlayButton()));
    // Card A's channel 0 carries Foyer, and channel 2 of Card B, its third, carries Sál. Both play
    // the file's 0.5 level unchanged.
    EXPECT_NEAR (cardLevel (0, 0), 0.5f, 1e-3f) << "Foyer";
    EXPECT_NEAR (cardLevel (1, 2), 0.5f, 1e-3f) << "Sál";
    ASSERT_TRUE (test::pumpUntil ([&] { return row (0).getZoneTile (1).getMeterLevel() > 0.4f; }, 5000));

    // Sál switched off in the row: the jingle leaves that zone, and its meter drops.
    ASSERT_TRUE (test::clickThroughPeer (row (0).getZoneTile (1).getToggle()));
    EXPECT_FALSE (library().find (idAt (0))->sendFor (hall).on);
    // With Sál off, its channel goes silent while Foyer's other channel still carries the full
    // 0.5.
    EXPECT_EQ (cardLevel (1, 2), 0.0f);
    EXPECT_NEAR (cardLevel (0, 1), 0.5f, 1e-3f) << "Foyer plays on";
    ASSERT_TRUE (test::pumpUntil ([&] { return row (0).getZoneTile (1).getMeterLevel() == 0.0f; }, 5000));

    // Ten notches down on Foyer's level: -1 dB there.
    auto& gain = row (0).getZoneTile (0).getGainSlider();
    // Each wheel step of -0.25 lowers the gain by 0.1 dB, so ten steps give -1 dB. That scales the
    // level to 0.5 × 10^(-1/20), about 0.446.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (test::wheelThroughPeer (gain, gain.getLocalBounds().getCentre().toFloat(), -0.25f));
    EXPECT_NEAR (library().find (idAt (0))->sendFor (foyer).gainDb, -1.0, 1e-9);
    EXPECT_NEAR (cardLevel (0, 0), 0.5f * std::pow (10.0f, -1.0f / 20.0f), 1e-3f);

    // A second jingle held, for the picture: one playing, one held, two zones.
    ASSERT_TRUE (test::clickThroughPeer (row (1).getPlayButton()));
    ASSERT_TRUE (test::clickThroughPeer (row (1).getPlayButton()));
    ASSERT_TRUE (test::pumpUntil ([&] { return row (1).isShownPaused() && row (0).isShownActive(); }, 5000));
    // The extra pumping lets the meters and rows settle before the window is saved as a picture
    // artefact.
    test::pumpMessages (300);
    EXPECT_TRUE (test::saveArtifactPicture (*window, "jingle-page.png"));
}
TEST_F (JinglePageWindowTest, TheFileMenuExportsAndImportsThroughTheWindowsFileDialog)
{
    auto& hooks = content->getMenuHooks();
    // Looks up one entry of the file menu by id. An id that is not found counts as disabled.
    const auto enabled = [&] (int id) {
        for (const auto& e : menuEntries (AppMenu::file, hooks))
            if (e.id == id)
                return e.enabled;
        return false;
    };
    // Entry 6 exports and needs at least one jingle, while entry 7, import, is available even with
    // an empty library.
    EXPECT_FALSE (enabled (6)) << "no jingle to export";
    EXPECT_TRUE (enabled (7));
    addJingles ({ 1, 1 });
    EXPECT_TRUE (enabled (6));

    auto& dialog = content->getFileChooser();
    performMenuItem (AppMenu::file, 6, hooks);
    ASSERT_TRUE (dialog.isOpen());
    EXPECT_EQ (dialog.getRequest().title, CUE_TEXT ("Export jinglů"));
    EXPECT_TRUE (dialog.getRequest().saving);
    // The suggested save target is a file called jingly.quivette.
    EXPECT_EQ (dialog.getRequest().startIn.getFileName(), "jingly.quivette");
    temp.file ("out").createDirectory();
    // The answer has no extension, and the saved package gains .quivette, so out/export becomes
    // out/export.quivette. The library then remembers that file as its package.
    ASSERT_TRUE (dialog.answerForTest ({ temp.file ("out/export") }));
    const auto exported = temp.file ("out/export.quivette");
    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_EQ (library().getPackageFile(), exported);

    // Imported into a list of two from the player page: asked, appended, the page shown.
    ASSERT_FALSE (content->isJinglePageShown());
    performMenuItem (AppMenu::file, 7, hooks);
    EXPECT_EQ (dialog.getRequest().title, CUE_TEXT ("Import jinglů"));
    EXPECT_FALSE (dialog.getRequest().saving);
    // The import first asks how to treat the two jingles already present. The append button keeps
    // them and adds the two imported ones, giving 4 rows.
    ASSERT_TRUE (dialog.answerForTest ({ exported }));
    juce::Component::SafePointer<juce::DialogWindow> question = test::waitForFrontDialog();
    ASSERT_NE (question, nullptr);
    auto* append = findButton (*question, CUE_TEXT ("Jen přidat na konec"));
    ASSERT_NE (append, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*append));
    ASSERT_TRUE (test::pumpUntil ([&] { return library().getNumItems() == 4; }, 10000));
    // The import switches the window from the player page to the jingle page.
    EXPECT_TRUE (content->isJinglePageShown());
    EXPECT_EQ (page().getNumRows(), 4);
    EXPECT_EQ (library().getPackageFile(), exported);
}
} // namespace cue
