#pragma once

#include "app/MainComponent.h"
#include "platform/WindowEventPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cue
{
/** The one main window: borderless (the main component draws its own frame and
    header), resizable by its edges from 900 x 520 to 4000 x 3000. */
class MainWindow : public juce::DocumentWindow
{
public:
    static constexpr int minimumWidth = 900, minimumHeight = 520;
    static constexpr int maximumWidth = 4000, maximumHeight = 3000;
    /** Builds the window and the whole program in it, and shows it. */
    explicit MainWindow (const MainComponent::EngineSetup& engineSetup = {}, UpdateSetup updateSetup = {});

    void closeButtonPressed() override;

    /** The content fills the window; the resizable edges lie over its rim. */
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }

    MainComponent* getMainComponent() const noexcept { return mainComponent; }

private:
    MainComponent* mainComponent = nullptr; // owned as the content
    /** A key the framework has read but not dispatched reaches the window at once, not
        with the next event. */
    platform::WindowEventPump eventPump;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace cue
