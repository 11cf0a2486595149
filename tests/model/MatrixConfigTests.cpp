/*
 * Checks how MatrixConfig turns zones, sources with per-zone sends, and a master output into JSON
 * text and back, and how its editing helpers keep sends in step with zones. A hand-written golden
 * text pins every key and value the writer emits. A table of malformed, mistyped and oversized
 * inputs pins what the reader falls back to, including the repair that gives a file with zones but
 * no master object a playlist source. Round trips go through plain text and through the
 * application settings file, with non-ASCII names. The remaining tests cover sourceFor,
 * playlistSource, addZone, removeZone, the finders and the dB-to-linear send gain.
 */
#include "model/AppSettings.h"
#include "model/MatrixConfig.h"
#include "platform/Text.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace cue
{
// Failures show the configuration as its stored text.
void PrintTo (const MatrixConfig& c, std::ostream* os) { *os << c.toText().toStdString(); }
// Wraps the master in an otherwise default config, so the printout reuses the writer's own
// "master" object instead of a separate formatter.
void PrintTo (const MatrixMaster& m, std::ostream* os)
{
    MatrixConfig c;
    c.master = m;
    *os << juce::JSON::toString (c.toVar()["master"], true).toStdString();
}

namespace
{
// Fixed ids that the golden text and the hand-written cases spell out in hex, so parsed ids can be
// compared with them for equality.
const juce::Uuid idA ("0123456789abcdef0123456789abcdef");
const juce::Uuid idB ("fedcba9876543210fedcba9876543210");

// Reads into a fresh config; ReadingReplacesWhatWasThere covers reading over an existing one.
MatrixConfig read (const juce::String& text)
{
    MatrixConfig c;
    c.fromText (text);
    return c;
}

// Builds a zone with the type's default colour and no device or device type.
MatrixZone zone (const juce::Uuid& id, int ch, bool stereo, const juce::String& name = {})
{
    MatrixZone z;
    z.id = id;
    z.name = name;
    z.ch = ch;
    z.stereo = stereo;
    return z;
}

// The state the reader falls back to when the text gives nothing usable. A zone read without a
// stereo key is mono, but the master defaults to stereo.
void expectEmpty (const MatrixConfig& c)
{
    EXPECT_TRUE (c.zones.empty());
    EXPECT_TRUE (c.sources.empty());
    EXPECT_EQ (c.master, MatrixMaster());
    EXPECT_FALSE (c.master.toMatrix);
    EXPECT_TRUE (c.master.device.isEmpty());
    EXPECT_TRUE (c.master.deviceType.isEmpty());
    EXPECT_TRUE (c.master.stereo);
    EXPECT_EQ (c.master.ch, 0);
}

//==============================================================================
// Written by hand: a key misspelled the same way in writer and reader would survive
// a round trip, but not this text.
const char* const goldenMatrix = R"({
  "zones": [
    {
      "id": "0123456789abcdef0123456789abcdef",
      "name": "Front",
      "colour": 4288466847,
      "stereo": true,
      "ch": 2,
      "device": "hw:1",
      "deviceType": "ALSA"
    },
    {
      "id": "fedcba9876543210fedcba9876543210",
      "name": "Lobby",
      "colour": 4293435320,
      "stereo": false,
      "ch": 5,
      "device": "",
      "deviceType": ""
    }
  ],
  "sources": [
    {
      "id": "master",
      "name": "Playlist",
      "sends": [
        {
          "zone": "0123456789abcdef0123456789abcdef",
          "on": true,
          "gainDb": -6.5
        },
        {
          "zone": "fedcba9876543210fedcba9876543210",
          "on": false,
          "gainDb": 0.0
        }
      ]
    }
  ],
  "master": {
    "toMatrix": true,
    "device": "<none>",
    "deviceType": "",
    "stereo": false,
    "ch": 3
  }
})";

