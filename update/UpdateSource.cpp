/*
 * Fills the built-in source from compile-time macros: the address is trimmed, and the key goes
 * through PublicKey::fromHex, whose failure leaves isEnabled false.
 */
#include "update/UpdateSource.h"

#ifndef FERROLIN_UPDATE_URL
 #define FERROLIN_UPDATE_URL ""
#endif
#ifndef FERROLIN_UPDATE_PUBLIC_KEY
 #define FERROLIN_UPDATE_PUBLIC_KEY ""
#endif

namespace cue::update
{
UpdateSource UpdateSource::builtIn()
{
    UpdateSource source;
    source.documentUrl = juce::String (FERROLIN_UPDATE_URL).trim();
    source.publicKey = PublicKey::fromHex (FERROLIN_UPDATE_PUBLIC_KEY);
    return source;
}
} // namespace cue::update
