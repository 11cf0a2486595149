#include "TestSigner.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "update/UpdateInstaller.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace cue::update
{
namespace
{
    /** A fake installed program in a folder of its own, with a download beside it. */
    class UpdateInstallerTest : public ::testing::Test
    {
    protected:
        // Mode 0755 is set so tests can check that the swapped-in and restored programs keep
        // executable permissions.
        UpdateInstallerTest()
        {
            temp.file ("bin").createDirectory();
            exe().replaceWithText ("the old program");
            ::chmod (exe().getFullPathName().toRawUTF8(), 0755);
        }

        juce::File exe() const { return temp.file ("bin/Ferrolin"); }

        /** The installer with a starter that records its calls and answers `startOk`. */
        UpdateInstaller installer (UpdateInstaller::FileRenamer renamer = {})
        {
            // The starter runs instead of launching a process; it captures `this`, so the fixture
            // must outlive the installer.
            return UpdateInstaller (exe(), [this] (const juce::File& program, const juce::StringArray& arguments) {
                starts.push_back ({ program, arguments });
                return startOk ? juce::Result::ok() : juce::Result::fail ("cannot start");
            }, std::move (renamer));
        }

        /** Puts a download of n bytes beside the program; returns the maker's offer for it. */
        Info download (size_t n, int seed = 7)
        {
            // The offer signs exactly the bytes written, so checkDownload succeeds unless a test
            // changes the offer or the size floor rejects the file.
            const auto bytes = test::programBytes (n, seed);
            installer().getDownloadFile().replaceWithData (bytes.getData(), bytes.getSize());
            return maker.offerFor (bytes, "1.2.0", "https://example.invalid/f");
        }

        juce::String exeText() const { return exe().loadFileAsString(); }
        int modeOf (const juce::File& f) const
        {
            struct stat st {};
            // Masking with 07777 keeps only the permission bits; -1 means stat failed.
            return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
        }

        test::TempFolder temp;
        test::TestSigner maker;
        // A second signer whose key is never pinned, used to sign correct manifests that must
        // still be rejected.
        test::TestSigner stranger;
        std::vector<std::pair<juce::File, juce::StringArray>> starts;
        bool startOk = true;
    };
} // namespace

TEST_F (UpdateInstallerTest, FilesBesideTheProgram)
{
    const auto i = installer();
    EXPECT_EQ (i.getDownloadFile(), temp.file ("bin/Ferrolin.new"));
    EXPECT_EQ (i.getBackupFile(), temp.file ("bin/Ferrolin.prev"));
    EXPECT_TRUE (i.canReplaceExecutable());
    // The check reports false when the program file does not exist.
    EXPECT_FALSE (UpdateInstaller (temp.file ("bin/missing")).canReplaceExecutable());
    // The default installer targets the running test binary.
    EXPECT_EQ (UpdateInstaller().getExecutable(), platform::currentExecutableFile());
    EXPECT_TRUE (platform::currentExecutableFile().existsAsFile());
}

TEST_F (UpdateInstallerTest, SuccessReplacesTheProgramAndStartsTheNewOne)
{
    const auto offer = download (600000);
    const auto i = installer();
    // The first argument says whether the download itself succeeded; with false the file is
    // deleted and downloadFailed is returned, as in the next test.
    ASSERT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), UpdateError::none);
    ASSERT_EQ (i.swapIn(), UpdateError::none);

    EXPECT_EQ (exe().getSize(), 600000);
    // The new program gets mode 0755 even though it was written as plain data.
    EXPECT_EQ (modeOf (exe()), 0755);
    EXPECT_EQ (i.getBackupFile().loadFileAsString(), "the old program");
    EXPECT_FALSE (i.getDownloadFile().exists());

    ASSERT_EQ (i.startNewVersion(), UpdateError::none);
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_EQ (starts[0].first, exe());
    // The only argument is the restart marker carrying this process's pid.
    EXPECT_EQ (starts[0].second, juce::StringArray ("--after-update=" + juce::String ((int) ::getpid())));
    EXPECT_EQ (exe().getSize(), 600000);
}