// The model that must match goldenMatrix exactly, both when written and when read.
MatrixConfig goldenConfig()
{
    MatrixConfig c;
    // Front keeps the default colour, which the golden text writes as the unsigned decimal ARGB
    // value 4288466847, that is 0xff9ccf9f.
    auto front = zone (idA, 2, true, "Front");
    front.device = "hw:1";
    front.deviceType = "ALSA";
    auto lobby = zone (idB, 5, false, "Lobby");
    // Written as 4293435320 in the golden text; the "colour as text" reader case reads that same
    // decimal back from a string.
    lobby.colour = juce::Colour (0xffe89fb8);
    c.zones = { front, lobby };
    c.sources = { { "master", "Playlist", { { idA, true, -6.5 }, { idB, false, 0.0 } } } };
    // Fields in order: toMatrix, device, deviceType, stereo, ch, as the golden master object lists
    // them.
    c.master = { true, "<none>", "", false, 3 };
    return c;
}

TEST (MatrixConfig, WritesTheGoldenTextKeyForKey)
{
    // Line endings are normalised so that the comparison pins keys, key order, value formatting
    // and indentation, not the platform newline.
    EXPECT_EQ (goldenConfig().toText().replace ("\r\n", "\n"), juce::String (goldenMatrix));
}

TEST (MatrixConfig, ReadsTheGoldenText)
{
    EXPECT_EQ (read (goldenMatrix), goldenConfig());
}

TEST (MatrixConfig, EmptyListsAreWrittenAsEmptyArrays)
{
    // Even a default config writes both lists as arrays, so a reader sees [] and never a missing
    // or void value.
    const auto v = MatrixConfig().toVar();
    ASSERT_TRUE (v["zones"].isArray());
    EXPECT_EQ (v["zones"].size(), 0);
    ASSERT_TRUE (v["sources"].isArray());
    EXPECT_EQ (v["sources"].size(), 0);
    EXPECT_TRUE ((bool) v["master"]["stereo"]);
}

//==============================================================================
struct ReaderCase
{
    const char* name;
    juce::String text;
    // Receives the parsed config; assertions inside it are labelled by the SCOPED_TRACE of the
    // case name.
    std::function<void (const MatrixConfig&)> check;
};

juce::String nested (int depth)
{
    // nested (3) gives {"zones":[[[]]]}: the outer object plus depth array levels.
    return "{\"zones\":" + juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth) + "}";
}

