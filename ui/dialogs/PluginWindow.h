#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cue
{
/** One master plug-in's editor in a window of its own: the plug-in's own editor, or a
    generic one with its parameters when it has none, at least 300 x 150. Black, close
    button only, native title bar, resizable, always on top. The window owns the
    editor, not the plug-in: whoever owns the plug-in deletes the window first.

    Message thread only. */
class PluginWindow : public juce::DocumentWindow
{
public:
    static constexpr int minimumWidth = 300, minimumHeight = 150;

    explicit PluginWindow (juce::AudioProcessor& processor);
    ~PluginWindow() override;

    juce::AudioProcessor* getProcessor() const noexcept { return processor; }

    /** The close button; nothing when empty. */
    std::function<void()> onClose;

    void closeButtonPressed() override;

private:
    juce::AudioProcessor* const processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
} // namespace cue
