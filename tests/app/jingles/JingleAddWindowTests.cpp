// Jingles added on the page of the real main window while their files decode on a disk
// that the test holds (a slowed reader): the window stays live, and audio that arrives
// for a jingle removed or given another file meanwhile is not taken.

#include "app/MainWindow.h"
#include "platform/Text.h"
#include "support/AudioWav.h"
#include "support/DialogTestKit.h"
#include "support/GatedAudioReader.h"
#include "support/JingleEngines.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WindowInput.h"
#include "ui/jingles/JingleEditor.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    /** The main window on the jingle page with one jingle decoded and ready; later
        decodes read through the gate (closed until the test opens it). */
    class JingleAddWindowTest : public test::IsolatedTest
    {
    protected:
        void SetUp() override
        {
            window = std::make_unique<MainWindow>();
            content = window->getMainComponent();
            ASSERT_NE (content, nullptr);
            ASSERT_TRUE (test::pumpUntil ([&] { return content->getClockBlockCount() > 2; }, 10000));

            ASSERT_EQ (library().addFile (wav ("ready", 10.0), -1), "");
            content->syncJingleSends();
            content->refreshJinglePage();
            ready = library().getItems()[0].id;

            gate->close();

            auto* pageButton = test::findByText<juce::Button> (*content, "PLAYER");
            ASSERT_NE (pageButton, nullptr);
            ASSERT_TRUE (test::clickThroughPeer (*pageButton));
            ASSERT_TRUE (content->isJinglePageShown());
        }

        void TearDown() override
        {
            gate->open();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            test::pumpMessages (50);
            window.reset();
        }

        juce::File wav (const juce::String& name, double seconds, float level = 0.5f)
        {
            return test::writeAudioWav (temp, name, seconds, level);
        }

        /** Every decode from now on reads through the gate; with `onlyInTheBackground`
            not those the message thread makes itself. */
        void slowDisk (bool onlyInTheBackground)
        {
            library().setDecoderFormats ([g = gate, onlyInTheBackground]() -> std::unique_ptr<juce::AudioFormatManager> {
                if (onlyInTheBackground && juce::MessageManager::getInstance()->isThisTheMessageThread())
                {
                    auto formats = std::make_unique<juce::AudioFormatManager>();
                    formats->registerBasicFormats();
                    return formats;
                }
                return test::gatedWavFormats (g);
            });
        }

        /** "+ Přidat jingle" clicked and the file chosen in the window's file dialog. */
        void addThroughThePage (const juce::File& file)
        {
            auto& dialog = content->getFileChooser();
            ASSERT_TRUE (test::clickThroughPeer (page().getButton (JinglePanel::Action::add)));
            ASSERT_TRUE (dialog.isOpen());
            ASSERT_TRUE (dialog.answerForTest ({ file }));
        }

        /** The row's editor opened, the file chosen in the window's file dialog, and
            "Uložit" clicked. */
        void chooseInTheEditor (int row, const juce::File& file)
        {
            ASSERT_TRUE (test::clickThroughPeer (page().getRow (row)->getEditButton()));
            auto* dialog = test::waitForFrontDialog();
            ASSERT_NE (dialog, nullptr);
            auto* editor = dynamic_cast<JingleEditorComponent*> (dialog->getContentComponent());
            ASSERT_NE (editor, nullptr);
            ASSERT_TRUE (test::clickThroughPeer (editor->getChooseButton()));
            ASSERT_TRUE (content->getFileChooser().answerForTest ({ file }));
            ASSERT_TRUE (test::clickThroughPeer (editor->getSaveButton()));
        }

        /** The operator selects the ready jingle and fires it by key while the decoder is
            held at the gate: GO is served meanwhile. */
        void goByKeyOnTheReadyJingle()
        {
            ASSERT_TRUE (test::clickThroughPeer (page().getRow (0)->getFileLabel()));
            ASSERT_TRUE (test::pressKeyThroughPeer (*content, juce::KeyPress (juce::KeyPress::spaceKey)));
            EXPECT_TRUE (playing (ready)) << "GO was served";
            EXPECT_GT (gate->readsWaiting(), 0) << "while the file was still being read";
            EXPECT_FALSE (gate->timedOut());
        }

        JingleLibrary& library() { return content->getJingleLibrary(); }
        JinglePanel& page() { return content->getJinglePanel(); }
        bool playing (const juce::Uuid& id) { return content->getJingleControl().isJinglePlaying (id); }

        const std::shared_ptr<test::ReadGate> gate = std::make_shared<test::ReadGate>();
        std::unique_ptr<MainWindow> window;
        MainComponent* content = nullptr;
        juce::Uuid ready;
    };
} // namespace