// Each case is read into a fresh config. Across the cases, when the text has zones but no master
// object, toMatrix becomes true and the playlist source ends with its sends switched on. With no
// zones, or with a master object present, nothing is repaired.
std::vector<ReaderCase> readerCases()
{
    return {
        { "empty text", "", expectEmpty },
        { "unparsable text", "{\"zones\": [", expectEmpty },
        { "array", "[{\"name\": \"A\"}]", expectEmpty },
        { "number", "42", expectEmpty },
        { "string", "\"zones\"", expectEmpty },
        { "null", "null", expectEmpty },
        { "empty object", "{}", expectEmpty },
        { "zones not an array", "{\"zones\": {\"name\": \"A\"}, \"sources\": 7}", expectEmpty },

        { "lone named zone without master", "{\"zones\": [{\"name\": \"A\"}]}",
          [] (const MatrixConfig& c)
          {
              ASSERT_EQ (c.zones.size(), 1u);
              const auto& z = c.zones[0];
              EXPECT_EQ (z.name, "A");
              EXPECT_FALSE (z.id.isNull());
              // A missing colour reads as zonePalette[0], the same value addZone gives the first
              // zone.
              EXPECT_EQ (z.colour.getARGB(), 0xff9ccf9fu);
              EXPECT_FALSE (z.stereo);
              EXPECT_EQ (z.ch, 0);
              EXPECT_TRUE (z.device.isEmpty() && z.deviceType.isEmpty());
              // No master object but one zone: the repair turns toMatrix on and creates the
              // playlist source with an on send at 0 dB to that zone.
              EXPECT_TRUE (c.master.toMatrix);
              ASSERT_EQ (c.sources.size(), 1u);
              EXPECT_EQ (c.sources[0].id, "master");
              EXPECT_EQ (c.sources[0].name, "Playlist");
              ASSERT_EQ (c.sources[0].sends.size(), 1u);
              EXPECT_EQ (c.sources[0].sends[0], (MatrixSend { z.id, true, 0.0 }));
          } },
        { "old file: sends of the playlist are switched on",
          "{\"zones\": [{\"id\": \"0123456789abcdef0123456789abcdef\"}],"
          " \"sources\": [{\"id\": \"master\", \"name\": \"P\", \"sends\": [{\"zone\": \"0123456789abcdef0123456789abcdef\", \"gainDb\": -3}]}],"
          " \"master\": 5}",
          [] (const MatrixConfig& c)
          {
              EXPECT_TRUE (c.master.toMatrix);
              ASSERT_EQ (c.sources.size(), 1u);
              EXPECT_EQ (c.sources[0].name, "P");
              // The send had no "on" key, which alone reads as off (see "nameless source"). The
              // repair switches the playlist's sends on and keeps their gain.
              EXPECT_EQ (c.sources[0].sends, (std::vector<MatrixSend> { { idA, true, -3.0 } }));
          } },
        { "master without zones is not repaired", "{\"sources\": [{\"id\": \"x\"}]}",
          [] (const MatrixConfig& c)
          {
              // A source but no zones: the repair does not run, so toMatrix keeps the master
              // default false.
              EXPECT_FALSE (c.master.toMatrix);
              ASSERT_EQ (c.sources.size(), 1u);
              EXPECT_EQ (c.sources[0].id, "x");
          } },
        { "master without stereo", "{\"master\": {\"toMatrix\": true, \"device\": \"D\", \"deviceType\": \"JACK\", \"ch\": 4}}",
          [] (const MatrixConfig& c)
          {
              // Only stereo is missing, so it takes the master default true while the other keys
              // are read as given.
              EXPECT_EQ (c.master, (MatrixMaster { true, "D", "JACK", true, 4 }));
              EXPECT_TRUE (c.sources.empty());
          } },
        { "master stereo false", "{\"zones\": [{}], \"master\": {\"stereo\": false}}",
          [] (const MatrixConfig& c)
          {
              EXPECT_FALSE (c.master.stereo);
              EXPECT_FALSE (c.master.toMatrix);
              EXPECT_TRUE (c.sources.empty()); // a master present: nothing repaired
          } },
        { "nameless source", "{\"sources\": [{\"id\": \"master\", \"sends\": [{}]}]}",
          [] (const MatrixConfig& c)
          {
              ASSERT_EQ (c.sources.size(), 1u);
              // A missing name falls back to the id. An empty name that was written stays empty,
              // as the round trip of czechConfig's jingle source shows.
              EXPECT_EQ (c.sources[0].name, "master");
              ASSERT_EQ (c.sources[0].sends.size(), 1u);
              const auto& s = c.sources[0].sends[0];
              EXPECT_FALSE (s.zone.isNull());
              // A send with no keys gets a freshly generated zone id, is off and sits at 0 dB.
              // Without zones there is no repair to switch it on.
              EXPECT_FALSE (s.on);
              EXPECT_EQ (s.gainDb, 0.0);
          } },
        { "negative colour", "{\"zones\": [{\"colour\": -6500449}], \"master\": {}}",
          [] (const MatrixConfig& c) { EXPECT_EQ (c.zones.at (0).colour.getARGB(), 0xff9ccf9fu); } },
        { "colour past 32 bits keeps its low bits", "{\"zones\": [{\"colour\": 73014444031}], \"master\": {}}",
          [] (const MatrixConfig& c) { EXPECT_EQ (c.zones.at (0).colour.getARGB(), 0xffffffffu); } },
        { "colour as text", "{\"zones\": [{\"colour\": \"4293435320\"}], \"master\": {}}",
          [] (const MatrixConfig& c) { EXPECT_EQ (c.zones.at (0).colour.getARGB(), 0xffe89fb8u); } },
        { "channel as text", "{\"zones\": [{\"ch\": \"3\"}], \"master\": {\"ch\": \"x\"}}",
          [] (const MatrixConfig& c)
          {
              // Text holding digits converts to a number; text that is no number, like "x", reads
              // as 0.
              EXPECT_EQ (c.zones.at (0).ch, 3);
              EXPECT_EQ (c.master.ch, 0);
          } },
        { "dashed id", "{\"zones\": [{\"id\": \"01234567-89ab-cdef-0123-456789ABCDEF\"}],"
                       " \"sources\": [{\"id\": \"s\", \"sends\": [{\"zone\": \"{01234567-89ab-cdef-0123-456789abcdef}\"}]}], \"master\": {}}",
          [] (const MatrixConfig& c)
          {
              // Ids with dashes, braces or upper-case hex compare equal to the plain lower-case
              // form.
              EXPECT_EQ (c.zones.at (0).id, idA);
              EXPECT_EQ (c.sources.at (0).sends.at (0).zone, idA);
          } },
        { "nesting deeper than the reader allows", nested (100), expectEmpty },
        { "nesting that would exhaust the stack", nested (200000), expectEmpty },
        { "nesting within the limit", nested (20),
          [] (const MatrixConfig& c)
          {
              ASSERT_EQ (c.zones.size(), 1u); // one element that is no object: a zone of defaults
              EXPECT_EQ (c.zones[0].colour.getARGB(), 0xff9ccf9fu);
              // Depth 20 stays within the limit, unlike 100. There is no master object and one
              // zone, so the repair runs here too.
              EXPECT_TRUE (c.master.toMatrix);
          } },
        { "huge numbers read as the defaults",
          "{\"zones\": [{\"ch\": 3000000000, \"colour\": 1e300}, {\"ch\": -2147483649, \"colour\": 123456789012345678901234567890},"
          " {\"ch\": 1e300, \"colour\": -1e19}, {\"ch\": 2147483647, \"colour\": 281474976710655}],"
          " \"master\": {\"ch\": 99999999999999999999999}}",
          [] (const MatrixConfig& c)
          {
              // A channel must fit an int and a colour a 64-bit integer, or it reads as the
              // default. In the fourth zone, 2147483647 is int's maximum and 281474976710655 is
              // 2^48 - 1, whose low 32 bits are all ones, giving 0xffffffff.
              ASSERT_EQ (c.zones.size(), 4u);
              for (int i = 0; i < 3; ++i)
              {
                  // Zone 0 has a channel above int's maximum, zone 1 one just below its minimum,
                  // and zone 2 a non-integer magnitude. All three colours lie beyond a 64-bit
                  // integer, 1e300 and -1e19 included.
                  EXPECT_EQ (c.zones[(size_t) i].ch, 0) << i;
                  EXPECT_EQ (c.zones[(size_t) i].colour.getARGB(), 0xff9ccf9fu) << i;
              }
              EXPECT_EQ (c.zones[3].ch, std::numeric_limits<int>::max());
              EXPECT_EQ (c.zones[3].colour.getARGB(), 0xffffffffu);
              // 99999999999999999999999 is beyond int, so the master channel also reads as 0.
              EXPECT_EQ (c.master.ch, 0);
          } },
        { "gains the parser makes infinite read as 0 dB",
          "{\"sources\": [{\"id\": \"s\", \"sends\": [{\"gainDb\": 1e999}, {\"gainDb\": -1e999}, {\"gainDb\": \"-6.5\"}]}]}",
          [] (const MatrixConfig& c)
          {
              const auto& sends = c.sources.at (0).sends;
              ASSERT_EQ (sends.size(), 3u);
              // 1e999 overflows to infinity in the parser, and a non-finite gain reads as 0 dB
              // instead of being kept.
              EXPECT_EQ (sends[0].gainDb, 0.0);
              EXPECT_EQ (sends[1].gainDb, 0.0);
              // A gain given as text converts the same way channels do.
              EXPECT_EQ (sends[2].gainDb, -6.5);
          } },
        { "fractions are cut", "{\"zones\": [{\"ch\": 2.9}], \"master\": {\"ch\": -1.5}}",
          [] (const MatrixConfig& c)
          {
              // Conversion truncates toward zero: 2.9 becomes 2 and -1.5 becomes -1.
              EXPECT_EQ (c.zones.at (0).ch, 2);
              EXPECT_EQ (c.master.ch, -1); // out-of-range channels stay as read
          } },
        { "values of the wrong kind",
          "{\"zones\": [\"zone\", {\"name\": {\"a\": 1}, \"stereo\": \"true\", \"device\": 7, \"colour\": null, \"ch\": [4]}],"
          " \"master\": {\"device\": [], \"stereo\": 0, \"toMatrix\": 1}}",
          [] (const MatrixConfig& c)
          {
              ASSERT_EQ (c.zones.size(), 2u);
              // A zone entry that is not an object becomes a zone of defaults and is not dropped.
              EXPECT_EQ (c.zones[0].colour.getARGB(), 0xff9ccf9fu);
              // An object as name reads as empty, the string "true" as stereo on, the number 7 as
              // device text "7", a null colour as the default and an array channel as 0.
              EXPECT_EQ (c.zones[1].name, "");
              EXPECT_TRUE (c.zones[1].stereo);
              EXPECT_EQ (c.zones[1].device, "7");
              EXPECT_EQ (c.zones[1].colour.getARGB(), 0xff9ccf9fu);
              EXPECT_EQ (c.zones[1].ch, 0);
              // In the master, an array device reads as empty, 0 as stereo false and 1 as toMatrix
              // true.
              EXPECT_EQ (c.master, (MatrixMaster { true, "", "", false, 0 }));
          } },
        { "duplicates and sends to nowhere stay as read",
          "{\"zones\": [{\"id\": \"0123456789abcdef0123456789abcdef\"}, {\"id\": \"0123456789abcdef0123456789abcdef\"}],"
          " \"sources\": [{\"id\": \"master\", \"sends\": [{\"zone\": \"fedcba9876543210fedcba9876543210\", \"on\": true}]}], \"master\": {}}",
          [] (const MatrixConfig& c)
          {
              // The reader neither removes duplicate ids nor drops sends whose zone does not
              // exist. master {} blocks the repair, so the send keeps the "on" it was given.
              ASSERT_EQ (c.zones.size(), 2u);
              EXPECT_EQ (c.zones[0].id, c.zones[1].id);
              EXPECT_EQ (c.sources.at (0).sends, (std::vector<MatrixSend> { { idB, true, 0.0 } }));
          } },
    };
}

