#pragma once

// A private home for the runs that start the program or a window, so nothing of the
// user's settings or files is read or touched.

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace cue::test
{
/** HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR in a fresh temporary folder,
    deleted with the object. */
struct PrivateHome
{
    /** In the temporary folder, or in `parent` when given: the program's single-instance
        socket lives in the runtime folder, and a socket's path holds at most 107 bytes. */
    explicit PrivateHome (const juce::File& parent = {});
    ~PrivateHome();
    PrivateHome (const PrivateHome&) = delete;
    PrivateHome& operator= (const PrivateHome&) = delete;

    /** The variables for a child on the given display (e.g. ":5"). */
    std::map<std::string, std::string> environment (const std::string& display) const;

    juce::File root;
};
} // namespace cue::test
