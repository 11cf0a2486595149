/*
 * Registers the running program with the user's desktop as the opener of its package file types,
 * following the XDG conventions. registerAll runs fixed steps in order: the program icon and each
 * type's icon into the user's hicolor theme, a shared-mime-info package staged and installed with
 * xdg-mime, a desktop entry written and indexed with update-desktop-database, then xdg-mime
 * default for all types at once. Icons are written through a temporary file and a rename. Every
 * tool runs through runChecked with the environment's PATH, XDG folders, timeout and cancel flag,
 * so a test can replace each of them. The first failed step ends the registration, and
 * FileAssociationTask moves the whole run onto a worker thread.
 */
#include "app/files/FileAssociations.h"

#include "app/CommandLine.h"
#include "model/AppSettings.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cstdlib>

namespace cue
{
namespace
{
    /** The sizes the hicolor theme has folders for; an icon of another size is scaled. */
    constexpr int themeIconSizes[] = { 16, 22, 24, 32, 48, 64, 96, 128, 256, 512 };
    // A non-square icon, or one whose width is not in themeIconSizes, is rescaled to this size and
    // stored in the 256x256 folder.
    constexpr int scaledIconSize = 256;

    // Builds dataHome/icons/hicolor/<size>x<size>/<context>/<name>.png; for example size 48,
    // context "mimetypes" and name "a" give icons/hicolor/48x48/mimetypes/a.png.
    juce::File iconThemeFile (const juce::File& dataHome, int size, const char* context, const juce::String& name)
    {
        return dataHome.getChildFile ("icons/hicolor")
            .getChildFile (juce::String (size) + "x" + juce::String (size))
            .getChildFile (context)
            .getChildFile (name + ".png");
    }

    // The detail is added in parentheses only when it is not empty, so a bare failure shows just
    // the prefix and the full path.
    juce::String cannotWrite (const juce::File& file, const juce::String& detail)
    {
        return CUE_TR ("Nelze zapsat soubor: ") + file.getFullPathName() + (detail.isNotEmpty() ? " (" + detail + ")" : juce::String());
    }

    /** Binary contents through a temporary file beside the target and a rename. */
    juce::Result writeBytesAtomically (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        // The parent folder must exist before the temporary file is created beside the target.
        const auto folder = file.getParentDirectory();
        if (! folder.isDirectory())
            if (const auto made = folder.createDirectory(); made.failed())
                return juce::Result::fail (cannotWrite (file, made.getErrorMessage()));

        // The temporary lives in the target's folder; on any early return below it is removed with
        // this object and the target stays untouched.
        juce::TemporaryFile temp (file);
        {
            // The stream sits in its own block so it is closed before the rename below.
            juce::FileOutputStream out (temp.getFile());
            if (out.failedToOpen())
                return juce::Result::fail (cannotWrite (file, out.getStatus().getErrorMessage()));
            if (! out.write (bytes.getData(), bytes.getSize()))
                return juce::Result::fail (cannotWrite (file, out.getStatus().getErrorMessage()));
            // Errors held in the buffer only show up after the flush, so the status is checked
            // once more here.
            out.flush();
            if (out.getStatus().failed())
                return juce::Result::fail (cannotWrite (file, out.getStatus().getErrorMessage()));
        }
        // The finished file replaces the target in one move; no partly written icon can ever be
        // seen at the target path.
        if (! temp.overwriteTargetFileWithTemporary())
            return juce::Result::fail (cannotWrite (file, {}));
        return juce::Result::ok();
    }

