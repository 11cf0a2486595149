/*
 * Keeps a working copy of the routing configuration and translates between it and the dialog's
 * choice lists: each choose method writes the operator's pick into the copy, and each choice or
 * fill method reads the copy back as items and a selection. Channel names come from the engine and
 * are cached, one set for the master and one per zone keyed by the zone id's string form. A zone
 * with no card of its own copies the master's names, so choosing the master card refreshes every
 * zone after the master. The fill methods also write the shown selection back, so the copy matches
 * what the list shows.
 */
#include "ui/routing/OutputRoutingEditor.h"

#include "platform/Text.h"

namespace cue
{
namespace
{
    // Returned by reference for an unknown zone, so it has to live as long as the program;
    // fromCard false means no selection is forced on an empty list.
    const CardChannels noChannels { {}, false };
    // The colour reported for a zone id that is no longer in the working copy.
    constexpr juce::uint32 goneZoneColour = 0xff808080;
} // namespace

OutputRoutingEditor::OutputRoutingEditor (AudioEngine& e, const MatrixConfig& live)
    : engine (e), alive (e.getAliveFlag()), copy (live)
{
    // Set before the device list is read, and cleared by the destructor.
    engine.setMainReselectSuppressed (true);
    mainDeviceName = engine.getCurrentOutputName();
    mainChannelNames = engine.getOutputChannelNames();
    devices = engine.listOutputDevices();
    // Must run before the zone loop, because zones with no card of their own copy masterChannels.
    refreshMasterChannels();
    for (const auto& z : copy.zones)
        refreshZoneChannels (z.id);
}

OutputRoutingEditor::~OutputRoutingEditor()
{
    // An editor that outlives the engine leaves it alone.
    if (engineAlive())
        engine.setMainReselectSuppressed (false);
}

//==============================================================================
juce::String OutputRoutingEditor::cardItemText (const OutputDeviceName& device, size_t listedCards)
{
    // With a single card the type would add nothing; with several, two cards of the same name and
    // different types are told apart by the text after the dash.
    if (listedCards == 1)
        return device.deviceName;
    return device.deviceName + CUE_TEXT ("   —   ") + device.typeName;
}

std::vector<ChoiceItem> OutputRoutingEditor::channelItems (const juce::StringArray& names, bool stereo)
{
    std::vector<ChoiceItem> items;
    // Mono item ids are the one-based channel numbers: names a, b, c give ids 1, 2 and 3.
    if (! stereo)
    {
        for (int i = 0; i < names.size(); ++i)
            items.push_back ({ i + 1, names[i] });
        return items;
    }
    // Pairs start at even indexes and an odd last name is dropped: a, b, c give one item, id 1, "a
    // /  b".
    for (int i = 0; i + 1 < names.size(); i += 2)
        items.push_back ({ i + 1, names[i] + "  /  " + names[i + 1] });
    return items;
}

Choice OutputRoutingEditor::channelChoice (const CardChannels& channels, bool stereo, int firstChannel)
{
    Choice choice;
    choice.items = channelItems (channels.names, stereo);

    // Widened so that firstChannel + 1 cannot overflow an int before it is compared with the item
    // ids.
    const auto wanted = (juce::int64) firstChannel + 1;
    // In stereo only even channels have items, so a stored channel of 3 (wanted 4) matches nothing
    // and falls through to the cases below.
    for (const auto& item : choice.items)
        if (item.id == wanted)
            choice.selectedId = item.id;

    // A selectedId of 0 is the Choice's "nothing selected", which is why the ids are one-based.
    if (choice.selectedId != 0)
        return choice;

    // The names are the card's own, so the stored channel does not exist on it; the first item
    // replaces it, and the fill methods write that back into the copy.
    if (channels.fromCard)
    {
        if (! choice.items.empty())
            choice.selectedId = choice.items.front().id;
        return choice;
    }

    // The card is not here: its stored channel stays, and is shown as it is.
    const auto channelText = [] (juce::int64 n) { return CUE_TR ("Kanál ") + juce::String (n); };
    // Shows the stored channel as its one-based number, and in stereo the next one too: a stored
    // channel of 4 shows 5 and 6.
    choice.textWhenNoneSelected = channelText (wanted);
    if (stereo)
        choice.textWhenNoneSelected << "  /  " << channelText (wanted + 1);
    return choice;
}

CardChannels OutputRoutingEditor::channelNamesFor (const juce::String& type, const juce::String& name) const
{
    // An empty name, or the main device's name, takes the names read from the engine at
    // construction without asking it again.
    if (name.isEmpty() || name == mainDeviceName)
        return { mainChannelNames, true };
    // Without an engine the main names stand in, marked as not the card's own.
    if (! engineAlive())
        return { mainChannelNames, false };
    // An open secondary card's names are tried before the listed card's names; an empty result
    // falls through to the next source.
    if (auto open = engine.getSecondaryOutputChannelNames (name); ! open.isEmpty())
        return { open, true };
    if (auto listed = engine.getCardChannelNames (type, name); ! listed.isEmpty())
        return { listed, true };
    return { mainChannelNames, false };
}

std::vector<ChoiceItem> OutputRoutingEditor::cardItems() const
{
    std::vector<ChoiceItem> items;
    // Item ids are the device index plus firstCardId (2), which leaves 1 for the default or
    // master-card item; chooseMasterCard and chooseZoneCard undo this mapping.
    for (size_t i = 0; i < devices.size(); ++i)
        items.push_back ({ (int) i + firstCardId, cardItemText (devices[i], devices.size()) });
    return items;
}

int OutputRoutingEditor::cardItemFor (const juce::String& device, const juce::String& type) const
{
    // The last matching device wins, an empty type matches any type, and 0 means the device is not
    // listed.
    int found = 0;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].deviceName == device && (type.isEmpty() || devices[i].typeName == type))
            found = (int) i + firstCardId;
    return found;
}

