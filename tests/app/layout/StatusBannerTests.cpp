#include "app/layout/StatusBanner.h"
#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    struct BannerCase
    {
        const char* name;
        juce::StringArray missing;
        bool preferredMissing;
        const char* clockError;
        const char* expected; // UTF-8; empty: no banner
        bool attention;
    };

    EngineStatus statusOf (const BannerCase& c)
    {
        EngineStatus s;
        s.currentOutput = "Ferrolin Clock";
        s.preferredOutput = "Scarlett 2i2";
        s.missingSecondaryDevices = c.missing;
        s.preferredOutputMissing = c.preferredMissing;
        s.clockError = c.clockError;
        return s;
    }
} // namespace

TEST (StatusBanner, TellsWhatIsMissingFirstByCardsThenByTheMainOutput)
{
    // Several cards are joined with ", " inside one message. A clock error gives needsAttention
    // false, even with cards and the main output missing.
    const BannerCase cases[] = {
        { "all present", {}, false, "", "", false },
        { "one card", { "USB Karta" }, false, "",
          "⚠  Zvuková karta „USB Karta“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení.", true },
        { "two cards joined", { "A", "B" }, false, "",
          "⚠  Zvuková karta „A“, „B“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení.", true },
        { "cards win over the main output", { "A" }, true, "",
          "⚠  Zvuková karta „A“ není připojena — její výstupy zatím mlčí. Klikněte pro nastavení.", true },
        { "main output stands in", {}, true, "",
          "⚠  Zvukový výstup: náhradní zařízení — uložená karta „Scarlett 2i2“ není připojena. Klikněte pro nastavení.",
          true },
        { "a clock that did not start comes first and leads nowhere", { "A" }, true, "thread failed",
          "⚠  Zvukový engine neběží: thread failed", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto banner = describeEngineStatus (statusOf (c));
        EXPECT_EQ (banner.text, CUE_TEXT (c.expected));
        EXPECT_EQ (banner.needsAttention, c.attention);
        // A non-empty expected text means a warning in red; no banner means the muted colour.
        const bool warning = c.expected[0] != 0;
        EXPECT_EQ (banner.colour, juce::Colour (warning ? palette::dangerRed : palette::mutedText));
    }
}

TEST (StatusBanner, AFailedSettingsSaveIsAWarningWithTheReason)
{
    const auto banner = describeSettingsSaveFailure ("cannot write in /x: Permission denied");
    EXPECT_EQ (banner.text, CUE_TEXT ("⚠  Nastavení se nepodařilo uložit: cannot write in /x: Permission denied"));
    EXPECT_EQ (banner.colour, juce::Colour (palette::dangerRed));
    EXPECT_FALSE (banner.needsAttention);
}

TEST (StatusBanner, NamedFilesThatDoNotExistAreListedWithTheirFullPaths)
{
    const auto one = describeMissingFiles ({ CUE_TEXT ("/home/op/shows/večer.tambrel") });
    EXPECT_EQ (one.text, CUE_TEXT ("⚠  Soubor neexistuje: /home/op/shows/večer.tambrel"));
    EXPECT_EQ (one.colour, juce::Colour (palette::amber));
    EXPECT_FALSE (one.needsAttention) << "no output settings to lead to";

    // Paths are joined with ", " and kept whole, spaces included, with no quoting.
    EXPECT_EQ (describeMissingFiles ({ "/a.tambrel", "/b c.quivette" }).text,
               CUE_TEXT ("⚠  Soubor neexistuje: /a.tambrel, /b c.quivette"));
    EXPECT_TRUE (describeMissingFiles ({}).text.isEmpty());
}
} // namespace cue
