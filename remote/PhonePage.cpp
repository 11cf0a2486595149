/*
 * Converts the embedded UTF-8 bytes of the phone page into a juce::String on the first call, and
 * returns that same string on every later call.
 */
#include "remote/PhonePage.h"

#include <cstddef>

namespace cue::embedded
{
extern const unsigned char phonePageBytes[];
extern const std::size_t phonePageBytesSize;
} // namespace cue::embedded

namespace cue::remote
{
const juce::String& phonePageHtml()
{
    static const juce::String page = juce::String::fromUTF8 (reinterpret_cast<const char*> (embedded::phonePageBytes),
                                                             (int) embedded::phonePageBytesSize);
    return page;
}
} // namespace cue::remote