//==============================================================================
void OutputRoutingEditor::refreshMasterChannels()
{
    const auto& m = copy.master;
    if (m.isNone())
    {
        // A master with no card has no channel names at all.
        masterChannels = noChannels;
    }
    else if (m.device.isNotEmpty())
    {
        masterChannels = channelNamesFor (m.deviceType, m.device);
    }
    else
    {
        // An empty device means the engine's default output; its name is asked for so that the
        // default card's real channel names are shown, and with no engine or no default there are
        // none.
        juce::String name, type;
        if (engineAlive())
            engine.getDefaultHardwareOutput (name, type);
        masterChannels = name.isNotEmpty() ? channelNamesFor (type, name) : noChannels;
    }
}

Choice OutputRoutingEditor::masterCardChoice() const
{
    Choice choice;
    choice.items.push_back ({ noCardId, CUE_TR ("Žádné zvukové zařízení") });
    choice.items.push_back ({ defaultCardId, CUE_TR ("Výchozí zvukové zařízení") });
    for (auto& item : cardItems())
        choice.items.push_back (item);

    const auto& m = copy.master;
    // A stored device that is not listed, as when its card is absent, is shown as the default
    // item.
    if (m.isNone())
        choice.selectedId = noCardId;
    else if (const int item = cardItemFor (m.device, m.deviceType); item != 0)
        choice.selectedId = item;
    else
        choice.selectedId = defaultCardId;
    return choice;
}

void OutputRoutingEditor::chooseMasterCard (int itemId)
{
    auto& m = copy.master;
    if (itemId == noCardId)
    {
        // The master's noDevice value is what isNone() tests.
        m.device = MatrixMaster::noDevice;
        m.deviceType = {};
    }
    else if (const int i = itemId - firstCardId; juce::isPositiveAndBelow (i, (int) devices.size()))
    {
        m.device = devices[(size_t) i].deviceName;
        m.deviceType = devices[(size_t) i].typeName;
    }
    else
    {
        // Any other id clears the device, so the master follows the default output: defaultCardId
        // (1) gives index -1 and fails the range check.
        m.device = {};
        m.deviceType = {};
    }

    refreshMasterChannels();
    // The tiles are made again: zones that follow the master card take its names.
    for (const auto& z : copy.zones)
        refreshZoneChannels (z.id);
}

