#pragma once

#include <juce_core/juce_core.h>

// Source files are UTF-8, but juce::String and juce::translate read a plain
// const char* as ASCII. Every literal that may hold a non-ASCII letter goes
// through one of these two macros.

/** An untranslated text literal (file names, JSON keys, labels that never change). */
#define CUE_TEXT(literal) juce::String (juce::CharPointer_UTF8 (literal))

/** A user-visible text: the Czech literal, translated at the point of use. */
#define CUE_TR(literal) juce::translate (juce::String (juce::CharPointer_UTF8 (literal)))

/** A user-visible text kept in a table of literals and translated where the table's
    entry is shown (with CUE_TR or juce::translate): the literal itself, marked as a key
    of the translation tables. */
#define CUE_TR_LATER(literal) literal
