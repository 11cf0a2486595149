#include "app/loudness/LoudnessController.h"

#include "ui/dialogs/LoudnessResults.h"
#include "ui/dialogs/ModalDialogs.h"
#include "ui/dialogs/ScanProgressDialog.h"

namespace cue
{
LevellingDialogs standardLevellingDialogs()
{
    // The open progress window, shared by the three progress hooks.
    auto progress = std::make_shared<juce::WeakReference<ScanProgressComponent>>();

    LevellingDialogs d;
    d.showMessage = [] (const juce::String& title, const juce::String& text) { showMessageModal (title, text); };
    d.openProgress = [progress] (const juce::String& title, std::function<void()> onCancel) {
        *progress = showScanProgress (title, std::move (onCancel));
    };
    d.updateProgress = [progress] (double fraction, const juce::String& status) {
        if (auto* window = progress->get())
            window->setProgress (fraction, status);
    };
    d.closeProgress = [progress] {
        if (auto* window = progress->get())
            window->finish();
        *progress = nullptr;
    };
    d.showResults = [] (int levelled, const std::vector<PeakWarningEntry>& entries,
                        std::function<void (int, bool)> onToggle) {
        std::vector<LoudnessResultsComponent::Entry> rows;
        for (const auto& e : entries)
            rows.push_back ({ e.name, e.peakTimes });
        showLoudnessResults (levelled, rows, std::move (onToggle));
    };
    return d;
}
} // namespace cue
