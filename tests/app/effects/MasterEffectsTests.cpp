// The master-effects editor on a running engine with the real VST3 fixtures, the scan
// worker program and input delivered through the windows' peers.

#include "app/MainWindow.h"
#include "support/PrivateXServerRun.h"
#include "app/effects/EffectsWindow.h"
#include "engine/AudioEngine.h"
#include "platform/Text.h"

#include "plugins/PluginFixtures.h"
#include "support/DcVoice.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"
#include "support/DialogTestKit.h"

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

namespace cue
{
namespace
{
    // Drives the master-effects window against a running AudioEngine. Each fixture test first
    // initialises the engine, waits for a few audio blocks and only then builds an EffectsWindow,
    // so the window always sees a live graph. Plug-ins are added the way the menu adds them:
    // through the controller's handleAddMenuResult, with an index into a copy of the host's known
    // list. Each test then checks both sides, the rows the list component shows and the chain the
    // engine reports. Clicks, keys and title-bar closes go through the windows' peers. Some tests
    // return early when test::ranOnPrivateXServer, given this marker, reports true.
    constexpr const char* childMarker = "FERROLIN_EFFECTS_EDITOR_CHILD";

    /** The ids and texts of a menu's items, in order; submenus as "[text]" followed by
        their items indented, separators as "-". */
    juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
    {
        juce::StringArray lines;
        // Each submenu is described recursively with two more spaces of indent, so nesting depth
        // shows as indentation. A disabled item or submenu gets the suffix " off". For example, a
        // disabled submenu "X" holding item 100 "A" gives "[X] off" and then "  100 A".
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                lines.add (indent + "-");
            else if (item.subMenu != nullptr)
            {
                lines.add (indent + "[" + item.text + "]" + (item.isEnabled ? "" : " off"));
                lines.addArray (describe (*item.subMenu, indent + "  "));
            }
            else
                lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " off"));
        }
        return lines;
    }

    // Builds a StringArray from a braced list, so an expected menu description can be written in
    // place, mixing CUE_TR results with literals.
    juce::StringArray lines (std::initializer_list<juce::String> texts)
    {
        juce::StringArray a;
        for (const auto& t : texts)
            a.add (t);
        return a;
    }

    // A description with only a name and a file path set, which is enough for buildAddMenu to list
    // the entry by name.
    juce::PluginDescription named (const juce::String& name, const juce::String& file)
    {
        juce::PluginDescription d;
        d.name = name;
        d.fileOrIdentifier = file;
        return d;
    }

    // One live engine and one effects window per test. The window is reset in TearDown before the
    // engine shuts down. It is also declared after the engine, so it is destroyed first, because
    // it holds a reference to that engine.
    class MasterEffectsTest : public test::IsolatedTest
    {
    protected:
        void SetUp() override
        {
            // The window is built only after the graph has run more than three blocks, within ten
            // seconds. Tests that measure peaks therefore start with the audio callback already
            // running.
            ASSERT_TRUE (engine.initialise().wasOk());
            ASSERT_TRUE (test::pumpUntil ([this] { return engine.getBlockCount() > 3u; }, 10000));
            window = std::make_unique<EffectsWindow> (engine);
        }

        void TearDown() override
        {
            // Order matters here. Open menus and modal boxes left by a test are dismissed before
            // the window goes. The modal stack is then pumped until it is empty, all before the
            // engine is shut down.
            juce::PopupMenu::dismissAllActiveMenus();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            window.reset();
            test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 10000);
            engine.shutdown();
        }

        MasterEffectsComponent& list() { return window->getList(); }
        MasterEffectsController& controller() { return window->getController(); }

        /** A fixture's description, known to the host from its built bundle. */
        juce::PluginDescription fixture (const char* name)
        {
            // Loads the built bundle into the host's known list, and exactly one type is expected
            // per fixture bundle. On failure an empty description is returned, so the caller
            // carries on with a failed expectation instead of reading found[0] from an empty
            // array.
            const auto found = engine.getPluginHost().addPluginsFromFile (test::builtFixture (name).getFullPathName());
            EXPECT_EQ (found.size(), 1) << name;
            return found.isEmpty() ? juce::PluginDescription() : found[0];
        }

        /** Adds the plug-ins as the menu does: from a copy of the known list, by position. */
        void addFromMenu (std::initializer_list<const char*> names)
        {
            // Every fixture is registered first, and then one copy of the known list is taken. The
            // same copy is passed along with each id, as the menu passes the list it was built
            // from. Each name matches the first known entry with that name, at id knownBase +
            // index. For example, with the known list [A, B], adding B sends knownBase + 1.
            for (const auto* name : names)
                fixture (name);
            const auto known = engine.getPluginHost().getKnownPlugins().getTypes();
            for (const auto* name : names)
                for (int i = 0; i < known.size(); ++i)
                    if (known[i].name == name)
                    {
                        controller().handleAddMenuResult (addMenuIds::knownBase + i, known);
                        break;
                    }
        }

        // The name labels read "1.   Name", with the 1-based position in the chain and three
        // spaces.
        juce::StringArray rowTexts()
        {
            juce::StringArray texts;
            for (int i = 0; i < list().getNumRows(); ++i)
                texts.add (list().getRow (i)->nameLabel.getText());
            return texts;
        }

        // The engine's own view of the chain. It is compared with rowTexts to show that the rows
        // and the audio graph agree.
        juce::StringArray chain()
        {
            juce::StringArray names;
            for (int i = 0; i < engine.getNumMasterPlugins(); ++i)
                names.add (engine.getMasterPluginName (i));
            return names;
        }

        /** Waits for the graph to run n more blocks. */
        bool runBlocks (unsigned n)
        {
            // The block count is unsigned, so the difference stays correct even if the counter
            // wraps between the two reads.
            const auto start = engine.getBlockCount();
            return test::pumpUntil ([&] { return engine.getBlockCount() - start >= n; }, 10000);
        }

        /** The master stage's peak over a few blocks once the graph has settled. */
        float steadyPeak()
        {
            // The first takeMasterPeaks discards whatever was gathered while the graph settled, so
            // only the next three blocks count, and only the left channel is returned. With the DC
            // voice the reading is 0.5 alone and 0.25 behind the good fixture.
            runBlocks (3);
            engine.takeMasterPeaks();
            runBlocks (3);
            return engine.takeMasterPeaks().left;
        }

        /** Clicks a row's button and lets the posted task run. */
        void clickAndSettle (juce::Button& button)
        {
            // Fifty messages are pumped after the click because the button's action is posted to
            // the message loop rather than run inside the click.
            ASSERT_TRUE (test::clickThroughPeer (button));
            test::pumpMessages (50);
        }

        AudioEngine engine;
        std::unique_ptr<EffectsWindow> window;
    };
} // namespace

