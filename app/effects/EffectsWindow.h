#pragma once

#include "app/effects/MasterEffectsController.h"
#include "ui/dialogs/MasterEffectsComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cue
{
class AudioEngine;

/** The master-effects editor's top-level window ("Master efekty (VST)"): the list of
    the master chain with its controller, 620 x 400, centred, resizable, native title
    bar with a close button only. The close button posts onClose to the message loop,
    so whoever owns the window deletes it after the click has been handled.

    Message thread only. The engine outlives the window. */
class EffectsWindow : public juce::DocumentWindow
{
public:
    static constexpr int width = 620, height = 400;

    explicit EffectsWindow (AudioEngine& engine);
    ~EffectsWindow() override;

    /** Posted by the close button; deletes the window. */
    std::function<void()> onClose;

    MasterEffectsComponent& getList() noexcept { return *list; }
    MasterEffectsController& getController() noexcept { return *controller; }

    void closeButtonPressed() override;

private:
    MasterEffectsComponent* list = nullptr; // owned as the window's content
    std::unique_ptr<MasterEffectsController> controller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsWindow)
};
} // namespace cue
