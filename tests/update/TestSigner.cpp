/*
 * Provides an Ed25519 signer for the update tests. The constructor generates a key pair and copies
 * its raw public half into publicKey. sign uses the private half to produce base64 signatures, and
 * offerFor builds an offer whose size, SHA-256 and signature match the given program bytes.
 * programBytes makes deterministic pseudo-random content from a seed.
 */
#include "TestSigner.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace cue::test
{
struct TestSigner::Key
{
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free (pkey); }
};

TestSigner::TestSigner() : key (std::make_unique<Key>())
{
    // If key generation fails, pkey stays null, publicKey keeps its default bytes, and every later
    // sign returns an empty string.
    if (auto* context = EVP_PKEY_CTX_new_id (EVP_PKEY_ED25519, nullptr))
    {
        if (EVP_PKEY_keygen_init (context) == 1)
            EVP_PKEY_keygen (context, &key->pkey);
        EVP_PKEY_CTX_free (context);
    }
    size_t length = publicKey.bytes.size();
    if (key->pkey != nullptr)
        EVP_PKEY_get_raw_public_key (key->pkey, publicKey.bytes.data(), &length);
}

TestSigner::~TestSigner() = default;

juce::String TestSigner::sign (const juce::String& text) const
{
    unsigned char signature[64];
    size_t length = sizeof (signature);
    auto* context = EVP_MD_CTX_new();
    // Ed25519 signs in one shot with no separate digest, so the digest type is null and
    // EVP_DigestSign takes the whole UTF-8 text at once; length comes back as the signature's 64
    // bytes.
    const bool ok = context != nullptr && key->pkey != nullptr
                    && EVP_DigestSignInit (context, nullptr, nullptr, nullptr, key->pkey) == 1
                    && EVP_DigestSign (context, signature, &length, (const unsigned char*) text.toRawUTF8(),
                                       text.getNumBytesAsUTF8()) == 1;
    EVP_MD_CTX_free (context);
    return ok ? juce::Base64::toBase64 (signature, length) : juce::String();
}

update::Info TestSigner::offerFor (const juce::MemoryBlock& program, const juce::String& version, const juce::String& url) const
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256 ((const unsigned char*) program.getData(), program.getSize(), digest);

    update::Info offer;
    offer.available = true;
    offer.version = version;
    offer.url = url;
    offer.size = (juce::int64) program.getSize();
    offer.sha256 = juce::String::toHexString (digest, (int) sizeof (digest), 0);
    // The signature covers the manifest text built from this platform and the same version, size
    // and hash stored in the offer.
    offer.signature = sign (update::manifestText (update::currentPlatform(), version, offer.size, offer.sha256));
    return offer;
}

juce::MemoryBlock programBytes (size_t n, int seed)
{
    juce::MemoryBlock block (n);
    auto* bytes = static_cast<unsigned char*> (block.getData());
    juce::uint32 state = 2463534242u + (juce::uint32) seed;
    for (size_t i = 0; i < n; ++i)
    {
        // Each byte is the low eight bits of a xorshift state after shifts of 13, 17 and 5, so the
        // same n and seed always give the same bytes.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = (unsigned char) state;
    }
    return block;
}
} // namespace cue::test
