#pragma once

#include <juce_core/juce_core.h>

namespace cue::remote
{
/** The phone page: one HTML document with its style and script inline, the remote
    control's user interface. It is built into the program from
    resources/remote/phone.html and handed to the server as it stands. Its texts are
    Czech and fixed; everything it shows from the state goes in as text, never as markup.

    Threads: any (the text is made once, on the first call). */
const juce::String& phonePageHtml();
} // namespace cue::remote