// buildAddMenu takes three things: whether a scan runs, the known list and the skipped file paths.
// When idle with nothing known, the known-plugins submenu is disabled. While scanning, a disabled
// item with id -1 heads the menu. Known plug-ins get ids from 100 by position. Skipped files are
// shown by file name as disabled ids from 10000, and the retry item (3) closes that submenu. Scan
// (1) and add-from-file (2) always end the menu.
TEST (MasterEffectsMenu, TheAddMenuShowsTheScanTheKnownPluginsAndTheSkippedFiles)
{
    const juce::Array<juce::PluginDescription> known { named ("Limiter", "/p/Limiter.vst3"), named ("EQ", "/p/EQ.vst3") };

    EXPECT_EQ (describe (buildAddMenu (false, {}, {})),
               lines ({ "[" + CUE_TR ("Nalezené pluginy") + "] off", "-", "1 " + CUE_TR ("Skenovat nainstalované VST3…"),
                                    "2 " + CUE_TR ("Přidat ze souboru (.vst3)…") }));

    EXPECT_EQ (describe (buildAddMenu (true, known, { "/p/Broken.vst3", "/q/Hang.vst3" })),
               lines ({ "-1 " + CUE_TR ("Skenuji…") + " off",
                                    "[" + CUE_TR ("Nalezené pluginy") + "]",
                                    "  100 Limiter",
                                    "  101 EQ",
                                    "[" + CUE_TR ("Přeskočené (") + "2)]",
                                    "  10000 Broken.vst3 off",
                                    "  10001 Hang.vst3 off",
                                    "  -",
                                    "  3 " + CUE_TR ("Zkusit je znovu při dalším skenování"),
                                    "-",
                                    "1 " + CUE_TR ("Skenovat nainstalované VST3…"),
                                    "2 " + CUE_TR ("Přidat ze souboru (.vst3)…") }));

    // scanResultText appends the skipped part only when the skipped count is nonzero, as the (3,
    // 0) and (1, 1) cases show.
    EXPECT_EQ (scanResultText (3, 0), CUE_TR ("Nalezeno pluginů: ") + "3");
    EXPECT_EQ (scanResultText (1, 1), CUE_TR ("Nalezeno pluginů: ") + "1" + CUE_TR (" · přeskočeno ") + "1");
}

