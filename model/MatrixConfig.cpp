// The output routing: its JSON form, the reader's defaults and repair, and the
// operations that keep sends and zones together.

#include "model/MatrixConfig.h"
#include "model/ProjectFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace cue
{
namespace
{
const juce::Identifier kZones ("zones"), kSources ("sources"), kMaster ("master");
const juce::Identifier kId ("id"), kName ("name"), kColour ("colour"), kStereo ("stereo"), kCh ("ch"),
    kDevice ("device"), kDeviceType ("deviceType");
const juce::Identifier kSends ("sends"), kZone ("zone"), kOn ("on"), kGainDb ("gainDb"), kToMatrix ("toMatrix");

constexpr juce::uint32 defaultZoneColour = MatrixConfig::zonePalette[0];

/** Reads the keys of one JSON object by JSON value rules: text where a number is
    expected reads as its numeric value (0 when it has none). A key that is missing,
    null, an array or an object reads as the field's default, and so does a number
    that the field's type cannot hold. */
class ObjectReader
{
public:
    explicit ObjectReader (const juce::var& v) : object (v.getDynamicObject()) {}

    bool isObject() const { return object != nullptr; }

    /** The key's value when it holds a scalar (number, text, boolean). */
    std::optional<juce::var> scalar (const juce::Identifier& key) const
    {
        if (object == nullptr || ! object->hasProperty (key))
            return std::nullopt;

        auto v = object->getProperty (key);
        if (v.isVoid() || v.isUndefined() || v.isArray() || v.isObject() || v.isMethod() || v.isBinaryData())
            return std::nullopt;
        return v;
    }

    juce::String text (const juce::Identifier& key, const juce::String& fallback) const
    {
        const auto v = scalar (key);
        return v ? v->toString() : fallback;
    }

    bool boolean (const juce::Identifier& key, bool fallback) const
    {
        const auto v = scalar (key);
        return v ? static_cast<bool> (*v) : fallback;
    }

    double number (const juce::Identifier& key, double fallback) const
    {
        const auto v = scalar (key);
        if (! v)
            return fallback;
        const auto d = static_cast<double> (*v);
        return std::isfinite (d) ? d : fallback;
    }

    /** A 32-bit integer; anything outside that range is the fallback, a fraction is cut. */
    int integer (const juce::Identifier& key, int fallback) const
    {
        const auto v = scalar (key);
        if (! v)
            return fallback;
        if (v->isInt())
            return static_cast<int> (*v);

        const auto wide = wholeNumber (*v);
        if (! wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
            return fallback;
        return (int) *wide;
    }

    /** A 64-bit integer whose low 32 bits are the ARGB value. */
    juce::uint32 colour (const juce::Identifier& key, juce::uint32 fallback) const
    {
        const auto v = scalar (key);
        if (! v)
            return fallback;
        const auto wide = wholeNumber (*v);
        return wide ? (juce::uint32) ((std::uint64_t) *wide & 0xffffffffu) : fallback;
    }

    /** The key's array, or nothing. */
    const juce::Array<juce::var>* array (const juce::Identifier& key) const
    {
        return object != nullptr ? object->getProperty (key).getArray() : nullptr;
    }

    juce::var get (const juce::Identifier& key) const
    {
        return object != nullptr ? object->getProperty (key) : juce::var();
    }

private:
    /** The value as a 64-bit integer (a fraction cut), or nothing when it does not fit. */
    static std::optional<juce::int64> wholeNumber (const juce::var& v)
    {
        if (v.isInt() || v.isInt64())
            return static_cast<juce::int64> (v);

        const auto d = std::trunc (static_cast<double> (v));
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (! std::isfinite (d) || d >= limit || d < -limit)
            return std::nullopt;
        return (juce::int64) d;
    }

    const juce::DynamicObject* object;
};

MatrixZone readZone (const juce::var& value)
{
    const ObjectReader r (value);
    MatrixZone z;
    // The text is read as hex digits: the plain and the dashed forms both work.
    z.id = r.scalar (kId) ? juce::Uuid (r.text (kId, {})) : juce::Uuid();
    z.name = r.text (kName, {});
    z.colour = juce::Colour (r.colour (kColour, defaultZoneColour));
    z.stereo = r.boolean (kStereo, false);
    z.ch = r.integer (kCh, 0);
    z.device = r.text (kDevice, {});
    z.deviceType = r.text (kDeviceType, {});
    return z;
}

MatrixSend readSend (const juce::var& value)
{
    const ObjectReader r (value);
    MatrixSend s;
    // A send without a zone gets an id that no zone has: it feeds nothing.
    s.zone = r.scalar (kZone) ? juce::Uuid (r.text (kZone, {})) : juce::Uuid();
    s.on = r.boolean (kOn, false);
    s.gainDb = r.number (kGainDb, 0.0);
    return s;
}

MatrixSource readSource (const juce::var& value)
{
    const ObjectReader r (value);
    MatrixSource s;
    s.id = r.text (kId, {});
    s.name = r.text (kName, s.id);

    if (const auto* sends = r.array (kSends))
        for (const auto& send : *sends)
            s.sends.push_back (readSend (send));
    return s;
}

juce::int64 lastChannelUsed (const MatrixZone& z) noexcept
{
    return (juce::int64) z.ch + (z.stereo ? 1 : 0);
}

/** The first item the predicate accepts, or null. */
template <typename Items, typename Predicate>
auto firstWhere (Items& items, Predicate accepts) -> decltype (&*std::begin (items))
{
    const auto it = std::find_if (std::begin (items), std::end (items), accepts);
    return it != std::end (items) ? &*it : nullptr;
}

juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}
} // namespace

//==============================================================================
MatrixSend* MatrixSource::findSend (const juce::Uuid& zone)
{
    return firstWhere (sends, [&] (const MatrixSend& s) { return s.zone == zone; });
}

const MatrixSend* MatrixSource::findSend (const juce::Uuid& zone) const
{
    return firstWhere (sends, [&] (const MatrixSend& s) { return s.zone == zone; });
}

//==============================================================================
void MatrixConfig::fromVar (const juce::var& value)
{
    zones.clear();
    sources.clear();
    master = MatrixMaster();

    const ObjectReader top (value);
    if (! top.isObject())
        return;

    if (const auto* list = top.array (kZones))
        for (const auto& z : *list)
            zones.push_back (readZone (z));

    if (const auto* list = top.array (kSources))
        for (const auto& s : *list)
            sources.push_back (readSource (s));

    const ObjectReader m (top.get (kMaster));
    if (m.isObject())
    {
        master.toMatrix = m.boolean (kToMatrix, false);
        master.device = m.text (kDevice, {});
        master.deviceType = m.text (kDeviceType, {});
        master.stereo = m.boolean (kStereo, true);
        master.ch = m.integer (kCh, 0);
    }
    else if (! zones.empty())
    {
        // Written before the master existed: the master played only through the
        // zones, the playlist feeding every one of them.
        master.toMatrix = true;
        for (auto& send : sourceFor (playlistSourceId, "Playlist").sends)
            send.on = true;
    }
}

juce::var MatrixConfig::toVar() const
{
    juce::Array<juce::var> zoneList;
    for (const auto& z : zones)
        zoneList.add (makeObject ({ { kId, z.id.toString() },
                                    { kName, z.name },
                                    { kColour, (juce::int64) z.colour.getARGB() },
                                    { kStereo, z.stereo },
                                    { kCh, z.ch },
                                    { kDevice, z.device },
                                    { kDeviceType, z.deviceType } }));

    juce::Array<juce::var> sourceList;
    for (const auto& s : sources)
    {
        juce::Array<juce::var> sendList;
        for (const auto& send : s.sends)
            sendList.add (makeObject ({ { kZone, send.zone.toString() }, { kOn, send.on }, { kGainDb, send.gainDb } }));

        sourceList.add (makeObject ({ { kId, s.id }, { kName, s.name }, { kSends, sendList } }));
    }

    return makeObject ({ { kZones, zoneList },
                         { kSources, sourceList },
                         { kMaster, makeObject ({ { kToMatrix, master.toMatrix },
                                                  { kDevice, master.device },
                                                  { kDeviceType, master.deviceType },
                                                  { kStereo, master.stereo },
                                                  { kCh, master.ch } }) } });
}

void MatrixConfig::fromText (const juce::String& text)
{
    juce::var parsed;
    if (parseProjectText (text, parsed).failed())
        parsed = juce::var();
    fromVar (parsed);
}

juce::String MatrixConfig::toText() const
{
    return projectToText (toVar());
}

//==============================================================================
MatrixSource& MatrixConfig::sourceFor (const juce::String& id, const juce::String& name)
{
    if (auto* existing = firstWhere (sources, [&] (const MatrixSource& s) { return s.id == id; }))
        return *existing;

    MatrixSource s;
    s.id = id;
    s.name = name.isNotEmpty() ? name : id;
    for (const auto& z : zones)
        s.sends.push_back ({ z.id, true, 0.0 });

    sources.push_back (std::move (s));
    return sources.back();
}

MatrixSource& MatrixConfig::playlistSource()
{
    return sourceFor (playlistSourceId, CUE_TR ("Playlist"));
}

const MatrixSource* MatrixConfig::findSource (const juce::String& id) const
{
    return firstWhere (sources, [&] (const MatrixSource& s) { return s.id == id; });
}

MatrixZone* MatrixConfig::findZone (const juce::Uuid& id)
{
    return firstWhere (zones, [&] (const MatrixZone& z) { return z.id == id; });
}

const MatrixZone* MatrixConfig::findZone (const juce::Uuid& id) const
{
    return firstWhere (zones, [&] (const MatrixZone& z) { return z.id == id; });
}

void MatrixConfig::removeZone (const juce::Uuid& zone)
{
    std::erase_if (zones, [&] (const MatrixZone& z) { return z.id == zone; });
    for (auto& s : sources)
        std::erase_if (s.sends, [&] (const MatrixSend& send) { return send.zone == zone; });
}

juce::Uuid MatrixConfig::addZone()
{
    const auto n = zones.size();

    // One past the highest channel in use, whatever card the zones are on. Kept
    // within the type and never below the first channel, whatever a hand-edited
    // file holds.
    juce::int64 next = 0;
    for (const auto& z : zones)
        next = std::max (next, lastChannelUsed (z) + 1);

    MatrixZone z;
    z.name = CUE_TR ("Výstup ") + juce::String ((juce::int64) n + 1);
    z.colour = juce::Colour (zonePalette[n % zonePalette.size()]);
    z.stereo = false;
    z.ch = (int) std::min (next, (juce::int64) std::numeric_limits<int>::max());
    zones.push_back (z);

    for (auto& s : sources)
        if (s.findSend (z.id) == nullptr)
            s.sends.push_back ({ z.id, true, 0.0 });

    playlistSource();
    return z.id;
}

//==============================================================================
float sendLinearGain (double gainDb) noexcept
{
    return gainDb > -100.0 ? (float) std::pow (10.0, gainDb / 20.0) : 0.0f;
}
} // namespace cue
