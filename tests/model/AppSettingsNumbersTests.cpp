// Every number of "app.xml" read from text that anyone may have written: a value that is
// not a finite number in its range gives that attribute's default, is never wrapped or
// made up, and the default (not the wreck) is what the next save writes back. Run under
// UBSan with halt_on_error, an overflow inside a reader ends the test.

#include "model/AppSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <limits>
#include <optional>

namespace cue
{
namespace
{
    class AppSettingsNumbers : public test::IsolatedTest
    {
    protected:
        juce::File file() const { return temp.file ("Ferrolin/app.xml"); }

        /** The settings read from a file that holds only this attribute. */
        AppSettings loadWith (const char* attribute, const juce::String& text)
        {
            juce::XmlElement xml ("FerrolinApp");
            xml.setAttribute (attribute, text);
            file().getParentDirectory().createDirectory();
            EXPECT_TRUE (file().replaceWithText (xml.toString()));
            AppSettings s;
            EXPECT_EQ (loadAppSettings (s, file(), "en"), SettingsLoad::loaded);
            return s;
        }
    };

    struct Attribute
    {
        const char* name;
        double fallback;
        std::function<double (const AppSettings&)> read;
    };

    // What a text gives: a value, or the attribute's default.
    struct Reading
    {
        const char* text;
        std::optional<double> value; // none: the default
    };
} // namespace

TEST_F (AppSettingsNumbers, DecimalValuesOutOfRangeOrNotFiniteGiveTheDefault)
{
    const std::vector<Attribute> attributes {
        { "duckThresholdDb", -30.0, [] (const AppSettings& s) { return s.ducking.duckThresholdDb; } },
        { "duckAttackMs", 20.0, [] (const AppSettings& s) { return s.ducking.duckAttackMs; } },
        { "duckReleaseMs", 800.0, [] (const AppSettings& s) { return s.ducking.duckReleaseMs; } },
        { "duckDelayMs", 1000.0, [] (const AppSettings& s) { return s.ducking.duckDelayMs; } },
        { "duckDepthDb", -15.0, [] (const AppSettings& s) { return s.ducking.duckDepthDb; } },
    };
    const std::vector<Reading> readings {
        { "-41.25", -41.25 },          { "7.5", 7.5 },
        { "1234.0", 1234.0 },          { "2.5e2", 250.0 },
        { "1.0e-06", 1.0e-6 },         { " 12.5 ", 12.5 },
        { "1e4294967297", {} },        { "-1e4294967297", {} },
        { "1e309", {} },               { "-1e309", {} },
        { "1e-4294967297", 0.0 },      { "1e-400", 0.0 },
        { "nan", {} },                 { "inf", {} },
        { "-inf", {} },                { "", {} },
        { "abc", {} },                 { "12dB", {} },
        { "0x10", {} },                { "--5", {} },
    };

    for (const auto& attribute : attributes)
        for (const auto& reading : readings)
        {
            const auto s = loadWith (attribute.name, reading.text);
            EXPECT_EQ (attribute.read (s), reading.value.value_or (attribute.fallback)) << attribute.name << "=\"" << reading.text << "\"";
        }
}

TEST_F (AppSettingsNumbers, WholeNumbersBeyondTheIntRangeGiveTheDefault)
{
    const std::vector<Attribute> attributes {
        { "remotePort", 8770, [] (const AppSettings& s) { return s.remotePort; } },
        { "duckKeyChannel", 0, [] (const AppSettings& s) { return s.ducking.duckKeyChannel; } },
        { "winX", 0, [] (const AppSettings& s) { return s.savedBounds.getX(); } },
        { "winY", 0, [] (const AppSettings& s) { return s.savedBounds.getY(); } },
        { "winW", 0, [] (const AppSettings& s) { return s.savedBounds.getWidth(); } },
        { "winH", 0, [] (const AppSettings& s) { return s.savedBounds.getHeight(); } },
    };
    constexpr double intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    const std::vector<Reading> readings {
        { "9123", 9123 },
        { " 640 ", 640 },
        { "-1200", -1200 },
        { "1e3", 1000 },
        { "12.7", 12 },
        { "2147483647", intMax },
        { "-2147483648", intMin },
        { "2147483648", {} },
        { "-2147483649", {} },
        { "99999999999999999999", {} },
        { "-99999999999999999999", {} },
        { "9999999999999999999999999999999999999999999999999999999999999999", {} },
        { "1e4294967297", {} },
        { "nan", {} },
        { "inf", {} },
        { "", {} },
        { "port", {} },
        { "80x", {} },
    };

    for (const auto& attribute : attributes)
        for (const auto& reading : readings)
        {
            const auto s = loadWith (attribute.name, reading.text);
            EXPECT_EQ (attribute.read (s), reading.value.value_or (attribute.fallback)) << attribute.name << "=\"" << reading.text << "\"";
        }
}

TEST_F (AppSettingsNumbers, AWreckedValueIsNotWrittenBack)
{
    // The file as a hand or another program left it: the next save (at quit, or after
    // any settings change) writes the defaults, not what the framework's reader made
    // of the text.
    file().getParentDirectory().createDirectory();
    ASSERT_TRUE (file().replaceWithText ("<FerrolinApp duckThresholdDb=\"1e4294967297\" duckDepthDb=\"-1e4294967297\" "
                                         "remotePort=\"99999999999999999999\" winX=\"10\" winY=\"20\" "
                                         "winW=\"99999999999999999999\" winH=\"600\"/>"));
    AppSettings s;
    ASSERT_EQ (loadAppSettings (s, file(), "en"), SettingsLoad::loaded);
    EXPECT_FALSE (s.savedBoundsValid) << "a width that is no number is no saved window";
    ASSERT_TRUE (saveAppSettings (s, file()).wasOk());

    const auto written = juce::XmlDocument::parse (file());
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getDoubleAttribute ("duckThresholdDb"), -30.0);
    EXPECT_EQ (written->getDoubleAttribute ("duckDepthDb"), -15.0);
    EXPECT_EQ (written->getIntAttribute ("remotePort"), 8770);
    EXPECT_FALSE (written->hasAttribute ("winW"));
}

