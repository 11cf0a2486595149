/*
 * Tests how the program's file types are registered with a freedesktop session.
 * registerFileAssociations receives an AssociationEnvironment whose executable and data, config
 * and staging folders all lie in the test's temporary tree. The tests check the written desktop
 * entry, MIME package, icons and mimeapps.list. The executable is a shell script that records its
 * arguments, so real session tools run with the same XDG folders (desktop-file-validate, xdg-mime,
 * gio) can show that opening a file reaches the program with its path. Failure cases replace
 * folders by files, tools by scripts or an empty PATH, or take away write permission, and each
 * outcome message is checked.
 */
#include "app/files/FileAssociations.h"
#include "platform/Text.h"
#include "support/MessagePump.h"
#include "support/ShellScript.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace cue
{
namespace
{
    // The test process's PATH, or the usual binary folders when it is unset, so the session tools
    // can be found.
    juce::String systemPath()
    {
        const char* path = std::getenv ("PATH");
        return path != nullptr ? juce::String (path) : juce::String ("/usr/bin:/bin");
    }

    // A size × size image filled with one colour and encoded as PNG in memory. It serves both as
    // an icon file beside the program and as the expected bytes of a copied icon.
    juce::MemoryBlock pngOf (int size, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        image.clear (image.getBounds(), colour);
        juce::MemoryBlock png;
        juce::MemoryOutputStream out (png, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return png;
    }

    // Writes an executable shell script with the given body, failing the current test if it
    // cannot.
    void writeScript (const juce::File& file, const juce::String& body)
    {
        ASSERT_TRUE (cue::test::writeShellScript (file, body));
    }

    // Returns the text after the first '=' of the first line starting with "Exec=", or an empty
    // string when the entry has no such line.
    juce::String exec (const juce::String& desktopEntry)
    {
        for (const auto& line : juce::StringArray::fromLines (desktopEntry))
            if (line.startsWith ("Exec="))
                return line.fromFirstOccurrenceOf ("=", false, false);
        return {};
    }
} // namespace

class FileAssociations : public cue::test::IsolatedTest
{
protected:
    // These paths lie under the test's temporary root. configHome and tmpDir come from the base
    // fixture and are used the same way.
    juce::File dataHome() const { return temp.file ("data"); }
    juce::File recordFile() const { return temp.file ("record.txt"); }
    // These are the places registration is expected to write: the desktop entry under
    // applications, the MIME package under mime/packages, and the default-application list in the
    // config home.
    juce::File desktopEntry() const { return dataHome().getChildFile ("applications/ferrolin.desktop"); }
    juce::File installedPackage() const { return dataHome().getChildFile ("mime/packages/ferrolin-types.xml"); }
    juce::File mimeapps() const { return configHome().getChildFile ("mimeapps.list"); }

    /** The folder name holds everything the entry must escape. */
    juce::File oddFolder() const { return temp.file (CUE_TEXT ("odd \"dir\" $HOME `x` back\\slash")); }

    /** A stand-in for the program: records how many arguments it got and each on a line. */
    juce::File makeRecordingProgram (const juce::File& folder)
    {
        // The script prints its argument count and then each argument on a line of its own. Its
        // name contains a space, so the quoting of the Exec line is exercised. The record path is
        // wrapped in single quotes, which holds as long as that path has none.
        const auto program = folder.getChildFile ("ferrolin run");
        const auto record = "'" + recordFile().getFullPathName() + "'";
        // Written beside and renamed, so a reader never sees half of it.
        writeScript (program, "printf '%s\\n' \"$#\" \"$@\" > " + record + ".part && mv " + record + ".part " + record);
        return program;
    }

    AssociationEnvironment environmentFor (const juce::File& executable)
    {
        // The program icon is a blank 64 × 64 image filled green, and its size decides the hicolor
        // folder, 64x64/apps, checked by the golden test.
        AssociationEnvironment env;
        env.executable = executable;
        env.dataHome = dataHome();
        env.configHome = configHome();
        env.stagingFolder = tmpDir().getChildFile ("staging");
        env.searchPath = systemPath();
        env.programIcon = juce::Image (juce::Image::ARGB, 64, 64, true);
        env.programIcon.clear (env.programIcon.getBounds(), juce::Colours::green);
        return env;
    }

    /** Runs a tool with this test's folders, as the file manager would. */
    platform::ToolRun runInSession (const juce::StringArray& arguments)
    {
        // The XDG variables point at this test's folders. The session bus address is overridden so
        // the tools do not use the caller's session bus, and each tool gets 30 seconds.
        platform::ToolRunOptions options;
        options.searchPath = systemPath();
        options.environment.set ("XDG_DATA_HOME", dataHome().getFullPathName());
        options.environment.set ("XDG_CONFIG_HOME", configHome().getFullPathName());
        options.environment.set ("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        options.timeoutMs = 30'000;
        return platform::runTool (arguments, options);
    }

    void expectSuccess (const AssociationOutcome& outcome, const juce::File& executable)
    {
        // A success carries a fixed title and a fixed message that ends with the registered
        // executable's full path.
        EXPECT_TRUE (outcome.succeeded) << outcome.message;
        EXPECT_EQ (outcome.title, CUE_TEXT ("Přidružení souborů"));
        EXPECT_EQ (outcome.message,
                   CUE_TEXT ("Hotovo. Dvojklik na .tambrel a .quivette teď otevře Ferrolin.\n\n"
                             "Kdyby se stará ikona u už existujících souborů hned nezměnila, stačí je "
                             "přejmenovat/obnovit nebo se odhlásit a přihlásit (správce souborů si drží cache).\n\n"
                             "Přidruženo k: ")
                       + executable.getFullPathName());
    }
};

TEST_F (FileAssociations, GoldenEntryAndPackageForAnOddPath)
{
    // The program sits in a folder whose name holds a space, double quotes, a dollar sign,
    // backquotes and a backslash.
    const auto program = makeRecordingProgram (oddFolder());
    const auto outcome = registerFileAssociations (environmentFor (program));
    expectSuccess (outcome, program);

    // In the Exec line the path is double-quoted, and each double quote, dollar, backquote and
    // backslash is escaped twice: once for the argument and once for the desktop file's string. A
    // quote therefore appears in the file as two backslashes and the quote, and a backslash as
    // four backslashes. %f passes one file path.
    EXPECT_EQ (desktopEntry().loadFileAsString(),
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Version=1.0\n"
               "Name=Ferrolin\n"
               "Exec=\"" + temp.getRoot().getFullPathName() + "/odd \\\\\"dir\\\\\" \\\\$HOME \\\\`x\\\\` back\\\\\\\\slash/ferrolin run\" %f\n"
               "Icon=ferrolin\n"
               "Terminal=false\n"
               "NoDisplay=true\n"
               "MimeType=application/x-ferrolin-show;application/x-ferrolin-jingles;\n");
    // desktop-file-validate must succeed and print nothing at all, not even a warning.
    const auto validation = runInSession ({ "desktop-file-validate", desktopEntry().getFullPathName() });
    EXPECT_TRUE (validation.succeeded() && validation.output.isEmpty()) << validation.output;

    // The package declares both types as subclasses of zip, matched by their extension globs. With
    // no type icons beside the program, both use the program icon.
    EXPECT_EQ (installedPackage().loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"application/x-ferrolin-show\">\n"
               "    <comment>Ferrolin show</comment>\n"
               "    <sub-class-of type=\"application/zip\"/>\n"
               "    <glob pattern=\"*.tambrel\"/>\n"
               "    <icon name=\"ferrolin\"/>\n"
               "  </mime-type>\n"
               "  <mime-type type=\"application/x-ferrolin-jingles\">\n"
               "    <comment>Ferrolin jingly</comment>\n"
               "    <sub-class-of type=\"application/zip\"/>\n"
               "    <glob pattern=\"*.quivette\"/>\n"
               "    <icon name=\"ferrolin\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n");

    // The program's icon, at the size it was drawn.
    EXPECT_TRUE (dataHome().getChildFile ("icons/hicolor/64x64/apps/ferrolin.png").existsAsFile());
    EXPECT_FALSE (tmpDir().getChildFile ("staging/ferrolin-types.xml").exists()) << "the prepared package is removed";
}

TEST_F (FileAssociations, ExecQuotingTable)
{
    // The argument is always wrapped in double quotes. A double quote, dollar or backquote gets
    // two backslashes before it, and a backslash becomes four. A tab becomes backslash-t and a
    // newline backslash-n. Other shell characters such as ';', '&', '*' and the single quote pass
    // as they are.
    const std::pair<const char*, const char*> cases[] = {
        { "/opt/ferrolin/ferrolin", R"("/opt/ferrolin/ferrolin")" },
        { "/a b/c", R"("/a b/c")" },
        { "/a\"b", R"("/a\\"b")" },
        { "/a$b", R"("/a\\$b")" },
        { "/a`b", R"("/a\\`b")" },
        { "/a\\b", R"("/a\\\\b")" },
        { "/a'b;c&d|e<f>g*h?i#j(k)l~", R"("/a'b;c&d|e<f>g*h?i#j(k)l~")" },
        { "/a\tb", R"("/a\tb")" },
        { "/a\nb", R"("/a\nb")" },
    };
    for (auto [path, expected] : cases)
        EXPECT_EQ (quoteDesktopExecArgument (path), juce::String (expected)) << path;
}

TEST_F (FileAssociations, RunningProgramReplacedOnDiskIsRegisteredByItsPath)
{
    const auto program = makeRecordingProgram (temp.file ("bin"));
    const auto path = program.getFullPathName();
    // The link text is taken as it is when it names an existing file. Otherwise a trailing "
    // (deleted)" is dropped when what remains exists. If neither exists, the text is kept
    // unchanged.
    EXPECT_EQ (runningExecutableFromLink (path), program);
    EXPECT_EQ (runningExecutableFromLink (path + " (deleted)"), program) << "replaced by an update while running";
    EXPECT_EQ (runningExecutableFromLink (path + "x (deleted)"), juce::File (path + "x (deleted)")) << "nothing there";

    // A program whose name really ends so is taken as it is.
    const auto odd = temp.file ("bin/ferrolin run (deleted)");
    // Here both the full name and the name without the suffix exist, and the full name wins.
    writeScript (odd, "exit 0");
    EXPECT_EQ (runningExecutableFromLink (odd.getFullPathName()), odd);

    // Given an empty argument, forThisProgram's executable is the framework's current executable
    // file.
    EXPECT_EQ (AssociationEnvironment::forThisProgram ({}).executable,
               juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

TEST_F (FileAssociations, FileManagerOpensTheRegisteredProgramWithThePath)
{
    const auto program = makeRecordingProgram (oddFolder());
    expectSuccess (registerFileAssociations (environmentFor (program)), program);

    // After registration, xdg-mime run with the same XDG folders names the written desktop entry
    // as the default application for the show type.
    const auto query = runInSession ({ "xdg-mime", "query", "default", "application/x-ferrolin-show" });
    EXPECT_TRUE (query.succeeded()) << query.output;
    EXPECT_EQ (query.output.trim(), "ferrolin.desktop");

    // A show package starts with a ZIP header (an empty file would be a zero-size file).
    const auto show = temp.file ("shows/a b.tambrel");
    ASSERT_TRUE (show.getParentDirectory().createDirectory().wasOk());
    // The first 50 bytes of the literal are written: the ZIP signature followed by text.
    ASSERT_TRUE (show.replaceWithData ("PK\x03\x04 not really a show, but its type is known by name", 50));

    // gio must report the show type for the file.
    const auto type = runInSession ({ "gio", "info", "-a", "standard::content-type", show.getFullPathName() });
    EXPECT_TRUE (type.output.contains ("application/x-ferrolin-show")) << type.output;

    // gio open launches the registered Exec line. The recording script must have received exactly
    // one argument: the show's path with its space intact.
    const auto opened = runInSession ({ "gio", "open", show.getFullPathName() });
    ASSERT_TRUE (opened.succeeded()) << opened.output;
    ASSERT_TRUE (cue::test::pumpUntil ([&] { return recordFile().existsAsFile(); }, 30'000));
    const juce::StringArray expected { juce::String ("1"), show.getFullPathName() };
    EXPECT_EQ (juce::StringArray::fromLines (recordFile().loadFileAsString().trimEnd()), expected);
}

TEST_F (FileAssociations, IconsBesideTheProgramGoIntoTheTheme)
{
    struct Case
    {
        const char* name;
        int showIconSize;   // 0: none beside the program
        int jingleIconSize; // 0: none
        const char* showIconPath;   // below hicolor, or nullptr
        const char* jingleIconPath; // below hicolor, or nullptr
    };
    // A theme size (48, 32 or 128) is copied byte for byte into that size's mimetypes folder. The
    // size 100 ends up as a 256 × 256 icon. Only types with an icon beside the program get their
    // own icon element in the package.
    const Case cases[] = {
        { "show icon only", 48, 0, "48x48/mimetypes/application-x-ferrolin-show.png", nullptr },
        { "both, a theme size", 32, 128, "32x32/mimetypes/application-x-ferrolin-show.png", "128x128/mimetypes/application-x-ferrolin-jingles.png" },
        { "another size is scaled", 100, 0, "256x256/mimetypes/application-x-ferrolin-show.png", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The data home is cleared before each case, so icons installed by earlier cases are not
        // counted.
        dataHome().deleteRecursively();
        const auto folder = temp.file (c.name);
        const auto program = makeRecordingProgram (folder);
        juce::MemoryBlock showPng, jinglePng;
        if (c.showIconSize > 0)
        {
            showPng = pngOf (c.showIconSize, juce::Colours::red);
            ASSERT_TRUE (folder.getChildFile ("tambrel.png").replaceWithData (showPng.getData(), showPng.getSize()));
        }
        if (c.jingleIconSize > 0)
        {
            jinglePng = pngOf (c.jingleIconSize, juce::Colours::blue);
            ASSERT_TRUE (folder.getChildFile ("quivette.png").replaceWithData (jinglePng.getData(), jinglePng.getSize()));
        }

        expectSuccess (registerFileAssociations (environmentFor (program)), program);

        const auto hicolor = dataHome().getChildFile ("icons/hicolor");
        const auto package = installedPackage().loadFileAsString();
        const auto typeIcons = hicolor.findChildFiles (juce::File::findFiles, true, "application-x-ferrolin-*.png");
        // Each bool adds as 0 or 1, so the expected count is the number of type icon paths the
        // case gives.
        EXPECT_EQ (typeIcons.size(), (c.showIconPath != nullptr) + (c.jingleIconPath != nullptr));

        // For each type, a null path means no icon element may name that type. Otherwise the
        // element must be present and the file installed.
        for (auto [mimeName, path, size, png] : { std::tuple { "application-x-ferrolin-show", c.showIconPath, c.showIconSize, &showPng },
                                                  std::tuple { "application-x-ferrolin-jingles", c.jingleIconPath, c.jingleIconSize, &jinglePng } })
        {
            if (path == nullptr)
            {
                EXPECT_FALSE (package.contains (juce::String ("<icon name=\"") + mimeName)) << package;
                continue;
            }
            EXPECT_TRUE (package.contains (juce::String ("<icon name=\"") + mimeName + "\"/>")) << package;
            const auto installed = hicolor.getChildFile (path);
            ASSERT_TRUE (installed.existsAsFile()) << path;
            juce::MemoryBlock bytes;
            installed.loadFileAsData (bytes);
            const auto image = juce::ImageFileFormat::loadFrom (installed);
            if (size == 100)
                EXPECT_EQ (image.getWidth(), 256);
            else
                EXPECT_EQ (bytes, *png) << "a theme-sized icon is copied as it is";
        }
        // The program icon stays in the package only when at least one of the two types has no
        // icon of its own.
        EXPECT_EQ (package.contains ("<icon name=\"ferrolin\"/>"), c.showIconPath == nullptr || c.jingleIconPath == nullptr);
    }
}

TEST_F (FileAssociations, RegisteringTwiceWritesTheSameFiles)
{
    const auto program = makeRecordingProgram (oddFolder());
    const auto env = environmentFor (program);
    const auto showPng = pngOf (48, juce::Colours::red);
    ASSERT_TRUE (oddFolder().getChildFile ("tambrel.png").replaceWithData (showPng.getData(), showPng.getSize()));

    // Reads every file under the data and config homes into a map keyed by full path, so the two
    // runs can be compared file by file.
    const auto snapshot = [&] {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& root : { dataHome(), configHome() })
            for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
                f.loadFileAsData (files[f.getFullPathName()]);
        return files;
    };

    expectSuccess (registerFileAssociations (env), program);
    const auto first = snapshot();
    expectSuccess (registerFileAssociations (env), program);
    const auto second = snapshot();

    // Both runs must leave the same set of files with identical bytes.
    EXPECT_EQ (first.size(), second.size());
    for (const auto& [path, bytes] : first)
        EXPECT_TRUE (second.count (path) == 1 && second.at (path) == bytes) << path;

    // mimeapps.list must hold exactly one line per type, pointing at the desktop entry, so a
    // second registration does not add a second line.
    const auto lines = juce::StringArray::fromLines (mimeapps().loadFileAsString());
    for (const char* type : { "application/x-ferrolin-show=", "application/x-ferrolin-jingles=" })
    {
        int count = 0;
        for (const auto& line : lines)
            count += line.startsWith (type) ? 1 : 0;
        EXPECT_EQ (count, 1) << type << "\n" << mimeapps().loadFileAsString();
        EXPECT_TRUE (lines.contains (juce::String (type) + "ferrolin.desktop"));
    }
}

TEST_F (FileAssociations, AMovedProgramMovesEveryExecAndIcon)
{
    const auto before = temp.file ("before");
    const auto after = temp.file ("after here");
    const auto oldProgram = makeRecordingProgram (before);
    const auto red = pngOf (48, juce::Colours::red);
    const auto blue = pngOf (48, juce::Colours::blue);
    // Both icons exist at first, so the package names the jingles type's own icon.
    ASSERT_TRUE (before.getChildFile ("tambrel.png").replaceWithData (red.getData(), red.getSize()));
    ASSERT_TRUE (before.getChildFile ("quivette.png").replaceWithData (red.getData(), red.getSize()));
    expectSuccess (registerFileAssociations (environmentFor (oldProgram)), oldProgram);
    ASSERT_TRUE (installedPackage().loadFileAsString().contains ("<icon name=\"application-x-ferrolin-jingles\"/>"));

    // The new place has a different show icon and no jingle icon.
    ASSERT_TRUE (before.moveFileTo (after));
    const auto newProgram = after.getChildFile ("ferrolin run");
    ASSERT_TRUE (after.getChildFile ("tambrel.png").replaceWithData (blue.getData(), blue.getSize()));
    ASSERT_TRUE (after.getChildFile ("quivette.png").deleteFile());
    expectSuccess (registerFileAssociations (environmentFor (newProgram)), newProgram);

    const auto entry = desktopEntry().loadFileAsString();
    // The Exec line names only the new path, and nothing still points into the old folder.
    EXPECT_EQ (exec (entry), "\"" + newProgram.getFullPathName() + "\" %f");
    EXPECT_FALSE (entry.contains (before.getFullPathName() + "/"));

    // The installed show icon now holds the new bytes. With no jingle icon left, the package falls
    // back to the program icon instead of keeping the old type icon.
    juce::MemoryBlock showIcon;
    dataHome().getChildFile ("icons/hicolor/48x48/mimetypes/application-x-ferrolin-show.png").loadFileAsData (showIcon);
    EXPECT_EQ (showIcon, blue);
    const auto package = installedPackage().loadFileAsString();
    EXPECT_FALSE (package.contains ("<icon name=\"application-x-ferrolin-jingles\"/>")) << package;
    EXPECT_TRUE (package.contains ("<icon name=\"ferrolin\"/>")) << package;
}

TEST_F (FileAssociations, FailuresNameWhatFailedAndAreNeverReportedAsDone)
{
    struct Case
    {
        const char* name;
        std::function<void (AssociationEnvironment&)> arrange;
        std::function<juce::StringArray (const AssociationEnvironment&)> expectedParts;
    };
    // Replaces a path by a one-byte file, so anything that needs it as a folder fails.
    const auto fileInsteadOfFolder = [] (const juce::File& f) {
        f.deleteRecursively();
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithText ("x"));
    };
    // Scripts placed here are put ahead of the real PATH, so they shadow the real tools of the
    // same name.
    const auto fakeTools = temp.file ("fake-bin");

    // Each case arranges one failure and lists what the message must contain. This is the path
    // that could not be written, the tool's command line with its exit code and error output, or
    // the timeout note. A program path containing a percent sign is refused, with that path in the
    // message.
    std::vector<Case> cases = {
        { "a percent sign in the program's path",
          [&] (AssociationEnvironment& env) { env.executable = makeRecordingProgram (temp.file ("100% live")); },
          [] (const AssociationEnvironment& env) { return juce::StringArray { env.executable.getFullPathName() }; } },
        { "the data folder is a file",
          [&] (AssociationEnvironment& env) { fileInsteadOfFolder (env.dataHome); },
          [] (const AssociationEnvironment& env) { return juce::StringArray { env.dataHome.getChildFile ("icons/hicolor/64x64/apps/ferrolin.png").getFullPathName() }; } },
        { "the applications folder is a file",
          [&] (AssociationEnvironment& env) { fileInsteadOfFolder (env.dataHome.getChildFile ("applications")); },
          [] (const AssociationEnvironment& env) { return juce::StringArray { env.dataHome.getChildFile ("applications/ferrolin.desktop").getFullPathName() }; } },
        { "the MIME folder is a file",
          [&] (AssociationEnvironment& env) { fileInsteadOfFolder (env.dataHome.getChildFile ("mime")); },
          [] (const AssociationEnvironment& env) { return juce::StringArray { env.dataHome.getChildFile ("mime/packages/ferrolin-types.xml").getFullPathName() }; } },
        { "the config folder is a file",
          [&] (AssociationEnvironment& env) { fileInsteadOfFolder (env.configHome); },
          [] (const AssociationEnvironment& env) { return juce::StringArray { env.configHome.getChildFile ("mimeapps.list").getFullPathName() }; } },
        { "the staging folder is a file",
          [&] (AssociationEnvironment& env) { fileInsteadOfFolder (env.stagingFolder); },
          [] (const AssociationEnvironment& env) { return juce::StringArray { env.stagingFolder.getChildFile ("ferrolin-types.xml").getFullPathName() }; } },
        { "no xdg-mime on the PATH",
          [&] (AssociationEnvironment& env) {
              // An empty folder as the whole search path, so no tool can be found.
              ASSERT_TRUE (temp.file ("empty-bin").createDirectory().wasOk());
              env.searchPath = temp.file ("empty-bin").getFullPathName();
          },
          [] (const AssociationEnvironment&) { return juce::StringArray { "xdg-mime" }; } },
        { "update-desktop-database fails",
          [&] (AssociationEnvironment& env) {
              // The fake tool writes to stderr and exits with 3. Both the exit code and that text
              // must appear in the message.
              writeScript (fakeTools.getChildFile ("update-desktop-database"), "echo 'no database today' >&2; exit 3");
              env.searchPath = fakeTools.getFullPathName() + ":" + env.searchPath;
          },
          [] (const AssociationEnvironment& env) {
              return juce::StringArray { "update-desktop-database " + env.dataHome.getChildFile ("applications").getFullPathName(), "3", "no database today" };
          } },
        { "xdg-mime hangs",
          [&] (AssociationEnvironment& env) {
              // A 300 ms tool timeout against a script that sleeps for 60 seconds makes the run
              // time out.
              writeScript (fakeTools.getChildFile ("xdg-mime"), "exec sleep 60");
              env.searchPath = fakeTools.getFullPathName() + ":" + env.searchPath;
              env.toolTimeoutMs = 300;
          },
          [] (const AssociationEnvironment&) { return juce::StringArray { "xdg-mime install --mode user", CUE_TEXT ("nedoběhl včas") }; } },
        { "an icon that is no PNG",
          [&] (AssociationEnvironment& env) { ASSERT_TRUE (env.executable.getSiblingFile ("quivette.png").replaceWithText ("GIF89a")); },
          [] (const AssociationEnvironment& env) { return juce::StringArray { env.executable.getSiblingFile ("quivette.png").getFullPathName() }; } },
    };
    if (::getuid() != 0) // permissions do not stop root; the file cases above do
        cases.push_back ({ "a read-only data folder",
                           [&] (AssociationEnvironment& env) {
                               // 0555 leaves the folder readable and searchable but not writable.
                               ASSERT_TRUE (env.dataHome.createDirectory().wasOk());
                               ASSERT_EQ (::chmod (env.dataHome.getFullPathName().toRawUTF8(), 0555), 0);
                           },
                           [] (const AssociationEnvironment& env) { return juce::StringArray { env.dataHome.getFullPathName() }; } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Before each case, permissions are reset to 0755 so the deletion works even after the
        // read-only case. Every folder a case may have altered is then removed, whether it ended
        // up a folder or a file.
        for (const auto& f : { dataHome(), configHome(), fakeTools, tmpDir().getChildFile ("staging"), temp.file ("program") })
        {
            ::chmod (f.getFullPathName().toRawUTF8(), 0755);
            f.deleteRecursively();
            f.deleteFile();
        }
        // The config home is made again, and a fresh recording program is created for every case.
        configHome().createDirectory();
        auto env = environmentFor (makeRecordingProgram (temp.file ("program")));
        c.arrange (env);

        // Every failure keeps the title, starts with the fixed failure sentence and never contains
        // the success word.
        const auto outcome = registerFileAssociations (env);
        EXPECT_FALSE (outcome.succeeded);
        EXPECT_EQ (outcome.title, CUE_TEXT ("Přidružení souborů"));
        EXPECT_FALSE (outcome.message.contains ("Hotovo")) << outcome.message;
        EXPECT_TRUE (outcome.message.startsWith (CUE_TEXT ("Soubory se nepodařilo přidružit."))) << outcome.message;
        for (const auto& part : c.expectedParts (env))
            EXPECT_TRUE (outcome.message.contains (part)) << "missing '" << part << "' in:\n" << outcome.message;
    }
}

TEST_F (FileAssociations, TaskDeliversOnTheMessageThreadAndKillsAToolWhenDestroyed)
{
    const auto program = makeRecordingProgram (oddFolder());
    {
        // start runs the registration while the caller goes on and delivers the outcome through
        // the callback on the message thread. A second start while one is running returns false.
        // isRunning turns false once the outcome has arrived.
        FileAssociationTask task;
        std::optional<AssociationOutcome> outcome;
        bool onMessageThread = false;
        ASSERT_TRUE (task.start (environmentFor (program), [&] (const AssociationOutcome& o) {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            outcome = o;
        }));
        EXPECT_TRUE (task.isRunning());
        EXPECT_FALSE (task.start (environmentFor (program), {})) << "one registration at a time";
        ASSERT_TRUE (cue::test::pumpUntil ([&] { return outcome.has_value(); }, 60'000));
        EXPECT_TRUE (onMessageThread);
        expectSuccess (*outcome, program);
        EXPECT_FALSE (task.isRunning());
    }

    // A tool that never ends: the task's end kills it and nothing is delivered.
    const auto fakeTools = temp.file ("slow-bin");
    const auto pidFile = temp.file ("slow.pid");
    // The fake xdg-mime writes its shell's pid and then execs sleep, so that pid is the sleeping
    // process. The tool timeout is ten minutes, so only the task's destruction can end it.
    writeScript (fakeTools.getChildFile ("xdg-mime"), "echo $$ > '" + pidFile.getFullPathName() + "'; exec sleep 600");
    auto env = environmentFor (program);
    env.searchPath = fakeTools.getFullPathName() + ":" + env.searchPath;
    env.toolTimeoutMs = 600'000;

    bool delivered = false;
    auto task = std::make_unique<FileAssociationTask>();
    ASSERT_TRUE (task->start (env, [&] (const AssociationOutcome&) { delivered = true; }));
    // Waits until the pid file holds a positive number, then destroys the task while the tool
    // still runs.
    ASSERT_TRUE (cue::test::pumpUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }, 60'000));
    const auto pid = (pid_t) pidFile.loadFileAsString().trim().getIntValue();
    task.reset();

    // Signal 0 only tests whether the process can be signalled, so -1 shows it is gone.
    EXPECT_EQ (::kill (pid, 0), -1) << "the tool still runs";
    // Messages are pumped so that any posted outcome would run, and none may arrive.
    cue::test::pumpMessages (100);
    EXPECT_FALSE (delivered);
}
} // namespace cue
