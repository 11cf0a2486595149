// The inspector's logic on its real face, without a window: what is loaded, what a
// commit writes and where, and the dialogs answered through the hooks.

#include "app/inspector/CueInspectorController.h"
#include "platform/Text.h"

#include "support/MessagePump.h"
#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // A real CueInspector view and controller on a ShowDocument, without a window. The dialog
    // hooks record each request and keep its handler, so a test can answer later, after the cue
    // has moved or the controller is gone.
    class InspectorLogic : public test::IsolatedTest
    {
    protected:
        InspectorLogic()
        {
            // Registered so the controller can read the length of the WAV files.
            formats.registerBasicFormats();
            // An inherited fade out then shows as 1500.
            show.global.globalFadeOutMs = 1500.0;
            wavFile = temp.file ("one.wav");
            test::WavSpec spec;
            spec.frames = 96000; // two seconds
            EXPECT_TRUE (test::writeWav (wavFile, spec));

            InspectorHooks hooks;
            hooks.openFileDialog = [this] (const FileDialogRequest& r, FileDialogHandler h) {
                fileRequests.push_back (r);
                pendingFile = std::move (h);
            };
            // Returns a weak reference to a component the fixture owns in dialogs until a test
            // releases it for the controller to delete.
            hooks.openWaveformDialog = [this] (const WaveformDialogRequest& r, WaveformApply apply) {
                waveformRequests.push_back (r);
                applies.push_back (std::move (apply));
                dialogs.push_back (std::make_unique<juce::Component>());
                return juce::WeakReference<juce::Component> (dialogs.back().get());
            };
            // Records the id of each cue the controller reports as changed.
            hooks.onCueChanged = [this] (const juce::Uuid& id) { changed.push_back (id); };
            controller = std::make_unique<CueInspectorController> (show, formats, view, std::move (hooks));
        }

        // Returns the cue as stored in the show. A later push_back may reallocate the vector, so
        // the reference is only good until the next add.
        CueItem& add (const juce::String& name, const juce::File& file = {})
        {
            CueItem c;
            c.name = name;
            c.file = file;
            show.cues.push_back (c);
            return show.cues.back();
        }

        // The id of whatever cue now sits at that index.
        juce::Uuid idOf (int index) const { return show.cues[(size_t) index].id; }

        ShowDocument show;
        juce::AudioFormatManager formats;
        CueInspector view;
        juce::File wavFile;

        std::vector<FileDialogRequest> fileRequests;
        FileDialogHandler pendingFile;
        std::vector<WaveformDialogRequest> waveformRequests;
        std::vector<WaveformApply> applies;
        std::vector<std::unique_ptr<juce::Component>> dialogs; // stand-ins; a deleted one is released
        std::vector<juce::Uuid> changed;

        // Declared last, so it is destroyed first, while the view and the dialog components it
        // refers to still exist.
        std::unique_ptr<CueInspectorController> controller;
    };
} // namespace

TEST_F (InspectorLogic, ALoadedCueFillsTheControlsAndReadsAnUnknownLength)
{
    auto& cue = add ("Intro", wavFile);
    cue.description = "Vstup";
    cue.playFromMs = 500.0;
    cue.fadeOutMs = -1.0;
    cue.fadeInMs = 120.0;

    EXPECT_FALSE (view.isShowingCue());
    // Loading shows the inherited fade out as 1500 with the inherited caption, hides the find-file
    // button for an existing file, and writes the 2000 ms length into the show's cue.
    controller->loadCue (cue.id);
    ASSERT_TRUE (view.isShowingCue());
    EXPECT_EQ (view.getTitleLabel().getText(), CUE_TR ("Skladba #") + "1");
    EXPECT_EQ (view.getName(), "Intro");
    EXPECT_EQ (view.getDescription(), "Vstup");
    EXPECT_EQ (view.getPlayFromText(), "0.500");
    EXPECT_EQ (view.getPlayToText(), "");
    EXPECT_EQ (view.getFadeInMs(), 120.0);
    EXPECT_EQ (view.getFadeOutMs(), 1500.0);
    EXPECT_EQ (view.getFadeInCaption().getText(), CUE_TR ("FADE IN  (vlastní)"));
    EXPECT_EQ (view.getFadeOutCaption().getText(), CUE_TR ("FADE OUT  (dědí globální)"));
    EXPECT_FALSE (view.getFindFileButton().isVisible());
    EXPECT_TRUE (view.getWaveformButton().isEnabled());
    EXPECT_NEAR (show.cues[0].sourceLengthMs, 2000.0, 0.01);
    EXPECT_TRUE (changed.empty()); // loading writes nothing else and reports nothing

    // A null Uuid matches no cue, so the view clears and shows the hint.
    controller->loadCue (juce::Uuid()); // an id the show does not hold
    EXPECT_FALSE (view.isShowingCue());
    EXPECT_TRUE (view.getHintLabel().isVisible());
}