    bool encodePng (const juce::Image& image, juce::MemoryBlock& png)
    {
        // false makes the stream write from the start of the block instead of appending; callers
        // pass an empty block.
        juce::MemoryOutputStream out (png, false);
        return juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** An icon into the theme at its own size (scaled to 256 when the theme has no
        folder for it); the same name at the other sizes is removed, so an old icon never
        shows at some sizes only. */
    juce::Result installThemeIcon (const juce::File& dataHome, const char* context, const juce::String& name,
                                   const juce::Image& image, const juce::MemoryBlock* originalPng)
    {
        // The defaults suit the rescaled case: size 256 and the caller's bytes, which are replaced
        // below unless the image can be stored as it is.
        int size = scaledIconSize;
        const juce::MemoryBlock* png = originalPng;
        juce::MemoryBlock encoded;
        // Standard means square and one of the theme's sizes: 48x48 stays at 48, while 100x100 or
        // 64x32 goes to 256.
        const bool standard = image.getWidth() == image.getHeight()
                           && std::find (std::begin (themeIconSizes), std::end (themeIconSizes), image.getWidth()) != std::end (themeIconSizes);
        if (standard)
            size = image.getWidth();
        const auto target = iconThemeFile (dataHome, size, context, name);
        // Encoding is needed when the image was rescaled or no original PNG bytes were passed (the
        // program icon passes nullptr); otherwise the file's own bytes are copied unchanged.
        if (! standard || png == nullptr)
        {
            const auto fitted = standard ? image : image.rescaled (scaledIconSize, scaledIconSize, juce::Graphics::highResamplingQuality);
            if (! encodePng (fitted, encoded))
                return juce::Result::fail (cannotWrite (target, {}));
            png = &encoded;
        }

        // The new icon is written before any stale copy is removed, so a failed write leaves the
        // previous set in place.
        if (auto written = writeBytesAtomically (target, *png); written.failed())
            return written;

        // Every other size folder loses this name; after a 48 icon is installed, copies at 16
        // through 512 other than 48 are deleted, and one that cannot be deleted fails the install.
        for (int other : themeIconSizes)
        {
            const auto stale = iconThemeFile (dataHome, other, context, name);
            if (other != size && stale.existsAsFile() && ! stale.deleteFile())
                return juce::Result::fail (CUE_TR ("Nelze odstranit starou ikonu: ") + stale.getFullPathName());
        }
        return juce::Result::ok();
    }

    // Only for messages, never run: an argument with whitespace, a quote, a backslash, a dollar or
    // a backtick is quoted so the shown command reads unambiguously.
    juce::String commandText (const juce::StringArray& arguments)
    {
        juce::StringArray shown;
        for (const auto& a : arguments)
            shown.add (a.containsAnyOf (" \t\"'\\$`") ? a.quoted() : a);
        return shown.joinIntoString (" ");
    }

    /** Runs one tool; a failure names the command and how it failed. */
    juce::Result runChecked (const AssociationEnvironment& env, const juce::StringArray& arguments)
    {
        // The tool is given the same XDG folders the later checks read, so what xdg-mime writes is
        // where checkMimePackageInstalled and checkDefaultsWritten look.
        platform::ToolRunOptions options;
        options.searchPath = env.searchPath;
        options.environment.set ("XDG_DATA_HOME", env.dataHome.getFullPathName());
        options.environment.set ("XDG_CONFIG_HOME", env.configHome.getFullPathName());
        options.timeoutMs = env.toolTimeoutMs;
        options.cancel = env.cancel;

        const auto run = env.runTool (arguments, options);
        const auto command = commandText (arguments);
        // The first line of the trimmed output, added below a non-zero exit message as the likely
        // reason.
        const auto firstOutputLine = juce::StringArray::fromLines (run.output.trim())[0].trim();
        using Status = platform::ToolRun::Status;
        // startFailed ends in the generic failure after the switch, as does any status not listed
        // here.
        switch (run.status)
        {
            case Status::exited:
                if (run.exitCode == 0)
                    return juce::Result::ok();
                return juce::Result::fail (CUE_TR ("Příkaz skončil chybou ") + juce::String (run.exitCode) + ": " + command
                                           + (firstOutputLine.isNotEmpty() ? "\n" + firstOutputLine : juce::String()));
            case Status::notFound:
                // The PATH searched is shown because the tool is looked up on env.searchPath, not
                // on the program's own PATH.
                return juce::Result::fail (CUE_TR ("Program nebyl nalezen: ") + arguments[0] + " (PATH=" + env.searchPath + ")");
            case Status::timedOut:
                return juce::Result::fail (CUE_TR ("Příkaz nedoběhl včas: ") + command);
            case Status::cancelled:
                return juce::Result::fail (CUE_TR ("Přerušeno: ") + command);
            case Status::startFailed:
                break;
        }
        return juce::Result::fail (CUE_TR ("Příkaz nelze spustit: ") + command);
    }

    juce::File desktopEntryFile (const AssociationEnvironment& env)
    {
        return env.dataHome.getChildFile ("applications").getChildFile (desktopEntryFileName);
    }

    /** xdg-mime install copies and rebuilds without looking at the results: the package
        must be in place and the database rebuilt after it. */
    juce::Result checkMimePackageInstalled (const AssociationEnvironment& env, const juce::String& package)
    {
        // Passes only when the installed package matches the staged text exactly and mime.cache
        // exists and is no older than it, meaning the database was rebuilt after the copy.
        const auto mime = env.dataHome.getChildFile ("mime");
        const auto installed = mime.getChildFile ("packages").getChildFile (mimePackageFileName);
        const auto cache = mime.getChildFile ("mime.cache");
        if (! installed.existsAsFile() || installed.loadFileAsString() != package || ! cache.existsAsFile()
            || cache.getLastModificationTime() < installed.getLastModificationTime())
            return juce::Result::fail (CUE_TR ("Typy souborů se nepodařilo nainstalovat: ") + installed.getFullPathName());
        return juce::Result::ok();
    }

    /** xdg-mime default reports success even when it could not write mimeapps.list. */
    juce::Result checkDefaultsWritten (const AssociationEnvironment& env, const std::vector<AssociatedFileType>& types)
    {
        // A missing or unreadable mimeapps.list yields no defaults, so every type then fails the
        // check below.
        const auto list = env.configHome.getChildFile ("mimeapps.list");
        juce::StringArray defaults;
        bool inDefaults = false;
        for (const auto& line : juce::StringArray::fromLines (list.loadFileAsString()))
        {
            // Each group header switches the state, so lines from any group other than [Default
            // Applications] are ignored.
            if (line.startsWithChar ('['))
                inDefaults = line.trim() == "[Default Applications]";
            else if (inDefaults && line.containsChar ('='))
                defaults.add (line.upToFirstOccurrenceOf ("=", false, false).trim() + "="
                              + line.fromFirstOccurrenceOf ("=", false, false).upToFirstOccurrenceOf (";", false, false).trim());
        }
        // All types must map to this program's entry; the first that does not fails with the
        // list's path.
        for (const auto& type : types)
            if (! defaults.contains (type.mimeType + "=" + desktopEntryFileName))
                return juce::Result::fail (CUE_TR ("Výchozí program se nepodařilo nastavit: ") + list.getFullPathName());
        return juce::Result::ok();
    }

    juce::Result registerAll (const AssociationEnvironment& env)
    {
        const auto exePath = env.executable.getFullPathName();
        // A '%' would have to be written as "%%", which the launcher refuses.
        if (exePath.containsChar ('%'))
            return juce::Result::fail (CUE_TR ("Cesta k programu obsahuje znak %, se kterým ho správce souborů nespustí. Přesuňte program jinam: ") + exePath);
        // Checked here because the desktop entry's Exec would otherwise name a missing file.
        if (! env.executable.existsAsFile())
            return juce::Result::fail (CUE_TR ("Program nebyl nalezen: ") + exePath);

        // The program icon is optional: an invalid image skips it, and nullptr makes
        // installThemeIcon encode it from the image.
        if (env.programIcon.isValid())
            if (auto r = installThemeIcon (env.dataHome, "apps", programIconName, env.programIcon, nullptr); r.failed())
                return r;

        const auto types = programFileTypes();
        // One icon name per type, in the same order as types, as createMimePackage expects.
        juce::StringArray iconNames;
        for (const auto& type : types)
        {
            juce::String iconName;
            if (auto r = registerFileType (type, env, iconName); r.failed())
                return r;
            iconNames.add (iconName);
        }

        // The installer keeps the package's file name, so it is prepared under that name.
        const auto package = createMimePackage (types, iconNames);
        // An empty staging folder means forThisProgram found no private temp root.
        if (env.stagingFolder == juce::File())
            return juce::Result::fail (CUE_TR ("Nelze vytvořit dočasnou složku pro typy souborů."));
        const auto staged = env.stagingFolder.getChildFile (mimePackageFileName);
        // A private copy for the installer, removed afterwards: no need to sync it.
        if (const auto made = env.stagingFolder.createDirectory(); made.failed())
            return juce::Result::fail (cannotWrite (staged, made.getErrorMessage()));
        if (! staged.replaceWithText (package, false, false, "\n"))
            return juce::Result::fail (cannotWrite (staged, {}));
        // The staged copy is deleted right after the tool whatever the result; a failure is
        // returned only after that cleanup.
        auto installed = runChecked (env, { "xdg-mime", "install", "--mode", "user", staged.getFullPathName() });
        staged.deleteFile();
        if (installed.failed())
            return installed;
        // xdg-mime install does not check its own work, so the result is verified against the
        // files.
        if (auto r = checkMimePackageInstalled (env, package); r.failed())
            return r;

        const auto entry = desktopEntryFile (env);
        // The entry is written before update-desktop-database indexes its folder and before
        // xdg-mime default names it.
        if (auto r = writeFileAtomically (entry, createDesktopEntry (env.executable, types)); r.failed())
            return juce::Result::fail (cannotWrite (entry, r.getErrorMessage()));
        if (auto r = runChecked (env, { "update-desktop-database", entry.getParentDirectory().getFullPathName() }); r.failed())
            return r;

        // One call sets all types; the entry is named by its file name, which xdg-mime finds in
        // the applications folder.
        juce::StringArray makeDefault { "xdg-mime", "default", desktopEntryFileName };
        for (const auto& type : types)
            makeDefault.add (type.mimeType);
        if (auto r = runChecked (env, makeDefault); r.failed())
            return r;
        return checkDefaultsWritten (env, types);
    }

    // A variable that is unset, empty or relative falls back below home: XDG_DATA_HOME="data"
    // gives ~/.local/share.
    juce::File folderFromEnvironment (const char* name, const char* fallbackBelowHome)
    {
        // Only an absolute path counts, as the XDG base directory rules say.
        if (const char* value = std::getenv (name); value != nullptr && *value == '/')
            return juce::File (juce::CharPointer_UTF8 (value));
        return juce::File ("~").getChildFile (fallbackBelowHome);
    }
} // namespace

std::vector<AssociatedFileType> programFileTypes()
{
    // Each type's icon file is its extension plus ".png", looked for beside the executable by
    // registerFileType.
    return {
        { showFileExtension, "application/x-ferrolin-show", CUE_TR ("Ferrolin show"), juce::String (showFileExtension) + ".png" },
        { jinglePackageExtension, "application/x-ferrolin-jingles", CUE_TR ("Ferrolin jingly"), juce::String (jinglePackageExtension) + ".png" },
    };
}

AssociationEnvironment AssociationEnvironment::forThisProgram (const juce::Image& programIcon)
{
    AssociationEnvironment env;
    // The link target may carry " (deleted)" after the program was replaced on disk;
    // runningExecutableFromLink turns it into the file now at the plain path.
    env.executable = runningExecutableFromLink (juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName());
    env.dataHome = folderFromEnvironment ("XDG_DATA_HOME", ".local/share");
    env.configHome = folderFromEnvironment ("XDG_CONFIG_HOME", ".config");
    // Without a private temp root stagingFolder stays empty, and registerAll fails before staging.
    if (const auto temp = platform::getPrivateTempRoot(); temp != juce::File())
        env.stagingFolder = temp.getChildFile ("associations");
    const char* path = std::getenv ("PATH");
    // An unset or empty PATH falls back to a fixed list of standard folders.
    env.searchPath = path != nullptr && *path != 0 ? juce::String (juce::CharPointer_UTF8 (path)) : juce::String ("/usr/local/bin:/usr/bin:/bin");
    // Copied here on the message thread so the worker never shares image data with the caller.
    env.programIcon = programIcon.createCopy();
    return env;
}

juce::File runningExecutableFromLink (const juce::String& linkTarget)
{
    const juce::String deleted (" (deleted)");
    const juce::File named (linkTarget);
    // The plain path is used only when the named file is missing, the name ends with " (deleted)"
    // and a file exists at the shortened path; otherwise the target is returned as given.
    if (! named.existsAsFile() && linkTarget.endsWith (deleted))
        if (const juce::File replaced (linkTarget.dropLastCharacters (deleted.length())); replaced.existsAsFile())
            return replaced;
    return named;
}

juce::String quoteDesktopExecArgument (const juce::String& argument)
{
    // First pass: double quotes around the argument, with '"', '`', '$' and '\' each preceded by a
    // backslash.
    juce::String quoted ("\"");
    for (auto p = argument.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted << '\\';
        quoted << juce::String::charToString (c);
    }
    quoted << "\"";

    // The value is a string of the key file, whose own escapes are read first.
    juce::String escaped;
    // Second pass: key-file string escapes, so a\b becomes "a\\b" after the first pass and
    // "a\\\\b" here.
    for (auto p = quoted.getCharPointer(); ! p.isEmpty(); ++p)
    {
        switch (*p)
        {
            case '\\': escaped << "\\\\"; break;
            case '\n': escaped << "\\n"; break;
            case '\t': escaped << "\\t"; break;
            case '\r': escaped << "\\r"; break;
            default: escaped << juce::String::charToString (*p); break;
        }
    }
    return escaped;
}

juce::String createDesktopEntry (const juce::File& executable, const std::vector<AssociatedFileType>& types)
{
    juce::String mimeTypes;
    for (const auto& type : types)
        mimeTypes << type.mimeType << ";";

    juce::String entry;
    // %f makes the launcher pass one local file path; NoDisplay keeps the entry out of menus;
    // every MIME type ends with ';'.
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Version=1.0\n"
          << "Name=Ferrolin\n"
          << "Exec=" << quoteDesktopExecArgument (executable.getFullPathName()) << " %f\n"
          << "Icon=" << programIconName << "\n"
          << "Terminal=false\n"
          << "NoDisplay=true\n"
          << "MimeType=" << mimeTypes << "\n";
    return entry;
}

juce::String createMimePackage (const std::vector<AssociatedFileType>& types, const juce::StringArray& iconNames)
{
    juce::XmlElement root ("mime-info");
    root.setAttribute ("xmlns", "http://www.freedesktop.org/standards/shared-mime-info");
    // iconNames is read by position, so it must be parallel to types.
    for (size_t i = 0; i < types.size(); ++i)
    {
        const auto& type = types[i];
        auto* mimeType = root.createNewChildElement ("mime-type");
        mimeType->setAttribute ("type", type.mimeType);
        mimeType->createNewChildElement ("comment")->addTextElement (type.description);
        // Both packages are ZIP archives.
        mimeType->createNewChildElement ("sub-class-of")->setAttribute ("type", "application/zip");
        // The glob is built from the extension: "tambrel" gives "*.tambrel".
        mimeType->createNewChildElement ("glob")->setAttribute ("pattern", "*." + type.extension);
        mimeType->createNewChildElement ("icon")->setAttribute ("name", iconNames[(int) i]);
    }
    // Fixed '\n' line endings and a wrap length of 1000 set the exact text, which
    // checkMimePackageInstalled later compares byte for byte with the installed copy.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    format.lineWrapLength = 1000;
    return root.toString (format);
}

juce::Result registerFileType (const AssociatedFileType& type, const AssociationEnvironment& env, juce::String& iconName)
{
    // Set first, so a type without its own icon file returns ok with the program's icon name.
    iconName = programIconName;
    const auto iconFile = env.executable.getSiblingFile (type.iconFileName);
    if (! iconFile.existsAsFile())
        return juce::Result::ok();

    juce::MemoryBlock png;
    // An icon file that exists but cannot be read fails the registration instead of falling back.
    if (! iconFile.loadFileAsData (png))
        return juce::Result::fail (CUE_TR ("Ikonu nelze přečíst: ") + iconFile.getFullPathName());
    // Copied as it is into the theme, so it must be a PNG, not just any image.
    juce::PNGImageFormat format;
    juce::MemoryInputStream in (png, false);
    juce::Image image;
    // canUnderstand reads the header, so the stream is rewound before decoding; data that is not
    // PNG leaves the image invalid.
    if (format.canUnderstand (in) && in.setPosition (0))
        image = format.decodeImage (in);
    if (! image.isValid())
        return juce::Result::fail (CUE_TR ("Ikonu nelze přečíst: ") + iconFile.getFullPathName());

    // The name the icon theme looks for a MIME type by default.
    const auto ownName = type.mimeType.replaceCharacter ('/', '-');
    // The original bytes are passed so a PNG of a theme size is copied unchanged.
    if (auto r = installThemeIcon (env.dataHome, "mimetypes", ownName, image, &png); r.failed())
        return r;
    // Replaced only after the icon is installed, so a failure leaves the program's icon name.
    iconName = ownName;
    return juce::Result::ok();
}

AssociationOutcome registerFileAssociations (const AssociationEnvironment& environment)
{
    AssociationOutcome outcome;
    outcome.title = CUE_TR ("Přidružení souborů");
    // The whole registration runs here, on the calling thread; only the first failed step's
    // message reaches the outcome.
    const auto result = registerAll (environment);
    outcome.succeeded = result.wasOk();
    if (outcome.succeeded)
        outcome.message = CUE_TR ("Hotovo. Dvojklik na .tambrel a .quivette teď otevře Ferrolin.") + "\n\n"
                        + CUE_TR ("Kdyby se stará ikona u už existujících souborů hned nezměnila, stačí je ")
                        + CUE_TR ("přejmenovat/obnovit nebo se odhlásit a přihlásit (správce souborů si drží cache).") + "\n\n"
                        + CUE_TR ("Přidruženo k: ") + environment.executable.getFullPathName();
    else
        outcome.message = CUE_TR ("Soubory se nepodařilo přidružit.") + "\n\n" + result.getErrorMessage();
    return outcome;
}

bool FileAssociationTask::start (AssociationEnvironment environment, std::function<void (const AssociationOutcome&)> onDone)
{
    // The environment is moved into the worker, whose copy gets the task's cancel flag, so
    // runChecked passes it to each tool and cancelling kills the running one.
    return task.start (
        [environment = std::move (environment)] (const std::atomic<bool>& cancel) mutable {
            environment.cancel = &cancel;
            return registerFileAssociations (environment);
        },
        std::move (onDone));
}
} // namespace cue
