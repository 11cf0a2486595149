// The QR code as the phone's camera sees it: the rendered component decoded by zbarimg.

#include "platform/ToolRunner.h"
#include "support/TestEnvironment.h"
#include "ui/common/QrCodeComponent.h"
#include "ui/dialogs/QrPopup.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cue
{
namespace
{
    // An address with a 32-hex-digit token after "#t=", long enough that the QR code needs more
    // than the smallest version.
    const juce::String phoneAddress = "http://192.168.1.20:8770/#t=0123456789abcdef0123456789abcdef";

    juce::Image render (juce::Component& c)
    {
        // Scale 1.0 gives one image pixel per component pixel; true includes the children.
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    /** What zbarimg reads from the picture (the texts of every code found, one a line). */
    juce::String decode (const juce::Image& image, const juce::File& folder)
    {
        const auto file = folder.getChildFile ("code.png");
        // Removes the previous picture first, so a failed write can never let zbarimg read an
        // older code.
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            // The returned text can never equal an address, so the comparison fails and prints the
            // reason.
            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
                return "(cannot write " + file.getFullPathName() + ")";
        }
        platform::ToolRunOptions options;
        // zbarimg is looked up on the test process's own PATH.
        options.searchPath = std::getenv ("PATH");
        options.timeoutMs = 60'000;
        // --raw prints only the decoded data and -q suppresses the summary, so the output is
        // exactly the text in the code.
        const auto run = platform::runTool ({ "zbarimg", "--nodbus", "--raw", "-q", file.getFullPathName() }, options);
        if (run.status == platform::ToolRun::Status::notFound)
            return "(zbarimg is missing: scripts/install-deps.sh installs zbar-tools)";
        // Drops the trailing newline that zbarimg adds after each decoded text.
        return run.output.trimEnd();
    }

    bool allWhite (const juce::Image& image)
    {
        // Every pixel must be opaque white exactly (0xffffffff); any other colour or any
        // transparency fails.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() != 0xffffffff)
                    return false;
        return true;
    }
} // namespace

using QrCode = test::IsolatedTest;

TEST_F (QrCode, ThePopupsCodeDecodesToTheExactAddressAndToken)
{
    QrPopup popup (phoneAddress);
    const auto& code = popup.getCode();
    EXPECT_EQ (code.getWidth(), code.getHeight());
    EXPECT_EQ (code.getWidth(), 292); // the largest square above the two labels

    // getCode hands back a const reference, but taking a snapshot needs a non-const component.
    auto& component = const_cast<QrCodeComponent&> (code);
    EXPECT_EQ (decode (render (component), temp.getRoot()), phoneAddress);
}

TEST_F (QrCode, ASmallCodeStillDecodes)
{
    // One square size and one wider-than-high size, both small, so each module is only a few
    // pixels.
    for (const auto& [w, h] : { std::pair { 110, 110 }, std::pair { 160, 120 } })
    {
        QrCodeComponent code;
        code.setText (phoneAddress);
        code.setSize (w, h);
        EXPECT_EQ (decode (render (code), temp.getRoot()), phoneAddress) << w << "x" << h;
    }
}

TEST (QrCodeLayout, QuietZoneAndCentring)
{
    QrCodeComponent code;
    code.setText ("http://10.0.0.5:8770/#t=abc");
    const int n = code.getModuleCount();
    ASSERT_GT (n, 20);
    code.setSize (300, 200); // wider than high: centred across
    const auto image = render (code);

    // The height of 200 holds n modules plus three quiet-zone modules on each side. For n = 25, m
    // = 200 / 31 ≈ 6.45, and x0 = (300 − 200) / 2 + 3m ≈ 69.4 is the symbol's left edge after
    // centring.
    const float m = 200.0f / (float) (n + 6);
    const float x0 = (300.0f - (float) (n + 6) * m) / 2.0f + 3.0f * m;
    const float y0 = 3.0f * m;
    const auto pixel = [&] (float x, float y) { return image.getPixelAt ((int) x, (int) y).getARGB(); };

    // The finder pattern's dark corner, and white all around the symbol.
    EXPECT_EQ (pixel (x0 + m / 2, y0 + m / 2), 0xff000000);
    // The last module of the top row, the corner of the top-right finder pattern.
    EXPECT_EQ (pixel (x0 + (float) n * m - m / 2, y0 + m / 2), 0xff000000);
    EXPECT_EQ (pixel (x0 - m / 2, y0 + m / 2), 0xffffffff);
    EXPECT_EQ (pixel (x0 + m / 2, y0 - m / 2), 0xffffffff);
    // Just inside the left edge of the quiet zone, at mid-height (about x 51 for n = 25).
    EXPECT_EQ (pixel (x0 - 3 * m + 1, 100), 0xffffffff);
    // In the side margin that is left over from centring across the wider component.
    EXPECT_EQ (pixel (2, 100), 0xffffffff);
}

TEST (QrCodeLayout, TextTooLongForAnyCodeGivesAWhiteSquare)
{
    QrCodeComponent code;
    code.setText (phoneAddress);
    ASSERT_TRUE (code.hasCode());

    // 3000 bytes are more than the largest QR code holds in byte mode (2953), so no code can be
    // made.
    code.setText (juce::String::repeatedString ("x", 3000));
    EXPECT_FALSE (code.hasCode());
    EXPECT_EQ (code.getModuleCount(), 0);
    code.setSize (120, 120);
    EXPECT_TRUE (allWhite (render (code)));
}

TEST (QrPopupLabels, TheTitleHidesTheTokenTheLabelShowsIt)
{
    // The window title keeps the address up to its port and drops the "#t=" fragment that carries
    // the token.
    EXPECT_EQ (qrWindowTitle (phoneAddress), juce::String (juce::CharPointer_UTF8 ("QR \xe2\x80\x93 http://192.168.1.20:8770")));
    EXPECT_EQ (qrWindowTitle ("http://10.0.0.5:8770"), juce::String (juce::CharPointer_UTF8 ("QR \xe2\x80\x93 http://10.0.0.5:8770")));

    QrPopup popup (phoneAddress);
    bool labelFound = false;
    // Any label holding the full address, token included, passes.
    for (auto* child : popup.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labelFound = labelFound || label->getText() == phoneAddress;
    EXPECT_TRUE (labelFound);
}
} // namespace cue