TEST_F (MasterEffectsTest, AnEmptyChainShowsOnlyTheHintBelowTheHeader)
{
    EXPECT_EQ (window->getName(), CUE_TR ("Master efekty (VST)"));
    EXPECT_EQ (window->getContentComponent()->getWidth(), EffectsWindow::width);
    EXPECT_EQ (window->getContentComponent()->getHeight(), EffectsWindow::height);
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    // With no rows, only the empty hint shows, and the scan label stays hidden until a scan
    // starts.
    EXPECT_EQ (list().getNumRows(), 0);
    EXPECT_TRUE (list().getEmptyLabel().isVisible());
    EXPECT_FALSE (list().getScanLabel().isVisible());

    addFromMenu ({ test::goodPlugin });
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood" }));
    EXPECT_FALSE (list().getEmptyLabel().isVisible());
    const auto row = list().getRow (0)->getBounds();
    // The first row sits at a 14-pixel margin, below a 34-pixel header and a 10-pixel gap, so y =
    // 14 + 34 + 10 = 58. Its width is the window width minus 2 × 14.
    EXPECT_EQ (row, juce::Rectangle<int> (14, 14 + 34 + 10, EffectsWindow::width - 28, MasterEffectsComponent::rowHeight));
}

TEST_F (MasterEffectsTest, AScanThroughTheWorkerReportsWhatItFoundAndOpensTheMenuAgain)
{
    if (test::ranOnPrivateXServer (childMarker)) // typed keys and menus need the keyboard focus
        return;
    // Two fixtures are laid out in a private folder, and the scan settings restrict the worker to
    // it. The good fixture is found and the crashing one ends up skipped, which gives the "1
    // found, 1 skipped" text checked below.
    const auto folder = temp.file ("scan");
    test::layOutFixtures (folder, { test::goodPlugin, test::crashingPlugin });
    engine.getPluginHost().setScanSettings (test::fixtureScanSettings (folder, 30000));

    // The scan id starts the worker at once and shows the scan label while the host reports
    // scanning.
    controller().handleAddMenuResult (addMenuIds::scan, {});
    EXPECT_TRUE (list().getScanLabel().isVisible());
    EXPECT_EQ (list().getScanLabel().getText(), CUE_TR ("Skenuji VST3…"));
    EXPECT_TRUE (engine.getPluginHost().isScanning());

    // The worker gets up to two minutes. A short pump then lets the posted completion update the
    // label and reopen the add menu; dismissAllActiveMenus returning true shows that a menu was
    // open.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! engine.getPluginHost().isScanning(); }, 120000));
    test::pumpMessages (50);
    EXPECT_EQ (list().getScanLabel().getText(),
               CUE_TR ("Nalezeno pluginů: ") + "1" + CUE_TR (" · přeskočeno ") + "1");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the add menu opened again";

    // The skipped file is tried again at the next scan once the operator asks for it.
    EXPECT_EQ (engine.getPluginHost().getKnownPlugins().getBlacklistedFiles().size(), 1);
    // retrySkipped empties the host's blacklist and reports that in the scan label rather than in
    // a box.
    controller().handleAddMenuResult (addMenuIds::retrySkipped, {});
    EXPECT_TRUE (engine.getPluginHost().getKnownPlugins().getBlacklistedFiles().isEmpty());
    EXPECT_EQ (list().getScanLabel().getText(), CUE_TR ("Přeskočené vymazány — zkusí se při dalším skenování."));
}

