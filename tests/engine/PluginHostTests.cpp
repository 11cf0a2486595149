// The plug-in host in this process: the known-plug-in text, adding single files, the bytes
// of the scan protocol, and a fixture instance that processes audio.

#include "engine/PluginHost.h"
#include "engine/PluginScanner.h"
#include "platform/Text.h"
#include "plugins/PluginFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cue
{
namespace
{
// Builds a VST3 description whose path comes from the name, so "Existing" gives
// "/plugins/Existing.vst3"; the same number goes into both uniqueId and deprecatedUid.
juce::PluginDescription makeDescription (const juce::String& name, int uniqueId)
{
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/plugins/" + name + ".vst3";
    description.uniqueId = uniqueId;
    description.deprecatedUid = uniqueId;
    return description;
}

/** A host that knows one plug-in and has one file on its blacklist. */
void fillWithOnePluginAndOneBlacklisted (PluginHost& host)
{
    host.getKnownPlugins().addType (makeDescription ("Existing", 1));
    host.getKnownPlugins().addToBlacklist ("/plugins/Broken.vst3");
}

// One restore input: label names the generated test, text is what restoreKnownPluginsXml receives,
// and replacesList says whether the host's list should end up swapped for the one in the text.
struct RestoreCase
{
    const char* label;
    juce::String text;
    bool replacesList;
};

class KnownPluginsRestoreTest : public ::testing::TestWithParam<RestoreCase> {};

// The host starts with one plug-in and one blacklisted file; a rejected text must leave its
// serialized list identical to the snapshot taken first, while the valid text must replace both
// the types and the blacklist.
TEST_P (KnownPluginsRestoreTest, OnlyAKnownPluginDocumentReplacesTheList)
{
    PluginHost host;
    fillWithOnePluginAndOneBlacklisted (host);
    const auto before = host.getKnownPluginsXml();

    host.restoreKnownPluginsXml (GetParam().text);

    if (GetParam().replacesList)
    {
        // Two types and only "Crashy" on the blacklist show a replacement rather than a merge:
        // merging would leave three types and "/plugins/Broken.vst3" still listed.
        ASSERT_EQ (host.getKnownPlugins().getNumTypes(), 2);
        EXPECT_EQ (host.getKnownPlugins().getTypes()[0].name, "Restored A");
        EXPECT_EQ (host.getKnownPlugins().getBlacklistedFiles(), juce::StringArray ("/plugins/Crashy.vst3"));
    }
    else
    {
        EXPECT_EQ (host.getKnownPluginsXml(), before);
    }
}

// The document is made by KnownPluginList::createXml, so the valid and truncated cases use the
// same format the host writes; each call builds it afresh.
juce::String validKnownPluginsText()
{
    juce::KnownPluginList list;
    list.addType (makeDescription ("Restored A", 10));
    list.addType (makeDescription ("Restored B", 11));
    list.addToBlacklist ("/plugins/Crashy.vst3");
    return list.createXml()->toString();
}

// The truncated case drops the last 20 characters of a valid document, so it starts like a real
// list but cannot parse; "other document" is well-formed XML with a different root. The name
// generator turns each label into a test name, replacing spaces with underscores because gtest
// parameter names allow neither spaces nor punctuation.
INSTANTIATE_TEST_SUITE_P (Texts, KnownPluginsRestoreTest,
    ::testing::Values (RestoreCase { "empty", {}, false },
                       RestoreCase { "garbage", "KNOWNPLUGINS <PLUGIN name=", false },
                       RestoreCase { "truncated", validKnownPluginsText().dropLastCharacters (20), false },
                       RestoreCase { "other document", "<FerrolinApp mode=\"1\"/>", false },
                       RestoreCase { "valid", validKnownPluginsText(), true }),
    [] (const auto& info) { return juce::String (info.param.label).replaceCharacter (' ', '_').toStdString(); });

// Serializing, restoring into a fresh host and serializing again must give the same text, so a
// round trip neither loses nor reorders entries.
TEST (PluginHostKnownPlugins, TextRoundTripsIntoAnotherHost)
{
    PluginHost first;
    fillWithOnePluginAndOneBlacklisted (first);
    const auto text = first.getKnownPluginsXml();
    EXPECT_TRUE (text.startsWith ("<?xml"));

    PluginHost second;
    second.restoreKnownPluginsXml (text);
    EXPECT_EQ (second.getKnownPluginsXml(), text);
    EXPECT_EQ (second.getKnownPlugins().getTypes()[0].name, "Existing");
}

// The fixture's path is blacklisted first, so a successful addPluginsFromFile must both add its
// single type and take the path off the blacklist.
TEST (PluginHostAddFromFile, WorkingPluginIsAddedAndLeavesTheBlacklist)
{
    PluginHost host;
    const auto path = test::builtFixture (test::goodPlugin).getFullPathName();
    host.getKnownPlugins().addToBlacklist (path);

    const auto found = host.addPluginsFromFile (path);

    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0].name, test::goodPlugin);
    EXPECT_EQ (host.getKnownPlugins().getNumTypes(), 1);
    EXPECT_FALSE (host.getKnownPlugins().getBlacklistedFiles().contains (path));
}

