#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qrcodegen
{
class QrCode;
}

namespace cue
{
/** A QR code of a text, drawn black on white with a quiet zone of three modules on
    every side, as large as the component's shorter side allows and centred. Without a
    code (no text yet, or a text too long for any QR code) it is a plain white square.
    Message thread only. */
class QrCodeComponent : public juce::Component
{
public:
    QrCodeComponent();
    ~QrCodeComponent() override;

    /** Encodes the text's UTF-8 bytes at error-correction level MEDIUM and repaints. */
    void setText (const juce::String& text);

    bool hasCode() const noexcept { return code != nullptr; }
    /** Modules per side of the code, 0 without one. */
    int getModuleCount() const noexcept;

    void paint (juce::Graphics&) override;

    /** Modules of white around the symbol. */
    static constexpr int quietModules = 3;

private:
    std::unique_ptr<qrcodegen::QrCode> code;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QrCodeComponent)
};
} // namespace cue