void OutputRoutingEditor::setDirectPlay (bool direct)
{
    // Direct play and matrix feed are stored as one flag, toMatrix, which holds the opposite of
    // direct.
    copy.master.toMatrix = ! direct;
}

bool OutputRoutingEditor::isDirectPlayEnabled() const
{
    // The direct-play switch is offered only when the master has a card.
    return ! copy.master.isNone();
}

bool OutputRoutingEditor::areMasterChannelsEnabled() const
{
    // The master's channels matter only when it plays directly to a card.
    return ! copy.master.isNone() && ! copy.master.toMatrix;
}

Choice OutputRoutingEditor::masterModeChoice() const
{
    return { { { monoId, CUE_TR ("Mono") }, { stereoId, CUE_TR ("Stereo") } }, copy.master.stereo ? stereoId : monoId, {} };
}

void OutputRoutingEditor::chooseMasterMode (int itemId)
{
    copy.master.stereo = itemId == stereoId;
}

Choice OutputRoutingEditor::fillMasterChannels()
{
    auto& m = copy.master;
    // Writes back the shown selection: a card that is present but lacks the stored channel moves
    // the master to the first item, while an absent card leaves ch untouched because selectedId
    // stays 0.
    auto choice = channelChoice (masterChannels, m.stereo, m.ch);
    if (choice.selectedId != 0)
        m.ch = choice.selectedId - 1;
    return choice;
}

void OutputRoutingEditor::chooseMasterChannel (int itemId)
{
    // Item ids are channel + 1; the max keeps ch at 0 for id 0 or below.
    copy.master.ch = std::max (itemId - 1, 0);
}

juce::String OutputRoutingEditor::infoText() const
{
    if (copy.master.isNone())
        return CUE_TR ("Master nehraje na žádnou kartu — hrají jen výstupy.");
    const auto& names = masterChannels.names;
    if (names.isEmpty())
        return CUE_TR ("Karta bez výstupních kanálů.");
    // For example, names L and R read as a count of 2 followed by "(L, R)".
    return CUE_TR ("Kanály karty: ") + juce::String (names.size()) + " (" + names.joinIntoString (", ") + ")";
}

//==============================================================================
std::vector<juce::Uuid> OutputRoutingEditor::zoneIds() const
{
    std::vector<juce::Uuid> ids;
    for (const auto& z : copy.zones)
        ids.push_back (z.id);
    return ids;
}

bool OutputRoutingEditor::hasZone (const juce::Uuid& zone) const
{
    return findZone (zone) != nullptr;
}

juce::Uuid OutputRoutingEditor::addZone()
{
    const auto id = copy.addZone();
    // Looked up at once, so the new tile has names before its channel choice is first filled.
    refreshZoneChannels (id);
    return id;
}

void OutputRoutingEditor::removeZone (const juce::Uuid& zone)
{
    copy.removeZone (zone);
    // The key is the id's string form, the same key that refreshZoneChannels writes.
    zoneChannels.erase (zone.toString());
}

juce::String OutputRoutingEditor::zoneName (const juce::Uuid& zone) const
{
    const auto* z = findZone (zone);
    return z != nullptr ? z->name : juce::String();
}

void OutputRoutingEditor::setZoneName (const juce::Uuid& zone, const juce::String& name)
{
    if (auto* z = findZone (zone))
        z->name = name;
}

juce::Colour OutputRoutingEditor::zoneColour (const juce::Uuid& zone) const
{
    const auto* z = findZone (zone);
    return z != nullptr ? z->colour : juce::Colour (goneZoneColour);
}

