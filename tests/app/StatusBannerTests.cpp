/*
 * Checks how describeEngineStatus turns an engine status into banner text, an attention flag and a
 * colour. Missing secondary devices are named before a missing preferred output, and several
 * missing devices share one banner. With nothing missing the text is empty. Each table row builds
 * its status through statusOf and runs under its own trace name.
 */
#include "app/StatusBanner.h"
#include "platform/Text.h"
#include "ui/CueLookAndFeel.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    // One table row: the missing devices and the preferred-output flag go in; the expected banner
    // text and attention flag come out.
    struct BannerCase
    {
        const char* name;
        juce::StringArray missing;
        bool preferredMissing;
        const char* expected; // UTF-8; empty: no banner
        bool attention;
    };

    // The current and preferred output names are fixed, so only the missing list and the flag vary
    // between rows. The preferred name is the one the fallback banner quotes.
    EngineStatus statusOf (const BannerCase& c)
    {
        EngineStatus s;
        s.currentOutput = "Ferrolin Clock";
        s.preferredOutput = "Scarlett 2i2";
        s.missingSecondaryDevices = c.missing;
        s.preferredOutputMissing = c.preferredMissing;
        return s;
    }
} // namespace

TEST (StatusBanner, TellsWhatIsMissingFirstByCardsThenByTheMainOutput)
{
    // Row four has both cases at once and still expects only the card banner, which pins down the
    // precedence.
    const BannerCase cases[] = {
        { "all present", {}, false, "", false },
        { "one card", { "USB Karta" }, false,
          "⚠  Zvuková karta „USB Karta“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení.", true },
        { "two cards joined", { "A", "B" }, false,
          "⚠  Zvuková karta „A“, „B“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení.", true },
        { "cards win over the main output", { "A" }, true,
          "⚠  Zvuková karta „A“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení.", true },
        { "main output stands in", {}, true,
          "⚠  Zvukový výstup: náhradní zařízení — uložená karta „Scarlett 2i2“ není připojena. Klikněte pro nastavení.",
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto banner = describeEngineStatus (statusOf (c));
        EXPECT_EQ (banner.text, CUE_TEXT (c.expected));
        EXPECT_EQ (banner.needsAttention, c.attention);
        // The colour follows the attention flag alone: danger red when the operator must act,
        // muted text otherwise, including the row with no banner.
        EXPECT_EQ (banner.colour, juce::Colour (c.attention ? palette::dangerRed : palette::mutedText));
    }
}
} // namespace cue
