#pragma once

// The fixture of the tests that open the program's real main window under the X server.

#include "support/DialogTestKit.h"
#include "support/TestEnvironment.h"
#include "support/X11Windows.h"

namespace cue::test
{
/** A test of the real main window in a private home: the server knows the window
    manager's atoms before the window is made, and no dialog outlives the test. A fixture
    that overrides SetUp or TearDown calls these first. */
class WindowTest : public IsolatedTest
{
protected:
    void SetUp() override { holdWindowManagerAtoms(); }
    void TearDown() override { closeEveryDialog(); }
};
} // namespace cue::test