TEST_F (JingleAddWindowTest, GoByKeyIsServedWhileALongFileDecodes)
{
    // The gate holds the decoder as long as an hour of audio would take.
    slowDisk (false);
    const auto hour = wav ("hour", 2.0);
    addThroughThePage (hour);
    ASSERT_EQ (library().getNumItems(), 2) << "the row is there at once";
    const auto added = library().getItems()[1].id;
    EXPECT_TRUE (page().getRow (1)->getFileLabel().getText().contains (CUE_TR ("(dekóduji…)")))
        << page().getRow (1)->getFileLabel().getText();
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->readsWaiting() > 0; }, 10000)) << "the decoder reads";

    // Meanwhile the operator selects the ready jingle and fires it by key.
    ASSERT_NO_FATAL_FAILURE (goByKeyOnTheReadyJingle());

    // The new jingle plays nothing until its audio is there, and then it does.
    content->playJingle (added);
    EXPECT_FALSE (playing (added));
    gate->open();
    ASSERT_TRUE (test::pumpUntil ([&] { return library().bufferFor (added) != nullptr; }, 20000));
    EXPECT_FALSE (page().getRow (1)->getFileLabel().getText().contains (CUE_TR ("(dekóduji…)")));
    content->playJingle (added);
    EXPECT_TRUE (playing (added));
}

TEST_F (JingleAddWindowTest, GoByKeyIsServedWhileAFileChosenInTheEditorDecodes)
{
    // A second jingle with its audio, then the disk held for every decode.
    ASSERT_EQ (library().addFile (wav ("old", 2.0), -1), "");
    content->syncJingleSends();
    content->refreshJinglePage();
    const auto edited = library().getItems()[1].id;
    slowDisk (false);

    // Its editor, a long file chosen in the window's file dialog, and "Uložit".
    const auto chosen = wav ("chosen", 0.25, 0.25f); // 12000 frames: three reads at the gate
    ASSERT_NO_FATAL_FAILURE (chooseInTheEditor (1, chosen));
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->readsWaiting() > 0; }, 10000)) << "the decoder reads";
    EXPECT_FALSE (gate->timedOut()) << "the save did not wait for the file";
    EXPECT_EQ (library().find (edited)->file, chosen);
    EXPECT_TRUE (page().getRow (1)->getFileLabel().getText().contains (CUE_TR ("(dekóduji…)")))
        << page().getRow (1)->getFileLabel().getText();

    // Meanwhile the operator selects the ready jingle and fires it by key.
    ASSERT_NO_FATAL_FAILURE (goByKeyOnTheReadyJingle());

    // The edited jingle plays nothing until its new audio is there, and then that.
    content->playJingle (edited);
    EXPECT_FALSE (playing (edited));
    gate->open();
    ASSERT_TRUE (test::pumpUntil ([&] { return library().bufferFor (edited) != nullptr; }, 20000));
    EXPECT_EQ (library().bufferFor (edited)->getNumSamples(), 12000);
    EXPECT_FALSE (page().getRow (1)->getFileLabel().getText().contains (CUE_TR ("(dekóduji…)")));
    content->playJingle (edited);
    EXPECT_TRUE (playing (edited));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "and no error was shown";
}

TEST_F (JingleAddWindowTest, AudioArrivingForAJingleRemovedOrGivenAnotherFileIsNotTaken)
{
    // Every read in the background waits at the gate.
    slowDisk (true);

    // Removed through its row before its audio is there.
    const auto removed = wav ("removed", 2.0);
    addThroughThePage (removed);
    ASSERT_TRUE (test::pumpUntil ([&] { return gate->readsWaiting() > 0; }, 10000));
    ASSERT_TRUE (test::clickThroughPeer (page().getRow (1)->getRemoveButton()));
    auto* question = test::waitForFrontDialog();
    ASSERT_NE (question, nullptr);
    auto* remove = test::findByText<juce::Button> (*question, CUE_TR ("Odebrat"));
    ASSERT_NE (remove, nullptr);
    ASSERT_TRUE (test::clickThroughPeer (*remove));
    ASSERT_TRUE (test::pumpUntil ([&] { return library().getNumItems() == 1; }, 10000));

    // Given another file in the editor before its audio is there.
    const auto first = wav ("first", 2.0, 0.5f), other = wav ("other", 3.0, 0.25f);
    addThroughThePage (first);
    ASSERT_EQ (library().getNumItems(), 2);
    const auto changed = library().getItems()[1].id;
    ASSERT_NO_FATAL_FAILURE (chooseInTheEditor (1, other));
    ASSERT_TRUE (test::pumpUntil ([&] { return library().find (changed)->file == other; }, 10000));

    // The held reads finish; what they bring goes nowhere.
    gate->open();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! content->getJinglePage().isDecodingJingles(); }, 20000));
    EXPECT_EQ (library().getNumItems(), 2);
    EXPECT_EQ (library().indexOf (changed), 1);
    EXPECT_FALSE (library().isDecoded (removed));
    EXPECT_FALSE (library().isDecoded (first));
    ASSERT_NE (library().bufferFor (changed), nullptr);
    EXPECT_EQ (library().bufferFor (changed)->getNumSamples(), 3 * 48000) << "the jingle plays its new file";
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "and no error was shown";
}
} // namespace cue
