/*
 * Tests how the application settings are located, written by createAppSettingsXml and
 * saveAppSettings, and read back by loadAppSettings, including the defaults it falls back to. Each
 * test runs in an IsolatedTest whose configHome() is the folder the settings path is built from.
 * writeRaw plants hand-written XML there, and load() reads it through the same path the program
 * uses. everyValueChanged fills the settings with non-default values, with markup characters,
 * quotes and Czech letters in the text fields, so a round trip or a reset shows which fields the
 * code touched. The load tests check the returned SettingsLoad as well as the fields, since a
 * missing, unparseable or loaded file each leave different fields behind.
 */
#include "model/AppSettings.h"
#include "platform/Language.h"
#include "platform/Text.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace cue
{
namespace
{
    AppSettings everyValueChanged()
    {
        AppSettings s;
        s.mode = PlayMode::regularPlayer;
        s.remoteEnabled = false;
        s.remotePort = 9123;
        // The token mixes &, <, > and quotes with Czech letters, so the round trip checks both XML
        // escaping and UTF-8.
        s.remoteToken = CUE_TEXT ("tok & <en> \"q\" žluťoučký");
        s.remoteRequireToken = true;
        s.repeatAll = true;
        s.moveNextAuto = true;
        s.language = "pl";
        // A negative x checks that signed coordinates survive. Width and height are both above
        // zero, which the writer needs before it stores the bounds at all (see
        // InvalidWindowIsLeftOutOfTheFile).
        s.savedBounds = { -1200, 40, 1300, 777 };
        s.savedMaximised = true;
        s.savedBoundsValid = true;
        s.ducking.duckEnabled = false;
        // Fractional ducking values check that doubles come back without rounding, since the round
        // trip compares ducking with ==.
        s.ducking.duckThresholdDb = -41.25;
        s.ducking.duckAttackMs = 7.5;
        s.ducking.duckReleaseMs = 1234.5;
        s.ducking.duckDelayMs = 0.125;
        s.ducking.duckDepthDb = -22.75;
        s.ducking.duckKeyChannel = 3;
        s.ducking.duckInputDevice = CUE_TEXT ("Mikrofon „řeč“ & <L>");
        s.outputDevice = "Ferrolin Clock";
        s.outputType = "Virtual";
        s.matrixJson = CUE_TEXT ("{\n  \"zones\": [ { \"name\": \"Sál & <předsálí>\" } ]\n}");
        // The text is already escaped XML: after saving, readKnownPluginsXml must give back a
        // document whose name attribute reads as a plain Comp & Gate.
        s.knownPluginsXml = "<KNOWNPLUGINS><PLUGIN name=\"Comp &amp; Gate\"/></KNOWNPLUGINS>";
        return s;
    }

    class AppSettingsTest : public test::IsolatedTest
    {
    protected:
        // FileLivesInTheXdgConfigFolder checks that getAppSettingsFile() builds this same path, so
        // the files written here are the ones the program reads.
        juce::File file() const { return configHome().getChildFile ("Ferrolin").getChildFile ("app.xml"); }

        void writeRaw (const juce::String& text) const
        {
            // The folder is created first because replaceWithText fails without a parent.
            // ASSERT_TRUE only returns from this helper, so the calling test carries on after a
            // failed write.
            file().getParentDirectory().createDirectory();
            ASSERT_TRUE (file().replaceWithText (text));
        }

        // Starts from a fresh AppSettings and drops the SettingsLoad result. The default system
        // language de lets a test tell a stored lang apart from the fallback.
        AppSettings load (const juce::String& systemLanguage = "de")
        {
            AppSettings s;
            loadAppSettings (s, file(), systemLanguage);
            return s;
        }
    };
} // namespace

TEST_F (AppSettingsTest, FileLivesInTheXdgConfigFolder)
{
    EXPECT_EQ (getAppSettingsFile(), file());
}

TEST_F (AppSettingsTest, EveryAttributeSurvivesARoundTripWithMarkupAndCzechLetters)
{
    const auto saved = everyValueChanged();
    ASSERT_TRUE (saveAppSettings (saved, file()).wasOk());

    AppSettings loaded;
    // The system language en differs from the stored pl, so the language check shows that the
    // stored value wins.
    ASSERT_EQ (loadAppSettings (loaded, file(), "en"), SettingsLoad::loaded);
    EXPECT_EQ (loaded.mode, PlayMode::regularPlayer);
    EXPECT_FALSE (loaded.remoteEnabled);
    EXPECT_EQ (loaded.remotePort, 9123);
    EXPECT_EQ (loaded.remoteToken, saved.remoteToken);
    EXPECT_TRUE (loaded.remoteRequireToken);
    EXPECT_TRUE (loaded.repeatAll);
    EXPECT_TRUE (loaded.moveNextAuto);
    EXPECT_EQ (loaded.language, "pl");
    EXPECT_EQ (loaded.savedBounds, saved.savedBounds);
    EXPECT_TRUE (loaded.savedMaximised);
    EXPECT_TRUE (loaded.savedBoundsValid);
    EXPECT_TRUE (loaded.ducking == saved.ducking);
    EXPECT_EQ (loaded.outputDevice, "Ferrolin Clock");
    EXPECT_EQ (loaded.outputType, "Virtual");
    EXPECT_EQ (loaded.matrixJson, saved.matrixJson);

    // The plugin list is not filled in by loadAppSettings. It is read back separately as XML text
    // and parsed here, and the saved &amp; must come back as a plain &.
    const auto known = juce::XmlDocument::parse (readKnownPluginsXml (file()));
    ASSERT_NE (known, nullptr);
    EXPECT_TRUE (known->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (known->getChildByName ("PLUGIN")->getStringAttribute ("name"), "Comp & Gate");
}

TEST_F (AppSettingsTest, FileIsWrittenInTheFixedAttributeOrder)
{
    // createAppSettingsXml builds the element without touching the disk. This test pins the
    // attribute order, so adding or moving an attribute in the writer means changing the list
    // below.
    const auto xml = createAppSettingsXml (everyValueChanged());
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    // jinglesFile is always written, empty (checked below), though AppSettings has no field for
    // it. lang, winX to winMax and matrix are the stored names of language, the window fields and
    // matrixJson. The plugin list is not among the attributes.
    EXPECT_EQ (names.joinIntoString (","),
               "mode,remoteEnabled,remotePort,remoteToken,remoteRequireToken,jinglesFile,repeatAll,moveNextAuto,lang,"
               "winX,winY,winW,winH,winMax,duckEnabled,duckThresholdDb,duckAttackMs,duckReleaseMs,duckDelayMs,"
               "duckDepthDb,duckKeyChannel,duckInputDevice,outputDevice,outputType,matrix");
    EXPECT_TRUE (xml->hasTagName ("FerrolinApp"));
    // Booleans are written as 0 and 1.
    EXPECT_EQ (xml->getStringAttribute ("remoteEnabled"), "0");
    EXPECT_EQ (xml->getStringAttribute ("repeatAll"), "1");
    EXPECT_EQ (xml->getStringAttribute ("jinglesFile"), "");
}

TEST_F (AppSettingsTest, ModeTextsMapBothWays)
{
    struct Case { int mode; const char* written; };
    // 7 names no PlayMode the writer knows, and it is written as auto.
    for (auto c : { Case { 0, "manual" }, Case { 1, "auto" }, Case { 2, "regular" }, Case { 7, "auto" } })
    {
        AppSettings s;
        s.mode = static_cast<PlayMode> (c.mode);
        EXPECT_EQ (createAppSettingsXml (s)->getStringAttribute ("mode"), c.written) << c.mode;
    }
    // Reading compares case-sensitively: MANUAL and an empty mode both fall back to cueAuto, the
    // mode a missing file also gives.
    for (auto [text, mode] : { std::pair { "manual", PlayMode::cueManual }, { "regular", PlayMode::regularPlayer },
                               { "auto", PlayMode::cueAuto }, { "MANUAL", PlayMode::cueAuto }, { "", PlayMode::cueAuto } })
    {
        writeRaw (juce::String ("<FerrolinApp mode=\"") + text + "\"/>");
        EXPECT_EQ (load().mode, mode) << text;
    }
}

TEST_F (AppSettingsTest, NoFileGivesTheDefaultsAndTheSystemLanguage)
{
    // The fields are moved away from their defaults first, so the checks show that a missing file
    // resets them instead of leaving them.
    AppSettings s;
    s.mode = PlayMode::cueManual;
    s.remoteEnabled = false;
    s.remotePort = 1;
    s.repeatAll = s.moveNextAuto = true;
    // Besides reporting missing, the load takes the system language cs, because cs is one of the
    // supported codes.
    EXPECT_EQ (loadAppSettings (s, file(), "cs"), SettingsLoad::missing);
    EXPECT_EQ (s.mode, PlayMode::cueAuto);
    EXPECT_TRUE (s.remoteEnabled);
    EXPECT_EQ (s.remotePort, 8770);
    EXPECT_FALSE (s.repeatAll);
    EXPECT_FALSE (s.moveNextAuto);
    EXPECT_EQ (s.language, "cs");
    EXPECT_FALSE (s.savedBoundsValid);
    EXPECT_TRUE (s.ducking == SavedDucking {});
}

TEST_F (AppSettingsTest, SystemLanguageIsKeptOnlyWhenItIsOneOfTheSeven)
{
    // fr_CA gives fr, so the region after the underscore is dropped. PL gives pl, so case is
    // folded. Codes outside the supported list, such as ja, sk or empty, end in en.
    for (auto [system, expected] : { std::pair { "cs", "cs" }, { "PL", "pl" }, { "fr_CA", "fr" }, { "ja", "en" },
                                     { "", "en" }, { "sk", "en" } })
        EXPECT_EQ (defaultLanguageCode (system), expected) << system;

    // With LANGUAGE, LC_ALL and LC_MESSAGES unset, the test expects LANG's it_IT.UTF-8 to reach
    // the settings as it.
    test::ScopedEnvironment locale;
    locale.unset ("LANGUAGE");
    locale.unset ("LC_ALL");
    locale.unset ("LC_MESSAGES");
    locale.set ("LANG", "it_IT.UTF-8");
    AppSettings s;
    loadAppSettings (s, file(), platform::getSystemLanguageCode());
    EXPECT_EQ (s.language, "it");
}

TEST_F (AppSettingsTest, TextThatIsNotXmlResetsTheMainValuesAndKeepsTheRest)
{
    // Starting from changed values shows what an unreadable file resets: mode, the remote switch
    // and port, repeat, auto-advance and language go back to defaults. Token, ducking, window and
    // matrix keep what the caller had.
    AppSettings s = everyValueChanged();
    writeRaw ("this is not xml <<<");
    EXPECT_EQ (loadAppSettings (s, file(), "de"), SettingsLoad::unreadable);
    EXPECT_EQ (s.mode, PlayMode::cueAuto);
    EXPECT_TRUE (s.remoteEnabled);
    EXPECT_EQ (s.remotePort, 8770);
    EXPECT_FALSE (s.repeatAll);
    EXPECT_FALSE (s.moveNextAuto);
    EXPECT_EQ (s.language, "de");

    const auto before = everyValueChanged();
    EXPECT_EQ (s.remoteToken, before.remoteToken);
    EXPECT_TRUE (s.ducking == before.ducking);
    EXPECT_EQ (s.savedBounds, before.savedBounds);
    EXPECT_TRUE (s.savedBoundsValid);
    EXPECT_EQ (s.matrixJson, before.matrixJson);
}

TEST_F (AppSettingsTest, MissingAttributesTakeTheirDefaultsEvenOverOldValues)
{
    // Unlike the unreadable case, a file that parses resets even the token, ducking, window,
    // matrix and output fields when their attributes are absent.
    AppSettings s = everyValueChanged();
    writeRaw ("<SomethingElse/>"); // the root tag is not checked
    ASSERT_EQ (loadAppSettings (s, file(), "es"), SettingsLoad::loaded);
    EXPECT_TRUE (s.remoteEnabled);
    EXPECT_TRUE (s.ducking == SavedDucking {});
    EXPECT_EQ (s.remoteToken, "");
    EXPECT_FALSE (s.savedBoundsValid);
    EXPECT_EQ (s.savedBounds, juce::Rectangle<int>());
    EXPECT_EQ (s.language, "es");
    EXPECT_EQ (s.matrixJson, "");
    EXPECT_EQ (s.outputDevice, "");
}

TEST_F (AppSettingsTest, BooleansReadByTheirFirstLetter)
{
    // Only the first character decides: 1, t and y in either case give true. 0, no, false and
    // empty give false.
    for (auto [text, expected] : { std::pair { "1", true }, { "true", true }, { "yes", true }, { "Y", true },
                                   { "T", true }, { "0", false }, { "no", false }, { "false", false }, { "", false } })
    {
        writeRaw (juce::String ("<FerrolinApp remoteEnabled=\"") + text + "\" duckEnabled=\"" + text + "\"/>");
        const auto s = load();
        EXPECT_EQ (s.remoteEnabled, expected) << text;
        EXPECT_EQ (s.ducking.duckEnabled, expected) << text;
    }
}

TEST_F (AppSettingsTest, StoredLanguageWinsAndUnknownCodesEndInEnglish)
{
    // A stored code is kept only when it is in the list and in lower case, so CS is refused,
    // unlike the system language path where PL is folded. A refused or empty stored code gives en,
    // not the system language it.
    for (auto [stored, expected] : { std::pair { "de", "de" }, { "xx", "en" }, { "CS", "en" }, { "", "en" } })
    {
        writeRaw (juce::String ("<FerrolinApp lang=\"") + stored + "\"/>");
        EXPECT_EQ (load ("it").language, expected) << stored;
    }
    // Only a missing lang attribute falls back to the system language.
    writeRaw ("<FerrolinApp/>");
    EXPECT_EQ (load ("it").language, "it");
}

TEST_F (AppSettingsTest, WindowIsValidOnlyWithBothSidesAboveZero)
{
    struct Case { const char* attributes; bool valid; };
    // Both width and height must be above zero, and a missing winW makes the bounds invalid too.
    for (auto c : { Case { "winX=\"10\" winY=\"20\" winW=\"800\" winH=\"600\"", true },
                    Case { "winX=\"10\" winY=\"20\" winW=\"0\" winH=\"600\"", false },
                    Case { "winX=\"10\" winY=\"20\" winW=\"800\" winH=\"0\"", false },
                    Case { "winX=\"10\" winY=\"20\" winW=\"-5\" winH=\"600\"", false },
                    Case { "winX=\"10\" winY=\"20\" winH=\"600\"", false } })
    {
        writeRaw (juce::String ("<FerrolinApp ") + c.attributes + "/>");
        EXPECT_EQ (load().savedBoundsValid, c.valid) << c.attributes;
    }
}

TEST_F (AppSettingsTest, InvalidWindowIsLeftOutOfTheFile)
{
    // With a zero side, none of the five window attributes is written, not even winMax, although
    // savedBoundsValid is true.
    for (auto bounds : { juce::Rectangle<int> (5, 5, 0, 0), juce::Rectangle<int> (5, 5, 900, 0), juce::Rectangle<int> (5, 5, 0, 600) })
    {
        AppSettings s;
        s.savedBounds = bounds;
        s.savedBoundsValid = true;
        const auto xml = createAppSettingsXml (s);
        for (auto* name : { "winX", "winY", "winW", "winH", "winMax" })
            EXPECT_FALSE (xml->hasAttribute (name)) << name << " " << bounds.toString();
    }
    // Both sides are positive here, but savedBoundsValid false still keeps the window out of the
    // element.
    AppSettings notValid;
    notValid.savedBounds = { 1, 2, 900, 600 };
    EXPECT_FALSE (createAppSettingsXml (notValid)->hasAttribute ("winW"));
}

TEST_F (AppSettingsTest, IgnoredAttributesHaveNoEffect)
{
    // jinglesFile in the file is not kept: settings written back from what was loaded have it
    // empty.
    writeRaw ("<FerrolinApp jinglesFile=\"/x/y.quivette\" outputDevice=\"Card\" outputType=\"ALSA\" mode=\"regular\"/>");
    const auto s = load();
    EXPECT_EQ (s.mode, PlayMode::regularPlayer);
    EXPECT_EQ (s.outputDevice, "Card"); // kept as read, used by nothing
    EXPECT_EQ (createAppSettingsXml (s)->getStringAttribute ("jinglesFile"), "");
}

TEST_F (AppSettingsTest, KnownPluginsChildIsLeftOutWhenItDoesNotParse)
{
    // Empty or unparsable known-plugins text adds no child element, so the element holds only
    // attributes.
    for (auto text : { juce::String(), juce::String ("<"), juce::String ("not xml") })
    {
        AppSettings s;
        s.knownPluginsXml = text;
        EXPECT_EQ (createAppSettingsXml (s)->getNumChildElements(), 0) << text;
    }
    writeRaw ("<FerrolinApp/>");
    // An empty string comes back both for a file without the child and for a file that does not
    // exist.
    EXPECT_EQ (readKnownPluginsXml (file()), "");
    EXPECT_EQ (readKnownPluginsXml (file().getSiblingFile ("none.xml")), "");
}

TEST_F (AppSettingsTest, SavingCreatesTheFolderAndLeavesNoTemporaryFile)
{
    // The two folders above app.xml do not exist yet, so saveAppSettings has to create them.
    const auto nested = temp.file ("new/deeper/app.xml");
    ASSERT_TRUE (saveAppSettings (AppSettings {}, nested).wasOk());
    EXPECT_TRUE (nested.existsAsFile());
    // Exactly one visible entry and no hidden file remain beside the saved file, so nothing
    // written on the way to the final name is left behind.
    EXPECT_EQ (nested.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                   | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (nested.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);

    struct stat st {};
    ASSERT_EQ (::stat (nested.getFullPathName().toRawUTF8(), &st), 0);
    // Masking with 077 keeps the group and other permission bits, and all of them must be zero.
    EXPECT_EQ (st.st_mode & 077, 0u) << "the file holds the remote token";
    // The saved text opens with an XML declaration naming UTF-8.
    EXPECT_TRUE (nested.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST_F (AppSettingsTest, ReadOnlyFolderKeepsTheOldFileAndReportsTheFailure)
{
    AppSettings first;
    first.remotePort = 1111;
    ASSERT_TRUE (saveAppSettings (first, file()).wasOk());
    // The old text is kept to show that a failed save leaves the file byte for byte.
    const auto before = file().loadFileAsString();

    test::ReadOnlyFolder readOnly (file().getParentDirectory());
    // ReadOnlyFolder reports when it could not take write access away, and the test is skipped
    // then.
    if (! readOnly.isEffective())
        GTEST_SKIP() << "cannot make a folder read-only here";

    AppSettings second;
    second.remotePort = 2222;
    const auto result = saveAppSettings (second, file());
    EXPECT_TRUE (result.failed());
    // The failure message names the folder that could not be written.
    EXPECT_TRUE (result.getErrorMessage().contains (file().getParentDirectory().getFullPathName()));
    EXPECT_EQ (file().loadFileAsString(), before);
}

TEST_F (AppSettingsTest, UnwritableFolderPathIsReported)
{
    // A plain file standing where the parent folder should be makes creating that folder fail, and
    // the save must report it.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
    EXPECT_TRUE (saveAppSettings (AppSettings {}, blocker.getChildFile ("app.xml")).failed());
}
} // namespace cue
