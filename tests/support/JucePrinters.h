#pragma once

// How the test framework prints framework values in a failure message (found by
// argument-dependent lookup in the framework's namespace).

#include <juce_core/juce_core.h>

#include <ostream>

namespace juce
{
inline void PrintTo (const String& s, std::ostream* os)      { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo (const StringArray& a, std::ostream* os) { *os << '[' << a.joinIntoString ("|").toStdString() << ']'; }
inline void PrintTo (const File& f, std::ostream* os)        { *os << f.getFullPathName().toStdString(); }
} // namespace juce