TEST_F (MasterEffectsTest, AKnownPluginChosenFromTheMenuHalvesTheProgramAndBypassLetsItThrough)
{
    // The looping DC voice alone peaks at 0.5 on the master stage.
    ASSERT_TRUE (engine.startVoice (test::makeDcLoopRequest (temp.file ("dc.wav"))));
    EXPECT_NEAR (steadyPeak(), 0.5f, 1.0e-3f);
    fixture (test::goodPlugin);

    addFromMenu ({ test::goodPlugin });
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood" }));
    // The good fixture halves the signal, so the peak drops from 0.5 to 0.25.
    EXPECT_NEAR (steadyPeak(), 0.25f, 1.0e-3f);

    // Bypass: the program passes unchanged, and back.
    clickAndSettle (list().getRow (0)->bypassToggle);
    EXPECT_TRUE (engine.isMasterPluginBypassed (0));
    EXPECT_NEAR (steadyPeak(), 0.5f, 1.0e-3f);
    clickAndSettle (list().getRow (0)->bypassToggle);
    EXPECT_FALSE (engine.isMasterPluginBypassed (0));
    EXPECT_NEAR (steadyPeak(), 0.25f, 1.0e-3f);
}

TEST_F (MasterEffectsTest, UpOnTheFirstAndDownOnTheLastKeepTheOrderAndRebuildTheRows)
{
    addFromMenu ({ test::goodPlugin, test::editorPlugin });
    ASSERT_EQ (chain(), juce::StringArray ({ "FerroGood", "FerroEditor" }));

    // A SafePointer becomes null once its component is deleted. A null after a no-op Up therefore
    // proves the list rebuilds its rows after every move, even when the order did not change.
    const juce::Component::SafePointer<MasterEffectsComponent::Row> first (list().getRow (0));
    clickAndSettle (list().getRow (0)->upButton);
    EXPECT_EQ (chain(), juce::StringArray ({ "FerroGood", "FerroEditor" }));
    EXPECT_EQ (first, nullptr) << "the rows were made again";

    // Down on the last row is also a no-op. Down on the first row swaps the two, and Up on the
    // second swaps them back, with the rows renumbered each time.
    clickAndSettle (list().getRow (1)->downButton);
    EXPECT_EQ (chain(), juce::StringArray ({ "FerroGood", "FerroEditor" }));

    clickAndSettle (list().getRow (0)->downButton);
    EXPECT_EQ (chain(), juce::StringArray ({ "FerroEditor", "FerroGood" }));
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroEditor", "2.   FerroGood" }));

    clickAndSettle (list().getRow (1)->upButton);
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood", "2.   FerroEditor" }));
}

TEST_F (MasterEffectsTest, TheGenericEditorOpensOnceAndRemovingItsPluginClosesItFirst)
{
    addFromMenu ({ test::goodPlugin, test::editorPlugin });

    // The good fixture has no editor of its own, so its window holds the framework's generic
    // editor. The window is at least the minimum size, stays on top, is on the desktop, and shows
    // the engine's instance at slot 0.
    clickAndSettle (list().getRow (0)->editorButton);
    ASSERT_EQ (list().getNumPluginWindows(), 1);
    auto* editorWindow = list().getPluginWindow (0);
    EXPECT_EQ (editorWindow->getName(), "FerroGood");
    EXPECT_EQ (editorWindow->getProcessor(), engine.getMasterPluginInstance (0));
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editorWindow->getContentComponent()), nullptr)
        << "FerroGood has no editor of its own";
    EXPECT_GE (editorWindow->getWidth(), PluginWindow::minimumWidth);
    EXPECT_GE (editorWindow->getHeight(), PluginWindow::minimumHeight);
    EXPECT_TRUE (editorWindow->isAlwaysOnTop());
    EXPECT_TRUE (editorWindow->isOnDesktop());

    // A second "Editor" fronts the same window (moved aside first, as it stays on top).
    struct FrontWatch : juce::ComponentListener
    {
        int count = 0;
        void componentBroughtToFront (juce::Component&) override { ++count; }
    } fronted;
    // The window is moved to the screen corner first because, staying on top, it could cover the
    // row's Editor button that the peer click must hit. The listener counts brought-to-front
    // events, so the second click must front the existing window rather than open another.
    editorWindow->setTopLeftPosition (0, 0);
    editorWindow->addComponentListener (&fronted);
    clickAndSettle (list().getRow (0)->editorButton);
    EXPECT_EQ (list().getNumPluginWindows(), 1);
    EXPECT_EQ (list().getPluginWindow (0), editorWindow);
    EXPECT_GE (fronted.count, 1);
    editorWindow->removeComponentListener (&fronted);

    // Removing a plug-in whose editor is open deletes that window. The SafePointer turning null
    // proves the deletion, and the remaining plug-in moves up to row 1.
    const juce::Component::SafePointer<juce::Component> watched (editorWindow);
    clickAndSettle (list().getRow (0)->removeButton);
    EXPECT_EQ (watched, nullptr);
    EXPECT_EQ (list().getNumPluginWindows(), 0);
    EXPECT_EQ (chain(), juce::StringArray ({ "FerroEditor" }));
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroEditor" }));

    // The editor's own close button closes it (posted).
    clickAndSettle (list().getRow (0)->editorButton);
    ASSERT_EQ (list().getNumPluginWindows(), 1);
    // closeButtonPressed does not delete the window at once. The count stays at 1 until the
    // message loop runs the posted close.
    list().getPluginWindow (0)->closeButtonPressed();
    EXPECT_EQ (list().getNumPluginWindows(), 1) << "closed on a later turn of the loop";
    EXPECT_TRUE (test::pumpUntil ([&] { return list().getNumPluginWindows() == 0; }, 5000));
}

