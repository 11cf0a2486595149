// A 60-minute WAV chosen for a jingle in its editor, in the real main window: how long
// the message thread ever keeps a message waiting (and how long it is busy at a stretch)
// from the moment the editor is on screen, through "Vybrat…", the file dialog's answer
// and "Uložit", until the jingle's audio is there. Beside it the same choice applied as
// it was before the file was read on the decoder's worker (the whole file decoded on the
// message thread), in the same run. The window needs an X server, so the group starts
// one of its own (Xvfb) and runs itself again as a child on it.

#include "bench/Bench.h"
#include "bench/BenchAudioFiles.h"
#include "bench/PrivateDisplay.h"
#include "bench/ScratchFolder.h"
#include "bench/StallProbe.h"

#include "app/MainWindow.h"
#include "support/MessagePump.h"
#include "support/WavFixture.h"
#include "support/WindowInput.h"
#include "support/X11Windows.h"
#include "ui/jingles/JingleEditor.h"

#include <cstdlib>
#include <string>

namespace
{
constexpr const char* childMarker = "FERROLIN_JINGLE_EDITOR_BENCH_CHILD";
/** A way's figures: the longest stall and the longest busy stretch. */
using Figures = const char* const[2];
constexpr Figures figures { "jingle_editor_choose_ui_stall_ms_max", "jingle_editor_choose_ui_busy_ms_max" };
constexpr Figures oldFigures { "jingle_editor_choose_ui_stall_ms_max_old_path", "jingle_editor_choose_ui_busy_ms_max_old_path" };
constexpr double rate = 48000.0;
constexpr int runs = 3;
constexpr int arrivalTimeoutMs = 180000;

/** How the edit reaches the list. */
enum class Apply
{
    saveButton, ///< "Uložit": the program as it is, the file read on the decoder's worker
    oldPath,    ///< the edit stored and the file decoded at once on the message thread, as before
};

/** An hour of 16-bit stereo at a steady level (what a WAV holds costs its decoder
    nothing more or less). */
bool writeHour (const juce::File& file)
{
    return cue::bench::writeHourWav (file, rate, (int) rate, [] (juce::AudioBuffer<float>& block, std::int64_t first, int count) {
        if (first == 0)
            for (int c = 0; c < block.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.25f, count);
    });
}

/** What the save did before the chosen file was read on the worker: the edit stored,
    every jingle stopped, the old audio pruned and the new file decoded here. Returns
    what went wrong, empty when the file was decoded. */
std::string applyTheOldWay (cue::MainComponent& content, const cue::JingleItem& edited)
{
    auto& library = content.getJingleLibrary();
    auto* stored = library.find (edited.id);
    if (stored == nullptr)
        return "the edited jingle is no longer in the list";
    *stored = edited;
    library.pruneCache (content.getEngine().stopJinglesAndWait());
    const auto error = library.loadMedia (*library.find (edited.id));
    content.updateJingleRoutes();
    content.refreshJinglePage();
    return error.isEmpty() ? std::string() : "the chosen file was not decoded: " + error.toStdString();
}

/** The jingle editor in front, once it is on screen. */
cue::JingleEditorComponent* frontEditor()
{
    cue::JingleEditorComponent* editor = nullptr;
    cue::test::pumpUntil (
        [&] {
            auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            editor = dialog != nullptr && dialog->isShowing() ? dynamic_cast<cue::JingleEditorComponent*> (dialog->getContentComponent())
                                                              : nullptr;
            return editor != nullptr;
        },
        10000);
    return editor;
}

/** One jingle of the file `start` on the page; its editor opened through its row,
    `chosen` (at least `seconds` long) chosen and the edit applied, with the message
    thread watched from the editor on screen until the chosen file's audio is there. Adds
    what the watch noted to `samples`; returns what went wrong, empty when the audio
    arrived. The jingle goes again at the end. */
std::string chooseInTheEditor (cue::MainWindow& window, const juce::File& start, const juce::File& chosen, double seconds,
                               Apply apply, cue::bench::StallSamples& samples)
{
    auto& content = *window.getMainComponent();
    auto& library = content.getJingleLibrary();
    auto& page = content.getJinglePanel();

    if (const auto error = library.addFile (start, -1); error.isNotEmpty())
        return "the first file was not added: " + error.toStdString();
    const auto id = library.getItems().back().id;
    content.syncJingleSends();
    content.refreshJinglePage();
    cue::test::pumpMessages (200);

    std::string failure;
    auto* row = page.getRow (library.indexOf (id));
    if (row == nullptr || ! cue::test::clickThroughPeer (row->getEditButton()))
        failure = "the row's edit button could not be clicked";
    auto* editor = failure.empty() ? frontEditor() : nullptr;
    if (failure.empty() && editor == nullptr)
        failure = "the jingle editor did not open";

    if (failure.empty())
    {
        // Each of the operator's steps is its own event, with the window's work between
        // them, as when they come from the X server one after another.
        cue::bench::StallProbe probe;
        cue::test::pumpMessages (50);
        const bool asked = cue::test::clickThroughPeer (editor->getChooseButton());
        cue::test::pumpMessages (50);
        const bool answered = asked && content.getFileChooser().answerForTest ({ chosen });
        cue::test::pumpMessages (50);
        if (! answered)
            failure = "the editor's file dialog did not open";
        else if (apply == Apply::saveButton)
        {
            if (! cue::test::clickThroughPeer (editor->getSaveButton()))
                failure = "\"Uložit\" could not be clicked";
        }
        else
        {
            const auto edited = editor->editedItem();
            editor->close();
            failure = applyTheOldWay (content, edited);
        }

        if (failure.empty()
            && ! cue::test::pumpUntil ([&] { return library.bufferFor (id) != nullptr; }, arrivalTimeoutMs))
            failure = "the chosen file's audio did not arrive";
        else if (failure.empty() && library.decodedSeconds (id) < seconds)
            failure = "the audio is shorter than the chosen file";
        cue::test::pumpMessages (200);
        probe.stop();
        samples.add (probe);
    }

    // The next run starts from an empty page: the 1.4 GB go again.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    content.removeJingle (id);
    cue::test::pumpMessages (200);
    return failure;
}

void runOnThisDisplay()
{
    cue::test::holdWindowManagerAtoms(); // an Xvfb without a window manager lacks them
    // The window listens for phones on a free port of its own (the benchmark's main sees
    // to it), so no message about the operator's port takes the clicks.
    const auto missBoth = [] (const std::string& why) {
        cue::bench::reportMissing (figures, why);
        cue::bench::reportMissing (oldFigures, why);
    };

    const cue::bench::ScratchFolder folder ("jingle-editor-bench");
    const auto hour = folder.getChildFile ("hour.wav"), start = folder.getChildFile ("start.wav"),
               second = folder.getChildFile ("second.wav");
    cue::test::WavSpec spec;
    spec.frames = 48000;
    if (! writeHour (hour) || ! cue::test::writeWav (start, spec) || ! cue::test::writeWav (second, spec))
        return missBoth ("the audio files could not be written in " + hour.getParentDirectory().getFullPathName().toStdString());
    cue::bench::warmPageCache (hour);

    auto window = std::make_unique<cue::MainWindow>();
    auto* content = window->getMainComponent();
    if (! cue::test::pumpUntil ([&] { return content->getClockBlockCount() > 2; }, 20000))
        return missBoth ("the clock did not run");
    content->showJinglePage (true);
    if (! cue::test::pumpUntil ([&] { return content->getJinglePanel().isShowing() && window->getPeer() != nullptr; }, 10000))
        return missBoth ("the jingle page is not on screen");
    cue::test::pumpMessages (500); // the window drawn, its first work done

    // Once through both ways with a short file first, unwatched: what the window does
    // only the first time (a dialog's first paint, the glyphs of a text new to it) is not
    // counted as a cost of the chosen file. A way whose warm-up failed has no figure.
    cue::bench::StallSamples warmUp, samples, oldSamples;
    std::string why, oldWhy;
    const auto warm = [&] (Apply apply, std::string& why) {
        if (const auto failure = chooseInTheEditor (*window, start, second, 0.99, apply, warmUp); ! failure.empty())
            why = "warming up: " + failure;
    };
    warm (Apply::saveButton, why);
    warm (Apply::oldPath, oldWhy);

    // A run that failed leaves its way without a figure: the others are not the figure
    // of every choice.
    for (int run = 0; run < runs; ++run)
    {
        if (why.empty())
            why = chooseInTheEditor (*window, start, hour, 3599.0, Apply::saveButton, samples);
        if (oldWhy.empty())
            oldWhy = chooseInTheEditor (*window, start, hour, 3599.0, Apply::oldPath, oldSamples);
    }
    const auto reportWay = [&] (Figures& names, const cue::bench::StallSamples& samples, const std::string& why) {
        if (! why.empty())
            return cue::bench::reportMissing (names, why);
        cue::bench::report (names[0], cue::bench::percentile (samples.stalls, 100), "ms");
        cue::bench::report (names[1], cue::bench::percentile (samples.busy, 100), "ms");
    };
    reportWay (figures, samples, why);
    reportWay (oldFigures, oldSamples, oldWhy);

    window.reset();
}
} // namespace

FERROLIN_BENCH (jingle_editor)
{
    if (std::getenv (childMarker) != nullptr)
    {
        runOnThisDisplay();
        return;
    }
    // The child keeps its settings and work files to a private home; a group that could
    // not run there is reported missing.
    cue::bench::runGroupOnPrivateDisplay ("jingle_editor", childMarker, "1600x1000x24", 15 * 60 * 1000);
}