TEST_F (InspectorLogic, EditsFollowTheCueByIdAfterAMove)
{
    add ("A");
    add ("B");
    add ("C");
    const auto b = idOf (1);
    controller->loadCue (b);

    // B moves from index 1 to 2. After showChanged the controller finds it again by id, so the
    // title says #3.
    show.moveCue (1, 2); // B is now last; C took its place
    controller->showChanged();
    EXPECT_EQ (view.getTitleLabel().getText(), CUE_TR ("Skladba #") + "3");

    // Notifying text changes are posted, and pumpPosted delivers them so the commit runs.
    view.getNameEditor().setText ("B2", true); // as typing does: a text change, posted
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (show.cues[2].name, "B2");
    EXPECT_EQ (show.cues[1].name, "C");
    ASSERT_FALSE (changed.empty());
    EXPECT_EQ (changed.back(), b);

    // A synchronous slider notification commits at once, with no pump needed.
    view.getGainSlider().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (show.cues[2].gainDb, -6.0);
    EXPECT_EQ (show.cues[1].gainDb, 0.0);
}

TEST_F (InspectorLogic, ACueThatHasGoneShowsTheHintAndNothingIsWritten)
{
    add ("A");
    add ("B");
    controller->loadCue (idOf (1));
    // The erase is not reported to the controller, and C then takes index 1.
    show.cues.erase (show.cues.begin() + 1); // gone without the window being told
    add ("C");

    // The commit finds no cue with the stored id, so it writes nothing, clears the id and hides
    // the cue.
    view.getNameEditor().setText ("X", true);
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (show.cues[0].name, "A");
    EXPECT_EQ (show.cues[1].name, "C");
    EXPECT_TRUE (changed.empty());
    EXPECT_FALSE (view.isShowingCue());
    EXPECT_FALSE (controller->getCueId().has_value());
}

TEST_F (InspectorLogic, TimeFieldsCommitOnReturnAndAreRewritten)
{
    auto& cue = add ("A", wavFile);
    controller->loadCue (cue.id);

    // Setting text without notification commits nothing; the Return key below commits both time
    // fields at once.
    view.getPlayFromEditor().setText ("1", false);
    view.getPlayToEditor().setText ("0:00.5", false);
    view.getPlayFromEditor().onReturnKey();
    // The file is two seconds long: PLAY FROM 1 s, PLAY TO raised to it.
    EXPECT_EQ (show.cues[0].playFromMs, 1000.0);
    EXPECT_EQ (show.cues[0].playToMs, 1000.0);
    EXPECT_EQ (view.getPlayFromText(), "1.000");
    EXPECT_EQ (view.getPlayToText(), "1.000");

    view.getPlayToEditor().setText ("", false);
    // Losing focus commits too: the empty PLAY TO becomes 0 and stays shown as empty.
    view.getPlayToEditor().onFocusLost();
    EXPECT_EQ (show.cues[0].playToMs, 0.0);
    EXPECT_EQ (view.getPlayToText(), "");
}

TEST_F (InspectorLogic, AMissingFileIsFoundForTheCueItWasAskedFor)
{
    add ("A", temp.file ("gone.wav"));
    add ("B", temp.file ("gone too.wav"));
    const auto a = idOf (0);
    controller->loadCue (a);
    EXPECT_TRUE (view.getFindFileButton().isVisible());
    EXPECT_FALSE (view.getWaveformButton().isEnabled());

    view.getFindFileButton().onClick();
    ASSERT_EQ (fileRequests.size(), 1u);
    EXPECT_EQ (fileRequests[0].title, CUE_TR ("Najít soubor skladby"));
    // The file request offers one file of the listed audio types.
    EXPECT_EQ (fileRequests[0].patterns, "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3");
    EXPECT_FALSE (fileRequests[0].multiple);

    // Meanwhile A moved below B and the inspector shows B.
    show.moveCue (0, 1);
    // A is now at index 1 while the inspector shows B at index 0.
    controller->loadCue (idOf (0));
    ASSERT_TRUE (pendingFile != nullptr);
    // The answer goes to A, found by id: its file is set, missing cleared and its length read,
    // while B stays on screen.
    pendingFile ({ wavFile });

    EXPECT_EQ (show.cues[1].file, wavFile);
    EXPECT_FALSE (show.cues[1].missing);
    EXPECT_NEAR (show.cues[1].sourceLengthMs, 2000.0, 0.01);
    EXPECT_EQ (show.cues[0].file, temp.file ("gone too.wav"));
    EXPECT_EQ (view.getName(), "B"); // still inspecting B
    ASSERT_FALSE (changed.empty());
    EXPECT_EQ (changed.back(), a);

    // Found for the inspected cue, the button goes and the length is read again.
    view.getFindFileButton().onClick();
    // Found for the inspected cue, the controls update at once.
    pendingFile ({ wavFile });
    EXPECT_FALSE (view.getFindFileButton().isVisible());
    EXPECT_TRUE (view.getWaveformButton().isEnabled());
}