TEST (MatrixConfig, ReaderTable)
{
    for (const auto& rc : readerCases())
    {
        SCOPED_TRACE (rc.name);
        // Each case reads into its own config, so one case's result cannot leak into the next.
        rc.check (read (rc.text));
    }
}

TEST (MatrixConfig, ReadingReplacesWhatWasThere)
{
    auto c = goldenConfig();
    // A master object is present and a zone exists, so no repair runs: sources end empty and the
    // golden master is replaced by defaults.
    c.fromText ("{\"zones\": [{\"name\": \"Only\"}], \"master\": {}}");
    ASSERT_EQ (c.zones.size(), 1u);
    EXPECT_EQ (c.zones[0].name, "Only");
    EXPECT_TRUE (c.sources.empty());
    EXPECT_EQ (c.master, MatrixMaster());
}

TEST (MatrixConfig, RandomIdsForMissingIdsAreDistinct)
{
    // Neither the zones nor the sends carry ids, so each must get its own freshly generated id and
    // not a shared default.
    const auto c = read ("{\"zones\": [{}, {}], \"sources\": [{\"sends\": [{}, {}]}]}");
    ASSERT_EQ (c.zones.size(), 2u);
    EXPECT_NE (c.zones[0].id, c.zones[1].id);
    EXPECT_NE (c.sources.at (0).sends.at (0).zone, c.sources.at (0).sends.at (1).zone);
}

