/*
 * Reads the update document's JSON into an Info and compares dotted version strings field by
 * field. A bad size or digest becomes 0 or empty rather than failing the whole document. A body
 * that is not a JSON object yields the default Info. Only a version newer than the running one
 * marks an update available.
 */
#include "update/UpdateInfo.h"

namespace cue::update
{
namespace
{
    juce::int64 fieldValue (const juce::StringArray& fields, int index)
    {
        // A missing field counts as 0, so "1.2" equals "1.2.0".
        if (index >= fields.size())
            return 0;
        juce::int64 value = 0;
        // Reading stops at the first non-digit, so "3rc1" gives 3 and "rc" gives 0.
        for (auto p = fields[index].getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        {
            // A field of absurd length saturates instead of overflowing.
            if (value > (std::numeric_limits<juce::int64>::max() - 9) / 10)
                return std::numeric_limits<juce::int64>::max();
            value = value * 10 + (*p - '0');
        }
        return value;
    }

    juce::int64 parseSize (const juce::var& v)
    {
        juce::int64 size = 0;
        // Both numbers and digit strings are accepted. Strings longer than 12 characters, or with
        // signs or other characters, give 0.
        if (v.isInt() || v.isInt64())
            size = (juce::int64) v;
        else if (v.isString())
        {
            const auto text = v.toString();
            if (text.isEmpty() || text.length() > 12 || ! text.containsOnly ("0123456789"))
                return 0;
            size = text.getLargeIntValue();
        }
        // 0 stands for an invalid size: zero, negative, or above maxProgramBytes.
        return size > 0 && size <= maxProgramBytes ? size : 0;
    }

    juce::String parseSha256 (const juce::var& v)
    {
        // Lowercased first, so an uppercase hex digest is accepted too.
        const auto text = v.isString() ? v.toString().toLowerCase() : juce::String();
        return text.length() == 64 && text.containsOnly ("0123456789abcdef") ? text : juce::String();
    }
} // namespace

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto fa = juce::StringArray::fromTokens (a, ".", "");
    const auto fb = juce::StringArray::fromTokens (b, ".", "");
    // fromTokens drops nothing but gives no field for the empty string; that one field is 0 anyway.
    const int count = juce::jmax (fa.size(), fb.size(), 1);
    for (int i = 0; i < count; ++i)
    {
        const auto x = fieldValue (fa, i);
        const auto y = fieldValue (fb, i);
        // Fields compare as numbers: "1.10" against "1.9" compares 10 with 9 and returns 1.
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

Info parseUpdateDocument (const juce::String& body, const juce::String& runningVersion)
{
    Info info;
    const auto parsed = juce::JSON::parse (body);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return info;

    info.version = object->getProperty ("version").toString();
    info.url = object->getProperty ("url").toString();
    info.notes = object->getProperty ("notes").toString();
    info.size = parseSize (object->getProperty ("size"));
    info.sha256 = parseSha256 (object->getProperty ("sha256"));
    info.signature = object->getProperty ("signature").toString().trim();
    // For example, "2.0" against a running "1.9.9" differs at the first field, 2 > 1, so the
    // update is available; an empty version never is.
    info.available = info.version.isNotEmpty() && compareVersions (info.version, runningVersion) > 0;
    return info;
}
} // namespace cue::update
