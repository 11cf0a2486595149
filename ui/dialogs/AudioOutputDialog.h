#pragma once

#include "platform/Text.h"
#include "ui/routing/OutputRoutingEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The output routing dialog: where the master plays directly (a card, the system's
// default output, or nowhere) and on which channels, and the output zones, one tile
// each, with name, colour, card, mono or stereo and channel. It edits a copy (see
// OutputRoutingEditor); nothing reaches the engine until "Uložit" hands the copy back.
// Escape, the close button and "Zrušit" discard it. Message thread only.

namespace cue
{
class AudioOutputComponent : public juce::Component
{
public:
    static constexpr int width = 540, height = 668;
    static constexpr int tileHeight = 82;

    AudioOutputComponent (AudioEngine& engine, const MatrixConfig& live);
    ~AudioOutputComponent() override;

    /** "Uložit": the edited configuration, as a whole. */
    std::function<void (MatrixConfig)> onSave;

    /** One zone of the working copy, found by id on every use. */
    class OutputTile : public juce::Component
    {
    public:
        OutputTile (OutputRoutingEditor& editor, const juce::Uuid& zone, std::function<void()> onRemove);

        const juce::Uuid& getZone() const noexcept { return zone; }
        /** The tile and swatch colours from the zone's (grey once it is gone). */
        void updateColour();

        juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
        juce::ComboBox& getCardChoice() noexcept { return cardChoice; }
        juce::ComboBox& getModeChoice() noexcept { return modeChoice; }
        juce::ComboBox& getChannelChoice() noexcept { return channelChoice; }
        juce::TextButton& getSwatch() noexcept { return swatch; }
        juce::TextButton& getRemoveButton() noexcept { return removeButton; }

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void fillChannelCombo();

        OutputRoutingEditor& editor;
        const juce::Uuid zone;
        std::function<void()> onRemove;
        juce::Colour colour { 0xff808080 };
        juce::TextEditor nameEditor;
        juce::ComboBox cardChoice, modeChoice, channelChoice;
        juce::TextButton swatch, removeButton { CUE_TEXT ("×") };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputTile)
    };

    /** "+ Přidat výstup": a new zone, then the tiles again. */
    void addZone();
    /** Every tile made again from the working copy. */
    void rebuildTiles();
    /** Ends the dialog (the window then deletes itself and this content). */
    void close();

    const OutputRoutingEditor& getEditor() const noexcept { return editor; }
    int getNumTiles() const noexcept { return (int) tiles.size(); }
    OutputTile* getTile (int index) const;

    juce::ComboBox& getMasterCardChoice() noexcept { return masterCardChoice; }
    juce::ComboBox& getMasterModeChoice() noexcept { return masterModeChoice; }
    juce::ComboBox& getMasterChannelChoice() noexcept { return masterChannelChoice; }
    juce::ToggleButton& getDirectPlaySwitch() noexcept { return directPlaySwitch; }
    const juce::Label& getInfoLabel() const noexcept { return infoLabel; }
    const juce::Label& getHintLabel() const noexcept { return hintLabel; }
    const juce::Label& getEmptyLabel() const noexcept { return emptyLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void updateEnablement();
    void updateDeviceInfo();
    void layoutTiles();

    OutputRoutingEditor editor;
    juce::Label masterTitle, infoLabel, zonesTitle, emptyLabel, hintLabel;
    juce::ComboBox masterCardChoice, masterModeChoice, masterChannelChoice;
    juce::ToggleButton directPlaySwitch;
    juce::TextButton addButton, saveButton, cancelButton;
    juce::Viewport zoneList;
    juce::Component tileContainer;
    std::vector<std::unique_ptr<OutputTile>> tiles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioOutputComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutputComponent)
};

/** Opens the dialog "Audio výstup" on a copy of the live routing, as a modal dialog
    window that owns it, and returns at once. onSave gets the edited configuration when
    "Uložit" is pressed, and never otherwise. */
void showAudioOutputDialog (AudioEngine& engine, const MatrixConfig& live, std::function<void (MatrixConfig)> onSave);

/** Shows a choice in a combo box, without notification. */
void showChoiceIn (juce::ComboBox& box, const Choice& choice);
} // namespace cue
