#include "ui/inspector/CueSettingsWindow.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

namespace cue
{
CueSettingsWindow::CueSettingsWindow (std::unique_ptr<CueInspector> content)
    : juce::DocumentWindow (CUE_TR ("Nastavení skladby"), juce::Colour (palette::darkSurface),
                            juce::DocumentWindow::closeButton),
      inspector (content.get())
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setContentOwned (content.release(), true);
    centreWithSize (defaultWidth, defaultHeight);
    // The window itself takes no keys: when the X server's focus event comes (it may
    // come late, after a click into a field), the field being typed into keeps the
    // keyboard, or the first field gets it.
    setWantsKeyboardFocus (false);
}

CueSettingsWindow::~CueSettingsWindow()
{
    clearContentComponent();
}

void CueSettingsWindow::closeButtonPressed()
{
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}
} // namespace cue
