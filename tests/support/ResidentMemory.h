#pragma once

#include <cstdint>

namespace cue::test
{
/** The growth of the process's peak resident size from the moment of construction:
    the kernel's high-water mark is reset (/proc/self/clear_refs) and read back later
    (VmHWM). Shows that an operation never held a large amount of memory at once, even
    for a moment, which an allocation count cannot. */
class PeakResidentSize
{
public:
    PeakResidentSize();

    /** False when the kernel does not offer the reset; growth() is then meaningless. */
    bool isAvailable() const noexcept { return available; }

    /** Bytes by which the peak resident size has risen above the size at construction. */
    std::int64_t growth() const;

private:
    std::int64_t baseline = 0;
    bool available = false;
};
} // namespace cue::test
