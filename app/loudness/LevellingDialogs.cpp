/*
 * Binds the levelling hooks to the program's dialog functions; the open progress and results
 * windows live in shared holders captured by the lambdas, so every copy of the hooks acts on the
 * same windows.
 */
#include "app/loudness/LoudnessController.h"

#include "ui/dialogs/LoudnessResults.h"
#include "ui/dialogs/ModalDialogs.h"
#include "ui/dialogs/ScanProgressDialog.h"

namespace cue
{
LevellingDialogs standardLevellingDialogs()
{
    // The open progress window, shared by the three progress hooks, and the open results
    // window.
    auto progress = std::make_shared<juce::WeakReference<ScanProgressComponent>>();
    auto results = std::make_shared<juce::Component::SafePointer<juce::Component>>();

    LevellingDialogs d;
    d.showMessage = [] (const juce::String& title, const juce::String& text) { showMessageModal (title, text); };
    d.openProgress = [progress] (const juce::String& title, std::function<void()> onCancel) {
        *progress = showScanProgress (title, std::move (onCancel));
    };
    // The weak reference is null once the window is gone, so late updates do nothing.
    d.updateProgress = [progress] (double fraction, const juce::String& status) {
        if (auto* window = progress->get())
            window->setProgress (fraction, status);
    };
    d.closeProgress = [progress] {
        if (auto* window = progress->get())
            window->finish();
        *progress = nullptr;
    };
    d.showResults = [results] (int levelled, const std::vector<PeakWarningEntry>& entries,
                               std::function<void (int, bool)> onToggle) {
        // Rows keep the entries' order, so a toggle's row index matches the entry index.
        std::vector<LoudnessResultsComponent::Entry> rows;
        for (const auto& e : entries)
            rows.push_back ({ e.name, e.peakTimes });
        *results = showLoudnessResults (levelled, rows, std::move (onToggle));
    };
    // The safe pointer lets a results window that was already closed be skipped.
    d.closeResults = [results] {
        if (auto* content = results->getComponent())
            closeEnclosingDialog (*content);
        *results = nullptr;
    };
    return d;
}
} // namespace cue
