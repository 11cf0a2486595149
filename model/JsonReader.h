#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace cue
{
/** What one JSON document may hold. A document beyond any limit is refused as a whole,
    before a single value of it is built. */
struct JsonLimits
{
    /** Deepest nesting of arrays and objects (the reader recurses once per level). */
    int maxDepth = 64;
    /** Values of every kind (objects, arrays, strings, numbers, true, false, null). */
    std::int64_t maxValues = 1'000'000;
    /** Elements of any one array. */
    std::int64_t maxArrayElements = 100'000;
    /** The tree may take at most this many times the text's size in memory, plus
        `memoryAllowance` bytes (so that small documents are never refused for it). */
    int memoryPerTextByte = 8;
    std::int64_t memoryAllowance = 1 << 20;
};

/** Why parseJson refused a document. */
enum class JsonProblem
{
    none,
    syntax,        ///< not JSON (the message says where)
    tooDeep,       ///< nesting beyond maxDepth
    tooLarge,      ///< more values, array elements or memory than the limits allow
};

/** Parses JSON text into a juce::var tree. It reads every text that juce::JSON::toString
    writes and the same forms juce::JSON::parse accepts (a top-level object or array,
    single-quoted string values, escapes such as "\a", text after the top-level value
    ignored), with these differences:

    - The text is read twice. The first pass builds nothing: it checks the syntax,
      the depth and the number of values, and estimates the memory the tree will
      take. Only a document within every limit is built, so a few kilobytes of
      compressed "{}" can never make millions of objects.
    - Numbers are read with std::from_chars (see NumberText.h): an integer becomes an
      int when it fits 31 bits, an int64 when it fits 63, otherwise a double; a
      number too large for a double is infinite and one too small is 0, never a
      wrapped or made-up value.
    - A pair of \u escapes that encode one character outside the basic plane (as the
      framework's writer stores them) becomes that character; a lone half or \u0000
      becomes U+FFFD.

    On success `result` holds the tree; on failure it is unchanged, the returned
    result carries the message ("line:column: error: ...") and `problem` (when given)
    says which kind of failure it was. Any thread. */
juce::Result parseJson (const juce::String& text, const JsonLimits& limits, juce::var& result,
                        JsonProblem* problem = nullptr);
} // namespace cue
