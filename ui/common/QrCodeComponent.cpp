#include "ui/common/QrCodeComponent.h"

#include <qrcodegen.hpp>

namespace cue
{
QrCodeComponent::QrCodeComponent()
{
    setOpaque (true);
}

QrCodeComponent::~QrCodeComponent() = default;

void QrCodeComponent::setText (const juce::String& text)
{
    try
    {
        code = std::make_unique<qrcodegen::QrCode> (
            qrcodegen::QrCode::encodeText (text.toRawUTF8(), qrcodegen::QrCode::Ecc::MEDIUM));
    }
    catch (...)
    {
        code.reset(); // too long for any QR code: an empty square rather than a wrong code
    }
    repaint();
}

int QrCodeComponent::getModuleCount() const noexcept
{
    return code != nullptr ? code->getSize() : 0;
}

void QrCodeComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    if (code == nullptr)
        return;

    const int n = code->getSize();
    const float width = (float) getWidth(), height = (float) getHeight();
    const float m = juce::jmin (width, height) / (float) (n + 2 * quietModules);
    const float x0 = (width - (float) (n + 2 * quietModules) * m) / 2.0f + (float) quietModules * m;
    const float y0 = (height - (float) (n + 2 * quietModules) * m) / 2.0f + (float) quietModules * m;

    // Each module a little larger than its cell, so no seam shows between neighbours.
    const float size = m + 0.7f;
    g.setColour (juce::Colour (0xff000000));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->getModule (x, y))
                g.fillRect (x0 + (float) x * m, y0 + (float) y * m, size, size);
}
} // namespace cue