TEST_F (MasterEffectsTest, APluginsOwnEditorIsEmbeddedInItsWindowThroughX11)
{
    if (test::ranOnPrivateXServer (childMarker)) // what the server shows: no other program's window on top
        return;
    // The editor fixture brings its own editor, so the content is not the generic editor and has
    // exactly the fixture's declared size.
    addFromMenu ({ test::editorPlugin });
    clickAndSettle (list().getRow (0)->editorButton);
    ASSERT_EQ (list().getNumPluginWindows(), 1);
    auto* editorWindow = list().getPluginWindow (0);
    auto* content = editorWindow->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content), nullptr);
    EXPECT_EQ (content->getWidth(), test::editorPluginWidth);
    EXPECT_EQ (content->getHeight(), test::editorPluginHeight);

    // The plug-in's view lives in an XEmbedComponent, and the host window it reports must gain at
    // least one child X window within ten seconds.
    auto* embed = test::findFirst<juce::XEmbedComponent> (*content);
    ASSERT_NE (embed, nullptr) << "the plug-in's view sits in an X embedding";
    EXPECT_TRUE (test::pumpUntil ([&] { return test::countDescendantWindows (embed->getHostWindowID()) >= 1; }, 10000))
        << "the plug-in's own window is a child of ours";

    // What the server shows there is what the plug-in paints.
    const auto centre = content->getScreenBounds().getCentre();
    // Polls the screen pixel at the content's centre until it matches the value the fixture's
    // editor is expected to paint. On failure the last reading is printed in hex, or 0 when no
    // pixel could be read.
    EXPECT_TRUE (test::pumpUntil ([&] { return test::screenPixelAt (centre.x, centre.y) == 0x2a7f62UL; }, 10000))
        << std::hex << test::screenPixelAt (centre.x, centre.y).value_or (0);
}

