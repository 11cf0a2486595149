/*
 * Builds the audio output dialog: a master section for its card, whether it plays direct to that
 * card and its mode and channels, and a scrolling list of output tiles, one per zone. Each control
 * reads its items and selection from an OutputRoutingEditor built from the engine and the live
 * MatrixConfig, and writes each change straight back to that editor's working copy. Save hands the
 * copy to onSave and closes; Cancel only closes. Changes that alter other controls refetch their
 * choices and redo enablement, info text and layout, and the tiles are rebuilt from the editor's
 * zone ids after each add or remove.
 */
#include "ui/dialogs/AudioOutputDialog.h"

#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/dialogs/ModalDialogs.h"

namespace cue
{
namespace
{
    constexpr int margin = 16;
    constexpr juce::uint32 nameEditorBackground = 0xf21a1b22;

    void styleSectionTitle (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (uiFont (12.0f, true));
        label.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    }

    void styleNote (juce::Label& label, juce::Justification justification)
    {
        label.setFont (uiFont (12.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
        label.setJustificationType (justification);
    }

    /** The dialog's closing note, without the sentence on drivers this system lacks. */
    juce::String hintText()
    {
        return CUE_TR ("Změny se projeví až po „Uložit“ (křížek nebo Zrušit = krok zpět). Master hraje buď přímo na "
                       "vybranou kartu (s výběrem kanálů), nebo jen do výstupů. Každý výstup může mířit na libovolnou "
                       "kartu; karty se otvírají a zavírají automaticky podle routingu.");
    }
} // namespace

// Clears, fills and selects with dontSendNotification, so refilling a box never fires its onChange
// and never writes back to the editor.
void showChoiceIn (juce::ComboBox& box, const Choice& choice)
{
    box.clear (juce::dontSendNotification);
    for (const auto& item : choice.items)
        box.addItem (item.text, item.id);
    box.setTextWhenNothingSelected (choice.textWhenNoneSelected);
    box.setSelectedId (choice.selectedId, juce::dontSendNotification);
}

//==============================================================================
AudioOutputComponent::OutputTile::OutputTile (OutputRoutingEditor& e, const juce::Uuid& z, std::function<void()> remove)
    : editor (e), zone (z), onRemove (std::move (remove))
{
    nameEditor.setMultiLine (false);
    nameEditor.setFont (uiFont (14.0f, true));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (nameEditorBackground));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (palette::text));
    nameEditor.setText (editor.zoneName (zone), false);
    // Each keystroke renames the zone in the editor; the setText above passes false, so it sends
    // no change message.
    nameEditor.onTextChange = [this] { editor.setZoneName (zone, nameEditor.getText()); };

    swatch.setTooltip (CUE_TR ("Klikněte pro změnu barvy"));
    // The tint and swatch read the colour back from the editor after it cycles, so they show
    // whatever the editor chose.
    swatch.onClick = [this] {
        editor.cycleZoneColour (zone);
        updateColour();
    };

    showChoiceIn (cardChoice, editor.zoneCardChoice (zone));
    // After a card or mode change the channel combo is refilled from the editor's channel choice
    // for the new setting.
    cardChoice.onChange = [this] {
        editor.chooseZoneCard (zone, cardChoice.getSelectedId());
        fillChannelCombo();
    };

    showChoiceIn (modeChoice, editor.zoneModeChoice (zone));
    modeChoice.onChange = [this] {
        editor.chooseZoneMode (zone, modeChoice.getSelectedId());
        fillChannelCombo();
    };

    channelChoice.onChange = [this] { editor.chooseZoneChannel (zone, channelChoice.getSelectedId()); };

    removeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::dangerRed));
    removeButton.setTooltip (CUE_TR ("Smazat výstup"));
    // onRemove may be empty; the owner's callback defers the actual removal.
    removeButton.onClick = [this] {
        if (onRemove)
            onRemove();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &swatch, &nameEditor, &removeButton, &cardChoice, &modeChoice,
                                                             &channelChoice })
        addAndMakeVisible (c);

    // Channels are filled once card and mode are set up; updateColour sets the tint before the
    // first paint.
    fillChannelCombo();
    updateColour();
}

void AudioOutputComponent::OutputTile::fillChannelCombo()
{
    showChoiceIn (channelChoice, editor.fillZoneChannels (zone));
}

void AudioOutputComponent::OutputTile::updateColour()
{
    // Cached for paint, which fills the tile at 12% alpha of it.
    colour = editor.zoneColour (zone);
    swatch.setColour (juce::TextButton::buttonColourId, colour);
    repaint();
}

void AudioOutputComponent::OutputTile::paint (juce::Graphics& g)
{
    g.setColour (colour.withAlpha (0.12f));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 6.0f);
}