TEST_F (InspectorLogic, AFindThatIsNoFileChangesNothing)
{
    add ("A", temp.file ("gone.wav"));
    controller->loadCue (idOf (0));
    // An empty answer, a file that does not exist and a folder each leave the cue alone and report
    // nothing.
    for (const auto& answer : { juce::Array<juce::File>(), juce::Array<juce::File> { temp.file ("nothing.wav") },
                                juce::Array<juce::File> { temp.getRoot() } })
    {
        view.getFindFileButton().onClick();
        pendingFile (answer);
        EXPECT_EQ (show.cues[0].file, temp.file ("gone.wav"));
    }
    EXPECT_TRUE (changed.empty());

    // An answer after the inspector has gone does nothing either.
    view.getFindFileButton().onClick();
    // The handler is called after the controller is destroyed and must change nothing.
    controller.reset();
    pendingFile ({ wavFile });
    EXPECT_EQ (show.cues[0].file, temp.file ("gone.wav"));
}

TEST_F (InspectorLogic, TheWaveformButtonBringsBackOnlyTheSameCuesDialog)
{
    auto& a = add ("A", wavFile);
    a.gainDb = -2.0;
    a.playFromMs = 250.0;
    // The second cue has no name, so its dialog title falls back to the file name.
    add ("", wavFile);
    const auto idA = idOf (0), idB = idOf (1);

    controller->loadCue (idA);
    view.getWaveformButton().onClick();
    // The request carries the cue's file, length, range and gain, with an out of 0 meaning the
    // end.
    ASSERT_EQ (waveformRequests.size(), 1u);
    EXPECT_EQ (waveformRequests[0].file, wavFile);
    EXPECT_EQ (waveformRequests[0].title, CUE_TR ("Waveform – ") + "A");
    EXPECT_NEAR (waveformRequests[0].lengthMs, 2000.0, 0.01);
    EXPECT_EQ (waveformRequests[0].inMs, 250.0);
    EXPECT_EQ (waveformRequests[0].outMs, 0.0);
    EXPECT_EQ (waveformRequests[0].gainDb, -2.0);
    const juce::Component::SafePointer<juce::Component> first (dialogs[0].get());

    // A second click for the same cue keeps the open dialog and asks for no new one.
    view.getWaveformButton().onClick(); // the same cue: no second dialog
    EXPECT_EQ (waveformRequests.size(), 1u);
    EXPECT_EQ (controller->getWaveformDialog(), first.getComponent());

    // Another cue: A's dialog goes and B's opens, named after its file.
    controller->loadCue (idB);
    // Released so the fixture does not delete what the controller deletes.
    dialogs[0].release(); // the controller deletes it
    view.getWaveformButton().onClick();
    // By the time B's dialog is requested, A's has been deleted.
    EXPECT_EQ (first, nullptr);
    ASSERT_EQ (waveformRequests.size(), 2u);
    EXPECT_EQ (waveformRequests[1].title, CUE_TR ("Waveform – ") + "one.wav");

    // A late report of A's closed dialog still goes to A, and B's to B; the time fields
    // show only B's.
    changed.clear();
    // Each apply writes to the cue its dialog was opened for. A's range reaches A while the time
    // fields keep showing B's values.
    applies[0] (100.0, 900.0);
    EXPECT_EQ (show.cues[0].playFromMs, 100.0);
    EXPECT_EQ (show.cues[0].playToMs, 900.0);
    EXPECT_EQ (view.getPlayFromText(), "0.000");
    // A negative in point becomes 0, and B's range also shows in the fields because B is
    // inspected.
    applies[1] (-5.0, 1500.0);
    EXPECT_EQ (show.cues[1].playFromMs, 0.0);
    EXPECT_EQ (show.cues[1].playToMs, 1500.0);
    EXPECT_EQ (view.getPlayToText(), "1.500");
    EXPECT_EQ (changed, (std::vector<juce::Uuid> { idA, idB }));

    // The inspector going takes its dialog with it.
    const juce::Component::SafePointer<juce::Component> second (dialogs[1].release());
    controller.reset();
    EXPECT_EQ (second, nullptr);
    // A report after the controller is gone writes nothing.
    applies[1] (0.0, 100.0); // and a report after that does nothing
    EXPECT_EQ (show.cues[1].playToMs, 1500.0);
}

TEST_F (InspectorLogic, NoWaveformForAMissingFile)
{
    add ("A", temp.file ("gone.wav"));
    controller->loadCue (idOf (0));
    // A missing file gets no waveform dialog request.
    controller->openWaveformEditor();
    EXPECT_TRUE (waveformRequests.empty());
}
} // namespace cue