TEST_F (MasterEffectsTest, APluginThatNoLongerLoadsShowsTheWarningAndKeepsTheRows)
{
    addFromMenu ({ test::goodPlugin });
    // A copy of the good bundle is registered from a second folder and then deleted, so the host
    // knows a type whose file is gone.
    const auto copy = temp.file ("moved/FerroGood.vst3");
    copy.getParentDirectory().createDirectory();
    ASSERT_TRUE (test::builtFixture (test::goodPlugin).copyDirectoryTo (copy));
    auto found = engine.getPluginHost().addPluginsFromFile (copy.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    ASSERT_TRUE (copy.deleteRecursively());

    // knownBase with a one-item list picks index 0 of that list, which is the vanished copy.
    controller().handleAddMenuResult (addMenuIds::knownBase, { found[0] });
    // The load failure shows up as a modal alert, found by polling the top modal component. The
    // existing row and the single plug-in in the engine are kept.
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE (test::pumpUntil ([&] {
        box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return box != nullptr;
    }, 5000));
    EXPECT_EQ (box->getName(), CUE_TR ("Plugin se nenačetl"));
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood" }));
    EXPECT_EQ (engine.getNumMasterPlugins(), 1);
}

TEST_F (MasterEffectsTest, AddFromFileTakesABundleFolderAndAnEmptyModuleSilentlyAddsNothing)
{
    if (test::ranOnPrivateXServer (childMarker)) // typed keys and menus need the keyboard focus
        return;
    // The path the chooser gives goes to one function.
    controller().addFromPath (test::builtFixture (test::goodPlugin).getFullPathName());
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood" }));

    // An empty module and a path that does not exist both add nothing, and no modal box appears
    // for either.
    controller().addFromPath (test::builtFixture (test::emptyPlugin).getFullPathName());
    controller().addFromPath (temp.file ("nothing.vst3").getFullPathName());
    test::pumpMessages (50);
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood" }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "nothing is shown";

    // The real menu from the add button: Up from the top reaches its last item, "add
    // from file", which opens the chooser: the framework's own, which takes a bundle
    // folder.
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The add button opens the real popup. With nothing highlighted, Up wraps to the last item,
    // which is add-from-file (id 2) per the menu layout checked earlier, and Return chooses it.
    ASSERT_TRUE (test::clickThroughPeer (list().getAddButton()));
    juce::Component* menu = nullptr;
    ASSERT_TRUE (test::pumpUntil ([&] {
        menu = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return menu != nullptr && menu->isShowing();
    }, 5000));
    ASSERT_TRUE (test::pressKeyThroughPeer (*menu, juce::KeyPress (juce::KeyPress::upKey)));
    ASSERT_TRUE (test::pressKeyThroughPeer (*menu, juce::KeyPress (juce::KeyPress::returnKey)));
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (test::pumpUntil ([&] {
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return dialog != nullptr && dialog->isShowing();
    }, 5000));
    EXPECT_EQ (dialog->getName(), CUE_TR ("Vyberte .vst3 plugin"));

    // The chooser's filename editor is clicked, cleared by selecting all, and given the editor
    // fixture's full path typed through the peer. Open is polled until it is enabled before the
    // click.
    auto* name = test::findFirst<juce::TextEditor> (*dialog);
    ASSERT_NE (name, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*name));
    name->selectAll();
    ASSERT_TRUE (test::typeTextThroughPeer (*name, test::builtFixture (test::editorPlugin).getFullPathName()));
    auto* open = test::findByText<juce::TextButton> (*dialog, juce::translate ("Open"));
    ASSERT_NE (open, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return open->isEnabled(); }, 5000));
    ASSERT_TRUE (test::clickThroughPeer (*open));
    // The plug-in is added after the dialog closes, so the second row is waited for.
    EXPECT_TRUE (test::pumpUntil ([&] { return list().getNumRows() == 2; }, 10000));
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood", "2.   FerroEditor" }));

    // Cancelled: nothing.
    controller().handleAddMenuResult (addMenuIds::addFromFile, {});
    ASSERT_TRUE (test::pumpUntil ([&] {
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        return dialog != nullptr && dialog->isShowing();
    }, 5000));
    auto* cancel = test::findByText<juce::TextButton> (*dialog, juce::translate ("Cancel"));
    ASSERT_NE (cancel, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*cancel));
    EXPECT_TRUE (test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));
    test::pumpMessages (50);
    EXPECT_EQ (list().getNumRows(), 2);
}

TEST_F (MasterEffectsTest, AChainRestoredWithEditorsOpenClosesThemFirstAndShowsTheNewChain)
{
    addFromMenu ({ test::goodPlugin, test::editorPlugin });
    // saved holds the serialised chain. Here saved[1] is the editor fixture's entry, as the
    // one-plug-in restore below shows.
    const auto saved = engine.saveMasterPlugins();
    clickAndSettle (list().getRow (0)->editorButton);
    ASSERT_EQ (list().getNumPluginWindows(), 1);
    // The editor stays on top of everything: moved aside, as the operator would, so that
    // it does not cover the next row.
    list().getPluginWindow (0)->setTopLeftPosition (0, 0);
    clickAndSettle (list().getRow (1)->editorButton);
    ASSERT_EQ (list().getNumPluginWindows(), 2);

    // As opening a show does: a chain of the editor plug-in alone, then the saved one.
    juce::Array<juce::var> one { saved[1] };
    // Restoring a chain closes every open editor window and rebuilds the rows from the new chain,
    // here a chain of the editor fixture alone.
    engine.restoreMasterPlugins (juce::var (one));
    EXPECT_EQ (list().getNumPluginWindows(), 0);
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroEditor" }));

    clickAndSettle (list().getRow (0)->editorButton);
    ASSERT_EQ (list().getNumPluginWindows(), 1);
    // Restoring the full saved chain again closes the one window just opened and brings back both
    // rows in their saved order.
    engine.restoreMasterPlugins (saved);
    EXPECT_EQ (list().getNumPluginWindows(), 0);
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "1.   FerroGood", "2.   FerroEditor" }));

    // The rows act on the new chain.
    clickAndSettle (list().getRow (1)->bypassToggle);
    EXPECT_FALSE (engine.isMasterPluginBypassed (0));
    EXPECT_TRUE (engine.isMasterPluginBypassed (1));
}

