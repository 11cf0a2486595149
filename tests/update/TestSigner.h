#pragma once

#include "update/UpdateVerifier.h"

#include <memory>

namespace cue::test
{
/** A fresh Ed25519 key pair of the test's own, standing for the maker's signing key. */
class TestSigner
{
public:
    TestSigner();
    ~TestSigner();
    TestSigner (const TestSigner&) = delete;
    TestSigner& operator= (const TestSigner&) = delete;

    update::PublicKey getPublicKey() const { return publicKey; }

    /** Base64 of the Ed25519 signature of the text's UTF-8 bytes. */
    juce::String sign (const juce::String& text) const;

    /** The offer of a release with these bytes, as the maker would publish it: version,
        address, size, SHA-256 and the signature of this platform's manifest. */
    update::Info offerFor (const juce::MemoryBlock& program, const juce::String& version, const juce::String& url) const;

private:
    struct Key;
    std::unique_ptr<Key> key;
    update::PublicKey publicKey;
};

/** A program of n bytes whose content depends on the seed. */
juce::MemoryBlock programBytes (size_t n, int seed = 1);
} // namespace cue::test