// Three ways to find nothing: a built module without plug-in classes, a path that does not exist
// and a file that is not a plug-in; none adds a type, and none lifts the blacklisting set just
// before.
TEST (PluginHostAddFromFile, FileWithoutPluginsAddsNothingAndKeepsItsBlacklisting)
{
    PluginHost host;
    const juce::StringArray paths { test::builtFixture (test::emptyPlugin).getFullPathName(),
                                    "/nowhere/Missing.vst3", "/nowhere/readme.txt" };

    for (const auto& path : paths)
    {
        host.getKnownPlugins().addToBlacklist (path);
        EXPECT_TRUE (host.addPluginsFromFile (path).isEmpty()) << path;
        EXPECT_TRUE (host.getKnownPlugins().getBlacklistedFiles().contains (path)) << path;
    }

    EXPECT_EQ (host.getKnownPlugins().getNumTypes(), 0);
}

// The good fixture is expected to halve its input: the filled block is copied before processBlock,
// and every 37th sample of each channel is compared with half the copy within 1e-6.
TEST (PluginHostInstance, WorkingFixtureProcessesAudio)
{
    PluginHost host;
    const auto found = host.addPluginsFromFile (test::builtFixture (test::goodPlugin).getFullPathName());
    ASSERT_EQ (found.size(), 1);

    juce::String error;
    auto instance = host.getFormatManager().createPluginInstance (found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    // Two inputs and two outputs at 48 kHz with 512-sample blocks match the buffer below; the
    // layout is set before prepareToPlay, and both come before any processBlock.
    instance->setPlayConfigDetails (2, 2, 48000.0, 512);
    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, 0.8f * std::sin ((float) i * 0.05f + (float) ch));

    juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; i += 37)
            EXPECT_NEAR (buffer.getSample (ch, i), 0.5f * input.getSample (ch, i), 1.0e-6f) << ch << ":" << i;

    instance->releaseResources();
}

//==============================================================================
TEST (PluginScanProtocol, RequestCarriesFormatAndPath)
{
    // The path holds a non-ASCII character, so the request must carry UTF-8 unchanged through
    // makeRequest and readRequest.
    const auto request = pluginscan::makeRequest ("VST3", CUE_TEXT ("/home/zvukař/.vst3/Limiter.vst3"));

    juce::String format, path;
    ASSERT_TRUE (pluginscan::readRequest (request, format, path));
    EXPECT_EQ (format, "VST3");
    EXPECT_EQ (path, CUE_TEXT ("/home/zvukař/.vst3/Limiter.vst3"));

    // Both strings end in a zero byte, in that order.
    const auto* bytes = static_cast<const char*> (request.getData());
    // Read as a C string, the raw bytes stop at the first zero, which must end the format; the
    // last byte of the message must be the path's own zero.
    EXPECT_EQ (juce::String (bytes), "VST3");
    EXPECT_EQ (bytes[request.getSize() - 1], 0);
}

TEST (PluginScanProtocol, MalformedRequestsAreRefused)
{
    // Each shortened message must be refused: an empty one, one missing the path's final zero, and
    // the first five bytes, which hold "VST3" and its zero but no path.
    const auto whole = pluginscan::makeRequest ("VST3", "/a/B.vst3");
    const juce::MemoryBlock cases[] = {
        {},
        { whole.getData(), whole.getSize() - 1 }, // path without its terminator
        { whole.getData(), 5 },                  // format only
    };

    for (const auto& message : cases)
    {
        juce::String format, path;
        EXPECT_FALSE (pluginscan::readRequest (message, format, path)) << message.getSize();
    }
}

// Bad replies must give zero descriptions rather than a failure: text that is not XML, and a
// well-formed list whose only child is not a plug-in.
TEST (PluginScanProtocol, ReplyCarriesEveryDescriptionAndToleratesGarbage)
{
    struct Case
    {
        const char* label;
        juce::MemoryBlock reply;
        int expected;
    };

    juce::OwnedArray<juce::PluginDescription> two;
    two.add (new juce::PluginDescription (makeDescription ("One", 1)));
    two.add (new juce::PluginDescription (makeDescription ("Two", 2)));

    const juce::String garbage ("<LIST><PLUGIN");
    const juce::String foreignChild ("<LIST><NOTE text=\"hi\"/></LIST>");

    // The last two replies are raw UTF-8 bytes built without makeReply, standing for whatever a
    // worker might send back.
    const Case cases[] = {
        { "two plug-ins", pluginscan::makeReply (two), 2 },
        { "empty list", pluginscan::makeReply ({}), 0 },
        { "not XML", { garbage.toRawUTF8(), garbage.getNumBytesAsUTF8() }, 0 },
        { "unknown child", { foreignChild.toRawUTF8(), foreignChild.getNumBytesAsUTF8() }, 0 },
    };

    for (const auto& c : cases)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        pluginscan::readDescriptions (pluginscan::parseReply (c.reply).get(), found);
        EXPECT_EQ (found.size(), c.expected) << c.label;
    }

    // A reply is XML text with a declaration and a LIST element wrapping the descriptions.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (pluginscan::makeReply (two).getData()),
                                              (int) pluginscan::makeReply (two).getSize());
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("<LIST>"));
}
} // namespace
} // namespace cue