void AudioOutputComponent::OutputTile::resized()
{
    auto inner = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (6);

    auto first = inner.removeFromTop (26);
    swatch.setBounds (first.removeFromLeft (30));
    first.removeFromLeft (6);
    removeButton.setBounds (first.removeFromRight (30));
    first.removeFromRight (6);
    nameEditor.setBounds (first);

    inner.removeFromTop (6);
    auto second = inner.removeFromTop (26);
    // The card combo gets 40% of the inner width, no less than 120, capped at the row: tile width
    // 488 gives 188, width 300 gives 120.
    const int cardWidth = std::min (second.getWidth(), std::max (120, (int) (0.4 * (getWidth() - 16))));
    cardChoice.setBounds (second.removeFromLeft (cardWidth));
    second.removeFromLeft (6);
    modeChoice.setBounds (second.removeFromLeft (90));
    second.removeFromLeft (6);
    channelChoice.setBounds (second);
}

//==============================================================================
AudioOutputComponent::AudioOutputComponent (AudioEngine& engine, const MatrixConfig& live) : editor (engine, live)
{
    styleSectionTitle (masterTitle, CUE_TR ("VÝSTUP MASTERU"));

    showChoiceIn (masterCardChoice, editor.masterCardChoice());
    // Besides the master's channels, the tiles are rebuilt so each re-reads its choices from the
    // editor after the master card changes; layout is redone since the enablement and info may
    // change.
    masterCardChoice.onChange = [this] {
        editor.chooseMasterCard (masterCardChoice.getSelectedId());
        showChoiceIn (masterChannelChoice, editor.fillMasterChannels());
        rebuildTiles();
        updateEnablement();
        updateDeviceInfo();
        resized();
    };

    directPlaySwitch.setButtonText (CUE_TR ("Master hraje přímo na tuto kartu (jinak jen do výstupů)"));
    directPlaySwitch.setToggleState (editor.isDirectPlay(), juce::dontSendNotification);
    // Relayout is needed because the mode and channel row only takes space in direct play.
    directPlaySwitch.onClick = [this] {
        editor.setDirectPlay (directPlaySwitch.getToggleState());
        updateEnablement();
        updateDeviceInfo();
        resized();
    };

    showChoiceIn (masterModeChoice, editor.masterModeChoice());
    // The master's channel items are refetched for the new mode.
    masterModeChoice.onChange = [this] {
        editor.chooseMasterMode (masterModeChoice.getSelectedId());
        showChoiceIn (masterChannelChoice, editor.fillMasterChannels());
    };

    showChoiceIn (masterChannelChoice, editor.fillMasterChannels());
    masterChannelChoice.onChange = [this] { editor.chooseMasterChannel (masterChannelChoice.getSelectedId()); };

    styleNote (infoLabel, juce::Justification::centredLeft);
    styleSectionTitle (zonesTitle, CUE_TR ("VÝSTUPY"));
    // The container is a member, so the viewport is told not to delete it; only the vertical
    // scrollbar is shown.
    zoneList.setViewedComponent (&tileContainer, false);
    zoneList.setScrollBarsShown (true, false);
    emptyLabel.setText (CUE_TR ("Zatím žádné vlastní výstupy. Přidejte výstup tlačítkem níže."), juce::dontSendNotification);
    styleNote (emptyLabel, juce::Justification::topLeft);

    addButton.setButtonText (CUE_TR ("+ Přidat výstup"));
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue));
    addButton.onClick = [this] { addZone(); };
    saveButton.setButtonText (CUE_TR ("Uložit"));
    saveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::goGreen).withAlpha (0.85f));
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    // Save passes the editor's working copy to onSave, if set, before closing.
    saveButton.onClick = [this] {
        if (onSave)
            onSave (editor.getWorkingCopy());
        close();
    };
    cancelButton.setButtonText (CUE_TR ("Zrušit"));
    cancelButton.onClick = [this] { close(); };

    hintLabel.setText (hintText(), juce::dontSendNotification);
    styleNote (hintLabel, juce::Justification::topLeft);

    for (auto* c : std::initializer_list<juce::Component*> { &masterTitle, &masterCardChoice, &directPlaySwitch,
                                                             &masterModeChoice, &masterChannelChoice, &infoLabel,
                                                             &zonesTitle, &zoneList, &emptyLabel, &addButton,
                                                             &saveButton, &cancelButton, &hintLabel })
        addAndMakeVisible (c);

    // The size is set before any tile exists, so this first layout places none; rebuildTiles lays
    // them out itself at the end.
    setSize (width, height);
    updateEnablement();
    updateDeviceInfo();
    rebuildTiles();
}

AudioOutputComponent::~AudioOutputComponent()
{
    // Cleared in the body, before any member is destroyed, so each tile goes while the editor it
    // refers to and the container it sits in still exist.
    tiles.clear();
}

