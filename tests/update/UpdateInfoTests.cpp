/*
 * Tests compareVersions and parseUpdateDocument, which reads the update JSON and marks an update
 * available only when its version is newer than the running one. compareVersions returns -1, 0 or
 * 1, comparing dot-separated parts as numbers. The document parser keeps any JSON value of
 * "version" as text, lowercases the digest, trims the signature, and turns any size outside the
 * accepted range into 0.
 */
#include "update/UpdateInfo.h"

#include <gtest/gtest.h>

namespace cue::update
{
TEST (CompareVersions, Table)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // Missing parts count as zero, so "1.1" equals "1.1.0" and "1..2" equals "1.0.2"; "1.10" beats
    // "1.9" numerically; "1.1.59b" equals "1.1.59" and "x.2" equals "0.2", since only leading
    // digits count; a part too large for int still compares greater.
    const Case cases[] = {
        { "1.1.60", "1.1.59", 1 },   { "1.1.59", "1.1.60", -1 }, { "1.10", "1.9", 1 },
        { "1.1", "1.1.0", 0 },       { "1.1.0", "1.1", 0 },      { "1.1.59", "1.1.59", 0 },
        { "1..2", "1.0.2", 0 },      { "1..2", "1.0.1", 1 },     { "", "0", 0 },
        { "", "0.0.1", -1 },         { "1.1.59b", "1.1.59", 0 }, { "1.1.60b", "1.1.59", 1 },
        { "1.1.59.1", "1.1.59", 1 }, { "1.1.59.0", "1.1.59", 0 }, { "1.2", "1.1.59", 1 },
        { "x.2", "0.2", 0 },         { "2", "10", -1 },          { "99999999999999999999999", "1", 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
}

TEST (UpdateDocument, VersionDecidesWhatIsAvailable)
{
    struct Case
    {
        const char* body;
        bool available;
        const char* version;
    };
    const Case cases[] = {
        { R"({"version":"1.1.60","url":"u","notes":"n"})", true, "1.1.60" },
        { R"({"version":"1.1.59"})", false, "1.1.59" },
        { R"({"version":"1.2"})", true, "1.2" },
        { R"({"version":1.2})", true, "1.2" },   // any JSON value is taken as text
        { R"({"version":"1.1.59.1"})", true, "1.1.59.1" },
        { R"({"version":"1.1.59.0"})", false, "1.1.59.0" },
        { R"({"version":""})", false, "" },
        { R"({"url":"u"})", false, "" },
        { R"([{"version":"9"}])", false, "" },    // an array is not a document
        { "version: 9", false, "" },              // nor is plain text
        { "", false, "" },
        { R"({"version":"9")", false, "" },       // cut off
    };
    for (const auto& c : cases)
    {
        const auto info = parseUpdateDocument (c.body, "1.1.59");
        EXPECT_EQ (info.available, c.available) << c.body;
        EXPECT_EQ (info.version, juce::String (c.version)) << c.body;
    }
}

TEST (UpdateDocument, FieldsAndMissingKeys)
{
    // The test expects the digest lowercased, the signature trimmed of spaces and the unknown
    // "other" key ignored.
    const auto full = parseUpdateDocument (
        R"({"version":"2.0","url":"https://example.invalid/f","notes":"Fixes","size":600000,)"
        R"("sha256":"ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD","signature":" c2ln ","other":1})",
        "1.1.59");
    EXPECT_TRUE (full.available);
    EXPECT_EQ (full.url, "https://example.invalid/f");
    EXPECT_EQ (full.notes, "Fixes");
    EXPECT_EQ (full.size, 600000);
    EXPECT_EQ (full.sha256, "abcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcd");
    EXPECT_EQ (full.signature, "c2ln");

    const auto bare = parseUpdateDocument (R"({"version":"2.0"})", "1.1.59");
    EXPECT_TRUE (bare.available);
    EXPECT_TRUE (bare.url.isEmpty());
    EXPECT_TRUE (bare.notes.isEmpty());
    EXPECT_EQ (bare.size, 0);
    EXPECT_TRUE (bare.sha256.isEmpty());
}

TEST (UpdateDocument, SizesOutsideTheRangeAreNoSize)
{
    // A size counts only as a positive integer, given as a number or a numeric string, up to
    // maxProgramBytes (1073741824 here); 1073741825, 2147483648, exponents, booleans and negatives
    // all become 0.
    const std::pair<const char*, juce::int64> cases[] = {
        { "600000", 600000 },   { "\"600000\"", 600000 }, { "0", 0 },   { "-5", 0 },   { "6.5e5", 0 },
        { "\"6e5\"", 0 },       { "\"\"", 0 },            { "true", 0 }, { "2147483648", 0 },
        { "1073741824", maxProgramBytes }, { "1073741825", 0 },
    };
    for (auto [json, expected] : cases)
        EXPECT_EQ (parseUpdateDocument (juce::String (R"({"version":"2","size":)") + json + "}", "1").size, expected) << json;
}
} // namespace cue::update
