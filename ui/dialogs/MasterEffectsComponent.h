#pragma once

#include "ui/dialogs/PluginWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace cue
{
/** The master-effects window's content: a header with the title, the scan status and
    the add button, then one row per plug-in of the master chain (bypass, editor, up,
    down, remove) or, with an empty chain, a hint. It knows no engine: showRows shows
    the chain it is given, the callbacks carry the operator's gestures.

    It owns what lives as long as the list: the plug-in editor windows and the file
    chooser. The up, down and remove buttons post their callback to the message loop
    (holding a weak reference to the list), so a row is never deleted inside its own
    click; bypass and editor call at once.

    Message thread only. */
class MasterEffectsComponent : public juce::Component
{
public:
    static constexpr int width = 560, height = 360;
    static constexpr int rowHeight = 46, rowPitch = 52;

    MasterEffectsComponent();
    ~MasterEffectsComponent() override;

    /** One plug-in of the chain as a row shows it. */
    struct RowState
    {
        juce::String name;
        bool bypassed = false;
    };

    /** One plug-in of the chain: "n.   name", bypass, Editor, ↑, ↓, Odebrat. Its index
        is fixed for its life; the list makes new rows after every change. */
    class Row : public juce::Component
    {
    public:
        Row (MasterEffectsComponent& owner, int index, const RowState& state);

        int getIndex() const noexcept { return index; }

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Label nameLabel;
        juce::ToggleButton bypassToggle { "bypass" };
        juce::TextButton editorButton { "Editor" }, upButton, downButton, removeButton;

    private:
        MasterEffectsComponent& owner;
        const int index;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    //==============================================================================
    // State in.

    /** Deletes every row and makes one per entry, in order; the hint shows when there
        are none. */
    void showRows (const std::vector<RowState>& rows);
    int getNumRows() const noexcept { return rows.size(); }
    Row* getRow (int index) const noexcept { return rows[index]; }

    /** The scan status at the header's right; the label becomes visible. */
    void setScanStatus (const juce::String& text);
    const juce::Label& getScanLabel() const noexcept { return scanLabel; }
    const juce::Label& getEmptyLabel() const noexcept { return emptyLabel; }
    juce::Button& getAddButton() noexcept { return addButton; }

    /** Shows the menu at the add button and returns at once; the chosen id (0 when
        dismissed) goes to the callback. */
    void showAddMenu (juce::PopupMenu menu, std::function<void (int id)> onResult);

    /** Opens the framework's own chooser ("Vyberte .vst3 plugin", "*.vst3") for one
        file or folder (a plug-in bundle is a folder) and returns at once; a previous
        chooser is deleted unanswered. A choice goes to the callback; a cancel goes
        nowhere. */
    void chooseFile (std::function<void (const juce::File&)> onChosen);
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

    //==============================================================================
    // Plug-in editor windows.

    /** Brings the processor's editor window to the front, or opens one. Its close
        button posts closePluginWindows for the processor. */
    void openPluginEditor (juce::AudioProcessor& processor);
    /** Deletes every editor window of the processor. */
    void closePluginWindows (juce::AudioProcessor* processor);
    void closeAllPluginWindows();
    int getNumPluginWindows() const noexcept { return pluginWindows.size(); }
    PluginWindow* getPluginWindow (int i) const noexcept { return pluginWindows[i]; }

    //==============================================================================
    // Gestures out.

    std::function<void()> onAddClicked;
    std::function<void (int index, bool bypassed)> onBypassClicked;
    std::function<void (int index)> onEditorClicked;
    /** Posted: they run on a later turn of the message loop, while the list exists. */
    std::function<void (int index)> onMoveUp, onMoveDown, onRemove;

    void resized() override;

private:
    /** Runs the callback for the index on a later turn of the loop, when the list still exists. */
    void post (std::function<void (int)> MasterEffectsComponent::*callback, int index);

    juce::Label titleLabel;
    juce::TextButton addButton;
    juce::Label emptyLabel;
    juce::Label scanLabel;
    juce::OwnedArray<Row> rows;
    juce::OwnedArray<PluginWindow> pluginWindows;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterEffectsComponent)
};
} // namespace cue
