#pragma once

#include <functional>
#include <vector>

namespace cue::platform
{
/** Whether the program may record from an input device (the ducking key input). */
enum class MicrophoneAccess
{
    granted = 0,
    notYetAsked = 1,
    denied = 2
};

/** The system's microphone permission. On systems that ask the user before a program
    may record, the request shows the question; here every program may record, so the
    status is always granted and a request answers true.

    The engine holds a reference to one of these so that tests can stand in for the
    system with FakeMicrophonePermission. Message thread only. */
class MicrophonePermission
{
public:
    virtual ~MicrophonePermission() = default;

    virtual MicrophoneAccess status() = 0;

    /** Asks for access; the answer arrives later on the message thread, never during
        the call. */
    virtual void request (std::function<void (bool granted)> onAnswer) = 0;
};

/** The system's permission: granted; a request posts its answer (true) to the message
    thread. */
MicrophonePermission& systemMicrophonePermission();

/** The status as a number: 0 granted, 1 not yet asked, 2 denied. */
int getMicrophonePermissionStatus();

/** Asks the system; the callback runs later on the message thread. */
void requestMicrophonePermission (std::function<void (bool granted)> onAnswer);

//==============================================================================
/** A permission the tests control: a settable status, and requests that are held until
    the test answers them. */
class FakeMicrophonePermission : public MicrophonePermission
{
public:
    explicit FakeMicrophonePermission (MicrophoneAccess initial = MicrophoneAccess::granted) : current (initial) {}

    MicrophoneAccess status() override { return current; }
    void request (std::function<void (bool)> onAnswer) override { pending.push_back (std::move (onAnswer)); ++requests; }

    void setStatus (MicrophoneAccess s) { current = s; }

    /** Sets the status the answer implies and calls every held callback with it. */
    void answer (bool granted)
    {
        current = granted ? MicrophoneAccess::granted : MicrophoneAccess::denied;
        auto callbacks = std::move (pending);
        pending.clear();
        for (auto& c : callbacks)
            if (c)
                c (granted);
    }

    int requestCount() const { return requests; }
    int pendingCount() const { return (int) pending.size(); }

private:
    MicrophoneAccess current;
    std::vector<std::function<void (bool)>> pending;
    int requests = 0;
};
} // namespace cue::platform
