/*
 * Builds the master-effects list: a header with the add button and scan status, rows rebuilt
 * wholesale from a given chain state, per-processor plug-in editor windows, and a plug-in file
 * chooser. Bypass and editor clicks call the owner's callbacks directly. Move and remove clicks go
 * through post, which defers them to a later message-loop turn behind a SafePointer. An editor
 * window's close handler only posts its deletion rather than deleting the window in place. The
 * destructor clears the editor windows before the members go.
 */
#include "ui/dialogs/MasterEffectsComponent.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"
#include "ui/dialogs/DialogParts.h"

namespace cue
{
MasterEffectsComponent::Row::Row (MasterEffectsComponent& o, int i, const RowState& state) : owner (o), index (i)
{
    // The display numbers from 1 while index stays 0-based: index 0 shows "1.   name".
    dialogs::styleTitle (nameLabel, juce::String (index + 1) + ".   " + state.name, 15.0f);
    addAndMakeVisible (nameLabel);

    // Showing the given state sends no notification, so it does not call onBypassClicked back into
    // the owner.
    bypassToggle.setToggleState (state.bypassed, juce::dontSendNotification);
    // Unlike the buttons below, bypass and editor report straight away, inside the click handler.
    bypassToggle.onClick = [this] {
        if (owner.onBypassClicked)
            owner.onBypassClicked (index, bypassToggle.getToggleState());
    };
    editorButton.onClick = [this] {
        if (owner.onEditorClicked)
            owner.onEditorClicked (index);
    };
    upButton.setButtonText (CUE_TEXT ("↑"));
    downButton.setButtonText (CUE_TEXT ("↓"));
    removeButton.setButtonText (CUE_TR ("Odebrat"));
    removeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::dangerRed).withAlpha (0.6f));
    // Through post these run on a later turn. A callback that calls showRows therefore deletes
    // this row only after its click handler has returned.
    upButton.onClick = [this] { owner.post (&MasterEffectsComponent::onMoveUp, index); };
    downButton.onClick = [this] { owner.post (&MasterEffectsComponent::onMoveDown, index); };
    removeButton.onClick = [this] { owner.post (&MasterEffectsComponent::onRemove, index); };

    for (auto* c : std::initializer_list<juce::Component*> { &bypassToggle, &editorButton, &upButton, &downButton, &removeButton })
        addAndMakeVisible (c);
}

void MasterEffectsComponent::Row::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (palette::darkSurface).withAlpha (0.55f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 9.0f);
}

void MasterEffectsComponent::Row::resized()
{
    // Controls are cut from the right: remove, bypass, editor, down, up. At the default width the
    // row is 532, the inner area 516, the controls and gaps take 316, and the name keeps 200.
    auto area = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).reduced (0, 6);
    removeButton.setBounds (area.removeFromRight (78));
    area.removeFromRight (6);
    bypassToggle.setBounds (area.removeFromRight (78));
    area.removeFromRight (6);
    editorButton.setBounds (area.removeFromRight (68));
    area.removeFromRight (8);
    downButton.setBounds (area.removeFromRight (32));
    upButton.setBounds (area.removeFromRight (32));
    area.removeFromRight (8);
    nameLabel.setBounds (area);
}

//==============================================================================
MasterEffectsComponent::MasterEffectsComponent()
{
    dialogs::styleTitle (titleLabel, CUE_TR ("Master efektový řetězec"), 17.0f);
    addAndMakeVisible (titleLabel);

    addButton.setButtonText (CUE_TR ("+ Přidat plugin"));
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::accentBlue).withAlpha (0.85f));
    addButton.onClick = [this] {
        if (onAddClicked)
            onAddClicked();
    };
    addAndMakeVisible (addButton);

    emptyLabel.setText (CUE_TR ("Zatím žádné pluginy na masteru. Přidejte třeba kompresor nebo Supertone Clear."),
                        juce::dontSendNotification);
    emptyLabel.setJustificationType (juce::Justification::centred);
    emptyLabel.setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    // The hint starts hidden; showRows decides its visibility.
    addChildComponent (emptyLabel);

    scanLabel.setText (CUE_TR ("Skenuji VST3…"), juce::dontSendNotification);
    scanLabel.setJustificationType (juce::Justification::centredRight);
    scanLabel.setColour (juce::Label::textColourId, juce::Colour (palette::accentBlue));
    // The scan label stays hidden until setScanStatus first runs, and this class never hides it
    // again.
    addChildComponent (scanLabel);

    setSize (width, height);
    // The list starts as an empty chain: no rows, hint visible, layout done.
    showRows ({});
}