TEST_F (MasterEffectsTest, ClosingTheWindowDuringAScanDropsItsAnswer)
{
    const auto folder = temp.file ("scan");
    test::layOutFixtures (folder, { test::goodPlugin, test::crashingPlugin });
    engine.getPluginHost().setScanSettings (test::fixtureScanSettings (folder, 30000));

    // The scan is started, and the window is closed through its title bar while the worker runs.
    // onClose confirms the close was handled, and the window is destroyed before the scan ends.
    controller().handleAddMenuResult (addMenuIds::scan, {});
    ASSERT_TRUE (engine.getPluginHost().isScanning());
    bool closed = false;
    window->onClose = [&] { closed = true; };
    ASSERT_TRUE (test::closeThroughTitleBar (*window));
    ASSERT_TRUE (test::pumpUntil ([&] { return closed; }, 5000));
    window.reset();

    // Once the worker finishes, no add menu opens because its window is gone. The host still keeps
    // the one good type found.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! engine.getPluginHost().isScanning(); }, 120000));
    test::pumpMessages (50);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu for a window that is gone";
    EXPECT_EQ (engine.getPluginHost().getKnownPlugins().getNumTypes(), 1);
}

//==============================================================================
class MasterEffectsWindowTest : public test::IsolatedTest
{
};

TEST_F (MasterEffectsWindowTest, TheMainComponentKeepsOneWindowDeletesItAfterTheCloseAndTheMenuOpensIt)
{
    // The main component creates the effects window on its first show and hands back the same
    // window on the next. After a title-bar close the pointer stays set until the click has been
    // handled, and is then cleared on a later message.
    MainWindow mainWindow;
    auto* main = mainWindow.getMainComponent();
    ASSERT_NE (main, nullptr);
    EXPECT_EQ (main->getEffectsWindow(), nullptr);

    main->showMasterEffectsWindow();
    auto* effects = main->getEffectsWindow();
    ASSERT_NE (effects, nullptr);
    EXPECT_TRUE (effects->isShowing());
    EXPECT_EQ (effects->getName(), CUE_TR ("Master efekty (VST)"));

    main->showMasterEffectsWindow();
    EXPECT_EQ (main->getEffectsWindow(), effects) << "the same window, brought to the front";

    ASSERT_TRUE (test::closeThroughTitleBar (*effects));
    EXPECT_EQ (main->getEffectsWindow(), effects) << "deleted after the click has been handled";
    EXPECT_TRUE (test::pumpUntil ([&] { return main->getEffectsWindow() == nullptr; }, 5000));

    // The Settings menu's items: the effects window (1), the fade dialog (3) and the
    // ducking dialog (11).
    auto& hooks = main->getMenuHooks();
    // Each dialog is tracked by a SafePointer, so waitUntilDeleted can confirm that the title-bar
    // close really deleted it. The effects window opened by item 1 is left open.
    ASSERT_TRUE (performMenuItem (AppMenu::settings, 1, hooks));
    EXPECT_NE (main->getEffectsWindow(), nullptr);
    for (const auto& [item, title] : { std::pair (3, CUE_TR ("Fade in/out")), std::pair (11, CUE_TR ("Ducking (voiceover)")) })
    {
        ASSERT_TRUE (performMenuItem (AppMenu::settings, item, hooks));
        const juce::Component::SafePointer<juce::DialogWindow> dialog (test::waitForFrontDialog());
        ASSERT_NE (dialog, nullptr) << item;
        EXPECT_EQ (dialog->getName(), title);
        ASSERT_TRUE (test::closeThroughTitleBar (*dialog));
        EXPECT_TRUE (test::waitUntilDeleted (dialog));
    }

    // Quit with the effects window open: the main component takes it down first.
}
} // namespace cue
