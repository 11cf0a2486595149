/*
 * Keeps tests apart from the user's environment. installPrivateProcessEnvironment points HOME, the
 * XDG folders and TMPDIR at a per-process mkdtemp tree that is deleted at exit. TempFolder gives
 * each case a unique folder under TMPDIR, so later folders land inside that tree.
 * ScopedEnvironment saves a variable's first value and restores it on destruction, and
 * IsolatedTest uses it to move the same variables into the test's own folder.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace cue::test
{
namespace
{
    // Kept at file scope because the atexit handler is a captureless lambda.
    juce::File processRoot;

    juce::File makeUnique (const juce::File& base, const char* prefix)
    {
        auto pattern = base.getChildFile (juce::String (prefix) + "XXXXXX").getFullPathName().toStdString();
        // mkdtemp fills in the six X's and creates the folder with mode 0700. On failure an empty
        // File is returned, which callers test for.
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (juce::CharPointer_UTF8 (pattern.c_str()));
    }
} // namespace

void installPrivateProcessEnvironment()
{
    const char* tmp = std::getenv ("TMPDIR");
    // Only an absolute TMPDIR is used; a missing or relative one falls back to /tmp.
    const juce::File base (tmp != nullptr && *tmp == '/' ? juce::String (juce::CharPointer_UTF8 (tmp)) : juce::String ("/tmp"));
    processRoot = makeUnique (base, "ferrolin-test-");
    if (processRoot == juce::File())
        return;

    for (auto [name, sub] : { std::pair { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" },
                              { "XDG_DATA_HOME", "data" }, { "XDG_RUNTIME_DIR", "runtime" }, { "TMPDIR", "tmp" } })
    {
        const auto folder = processRoot.getChildFile (sub);
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        ::setenv (name, folder.getFullPathName().toRawUTF8(), 1);
    }

    // The program speaks the operator's language: the tests see it in Czech, as it is
    // written, unless a test chooses another (the language tests do).
    ::setenv ("LANGUAGE", "cs", 1);

    std::atexit ([] { processRoot.deleteRecursively(); });
}

TempFolder::TempFolder()
{
    const char* tmp = std::getenv ("TMPDIR");
    const juce::File base (tmp != nullptr && *tmp == '/' ? juce::String (juce::CharPointer_UTF8 (tmp)) : juce::String ("/tmp"));
    root = makeUnique (base, "case-");
}

TempFolder::~TempFolder()
{
    // Owner permissions are restored first, because deleteRecursively cannot remove entries inside
    // folders the test made unwritable.
    if (root != juce::File())
    {
        // Read-only folders made by a test must not survive it.
        std::system (("chmod -R u+rwx '" + root.getFullPathName().toStdString() + "' 2>/dev/null").c_str());
        root.deleteRecursively();
    }
}

void ScopedEnvironment::remember (const std::string& name)
{
    // Only the first change is saved. Example: with HOME=/a, set(HOME,/b) and then set(HOME,/c)
    // still restore /a.
    if (saved.count (name) != 0)
        return;
    const char* old = std::getenv (name.c_str());
    // An absent variable is saved as nullopt, so the destructor unsets it instead of setting it to
    // an empty string.
    saved[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
}

void ScopedEnvironment::set (const std::string& name, const std::string& value)
{
    remember (name);
    ::setenv (name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset (const std::string& name)
{
    remember (name);
    ::unsetenv (name.c_str());
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (auto& [name, value] : saved)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }
}

IsolatedTest::IsolatedTest()
{
    for (auto [name, folder] : { std::pair { "HOME", home() }, { "XDG_CONFIG_HOME", configHome() },
                                 { "XDG_DATA_HOME", temp.file ("data") }, { "XDG_RUNTIME_DIR", runtimeDir() },
                                 { "TMPDIR", tmpDir() } })
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        // Set through env, so each variable reverts when the test ends.
        env.set (name, folder.getFullPathName().toStdString());
    }
}
} // namespace cue::test
