/*
 * Tests verifyUpdateFile, which passes a downloaded file only when its size and SHA-256 match the
 * offer and the offer's signature over manifestText verifies with the pinned public key. The
 * fixture signs a 600000-byte program with the maker's key and writes chosen bytes to a temporary
 * .new file. Further tests cover the exact manifest text, file digests and hex public-key parsing.
 */
#include "TestSigner.h"
#include "support/TestEnvironment.h"
#include "update/UpdateVerifier.h"

#include <gtest/gtest.h>

namespace cue::update
{
namespace
{
    class UpdateVerifierTest : public ::testing::Test
    {
    protected:
        test::TempFolder temp;
        test::TestSigner maker;
        test::TestSigner stranger;
        const juce::MemoryBlock program = test::programBytes (600000);
        const Info offer = maker.offerFor (program, "1.2.0", "https://example.invalid/f");

        juce::File write (const juce::MemoryBlock& bytes) const
        {
            // Every call overwrites the same file, so each case checks only the bytes it writes.
            const auto f = temp.file ("Ferrolin.new");
            f.replaceWithData (bytes.getData(), bytes.getSize());
            return f;
        }
    };
} // namespace

TEST_F (UpdateVerifierTest, OnlyTheSignedReleaseWithThePinnedKeyPasses)
{
    auto flipped = program;
    static_cast<char*> (flipped.getData())[123456] ^= 0x01;
    auto longer = program;
    longer.append ("x", 1);
    auto shorter = program;
    shorter.setSize (program.getSize() - 1);

    const auto withOffer = [this] (auto change) {
        auto o = offer;
        change (o);
        return o;
    };
    const std::optional<PublicKey> makerKey = maker.getPublicKey();
    const std::optional<PublicKey> strangerKey = stranger.getPublicKey();

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        Info offered;
        std::optional<PublicKey> key;
        bool passes;
    };
    // Each case changes one thing from the valid one: editing the offer's version, size or digest
    // without re-signing breaks the signature, while changing the file breaks its size or digest;
    // the last case is signed for the original bytes, so the 600001-byte file fails the size
    // check.
    const Case cases[] = {
        { "valid", program, offer, makerKey, true },
        { "a byte flipped", flipped, offer, makerKey, false },
        { "another key pinned", program, offer, strangerKey, false },
        { "signed by another key", program, stranger.offerFor (program, "1.2.0", offer.url), makerKey, false },
        { "no key in the build", program, offer, std::nullopt, false },
        { "empty signature", program, withOffer ([] (Info& o) { o.signature = {}; }), makerKey, false },
        { "short signature", program, withOffer ([] (Info& o) { o.signature = o.signature.substring (0, 44); }), makerKey, false },
        { "signature not Base64", program, withOffer ([] (Info& o) { o.signature = "!" + o.signature.substring (1); }), makerKey, false },
        { "another version offered", program, withOffer ([] (Info& o) { o.version = "1.2.1"; }), makerKey, false },
        { "version with a line break", program, withOffer ([] (Info& o) { o.version = "1.2.0\n"; }), makerKey, false },
        { "size differs from the signed size", program, withOffer ([] (Info& o) { o.size += 1; }), makerKey, false },
        { "digest differs from the signed digest", program, withOffer ([] (Info& o) { o.sha256 = juce::String::repeatedString ("0", 64); }), makerKey, false },
        { "over-long download", longer, offer, makerKey, false },
        { "short download", shorter, offer, makerKey, false },
        { "re-signed over-long download", longer, maker.offerFor (program, "1.2.0", offer.url), makerKey, false },
    };

    for (const auto& c : cases)
    {
        const auto result = verifyUpdateFile (write (c.file), c.offered, c.key);
        EXPECT_EQ (result.wasOk(), c.passes) << c.what << ": " << result.getErrorMessage();
    }
}

TEST_F (UpdateVerifierTest, SignatureForAnotherPlatformFails)
{
    auto o = offer;
    // The manifest names the platform, so a signature made for another platform fails;
    // currentPlatform here starts with "linux-".
    o.signature = maker.sign (manifestText ("linux-other", o.version, o.size, o.sha256));
    EXPECT_TRUE (verifyUpdateFile (write (program), o, maker.getPublicKey()).failed());
    EXPECT_TRUE (currentPlatform().startsWith ("linux-"));
}

TEST_F (UpdateVerifierTest, ManifestBytes)
{
    // A header line, then key=value lines in a fixed order, each ending in "\n", including the
    // last.
    EXPECT_EQ (manifestText ("linux-x86_64", "1.2.0", 600000, juce::String::repeatedString ("ab", 32)),
               "ferrolin-update-manifest-1\nplatform=linux-x86_64\nversion=1.2.0\nsize=600000\nsha256="
                   + juce::String::repeatedString ("ab", 32) + "\n");
}

TEST_F (UpdateVerifierTest, DigestOfAFile)
{
    const auto f = temp.file ("abc");
    f.replaceWithText ("abc");
    // The digest is lowercase hex; a missing file gives an empty string.
    EXPECT_EQ (sha256OfFile (f), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE (sha256OfFile (temp.file ("missing")).isEmpty());

    // A cancel flag that is already set makes the digest come back empty.
    const std::atomic<bool> cancelled { true };
    EXPECT_TRUE (sha256OfFile (write (program), &cancelled).isEmpty());
}

TEST (PublicKeyText, HexOnly)
{
    const auto hex = juce::String::repeatedString ("0f", 32);
    ASSERT_TRUE (PublicKey::fromHex (hex).has_value());
    EXPECT_EQ (PublicKey::fromHex (hex)->bytes[0], 0x0f);
    EXPECT_TRUE (PublicKey::fromHex ("  " + hex.toUpperCase() + "\n").has_value());
    // A key must be exactly 64 hex digits after trimming, in either case; empty, 63 or 65 digits,
    // or a non-hex character are rejected.
    for (const auto& bad : { juce::String(), hex.substring (1), hex + "0", hex.replaceSection (10, 1, "g") })
        EXPECT_FALSE (PublicKey::fromHex (bad).has_value()) << bad;
}
} // namespace cue::update