//==============================================================================
MatrixConfig czechConfig()
{
    MatrixConfig c;
    // Non-ASCII names with typographic dashes and quotes exercise the writer's escaping and UTF-8
    // handling.
    auto sal = zone (idA, 0, true, CUE_TEXT ("Sál – přední „A“"));
    // An alpha below 0xff checks that all 32 bits of the colour survive, not only the RGB part.
    sal.colour = juce::Colour (0x80123456);
    sal.device = CUE_TEXT ("Příliš žluťoučký kůň");
    sal.deviceType = "JACK";
    auto foyer = zone (idB, 7, false, CUE_TEXT ("Předsálí"));
    foyer.device = "hw:2";
    foyer.deviceType = "ALSA";
    c.zones = { sal, foyer, zone (juce::Uuid ("00112233445566778899aabbccddeeff"), 3, false, {}) };
    // -0.1 and 5.123456789012345 need the writer to print enough digits for the exact double to
    // come back. The jingle source has an empty name and no sends.
    c.sources = { { "master", CUE_TEXT ("Přehrávač"), { { idB, false, -0.1 }, { idA, true, 5.123456789012345 } } },
                  { "jingle", "", {} } };
    c.master = { false, CUE_TEXT ("Výstup č. 1"), "ALSA", false, 6 };
    return c;
}

