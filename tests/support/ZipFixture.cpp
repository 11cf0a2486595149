/*
 * Builds test ZIP archives in memory with the framework's writer, then lets a test edit the raw
 * bytes. makeZip writes the entries. declareSizes rewrites the uncompressed size in each
 * central-directory header it finds. findEndRecordOffset finds the end-of-central-directory record
 * so a test can patch it.
 */
#include "support/ZipFixture.h"

#include <cstring>

namespace cue::test
{
juce::MemoryBlock makeZip (const std::vector<ZipEntrySpec>& entries)
{
    juce::ZipFile::Builder builder;
    // The final true makes the stream keep its own copy of the UTF-8 bytes, so the temporary
    // buffer returned by toRawUTF8 may go away before the builder reads it.
    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.data.toRawUTF8(), e.data.getNumBytesAsUTF8(), true), e.level,
                          e.name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

void declareSizes (juce::MemoryBlock& zip, juce::uint32 size)
{
    auto* d = static_cast<char*> (zip.getData());
    // A central-directory header has 46 fixed bytes, so the scan stops once a whole header can no
    // longer fit; every signature match is patched, not only the first.
    for (size_t i = 0; i + 46 <= zip.getSize(); ++i)
        if (juce::ByteOrder::littleEndianInt (d + i) == 0x02014b50u)
        {
            // ZIP fields are little-endian. Offset 24 in a central-directory header is the
            // uncompressed size.
            const auto le = juce::ByteOrder::swapIfBigEndian (size);
            std::memcpy (d + i + 24, &le, 4);
        }
}

std::int64_t findEndRecordOffset (const juce::MemoryBlock& zip)
{
    const auto* d = static_cast<const char*> (zip.getData());
    // The end record is at least 22 bytes, so the backward search starts 22 bytes before the end.
    // For an archive shorter than that, the start is negative, the loop never runs and -1 comes
    // back.
    for (auto i = (std::int64_t) zip.getSize() - 22; i >= 0; --i)
        if (juce::ByteOrder::littleEndianInt (d + i) == 0x06054b50u)
            return i;
    return -1;
}
} // namespace cue::test
