#pragma once

#include "update/UpdateInfo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace cue::update
{
/** An Ed25519 public key: the 32 raw bytes. */
struct PublicKey
{
    std::array<std::uint8_t, 32> bytes {};

    /** From 64 hexadecimal digits (either case, surrounding white space ignored);
        nothing for any other text. */
    static std::optional<PublicKey> fromHex (const juce::String& text);
};

/** The platform this build runs on, as the manifest names it: "linux-" followed by
    the processor architecture ("linux-x86_64", "linux-aarch64"). */
juce::String currentPlatform();

/** The manifest that the maker signs for one release, byte for byte (LF line ends):

        ferrolin-update-manifest-1
        platform=<platform>
        version=<version>
        size=<decimal byte count>
        sha256=<64 lower-case hexadecimal digits>

    The program never reads a manifest: it builds this text from its own platform and
    the offer it confirmed, so a signature made for another platform, version, size or
    content does not verify. */
juce::String manifestText (const juce::String& platform, const juce::String& version,
                           juce::int64 size, const juce::String& sha256Hex);

/** True when the signature (Base64 of 64 bytes) is the key's Ed25519 signature of the
    manifest text's UTF-8 bytes. */
bool verifySignature (const juce::String& manifest, const juce::String& signatureBase64, const PublicKey& key);

/** Lower-case hexadecimal SHA-256 of the file's bytes; empty when the file cannot be
    read or `cancelled` becomes true (checked between 1 MB chunks). */
juce::String sha256OfFile (const juce::File& file, const std::atomic<bool>* cancelled = nullptr);

/** Checks the offer alone, before anything is downloaded: a key is given, the offer has
    a version without control characters, a valid size and SHA-256, and its signature
    verifies over the manifest of this platform. The error says which check failed. */
juce::Result verifyOffer (const Info& offered, const std::optional<PublicKey>& key);

/** Checks a downloaded program against the offer the operator confirmed: verifyOffer,
    then the file's size equals the signed size and its SHA-256 the signed digest.
    Nothing else decides: only the pinned key passes, and a file that is not exactly
    the signed release fails. Reads the whole file (any thread; blocks it). */
juce::Result verifyUpdateFile (const juce::File& file, const Info& offered, const std::optional<PublicKey>& key,
                               const std::atomic<bool>* cancelled = nullptr);
} // namespace cue::update
