/*
 * Decides whether an update offer and its downloaded file are the signed release. verifyOffer
 * rebuilds the manifest from this machine's platform and the offered fields, then checks the
 * Ed25519 signature with OpenSSL. verifyUpdateFile adds an exact size check and a streamed SHA-256
 * comparison. OpenSSL objects are held in unique_ptrs with custom deleters, so they are freed on
 * every early return.
 */
#include "update/UpdateVerifier.h"

#include <openssl/evp.h>

#include <memory>
#include <sys/utsname.h>

namespace cue::update
{
namespace
{
    // Deleters that let unique_ptr release OpenSSL objects.
    struct PkeyFree
    {
        void operator() (EVP_PKEY* p) const noexcept { EVP_PKEY_free (p); }
    };
    struct MdCtxFree
    {
        void operator() (EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free (p); }
    };

    // Returns the value of one hex digit in either case, or -1 for any other character.
    int hexDigit (juce::juce_wchar c) noexcept
    {
        if (c >= '0' && c <= '9') return (int) (c - '0');
        if (c >= 'a' && c <= 'f') return (int) (c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return (int) (c - 'A' + 10);
        return -1;
    }

    // Rejects C0 controls and DEL. The manifest is line-based, so a version such as "1.2\nsize=1"
    // would otherwise add a line of its own.
    bool hasControlCharacters (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return true;
        return false;
    }
} // namespace

std::optional<PublicKey> PublicKey::fromHex (const juce::String& text)
{
    // The length is checked after trimming. Each pair of digits becomes one byte: "7f" gives
    // 7*16+15 = 127.
    const auto hex = text.trim();
    if (hex.length() != 64)
        return std::nullopt;
    PublicKey key;
    for (int i = 0; i < 32; ++i)
    {
        const int hi = hexDigit (hex[i * 2]);
        const int lo = hexDigit (hex[i * 2 + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        key.bytes[(size_t) i] = (std::uint8_t) (hi * 16 + lo);
    }
    return key;
}

juce::String currentPlatform()
{
    utsname names {};
    // If uname fails, the platform becomes "linux-unknown".
    const juce::String machine = ::uname (&names) == 0 ? juce::String (names.machine) : juce::String ("unknown");
    return "linux-" + machine;
}

juce::String manifestText (const juce::String& platform, const juce::String& version,
                           juce::int64 size, const juce::String& sha256Hex)
{
    // Exactly five LF-terminated lines, including the last; the size is written in decimal, so
    // 1048576 gives "size=1048576".
    return "ferrolin-update-manifest-1\n"
           "platform=" + platform + "\n"
           "version=" + version + "\n"
           "size=" + juce::String (size) + "\n"
           "sha256=" + sha256Hex + "\n";
}

bool verifySignature (const juce::String& manifest, const juce::String& signatureBase64, const PublicKey& key)
{
    juce::MemoryOutputStream decoded;
    // The 200-character cap bounds the decoding work; a 64-byte signature encodes to 88 Base64
    // characters.
    if (signatureBase64.isEmpty() || signatureBase64.length() > 200
        || ! juce::Base64::convertFromBase64 (decoded, signatureBase64) || decoded.getDataSize() != 64)
        return false;

    // Ed25519 in OpenSSL uses a null digest in the init call and the one-shot EVP_DigestVerify,
    // not update/final.
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey (
        EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context (EVP_MD_CTX_new());
    if (pkey == nullptr || context == nullptr
        || EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;

    const auto* message = manifest.toRawUTF8();
    // The byte count comes from getNumBytesAsUTF8 rather than length(), so a non-ASCII version is
    // verified over all of its UTF-8 bytes.
    return EVP_DigestVerify (context.get(), (const unsigned char*) decoded.getData(), decoded.getDataSize(),
                             (const unsigned char*) message, manifest.getNumBytesAsUTF8()) == 1;
}

juce::String sha256OfFile (const juce::File& file, const std::atomic<bool>* cancelled)
{
    juce::FileInputStream in (file);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context (EVP_MD_CTX_new());
    if (! in.openedOk() || context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    // A 1 MiB chunk buffer; the cancel flag is polled before each read, so a cancel takes effect
    // within one chunk.
    juce::HeapBlock<char> buffer (1 << 20);
    for (;;)
    {
        if (cancelled != nullptr && cancelled->load (std::memory_order_relaxed))
            return {};
        const int n = in.read (buffer.get(), 1 << 20);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate (context.get(), buffer.get(), (size_t) n) != 1)
            return {};
    }
    // A read returning 0 can also mean a stream error, so the status is checked after the loop.
    if (in.getStatus().failed())
        return {};

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex (context.get(), digest, &length) != 1 || length != 32)
        return {};
    // JUCE writes lower-case hex digits with no separator, which matches the 64 lower-case digits
    // Info holds.
    return juce::String::toHexString (digest, (int) length, 0);
}

juce::Result verifyOffer (const Info& offered, const std::optional<PublicKey>& key)
{
    // The cheap checks run first, so a malformed offer fails without any OpenSSL work.
    if (! key.has_value())
        return juce::Result::fail ("this build has no update key");
    if (offered.version.isEmpty() || hasControlCharacters (offered.version))
        return juce::Result::fail ("the offered version is not usable");
    // Only the digest's length is checked here; its content is covered by the signature, because
    // it is part of the signed manifest.
    if (offered.size <= 0 || offered.sha256.length() != 64)
        return juce::Result::fail ("the offer names no valid size and SHA-256");
    const auto manifest = manifestText (currentPlatform(), offered.version, offered.size, offered.sha256);
    if (! verifySignature (manifest, offered.signature, *key))
        return juce::Result::fail ("the signature does not verify");
    return juce::Result::ok();
}

juce::Result verifyUpdateFile (const juce::File& file, const Info& offered, const std::optional<PublicKey>& key,
                               const std::atomic<bool>* cancelled)
{
    if (auto offer = verifyOffer (offered, key); offer.failed())
        return offer;
    // Comparing the size first means a file of the wrong length fails without being read.
    if (! file.existsAsFile() || file.getSize() != offered.size)
        return juce::Result::fail ("the file's size differs from the signed size");
    const auto digest = sha256OfFile (file, cancelled);
    if (digest.isEmpty())
        return juce::Result::fail ("the file cannot be read");
    // A plain string comparison: both sides are lower-case hex, so any byte difference in the file
    // fails here.
    if (digest != offered.sha256)
        return juce::Result::fail ("the file's SHA-256 differs from the signed digest");
    return juce::Result::ok();
}
} // namespace cue::update
