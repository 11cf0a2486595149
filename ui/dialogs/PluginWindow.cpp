/*
 * Hosts one plug-in's editor in an always-on-top window, falling back to a generic parameter
 * editor, and leaves closing to the owner through onClose.
 */
#include "ui/dialogs/PluginWindow.h"

namespace cue
{
PluginWindow::PluginWindow (juce::AudioProcessor& p)
    : juce::DocumentWindow (p.getName(), juce::Colour (0xff000000), juce::DocumentWindow::closeButton),
      processor (&p)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setAlwaysOnTop (true);

    // createEditorIfNeeded returns the plug-in's existing editor or makes one; null means it has
    // none, so the generic editor lists its parameters instead.
    juce::AudioProcessorEditor* editor = p.createEditorIfNeeded();
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (p);
    setContentOwned (editor, true);

    // setContentOwned with true has sized the window to the editor; each side is then raised to
    // the minimum, so a 200 x 100 editor gets 300 x 150.
    centreWithSize (juce::jmax (getWidth(), minimumWidth), juce::jmax (getHeight(), minimumHeight));
    setVisible (true);
}

PluginWindow::~PluginWindow()
{
    // The editor goes first, while its plug-in is certainly still there.
    clearContentComponent();
}

// The window never closes itself: with onClose empty, the button does nothing.
void PluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
} // namespace cue