void OutputRoutingEditor::cycleZoneColour (const juce::Uuid& zone)
{
    auto* z = findZone (zone);
    if (z == nullptr)
        return;

    const auto& palette = MatrixConfig::zonePalette;
    // Starts at 1, so a colour that is not in the palette moves to the second entry; a found
    // colour takes the entry after it and wraps from the last to the first.
    size_t next = 1;
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == z->colour.getARGB())
            next = (i + 1) % palette.size();
    z->colour = juce::Colour (palette[next]);
}

Choice OutputRoutingEditor::zoneCardChoice (const juce::Uuid& zone) const
{
    Choice choice;
    choice.items.push_back ({ masterCardOfZoneId, CUE_TR ("(karta masteru)") });
    for (auto& item : cardItems())
        choice.items.push_back (item);

    choice.selectedId = masterCardOfZoneId;
    // A zone shows the master-card item when it has no device or when its device is not listed.
    if (const auto* z = findZone (zone); z != nullptr && z->device.isNotEmpty())
        if (const int item = cardItemFor (z->device, z->deviceType); item != 0)
            choice.selectedId = item;
    return choice;
}

void OutputRoutingEditor::chooseZoneCard (const juce::Uuid& zone, int itemId)
{
    auto* z = findZone (zone);
    if (z == nullptr)
        return;

    // masterCardOfZoneId (1) gives index -1 and, like any unlisted id, clears the device so that
    // the zone follows the master card.
    if (const int i = itemId - firstCardId; juce::isPositiveAndBelow (i, (int) devices.size()))
    {
        z->device = devices[(size_t) i].deviceName;
        z->deviceType = devices[(size_t) i].typeName;
    }
    else
    {
        z->device = {};
        z->deviceType = {};
    }
    refreshZoneChannels (zone);
}

Choice OutputRoutingEditor::zoneModeChoice (const juce::Uuid& zone) const
{
    const auto* z = findZone (zone);
    const bool stereo = z != nullptr && z->stereo;
    return { { { monoId, CUE_TR ("Mono") }, { stereoId, CUE_TR ("Stereo") } }, stereo ? stereoId : monoId, {} };
}

void OutputRoutingEditor::chooseZoneMode (const juce::Uuid& zone, int itemId)
{
    auto* z = findZone (zone);
    if (z == nullptr)
        return;

    z->stereo = itemId == stereoId;
    // Filling again applies the new mode's item ids. It still selects nothing for a present card
    // only when there is no item at all, as with a one-channel card in stereo, and then ch goes to
    // 0.
    const auto choice = fillZoneChannels (zone);
    if (choice.selectedId == 0 && getZoneChannels (zone).fromCard)
        z->ch = 0;
}

void OutputRoutingEditor::refreshZoneChannels (const juce::Uuid& zone)
{
    const auto* z = findZone (zone);
    if (z == nullptr)
        return;
    // A zone with no device copies the master's names, so masterChannels has to be current before
    // this runs.
    zoneChannels[zone.toString()] = z->device.isNotEmpty() ? channelNamesFor (z->deviceType, z->device) : masterChannels;
}

const CardChannels& OutputRoutingEditor::getZoneChannels (const juce::Uuid& zone) const
{
    const auto it = zoneChannels.find (zone.toString());
    // An unknown zone gets the file's static noChannels, so the returned reference stays valid.
    return it != zoneChannels.end() ? it->second : noChannels;
}

Choice OutputRoutingEditor::fillZoneChannels (const juce::Uuid& zone)
{
    auto* z = findZone (zone);
    if (z == nullptr)
        return {};

    auto choice = channelChoice (getZoneChannels (zone), z->stereo, z->ch);
    // Writes back the shown selection, like fillMasterChannels; an absent card keeps the stored
    // channel.
    if (choice.selectedId != 0)
        z->ch = choice.selectedId - 1;
    return choice;
}

void OutputRoutingEditor::chooseZoneChannel (const juce::Uuid& zone, int itemId)
{
    if (auto* z = findZone (zone))
        z->ch = std::max (itemId - 1, 0);
}
} // namespace cue
