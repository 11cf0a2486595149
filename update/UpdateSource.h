#pragma once

#include "update/UpdateVerifier.h"

#include <optional>

namespace cue::update
{
/** Where updates come from and who may sign them. A build from source has neither:
    its checks answer like failed ones and nothing is ever installed. */
struct UpdateSource
{
    juce::String documentUrl;              ///< the update document's address; empty: no update server
    std::optional<PublicKey> publicKey;    ///< the only key whose signatures install; none: no updates

    /** Both an address and a key are there. */
    bool isEnabled() const { return documentUrl.isNotEmpty() && publicKey.has_value(); }

    /** The build's own: the address and key given at configure time
        (FERROLIN_UPDATE_URL, FERROLIN_UPDATE_PUBLIC_KEY). */
    static UpdateSource builtIn();
};
} // namespace cue::update
