#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace cue::test
{
/** Makes a FIFO (named pipe) at `file`; false when it cannot. */
bool makeFifo (const juce::File& file);

/** Runs `work` on a thread of its own and tells whether it returned while no writer
    ever opened the FIFO. When it has not returned after a generous wait it is blocked
    on the FIFO: a writer then opens and closes it, which releases the open or read, so
    the test ends (and fails) instead of hanging. */
bool returnsWhileNoWriterOpens (const juce::File& fifo, const std::function<void()>& work);
} // namespace cue::test
