#pragma once

#include "ui/common/QrCodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
/** The QR code of a phone address with the address under it and a hint to scan it.
    320 x 380. Message thread only. */
class QrPopup : public juce::Component
{
public:
    /** The code and the label both carry the whole address, token included. */
    explicit QrPopup (const juce::String& url);

    void resized() override;

    const QrCodeComponent& getCode() const noexcept { return code; }

    static constexpr int width = 320, height = 380;

private:
    QrCodeComponent code;
    juce::Label urlLabel, hintLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QrPopup)
};

/** The title of the QR window: "QR – " and the address before its "/#" (the token
    never shows in a title bar). */
juce::String qrWindowTitle (const juce::String& url);

/** Shows the QR code of the address in a new window that closes with Escape; returns at once. */
void showQrWindow (const juce::String& url);
} // namespace cue
