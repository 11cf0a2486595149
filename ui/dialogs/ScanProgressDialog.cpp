/*
 * Shows a background job's progress and calls its cancel callback at most once, whether the window
 * goes through the button or through deletion, while finish closes it without cancelling.
 * showScanProgress hands the content to launchDialog and returns a weak reference that becomes
 * null once the window has deleted the content.
 */
#include "ui/dialogs/ScanProgressDialog.h"

#include "platform/Text.h"
#include "ui/dialogs/ModalDialogs.h"

#include <utility>

namespace cue
{
ScanProgressComponent::ScanProgressComponent (std::function<void()> cancel) : onCancel (std::move (cancel))
{
    status.setFont (uiFont (13.0f));
    status.setColour (juce::Label::textColourId, juce::Colour (palette::text));
    // A scale of 1.0 forbids squeezing, so a long status line is cut off at full width.
    status.setMinimumHorizontalScale (1.0f);
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (palette::accentBlue));
    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (palette::raisedSurface));
    cancelButton.setButtonText (CUE_TR ("Zrušit"));
    dialogs::styleButton (cancelButton, dialogs::ButtonStyle::neutral);
    // Cancel runs first; closing only deletes the content later, and the destructor's cancelOnce
    // then finds onCancel empty.
    cancelButton.onClick = [this] {
        cancelOnce();
        closeEnclosingDialog (*this);
    };
    for (auto* c : std::initializer_list<juce::Component*> { &status, &bar, &cancelButton })
        addAndMakeVisible (c);
    setSize (defaultWidth, defaultHeight);
}

ScanProgressComponent::~ScanProgressComponent()
{
    // The owner's cancel may try to close this window: it finds it gone already.
    masterReference.clear();
    // Reached also when Escape, the close button or a quit dismisses the window, which call
    // nothing else.
    cancelOnce();
}

void ScanProgressComponent::cancelOnce()
{
    // exchange empties onCancel before the call, so a re-entering call or the destructor
    // afterwards finds nothing to run.
    if (auto cancel = std::exchange (onCancel, nullptr))
        cancel();
}

void ScanProgressComponent::setProgress (double fraction, const juce::String& text)
{
    // Clamped for the bar: 1.4 becomes 1.0 and -0.2 becomes 0.0.
    progress = juce::jlimit (0.0, 1.0, fraction);
    status.setText (text, juce::dontSendNotification);
}

void ScanProgressComponent::finish()
{
    // Emptied first so the destructor that follows the close does not cancel a job that has
    // already ended.
    onCancel = nullptr;
    closeEnclosingDialog (*this);
}

void ScanProgressComponent::resized()
{
    auto area = getLocalBounds().reduced (16, 14);
    status.setBounds (area.removeFromTop (40));
    area.removeFromTop (8);
    bar.setBounds (area.removeFromTop (22));
    cancelButton.setBounds (area.removeFromBottom (32).removeFromRight (120));
}

juce::WeakReference<ScanProgressComponent> showScanProgress (const juce::String& title, std::function<void()> onCancel)
{
    auto content = std::make_unique<ScanProgressComponent> (std::move (onCancel));
    // Taken before the unique_ptr is moved away, since content.get() gives null after the move.
    juce::WeakReference<ScanProgressComponent> shown (content.get());
    dialogs::launchDialog (title, std::move (content), false);
    return shown;
}
} // namespace cue