AudioOutputComponent::OutputTile* AudioOutputComponent::getTile (int index) const
{
    // Null for any index outside the tile list.
    return juce::isPositiveAndBelow (index, (int) tiles.size()) ? tiles[(size_t) index].get() : nullptr;
}

void AudioOutputComponent::updateEnablement()
{
    // Mode and channel are enabled together by one editor flag; the switch has its own.
    directPlaySwitch.setEnabled (editor.isDirectPlayEnabled());
    masterModeChoice.setEnabled (editor.areMasterChannelsEnabled());
    masterChannelChoice.setEnabled (editor.areMasterChannelsEnabled());
}

void AudioOutputComponent::updateDeviceInfo()
{
    infoLabel.setText (editor.infoText(), juce::dontSendNotification);
}

void AudioOutputComponent::addZone()
{
    editor.addZone();
    rebuildTiles();
}

void AudioOutputComponent::rebuildTiles()
{
    // Every old tile is destroyed and a new one made per zone id, so each tile refills its combos
    // from the editor's current state.
    tiles.clear();
    for (const auto& id : editor.zoneIds())
    {
        // The removal runs after the click that asked for it, since it deletes the tile.
        auto remove = [dialog = juce::WeakReference<AudioOutputComponent> (this), id] {
            // The weak reference lets the deferred call do nothing if the dialog was deleted
            // meanwhile; the zone is found by id, not by tile index.
            juce::MessageManager::callAsync ([dialog, id] {
                if (auto* d = dialog.get())
                {
                    d->editor.removeZone (id);
                    d->rebuildTiles();
                }
            });
        };
        tiles.push_back (std::make_unique<OutputTile> (editor, id, std::move (remove)));
        tileContainer.addAndMakeVisible (*tiles.back());
    }
    emptyLabel.setVisible (tiles.empty());
    layoutTiles();
}

void AudioOutputComponent::close()
{
    // Exit code 0 either way; with neither kind of window above, nothing happens.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
    else if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->exitModalState (0);
}

void AudioOutputComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::darkSurface));
}

void AudioOutputComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);

    masterTitle.setBounds (area.removeFromTop (16));
    masterCardChoice.setBounds (area.removeFromTop (28));
    area.removeFromTop (6);
    directPlaySwitch.setBounds (area.removeFromTop (22));
    // The mode and channel row only takes space when the master plays direct.
    if (editor.isDirectPlay())
    {
        area.removeFromTop (6);
        auto row = area.removeFromTop (28);
        masterModeChoice.setBounds (row.removeFromLeft (std::min (110, row.getWidth())));
        row.removeFromLeft (6);
        masterChannelChoice.setBounds (row);
    }
    // Left out of the layout, the master's mode and channel keep their last bounds,
    // disabled; hidden here so that nothing sits under the controls that move up.
    masterModeChoice.setVisible (editor.isDirectPlay());
    masterChannelChoice.setVisible (editor.isDirectPlay());
    area.removeFromTop (6);
    infoLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (12);
    zonesTitle.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);

    // The hint, buttons and add button are cut from the bottom first, so the zone list gets
    // whatever height is left.
    hintLabel.setBounds (area.removeFromBottom (62));
    area.removeFromBottom (8);
    auto buttons = area.removeFromBottom (30);
    saveButton.setBounds (buttons.removeFromRight (110));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (100));
    area.removeFromBottom (10);
    addButton.setBounds (area.removeFromBottom (28).removeFromLeft (170));
    area.removeFromBottom (8);
    zoneList.setBounds (area);
    // The empty note sits over the top of the zone list area, which has no tiles when it shows.
    emptyLabel.setBounds (18, area.getY(), getWidth() - 36, 22);

    layoutTiles();
}

void AudioOutputComponent::layoutTiles()
{
    const int count = (int) tiles.size();
    // The container is at least as tall as the viewport and taller only when count × tileHeight
    // exceeds it; only then are the tiles narrowed by 10 px.
    const int contentHeight = std::max (zoneList.getHeight(), tileHeight * count);
    const bool scrolls = contentHeight > zoneList.getHeight();
    const int w = std::max (10, zoneList.getWidth() - (scrolls ? 10 : 0));
    tileContainer.setSize (w, contentHeight);
    for (int k = 0; k < count; ++k)
        tiles[(size_t) k]->setBounds (0, tileHeight * k, w, tileHeight);
}

//==============================================================================
void showAudioOutputDialog (AudioEngine& engine, const MatrixConfig& live, std::function<void (MatrixConfig)> onSave)
{
    auto content = std::make_unique<AudioOutputComponent> (engine, live);
    // onSave is set before the dialog is launched, and launchDialog takes the component over.
    content->onSave = std::move (onSave);
    dialogs::launchDialog (CUE_TR ("Audio výstup"), std::move (content), false);
}
} // namespace cue
