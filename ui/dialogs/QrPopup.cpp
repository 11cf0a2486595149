/*
 * Shows an address as a QR code above the address itself and a hint line, in a fixed 320 x 380
 * content, and opens it in a dialog window whose title leaves out the address from "/#" on.
 */
#include "ui/dialogs/QrPopup.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"

namespace cue
{
QrPopup::QrPopup (const juce::String& url)
{
    code.setText (url);
    addAndMakeVisible (code);

    urlLabel.setText (url, juce::dontSendNotification);
    urlLabel.setFont (uiFont (15.0f, true));
    urlLabel.setColour (juce::Label::textColourId, juce::Colour (palette::text));
    urlLabel.setJustificationType (juce::Justification::centred);
    // The whole address must stay readable, token included: squeezed rather than cut.
    urlLabel.setMinimumHorizontalScale (0.3f);
    addAndMakeVisible (urlLabel);

    hintLabel.setText (CUE_TR ("Naskenuj telefonem — adresa se otevře sama."), juce::dontSendNotification);
    hintLabel.setFont (uiFont (12.0f));
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    hintLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (hintLabel);

    setSize (width, height);
}

void QrPopup::resized()
{
    // Text rows are cut from the bottom first so the code gets what is left. 380 minus the 28
    // margin, 20, 26 and 8 leaves 298 high, and the width is 292, so the code is a centred
    // 292-pixel square.
    auto area = getLocalBounds().reduced (14);
    hintLabel.setBounds (area.removeFromBottom (20));
    urlLabel.setBounds (area.removeFromBottom (26));
    area.removeFromBottom (8);

    const int side = juce::jmin (area.getWidth(), area.getHeight());
    code.setBounds (area.withSizeKeepingCentre (side, side));
}

juce::String qrWindowTitle (const juce::String& url)
{
    // With includeSubString false this keeps the part before "/#", or the whole address when it
    // has none.
    return CUE_TR ("QR – ") + url.upToFirstOccurrenceOf ("/#", false, false);
}

void showQrWindow (const juce::String& url)
{
    // Each call opens a new window, so clicking the same address twice shows it twice.
    dialogs::launchDialog (qrWindowTitle (url), std::make_unique<QrPopup> (url), false);
}
} // namespace cue
