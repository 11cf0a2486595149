#include "support/TestEnvironment.h"
#include "support/X11Windows.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    cue::test::installPrivateProcessEnvironment();
    ::testing::InitGoogleTest (&argc, argv);
    // Before the framework opens its own connection, which only looks these up. With
    // no X server at hand this does nothing.
    cue::test::holdWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