MasterEffectsComponent::~MasterEffectsComponent()
{
    // The editors before anything else: their plug-ins outlive the list.
    closeAllPluginWindows();
    fileChooser.reset();
}

//==============================================================================
void MasterEffectsComponent::showRows (const std::vector<RowState>& states)
{
    // Rows are replaced, not updated. Each row's index is fixed, so any change means new rows
    // numbered 0..n-1 in the new order.
    rows.clear();
    for (int i = 0; i < (int) states.size(); ++i)
        addAndMakeVisible (rows.add (new Row (*this, i, states[(size_t) i])));

    emptyLabel.setVisible (states.empty());
    // Adding children does not trigger a layout, so the new rows are placed here.
    resized();
}

void MasterEffectsComponent::setScanStatus (const juce::String& text)
{
    scanLabel.setText (text, juce::dontSendNotification);
    scanLabel.setVisible (true);
}

void MasterEffectsComponent::showAddMenu (juce::PopupMenu menu, std::function<void (int)> onResult)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton), std::move (onResult));
}

void MasterEffectsComponent::chooseFile (std::function<void (const juce::File&)> onChosen)
{
    // The framework's own chooser: the desktop's dialogs pick either files or folders,
    // and a plug-in may be either.
    fileChooser = std::make_unique<juce::FileChooser> (CUE_TR ("Vyberte .vst3 plugin"), juce::File(), "*.vst3", false);
    constexpr int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::canSelectDirectories;

    fileChooser->launchAsync (flags, [callback = std::move (onChosen)] (const juce::FileChooser& chooser) {
        const auto chosen = chooser.getResult();
        // getResult returns an empty File on cancel, which this compares against a
        // default-constructed File.
        if (chosen != juce::File() && callback)
            callback (chosen);
    });
}

//==============================================================================
void MasterEffectsComponent::openPluginEditor (juce::AudioProcessor& processor)
{
    // An existing window for the processor is raised and focused instead of opening a second one.
    for (auto* w : pluginWindows)
    {
        if (w->getProcessor() == &processor)
        {
            w->toFront (true);
            return;
        }
    }

    auto* window = pluginWindows.add (new PluginWindow (processor));
    // The close handler posts closePluginWindows instead of deleting its own window. The
    // SafePointer skips the call if the list is gone by then, and the processor pointer is
    // captured for matching.
    window->onClose = [safe = juce::Component::SafePointer<MasterEffectsComponent> (this), p = &processor] {
        juce::MessageManager::callAsync ([safe, p] {
            if (safe != nullptr)
                safe->closePluginWindows (p);
        });
    };
}

void MasterEffectsComponent::closePluginWindows (juce::AudioProcessor* processor)
{
    // The loop runs backwards so that removing index i does not shift windows not yet checked;
    // remove deletes the window.
    for (int i = pluginWindows.size(); --i >= 0;)
        if (pluginWindows[i]->getProcessor() == processor)
            pluginWindows.remove (i);
}

void MasterEffectsComponent::closeAllPluginWindows()
{
    pluginWindows.clear(); // deletes them from the last
}

// callback points to one of the std::function members and is read when the post runs, not when it
// is made. For example, post(&MasterEffectsComponent::onRemove, 2) later calls whatever onRemove
// holds then, with 2.
void MasterEffectsComponent::post (std::function<void (int)> MasterEffectsComponent::*callback, int index)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MasterEffectsComponent> (this), callback, index] {
        if (safe != nullptr && (safe->*callback) != nullptr)
            (safe->*callback) (index);
    });
}

//==============================================================================
void MasterEffectsComponent::resized()
{
    auto area = getLocalBounds().reduced (14);
    // The header is 34 high: the add button takes 150 at the right, then an 8 gap, then the scan
    // label's 130. The title keeps the rest, 532-288 = 244 at the default width.
    auto header = area.removeFromTop (34);
    addButton.setBounds (header.removeFromRight (150));
    header.removeFromRight (8);
    scanLabel.setBounds (header.removeFromRight (130));
    titleLabel.setBounds (header);
    area.removeFromTop (10);

    // The hint fills the whole list area; it is visible only when there are no rows.
    emptyLabel.setBounds (area);
    // Row i starts i*52 below the header (the third row at 104), with 46 of height and a 6-pixel
    // gap before the next.
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (area.getX(), area.getY() + i * rowPitch, area.getWidth(), rowHeight);
}
} // namespace cue
