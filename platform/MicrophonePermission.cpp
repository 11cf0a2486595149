/*
 * Serves the always-granted permission as one static instance that the two free functions share,
 * exposing its status as a number and forwarding requests to it.
 */
#include "platform/MicrophonePermission.h"

#include <juce_events/juce_events.h>

namespace cue::platform
{
namespace
{
    /** Linux asks no one before a program records: always granted. */
    class SystemMicrophonePermission final : public MicrophonePermission
    {
    public:
        MicrophoneAccess status() override { return MicrophoneAccess::granted; }

        void request (std::function<void (bool)> onAnswer) override
        {
            if (onAnswer)
                juce::MessageManager::callAsync ([cb = std::move (onAnswer)] { cb (true); });
        }
    };
} // namespace

MicrophonePermission& systemMicrophonePermission()
{
    // A function-local static: built on first use with thread-safe initialisation, and alive until
    // the program exits.
    static SystemMicrophonePermission permission;
    return permission;
}

int getMicrophonePermissionStatus()
{
    return (int) systemMicrophonePermission().status();
}

void requestMicrophonePermission (std::function<void (bool)> onAnswer)
{
    systemMicrophonePermission().request (std::move (onAnswer));
}
} // namespace cue::platform