TEST_F (AppSettingsNumbers, APlugInEntryWhoseChannelCountIsNoSaneWholeNumberIsDropped)
{
    // The known plug-ins reach the framework's list, whose integer reader wraps long digit
    // strings (and the list is written back at quit) and negates -2147483648 out of range.
    const std::vector<Reading> readings {
        { "2", 2 },           { " 8 ", 8 },          { "0", 0 },
        { "1024", 1024 },     { "1e1", 10 },         { "1025", {} },
        { "-1", {} },         { "2.5", {} },         { "99999999999", {} },
        { "-2147483648", {} }, { "2147483648", {} }, { "nan", {} },
        { "inf", {} },        { "", {} },            { "2ch", {} },
        { "0x10", {} },
    };

    for (const char* attribute : { "numInputs", "numOutputs" })
        for (const auto& reading : readings)
        {
            juce::XmlElement tried ("PLUGIN");
            tried.setAttribute ("name", "Tried");
            tried.setAttribute ("format", "VST3");
            tried.setAttribute ("file", "/p/tried.vst3");
            tried.setAttribute ("numInputs", "2");
            tried.setAttribute ("numOutputs", "2");
            tried.setAttribute (attribute, reading.text);
            const auto plugins = "<KNOWNPLUGINS>"
                                 "<PLUGIN name=\"Kept\" format=\"VST3\" file=\"/p/kept.vst3\" numInputs=\"2\" numOutputs=\"2\"/>"
                                 + tried.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                 + "<BLACKLISTED id=\"/p/crashes.vst3\"/></KNOWNPLUGINS>";
            const auto what = juce::String (attribute) + "=\"" + reading.text + "\"";
            file().getParentDirectory().createDirectory();
            ASSERT_TRUE (file().replaceWithText ("<FerrolinApp>" + plugins + "</FerrolinApp>")) << what;

            // Read as the program does at start-up, into the framework's list.
            const auto text = readKnownPluginsXml (file());
            const auto xml = juce::parseXML (text);
            ASSERT_NE (xml, nullptr) << what;
            juce::KnownPluginList list;
            list.recreateFromXml (*xml);

            EXPECT_NE (list.getTypeForFile ("/p/kept.vst3"), nullptr) << what;
            EXPECT_TRUE (list.getBlacklistedFiles().contains ("/p/crashes.vst3")) << what;
            const auto read = list.getTypeForFile ("/p/tried.vst3");
            EXPECT_EQ (read != nullptr, reading.value.has_value()) << what;
            if (read != nullptr && reading.value.has_value())
            {
                EXPECT_EQ (std::string (attribute) == "numInputs" ? read->numInputChannels : read->numOutputChannels,
                           (int) *reading.value) << what;
            }
        }
}
} // namespace cue