TEST_F (UpdateInstallerTest, SizeFloorComesBeforeTheSignatureCheck)
{
    struct Case
    {
        size_t bytes;
        bool signedByMaker;
        UpdateError expected;
    };
    // The size floor is 500000 bytes: 499999 fails as downloadFailed whether signed or not, so the
    // floor is checked before the signature, and 0 fails the same way.
    const Case cases[] = {
        { 499999, true, UpdateError::downloadFailed },
        { 500000, true, UpdateError::none },
        { 499999, false, UpdateError::downloadFailed },
        { 500000, false, UpdateError::notTrusted },  // it went on to the signature check
        { 0, true, UpdateError::downloadFailed },
    };
    for (const auto& c : cases)
    {
        auto offer = download (c.bytes);
        // Re-signs the correct manifest with the stranger's key, so size and digest still match
        // but the signature does not.
        if (! c.signedByMaker)
            offer.signature = stranger.sign (manifestText (currentPlatform(), offer.version, offer.size, offer.sha256));
        const auto i = installer();
        EXPECT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), c.expected) << c.bytes << " signed " << c.signedByMaker;
        // The download file survives only when the check passes; every failure deletes it.
        EXPECT_EQ (i.getDownloadFile().existsAsFile(), c.expected == UpdateError::none) << c.bytes;
        EXPECT_EQ (exeText(), "the old program");
        // Cleared so the next case starts without a leftover file.
        i.getDownloadFile().deleteFile();
    }
}

TEST_F (UpdateInstallerTest, FailedOrUnsignedDownloadIsDeletedAndTheOldProgramUntouched)
{
    const auto i = installer();
    auto offer = download (600000);
    EXPECT_EQ (i.checkDownload (false, offer, maker.getPublicKey()), UpdateError::downloadFailed);
    EXPECT_FALSE (i.getDownloadFile().exists());

    offer = download (600000);
    offer.signature = stranger.sign (manifestText (currentPlatform(), offer.version, offer.size, offer.sha256));
    EXPECT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), UpdateError::notTrusted);
    EXPECT_FALSE (i.getDownloadFile().exists());

    offer = download (600000);
    // With no pinned key nothing can be trusted, even a correctly signed file.
    EXPECT_EQ (i.checkDownload (true, offer, std::nullopt), UpdateError::notTrusted);
    EXPECT_FALSE (i.getDownloadFile().exists());

    EXPECT_EQ (exeText(), "the old program");
    EXPECT_FALSE (i.getBackupFile().exists());
    EXPECT_TRUE (starts.empty());
}

TEST_F (UpdateInstallerTest, ReadOnlyFolderFailsAtTheBackup)
{
    const auto offer = download (600000);
    const auto i = installer();
    ASSERT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), UpdateError::none);

    test::ReadOnlyFolder readOnly (exe().getParentDirectory());
    if (! readOnly.isEffective())
        GTEST_SKIP() << "cannot make a folder read-only here";

    // The read-only folder makes the pre-check false, and swapIn fails at the backup before the
    // program is touched.
    EXPECT_FALSE (i.canReplaceExecutable());
    EXPECT_EQ (i.swapIn(), UpdateError::backupFailed);
    EXPECT_EQ (exeText(), "the old program");
    EXPECT_FALSE (i.getBackupFile().exists());
    EXPECT_TRUE (starts.empty());
}

TEST_F (UpdateInstallerTest, SecondRenameFailsAndTheBackupGoesBack)
{
    const auto offer = download (600000);
    int renames = 0;
    // The renamer fails only the second rename; the others use std::rename.
    const auto i = installer ([&renames] (const juce::File& from, const juce::File& to) {
        if (++renames == 2)
            return false; // the download cannot be moved into place
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    });
    ASSERT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), UpdateError::none);
    EXPECT_EQ (i.swapIn(), UpdateError::deployFailed);
    EXPECT_EQ (renames, 3); // program to backup, (failed) download to program, backup back
    EXPECT_EQ (exeText(), "the old program");
    EXPECT_FALSE (i.getBackupFile().exists());
    EXPECT_TRUE (i.getDownloadFile().existsAsFile()); // left for the next start to delete
}

TEST_F (UpdateInstallerTest, StarterFailsAndTheBackupGoesBack)
{
    const auto offer = download (600000);
    // The swap succeeds, so the failure must be undone after the program has already been
    // replaced.
    startOk = false;
    const auto i = installer();
    ASSERT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), UpdateError::none);
    ASSERT_EQ (i.swapIn(), UpdateError::none);
    EXPECT_EQ (i.startNewVersion(), UpdateError::deployFailed);
    EXPECT_EQ (starts.size(), 1u);
    EXPECT_EQ (exeText(), "the old program");
    // The restored program keeps its 0755 mode.
    EXPECT_EQ (modeOf (exe()), 0755);
    EXPECT_FALSE (i.getBackupFile().exists());
}