TEST (MatrixConfig, RoundTripKeepsEverythingWithCzechNames)
{
    const auto original = czechConfig();
    // Equality alone would pass if both sides lost the same field, so the text is also compared
    // after a second write.
    const auto copy = read (original.toText());
    EXPECT_EQ (copy, original);
    EXPECT_EQ (copy.zones[0].name, CUE_TEXT ("Sál – přední „A“"));
    EXPECT_EQ (copy.toText(), original.toText());
}

TEST (MatrixConfig, RoundTripThroughTheSettingsFile)
{
    const test::TempFolder folder;
    const auto file = folder.file ("app.xml");

    AppSettings written;
    // The matrix is stored as JSON text inside the settings file; this checks that the file layer
    // keeps the non-ASCII characters unchanged.
    written.matrixJson = czechConfig().toText();
    ASSERT_TRUE (saveAppSettings (written, file).wasOk());

    AppSettings loaded;
    // loadAppSettings must report SettingsLoad::loaded, not another result, before the text is
    // compared.
    ASSERT_EQ (loadAppSettings (loaded, file, "cs"), SettingsLoad::loaded);
    EXPECT_EQ (read (loaded.matrixJson), czechConfig());
}

TEST (MatrixConfig, CopiesAreDeep)
{
    const auto original = czechConfig();
    // The copy is changed in a nested name, a nested send gain and its zone list. The original
    // must still equal a fresh czechConfig, so none of those is shared.
    auto copy = original;
    copy.zones[0].name = "changed";
    copy.sources[0].sends[0].gainDb = -50.0;
    copy.removeZone (idB);
    EXPECT_EQ (original, czechConfig());
}

//==============================================================================
TEST (MatrixConfig, SourceForFindsOrCreates)
{
    MatrixConfig c;
    // Created with an empty name, the source takes the id as its name. Without zones it has no
    // sends.
    auto& created = c.sourceFor ("master", "");
    EXPECT_EQ (created.name, "master");
    EXPECT_TRUE (created.sends.empty());

    c.zones = { zone (idA, 0, false), zone (idB, 1, false) };
    auto& existing = c.sourceFor ("master", "Other");
    // Found by id, the very element in the vector is returned, and the name argument is ignored.
    EXPECT_EQ (&existing, &c.sources[0]);
    EXPECT_EQ (existing.name, "master");
    EXPECT_TRUE (existing.sends.empty()); // an existing source is left as it is

    // Ids that differ only in case are different ids, so a second source is created. A created
    // source gets one on send at 0 dB per existing zone, in zone order.
    auto& jingle = c.sourceFor ("Master", "Jingles"); // ids compare case-sensitively
    EXPECT_EQ (c.sources.size(), 2u);
    EXPECT_EQ (jingle.name, "Jingles");
    EXPECT_EQ (jingle.sends, (std::vector<MatrixSend> { { idA, true, 0.0 }, { idB, true, 0.0 } }));

    // A "master" source already exists, so playlistSource finds it and adds nothing.
    EXPECT_EQ (c.playlistSource().id, "master");
    EXPECT_EQ (c.sources.size(), 2u);
}

