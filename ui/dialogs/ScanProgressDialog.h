#pragma once

#include "ui/dialogs/DialogParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** The progress window of a background job: a line of status, a progress bar and a
    Cancel button ("Zrušit"). Cancel, Escape, the title bar's close button and a quit
    that cancels the open dialogs all end the job through onCancel, once; finish()
    closes the window without it (the job ended by itself).

    Message thread only. */
class ScanProgressComponent : public dialogs::DialogContent
{
public:
    static constexpr int defaultWidth = 440;
    static constexpr int defaultHeight = 150;

    explicit ScanProgressComponent (std::function<void()> onCancel);
    /** A window dismissed before finish() calls onCancel. */
    ~ScanProgressComponent() override;

    void setProgress (double fraction, const juce::String& status);
    /** Closes the window; onCancel is not called. */
    void finish();

    double getProgress() const noexcept { return progress; }
    juce::String getStatus() const { return status.getText(); }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void resized() override;

private:
    void cancelOnce();

    double progress = 0.0; // read by the bar's own timer
    juce::Label status;
    juce::ProgressBar bar { progress };
    juce::TextButton cancelButton;
    std::function<void()> onCancel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScanProgressComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanProgressComponent)
};

/** Opens the progress window (modal, asynchronous) with the title; returns its content. */
juce::WeakReference<ScanProgressComponent> showScanProgress (const juce::String& title, std::function<void()> onCancel);
} // namespace cue
