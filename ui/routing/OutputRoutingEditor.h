#pragma once

#include "engine/AudioEngine.h"
#include "model/MatrixConfig.h"

#include <map>
#include <vector>

namespace cue
{
/** One item of a choice list: the id its combo box item carries, and its text. */
struct ChoiceItem
{
    int id = 0;
    juce::String text;

    bool operator== (const ChoiceItem&) const = default;
};

/** A choice list: its items, the id shown selected (0: none) and, when none is, the
    text shown instead. */
struct Choice
{
    std::vector<ChoiceItem> items;
    int selectedId = 0;
    juce::String textWhenNoneSelected;
};

/** A card's channel names, and whether they are the card's own: false when the card
    is not present and the names stand in for it (or there are none). */
struct CardChannels
{
    juce::StringArray names;
    bool fromCard = true;
};

/** The routing dialog's working copy and every decision of the dialog, without a
    window: what the master card, mode and channel choices and the zone tiles offer
    and select, and what each choice does to the copy. The dialog shows these choices
    and hands the operator's picks back here.

    The cards are listed once, when the editor is made; channel names are asked of the
    engine when a card is chosen. A card that is not present keeps its stored channel
    until the operator picks one: its choice then shows the stored channel as text.

    While the editor exists, the engine leaves its main output alone when the device
    list changes (set here, cleared by the destructor). An editor that outlives the
    engine (a dialog still closing at shutdown) asks it nothing more.

    Message thread only. */
class OutputRoutingEditor
{
public:
    // Item ids of the master card choice, the zone card choice and the mode choices.
    static constexpr int noCardId = 999;
    static constexpr int defaultCardId = 1;
    static constexpr int firstCardId = 2;
    static constexpr int masterCardOfZoneId = 1;
    static constexpr int monoId = 1;
    static constexpr int stereoId = 2;

    OutputRoutingEditor (AudioEngine& engine, const MatrixConfig& live);
    ~OutputRoutingEditor();

    const MatrixConfig& getWorkingCopy() const noexcept { return copy; }
    const std::vector<OutputDeviceName>& getOutputDevices() const noexcept { return devices; }

    //==============================================================================
    // The master.

    Choice masterCardChoice() const;
    void chooseMasterCard (int itemId);

    bool isDirectPlay() const noexcept { return ! copy.master.toMatrix; }
    void setDirectPlay (bool direct);
    bool isDirectPlayEnabled() const;
    bool areMasterChannelsEnabled() const;

    Choice masterModeChoice() const;
    void chooseMasterMode (int itemId);

    /** The master channel choice for the current names; the item selected there sets
        the master's channel (a channel with no item of its own, as an odd one among
        pairs, takes the first item). */
    Choice fillMasterChannels();
    void chooseMasterChannel (int itemId);

    const CardChannels& getMasterChannels() const noexcept { return masterChannels; }

    /** The information line under the master's controls. */
    juce::String infoText() const;

    //==============================================================================
    // The zones: each is found by id in the working copy on every call; a call for a
    // zone that is gone does nothing (and describes a grey, empty tile).

    std::vector<juce::Uuid> zoneIds() const;
    bool hasZone (const juce::Uuid& zone) const;

    /** A new zone (see MatrixConfig::addZone); its channel names are looked up. */
    juce::Uuid addZone();
    void removeZone (const juce::Uuid& zone);

    juce::String zoneName (const juce::Uuid& zone) const;
    void setZoneName (const juce::Uuid& zone, const juce::String& name);

    /** The zone's colour; grey once the zone is gone. */
    juce::Colour zoneColour (const juce::Uuid& zone) const;
    /** The next colour of the zone palette (the second for a colour not in it). */
    void cycleZoneColour (const juce::Uuid& zone);

    Choice zoneCardChoice (const juce::Uuid& zone) const;
    void chooseZoneCard (const juce::Uuid& zone, int itemId);

    Choice zoneModeChoice (const juce::Uuid& zone) const;
    /** Mono or stereo; the channel choice is filled again, and a card that is present
        takes its selection (channel 0 when nothing fits). */
    void chooseZoneMode (const juce::Uuid& zone, int itemId);

    /** The zone's channel names again: its own card's, or the master's when it follows
        the master card. */
    void refreshZoneChannels (const juce::Uuid& zone);
    const CardChannels& getZoneChannels (const juce::Uuid& zone) const;

    Choice fillZoneChannels (const juce::Uuid& zone);
    void chooseZoneChannel (const juce::Uuid& zone, int itemId);

    //==============================================================================
    /** A card's item text: the bare device name when exactly one card is listed, else
        the name, a dash and the type. */
    static juce::String cardItemText (const OutputDeviceName& device, size_t listedCards);

    /** The items for these channel names: one per channel (id = index + 1), or one per
        pair from an even index (id = first + 1, "a  /  b"). */
    static std::vector<ChoiceItem> channelItems (const juce::StringArray& names, bool stereo);

    /** The channel choice for a first channel: its item selected when listed; else the
        first item when the names are the card's own, else nothing, with the stored
        channel shown as text. */
    static Choice channelChoice (const CardChannels& channels, bool stereo, int firstChannel);

    /** A card's channel names as the dialog finds them: the clock device's when the
        name is empty or the clock's, an open card's, a listed card's, else the clock
        device's standing in (fromCard false). */
    CardChannels channelNamesFor (const juce::String& type, const juce::String& name) const;

private:
    MatrixZone* findZone (const juce::Uuid& zone) { return copy.findZone (zone); }
    const MatrixZone* findZone (const juce::Uuid& zone) const { return copy.findZone (zone); }
    void refreshMasterChannels();
    std::vector<ChoiceItem> cardItems() const;
    int cardItemFor (const juce::String& device, const juce::String& type) const;

    bool engineAlive() const { return alive != nullptr && alive->load(); }

    AudioEngine& engine;
    std::shared_ptr<std::atomic<bool>> alive;
    MatrixConfig copy;
    juce::String mainDeviceName;
    juce::StringArray mainChannelNames;
    std::vector<OutputDeviceName> devices;
    CardChannels masterChannels;
    std::map<juce::String, CardChannels> zoneChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputRoutingEditor)
};
} // namespace cue