TEST (MatrixConfig, PlaylistSourceIsCreatedWithTheTranslatedName)
{
    MatrixConfig c;
    c.zones = { zone (idA, 0, false) };
    // With no sources, playlistSource creates the "master" source with the translated name and an
    // on send for each zone.
    const auto& p = c.playlistSource();
    EXPECT_EQ (p.id, "master");
    EXPECT_EQ (p.name, CUE_TR ("Playlist"));
    EXPECT_EQ (p.sends, (std::vector<MatrixSend> { { idA, true, 0.0 } }));
}

//==============================================================================
struct AddCase
{
    const char* name;
    std::vector<MatrixZone> existing;
    int expectedChannel;
};

TEST (MatrixConfig, AddZoneTakesTheChannelPastTheHighestInUse)
{
    // Returns a copy with a device set, to show that addZone pays no attention to which device a
    // channel belongs to.
    const auto onCard = [] (MatrixZone z, const char* device) { z.device = device; return z; };
    const std::vector<AddCase> cases {
        { "first zone", {}, 0 },
        { "stereo 0 and mono 4", { zone (idA, 0, true), zone (idB, 4, false) }, 5 },
        { "stereo 2", { zone (idA, 2, true) }, 4 },
        { "devices are not considered", { onCard (zone (idA, 6, false), "hw:1"), zone (idB, 1, false) }, 7 },
        { "highest is not last", { zone (idA, 9, true), zone (idB, 0, false) }, 11 },
        { "channel limit", { zone (idA, std::numeric_limits<int>::max(), true) }, std::numeric_limits<int>::max() },
        { "negative channels", { zone (idA, -5, false) }, 0 },
    };

    for (const auto& ac : cases)
    {
        SCOPED_TRACE (ac.name);
        MatrixConfig c;
        c.zones = ac.existing;
        // The new channel is the highest end over all zones, where a zone ends at ch + 2 if stereo
        // and ch + 1 if mono, and never below 0. Stereo 0 and mono 4 end at 2 and 5, giving 5.
        // Stereo 9 gives 11. Stereo at int's maximum saturates at that maximum. Mono -5 ends at
        // -4, so the result is 0.
        const auto id = c.addZone();
        ASSERT_EQ (c.zones.size(), ac.existing.size() + 1);
        const auto& z = c.zones.back();
        EXPECT_EQ (z.id, id);
        EXPECT_EQ (z.ch, ac.expectedChannel);
        // In every case here the new zone is mono and has no device, whatever the existing zones
        // use.
        EXPECT_FALSE (z.stereo);
        EXPECT_TRUE (z.device.isEmpty() && z.deviceType.isEmpty());
    }
}

