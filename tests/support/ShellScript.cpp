/*
 * Writes a script whose first line is "#!/bin/sh" and whose line ends are "\n", then sets its mode
 * to 0755. The first step that fails becomes a gtest failure with its reason.
 */
#include "support/ShellScript.h"

#include <sys/stat.h>

namespace cue::test
{
::testing::AssertionResult writeShellScript (const juce::File& file, const juce::String& body)
{
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return ::testing::AssertionFailure() << made.getErrorMessage();
    // Written as plain text with no byte-order mark, which would otherwise come before the "#!".
    if (! file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"))
        return ::testing::AssertionFailure() << "cannot write " << file.getFullPathName();
    if (::chmod (file.getFullPathName().toRawUTF8(), 0755) != 0)
        return ::testing::AssertionFailure() << "cannot make " << file.getFullPathName() << " executable";
    return ::testing::AssertionSuccess();
}
} // namespace cue::test
