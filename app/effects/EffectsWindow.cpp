#include "app/effects/EffectsWindow.h"

#include "platform/Text.h"
#include "ui/common/CueLookAndFeel.h"

namespace cue
{
EffectsWindow::EffectsWindow (AudioEngine& engine)
    : juce::DocumentWindow (CUE_TR ("Master efekty (VST)"), juce::Colour (palette::darkSurface),
                            juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);

    list = new MasterEffectsComponent();
    setContentOwned (list, true);
    controller = std::make_unique<MasterEffectsController> (engine, *list);

    centreWithSize (width, height);
    setVisible (true);
}

EffectsWindow::~EffectsWindow()
{
    // The controller lets go of the engine's and the list's callbacks first; the list
    // then closes its plug-in editors and its chooser.
    controller.reset();
    clearContentComponent();
}

void EffectsWindow::closeButtonPressed()
{
    juce::MessageManager::callAsync ([close = onClose] {
        if (close)
            close();
    });
}
} // namespace cue