TEST (MatrixConfig, AddedZonesAreNamedAndColouredInTurn)
{
    MatrixConfig c;
    // Nine zones are one more than the eight palette entries the loop below indexes, so the ninth
    // wraps round to the first colour.
    for (int i = 0; i < 9; ++i)
        c.addZone();

    ASSERT_EQ (c.zones.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (c.zones[i].name, CUE_TR ("Výstup ") + juce::String ((int) i + 1));
        // Names number from 1 while channels number from 0, each new mono zone one channel past
        // the last.
        EXPECT_EQ (c.zones[i].colour.getARGB(), MatrixConfig::zonePalette[i % 8]);
        EXPECT_EQ (c.zones[i].ch, (int) i);
    }
    EXPECT_EQ (c.zones[0].name, CUE_TEXT ("Výstup 1"));
    // zonePalette[0] is the same value a zone read without a colour gets.
    EXPECT_EQ (c.zones[8].colour.getARGB(), 0xff9ccf9fu);
    EXPECT_NE (c.zones[0].id, c.zones[1].id);

    // The playlist source came with the first zone and got a send for each later one.
    ASSERT_EQ (c.sources.size(), 1u);
    ASSERT_EQ (c.sources[0].sends.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ (c.sources[0].sends[i], (MatrixSend { c.zones[i].id, true, 0.0 }));
}

TEST (MatrixConfig, AddZoneGivesEverySourceASend)
{
    MatrixConfig c;
    c.zones = { zone (idA, 0, false) };
    c.sources = { { "jingle", "J", { { idA, false, -6.0 } } } };

    // The only source is jingle, with no "master", so addZone appends a send to jingle and also
    // creates "master" after it.
    const auto id = c.addZone();

    ASSERT_EQ (c.sources.size(), 2u);
    EXPECT_EQ (c.sources[0].sends, (std::vector<MatrixSend> { { idA, false, -6.0 }, { id, true, 0.0 } }));
    EXPECT_EQ (c.sources[1].id, "master");
    // The created master source has on sends at 0 dB for both zones, the new one included.
    EXPECT_EQ (c.sources[1].sends, (std::vector<MatrixSend> { { idA, true, 0.0 }, { id, true, 0.0 } }));
}

TEST (MatrixConfig, RemoveZoneTakesItsSendsFromEverySource)
{
    // A default-constructed juce::Uuid is a freshly generated random id, so idC differs from idA
    // and idB.
    const juce::Uuid idC;
    MatrixConfig c;
    c.zones = { zone (idA, 0, false, "A"), zone (idB, 1, false, "B"), zone (idC, 2, false, "C"), zone (idB, 3, false, "B2") };
    c.sources = { { "master", "P", { { idB, true, 0.0 }, { idA, true, -1.0 }, { idB, false, -2.0 }, { idC, true, -3.0 } } },
                  { "jingle", "J", { { idC, true, 0.0 }, { idB, true, 0.0 } } } };

    auto untouched = c;
    // juce::Uuid() here is another fresh id that no zone or send uses, so removal changes nothing.
    untouched.removeZone (juce::Uuid());
    EXPECT_EQ (untouched, c);

    // idB is on two zones and in three sends; all of them go, and what remains keeps its order.
    c.removeZone (idB);
    ASSERT_EQ (c.zones.size(), 2u);
    EXPECT_EQ (c.zones[0].name, "A");
    EXPECT_EQ (c.zones[1].name, "C");
    EXPECT_EQ (c.sources[0].sends, (std::vector<MatrixSend> { { idA, true, -1.0 }, { idC, true, -3.0 } }));
    EXPECT_EQ (c.sources[1].sends, (std::vector<MatrixSend> { { idC, true, 0.0 } }));
}

TEST (MatrixConfig, FindersReturnTheFirstMatch)
{
    auto c = goldenConfig();
    // A second send to idA is appended after the first, so findSend must return the -6.5 dB one.
    c.sources[0].sends.push_back ({ idA, false, -20.0 });
    EXPECT_EQ (c.findZone (idB), &c.zones[1]);
    // juce::Uuid() is a fresh id that matches no zone, so the finder returns null.
    EXPECT_EQ (c.findZone (juce::Uuid()), nullptr);
    EXPECT_EQ (c.findSource ("master"), &c.sources[0]);
    EXPECT_EQ (c.findSource ("Master"), nullptr);
    EXPECT_EQ (c.sources[0].findSend (idA)->gainDb, -6.5);
    EXPECT_EQ (c.sources[0].findSend (juce::Uuid()), nullptr);
}

TEST (MatrixConfig, SendLinearGain)
{
    // The gain is 10^(dB/20) as float: 0 dB gives 1, -6 dB about 0.501 and +12 dB about 3.98.
    EXPECT_EQ (sendLinearGain (0.0), 1.0f);
    // At -100 dB and below the result is exactly 0, while -99.9 dB still follows the formula,
    // giving 10^-4.995.
    EXPECT_EQ (sendLinearGain (-100.0), 0.0f);
    EXPECT_EQ (sendLinearGain (-1000.0), 0.0f);
    EXPECT_EQ (sendLinearGain (-99.9), (float) std::pow (10.0, -4.995));
    EXPECT_FLOAT_EQ (sendLinearGain (-6.0), 0.5011872f);
    EXPECT_FLOAT_EQ (sendLinearGain (12.0), 3.9810717f);
}
} // namespace
} // namespace cue
