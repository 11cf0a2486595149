#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>

namespace cue::test
{
/** A folder of its own below the private test root, deleted with the object. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& getRoot() const noexcept { return root; }
    juce::File file (const juce::String& relativePath) const { return root.getChildFile (relativePath); }

private:
    juce::File root;
};

/** Sets environment variables for its lifetime and puts back the old values. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    void set (const std::string& name, const std::string& value);
    void unset (const std::string& name);

private:
    void remember (const std::string& name);
    std::map<std::string, std::optional<std::string>> saved;
};

/** A test with a private home: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR
    and TMPDIR all point into a fresh temporary folder for the length of the test,
    so no test reads or writes the real home or another test's files. */
class IsolatedTest : public ::testing::Test
{
protected:
    IsolatedTest();

    TempFolder temp;
    ScopedEnvironment env;

    juce::File home() const { return temp.file ("home"); }
    juce::File configHome() const { return temp.file ("config"); }
    juce::File runtimeDir() const { return temp.file ("runtime"); }
    juce::File tmpDir() const { return temp.file ("tmp"); }
};

/** Called once by the test main before anything else: points the same variables at a
    private folder for the whole process, and makes Czech the system's language (LANGUAGE),
    so that the program starts in the language its texts are written in. */
void installPrivateProcessEnvironment();
} // namespace cue::test
