#pragma once

#include "ui/inspector/CueInspector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cue
{
/** The window of the cue inspector: "Nastavení skladby", a close button only, native
    title bar, resizable without a corner resizer. It owns the inspector as its content
    and follows the content's size. There is at most one; its owner decides when it
    goes.

    The close button does not hide the window: it posts onClose to the message queue,
    so the owner deletes the window after the button's handler has returned.

    Message thread only. */
class CueSettingsWindow : public juce::DocumentWindow
{
public:
    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 470;

    explicit CueSettingsWindow (std::unique_ptr<CueInspector> inspector);
    ~CueSettingsWindow() override;

    CueInspector& getInspector() noexcept { return *inspector; }

    /** Posted by the close button. */
    std::function<void()> onClose;

    void closeButtonPressed() override;

private:
    CueInspector* inspector; // the content, owned by the window

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueSettingsWindow)
};
} // namespace cue
