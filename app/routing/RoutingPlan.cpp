#include "app/routing/RoutingPlan.h"

#include "engine/VirtualDevice.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace cue
{
namespace
{
/** The device list of one application: entry 0 is the clock device, the rest are the
    wanted cards in the order first used, each with the channels it needs. */
class DeviceList
{
public:
    DeviceList() { entries.push_back ({ { VirtualAudioIODevice::typeName, VirtualAudioIODevice::deviceName }, 2 }); }

    /** The card of this name from entry 1 on (the type is not compared), appended
        with this type when absent. */
    int indexFor (const juce::String& name, const juce::String& type)
    {
        for (size_t i = 1; i < entries.size(); ++i)
            if (entries[i].key.deviceName == name)
                return (int) i;

        entries.push_back ({ { type, name }, 2 });
        return (int) entries.size() - 1;
    }

    /** Room for a mono channel or a pair from this first channel; never overflows. */
    void need (int index, int firstChannel, bool stereo)
    {
        const auto wanted = std::min ((juce::int64) firstChannel + (stereo ? 2 : 1),
                                      (juce::int64) std::numeric_limits<int>::max());
        auto& channels = entries[(size_t) index].channels;
        channels = std::max (channels, (int) wanted);
    }

    std::vector<SecondaryOutputSpec> specs() const
    {
        std::vector<SecondaryOutputSpec> result;
        for (size_t i = 1; i < entries.size(); ++i)
            result.push_back ({ entries[i].key.deviceType, entries[i].key.deviceName, entries[i].channels });
        return result;
    }

private:
    struct Entry
    {
        DeviceKey key;
        int channels = 2;
    };
    std::vector<Entry> entries;
};

/** The player's feed of one zone: on and gain from the playlist's send to it. */
struct Feed
{
    bool enabled = false;
    float gain = 1.0f;
};

/** The send to the zone; with no playlist source at all, the one it would get when
    created (on at 0 dB) for a zone of the configuration. Null when there is none. */
std::optional<Feed> playlistFeed (const MatrixConfig& config, const juce::Uuid& zone)
{
    if (const auto* playlist = config.findSource (MatrixConfig::playlistSourceId))
    {
        if (const auto* send = playlist->findSend (zone))
            return Feed { send->on, sendLinearGain (send->gainDb) };
        return std::nullopt;
    }

    if (config.findZone (zone) != nullptr)
        return Feed { true, 1.0f };
    return std::nullopt;
}
} // namespace

const juce::Uuid& masterZoneId()
{
    static const juce::Uuid id ("00000000000000000000000000000001");
    return id;
}

RoutingPlan planRouting (const MatrixConfig& config, const DeviceKey& defaultOutput)
{
    const auto& m = config.master;
    const bool noMaster = m.isNone();

    // The master card: the stored one, else the default output; none for "<none>".
    DeviceKey masterCard;
    if (! noMaster)
        masterCard = m.device.isNotEmpty() ? DeviceKey { m.deviceType, m.device } : defaultOutput;

    // Zones without a card of their own follow the master card, or the default output
    // when the master has none.
    const auto& fallback = masterCard.deviceName.isNotEmpty() ? masterCard : defaultOutput;

    DeviceList devices;
    std::vector<int> zoneDevice;
    zoneDevice.reserve (config.zones.size());

    for (const auto& z : config.zones)
    {
        if (z.device.isNotEmpty())
            zoneDevice.push_back (devices.indexFor (z.device, z.deviceType));
        else if (fallback.deviceName.isEmpty())
            zoneDevice.push_back (0);
        else
            zoneDevice.push_back (devices.indexFor (fallback.deviceName, fallback.deviceType));
    }

    // Zones come first, so a master card that no zone uses is the last card.
    const bool masterPlaysDirect = ! noMaster && ! m.toMatrix;
    const int masterDevice = masterPlaysDirect && masterCard.deviceName.isNotEmpty()
                                 ? devices.indexFor (masterCard.deviceName, masterCard.deviceType)
                                 : 0;

    if (masterPlaysDirect)
        devices.need (masterDevice, m.ch, m.stereo);
    for (size_t i = 0; i < config.zones.size(); ++i)
        devices.need (zoneDevice[i], config.zones[i].ch, config.zones[i].stereo);

    RoutingPlan plan;

    for (size_t i = 0; i < config.zones.size(); ++i)
    {
        const auto& z = config.zones[i];
        plan.zoneBindings[z.id.toString()] = { zoneDevice[i], z.ch, z.stereo };

        MatrixRoute r;
        r.zone = z.id;
        r.channel = z.ch;
        r.stereo = z.stereo;
        r.deviceIndex = zoneDevice[i];
        r.source = -1;
        const auto feed = playlistFeed (config, z.id).value_or (Feed {});
        r.enabled = feed.enabled;
        r.gain = feed.gain;
        plan.routes.push_back (r);
    }

    if (masterPlaysDirect)
    {
        MatrixRoute r;
        r.zone = masterZoneId();
        r.channel = m.ch;
        r.stereo = m.stereo;
        r.enabled = true;
        r.gain = 1.0f;
        r.deviceIndex = masterDevice;
        r.source = -1;
        plan.routes.push_back (r);
    }

    plan.specs = devices.specs();
    return plan;
}

void refreshPlayerGains (std::vector<MatrixRoute>& routes, const MatrixConfig& config)
{
    for (auto& r : routes)
    {
        if (r.source >= 0)
            continue;
        if (const auto feed = playlistFeed (config, r.zone))
        {
            r.enabled = feed->enabled;
            r.gain = feed->gain;
        }
    }
}
} // namespace cue