TEST_F (UpdateInstallerTest, RollBackAfterASwapPutsTheOldProgramBack)
{
    const auto offer = download (600000);
    const auto i = installer();
    ASSERT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), UpdateError::none);
    ASSERT_EQ (i.swapIn(), UpdateError::none);
    // rollBack returns true when it moved a backup back, and false once no backup remains.
    EXPECT_TRUE (i.rollBack());
    EXPECT_EQ (exeText(), "the old program");
    EXPECT_FALSE (i.rollBack()); // nothing left to put back
    EXPECT_EQ (exeText(), "the old program");
}

TEST_F (UpdateInstallerTest, RealRestartStartsTheNewProgramWithTheMarker)
{
    // The new release is a shell script padded past the size floor, so it can really run.
    const auto out = temp.file ("started.txt");
    // The script writes its arguments, each followed by "|", to the out file; padding to 520000
    // characters passes the 500000-byte floor.
    juce::String script = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out.getFullPathName() + "'\nexit 0\n";
    while (script.length() < 520000)
        script << "# padding padding padding padding padding padding padding padding\n";
    juce::MemoryBlock bytes (script.toRawUTF8(), script.getNumBytesAsUTF8());
    const UpdateInstaller i (exe());
    i.getDownloadFile().replaceWithData (bytes.getData(), bytes.getSize());
    const auto offer = maker.offerFor (bytes, "1.2.0", "https://example.invalid/f");

    ASSERT_EQ (i.checkDownload (true, offer, maker.getPublicKey()), UpdateError::none);
    ASSERT_EQ (i.swapIn(), UpdateError::none);
    ASSERT_EQ (i.startNewVersion(), UpdateError::none);

    const auto end = juce::Time::getMillisecondCounter() + 30000;
    // The new program runs as a separate process, so this polls for its output for up to 30 s.
    while (out.loadFileAsString().isEmpty() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (10);
    EXPECT_EQ (out.loadFileAsString(), "--after-update=" + juce::String ((int) ::getpid()) + "|");
}

TEST_F (UpdateInstallerTest, LeftoversAreDeletedAtStart)
{
    const auto i = installer();
    i.getDownloadFile().replaceWithText ("partial");
    i.getBackupFile().replaceWithText ("previous");
    temp.file ("bin/Ferrolin.other").replaceWithText ("kept");
    // Only the .new and .prev files are removed; other siblings and the program stay.
    i.deleteLeftovers();
    EXPECT_FALSE (i.getDownloadFile().exists());
    EXPECT_FALSE (i.getBackupFile().exists());
    EXPECT_TRUE (temp.file ("bin/Ferrolin.other").existsAsFile());
    EXPECT_EQ (exeText(), "the old program");
    i.deleteLeftovers(); // nothing there: nothing happens
}

TEST (RestartArgument, Table)
{
    EXPECT_EQ (UpdateInstaller::restartArgument (4242), "--after-update=4242");
    // The marker must match the prefix exactly and carry a positive int; it may appear anywhere in
    // the list, while an empty value, 0, a negative, trailing characters or an overflow give
    // nullopt.
    const std::pair<juce::StringArray, std::optional<int>> cases[] = {
        { { "--after-update=4242" }, 4242 },
        { { "show.tambrel", "--after-update=17" }, 17 },
        { { "--after-update=" }, std::nullopt },
        { { "--after-update=0" }, std::nullopt },
        { { "--after-update=-5" }, std::nullopt },
        { { "--after-update=12x" }, std::nullopt },
        { { "--after-update=99999999999" }, std::nullopt },
        { { "--after-updates=5" }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ (UpdateInstaller::findRestartArgument (arguments), expected) << arguments.joinIntoString (" ");
}

TEST (UpdateErrorText, EachFailureHasItsMessage)
{
    EXPECT_EQ (describeUpdateError (UpdateError::downloadFailed), CUE_TEXT ("Stažení aktualizace se nezdařilo."));
    EXPECT_EQ (describeUpdateError (UpdateError::notTrusted), CUE_TEXT ("Stažený soubor nemá platný podpis — aktualizace zrušena."));
    EXPECT_EQ (describeUpdateError (UpdateError::backupFailed), CUE_TEXT ("Nepodařilo se zálohovat stávající verzi — aktualizace zrušena."));
    EXPECT_EQ (describeUpdateError (UpdateError::deployFailed), CUE_TEXT ("Nepodařilo se nasadit novou verzi — vrátil jsem původní."));
    // none and cannotStart have no message.
    EXPECT_TRUE (describeUpdateError (UpdateError::none).isEmpty());
    EXPECT_TRUE (describeUpdateError (UpdateError::cannotStart).isEmpty());
}
} // namespace cue::update
