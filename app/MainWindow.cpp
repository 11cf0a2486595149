#include "app/MainWindow.h"

namespace cue
{
MainWindow::MainWindow (const MainComponent::EngineSetup& engineSetup, UpdateSetup updateSetup)
    : juce::DocumentWindow ("Ferrolin", juce::Colour (0x00000000), 0, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setDropShadowEnabled (true);
    setBackgroundColour (juce::Colour (0x00000000));
    setOpaque (false);
    // The keyboard belongs to the content, where the key mappings listen: when the window
    // gets the focus back from the system, it hands it on instead of keeping it.
    setWantsKeyboardFocus (false);

    mainComponent = new MainComponent (engineSetup, std::move (updateSetup));
    setContentOwned (mainComponent, true);

    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    mainComponent->restoreWindowBounds (*this);
    setVisible (true);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace cue
