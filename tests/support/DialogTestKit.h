#pragma once

// Finding and waiting for the program's dialog windows in tests that open them for real.

#include "platform/WindowEventPump.h"
#include "support/MessagePump.h"
#include "ui/common/CueLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <functional>
#include <vector>

namespace cue::test
{
/** The dialog window in front (the topmost modal one), once it is on screen. */
inline juce::DialogWindow* waitForFrontDialog (int timeoutMs = 10000)
{
    juce::DialogWindow* found = nullptr;
    pumpUntil (
        [&] {
            found = dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            return found != nullptr && found->isShowing() && found->getPeer() != nullptr;
        },
        timeoutMs);
    return found;
}

/** The window holds the X server's input focus and has handled the focus events that
    came with it (a component of it has the keyboard focus). Until then a focus event
    still to come may move the keyboard from a component given it by hand. Asking the
    server about the focus reads the events that came before the answer into the
    framework's queue, so they are dispatched before the answer counts. */
inline bool hasSettledFocus (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return false;
    if (platform::WindowEventPump::dispatchWaiting())
        return false; // look again once they are handled
    return window.hasKeyboardFocus (true);
}

/** Every dialog window on the desktop, modal or on its way out. */
inline std::vector<juce::DialogWindow*> dialogWindowsOnDesktop()
{
    std::vector<juce::DialogWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            windows.push_back (w);
    return windows;
}

/** A dialog window on the desktop by its title, once it is showing. */
inline juce::DialogWindow* findDialogTitled (const juce::String& title)
{
    for (auto* d : dialogWindowsOnDesktop())
        if (d->getName() == title && d->isShowing())
            return d;
    return nullptr;
}

/** Ends every modal dialog and waits until no dialog window is left on the desktop;
    false when one is still there after the time-out. */
inline bool closeEveryDialog (int timeoutMs = 10000)
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    return pumpUntil ([] { return dialogWindowsOnDesktop().empty(); }, timeoutMs);
}

/** Waits until the window has been deleted. */
inline bool waitUntilDeleted (const juce::Component::SafePointer<juce::DialogWindow>& window, int timeoutMs = 10000)
{
    return pumpUntil ([&] { return window == nullptr; }, timeoutMs);
}

/** The first child (at any depth) of this type whose text is the given one. */
template <typename ComponentType>
ComponentType* findByText (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child))
        {
            if constexpr (std::is_base_of_v<juce::Button, ComponentType>)
            {
                if (c->getButtonText() == text)
                    return c;
            }
            else if (c->getText() == text)
                return c;
        }
        if (auto* deeper = findByText<ComponentType> (*child, text))
            return deeper;
    }
    return nullptr;
}

/** Every child (at any depth) of this type, depth first in child order. */
template <typename ComponentType>
std::vector<ComponentType*> findAll (juce::Component& root)
{
    std::vector<ComponentType*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child))
            found.push_back (c);
        const auto deeper = findAll<ComponentType> (*child);
        found.insert (found.end(), deeper.begin(), deeper.end());
    }
    return found;
}

/** The first child (at any depth, depth first in child order) of this type that the
    predicate accepts; any of the type when there is no predicate. */
template <typename ComponentType>
ComponentType* findFirst (juce::Component& root, const std::function<bool (ComponentType&)>& accept = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child); c != nullptr && (! accept || accept (*c)))
            return c;
        if (auto* deeper = findFirst<ComponentType> (*child, accept))
            return deeper;
    }
    return nullptr;
}

/** A test that runs with the program's look and feel as the default, as the program
    does, and leaves no dialog behind. */
class DialogTest : public ::testing::Test
{
protected:
    DialogTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }

    ~DialogTest() override
    {
        closeEveryDialog();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    CueLookAndFeel lookAndFeel;
};

/** Records the answers a dialog gives. */
template <typename Answer>
struct AnswerLog
{
    std::vector<Answer> answers;
    std::function<void (Answer)> callback()
    {
        return [this] (Answer a) { answers.push_back (a); };
    }
};
} // namespace cue::test
