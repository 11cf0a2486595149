/*
 * Tests the helpers that decide what can become a cue. They cover the extension check, the file
 * name shown for a cue (including a path from another system), upper-case copies of dialog
 * patterns, and the expansion of dropped paths through folders, links, hidden entries and FIFOs.
 * The last test builds a cue from a file and reads its length. The fixture tests work in an
 * isolated temporary folder, built with touch and link.
 */
#include "app/FileChooserSlot.h"
#include "app/cuelist/CueFiles.h"
#include "platform/RegularFile.h"

#include "support/TestEnvironment.h"
#include "support/WavFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace cue
{
namespace
{
    class CueFiles : public test::IsolatedTest
    {
    protected:
        // The file holds only "x", so it is not valid audio; it serves tests that judge names, not
        // content.
        juce::File touch (const juce::String& relative)
        {
            const auto f = temp.file (relative);
            f.getParentDirectory().createDirectory();
            EXPECT_TRUE (f.replaceWithText ("x"));
            return f;
        }

        // ASSERT in a void helper leaves only the helper on failure; the calling test carries on
        // and reports it.
        void link (const juce::String& relative, const juce::File& target)
        {
            const auto at = temp.file (relative);
            at.getParentDirectory().createDirectory();
            ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << relative;
        }

        /** The expansion of one dropped path, as paths relative to the test folder. */
        juce::StringArray expand (const juce::String& relative)
        {
            juce::StringArray names;
            // Expansion returns full paths; making them relative keeps the expectations
            // independent of where the temporary folder lives.
            for (const auto& path : expandDroppedFiles ({ temp.file (relative).getFullPathName() }))
                names.add (juce::File (path).getRelativePathFrom (temp.getRoot()));
            return names;
        }
    };
} // namespace

TEST (CueFileNames, AcceptedByExtensionInAnyCaseAndNeverHidden)
{
    // Case does not matter, a leading dot rejects the name, the extension must be the last part,
    // and m4a is not accepted.
    const std::pair<const char*, bool> cases[] = {
        { "a.wav", true },  { "A.WAV", true },   { "b.aif", true },  { "b.aiff", true }, { "c.Flac", true },
        { "d.ogg", true },  { "e.mp3", true },   { ".z.wav", false }, { "f.m4a", false }, { "wav", false },
        { "g.wav.txt", false }, { "", false },
    };
    for (const auto& [name, accepted] : cases)
        EXPECT_EQ (isAcceptedAudioName (name), accepted) << name;
}

TEST (CueFileNames, APathFromAnotherSystemGoesByItsLastPart)
{
    CueItem cue;
    cue.foreignFile = "C:\\Show\\intro.wav";
    EXPECT_EQ (cueFileName (cue), "intro.wav");
    // Both slash kinds count as separators, so "D:/Show\sub/outro.mp3" yields "outro.mp3".
    cue.foreignFile = "D:/Show\\sub/outro.mp3";
    EXPECT_EQ (cueFileName (cue), "outro.mp3");
    // Once a local file is set, its name wins over the foreign path.
    cue.file = juce::File ("/home/show/local.wav");
    EXPECT_EQ (cueFileName (cue), "local.wav");
}

TEST (CueFileNames, DialogPatternsInBothCases)
{
    // The upper-case copies are appended after all originals, not interleaved.
    EXPECT_EQ (withUpperCasePatterns ("*.wav;*.mp3"), "*.wav;*.mp3;*.WAV;*.MP3");
    EXPECT_EQ (withUpperCasePatterns (cueFilePatterns),
               "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.WAV;*.AIF;*.AIFF;*.FLAC;*.OGG;*.MP3");
    EXPECT_EQ (withUpperCasePatterns ({}), "");
}

TEST_F (CueFiles, AFolderBringsItsAudioFilesButNotHiddenOrMacFolders)
{
    touch ("drop/__MACOSX/x.wav");
    touch ("drop/.cache/y.wav");
    touch ("drop/.z.wav");
    touch ("drop/Track 10.WAV");
    touch ("drop/Track 9.wav");
    touch ("drop/notes.txt");
    touch ("drop/sub/deeper/Track 1.mp3");

    // Hidden files, hidden folders, __MACOSX and non-audio files drop out. The rest come in
    // natural order, so "Track 9" precedes "Track 10".
    EXPECT_EQ (expand ("drop"), (juce::StringArray { "drop/sub/deeper/Track 1.mp3", "drop/Track 9.wav", "drop/Track 10.WAV" }));

    // A dropped file brings itself when accepted; other files and missing paths nothing.
    EXPECT_EQ (expand ("drop/Track 9.wav"), juce::StringArray { "drop/Track 9.wav" });
    EXPECT_TRUE (expand ("drop/notes.txt").isEmpty());
    EXPECT_TRUE (expand ("drop/.z.wav").isEmpty());
    EXPECT_TRUE (expand ("nothing-here").isEmpty());

    // The dropped folder itself may be hidden; only the folders below it count.
    touch (".show/a.wav");
    EXPECT_EQ (expand (".show"), juce::StringArray { ".show/a.wav" });
}

TEST_F (CueFiles, LinkedFoldersAreEnteredOnceSoNoFileComesTwice)
{
    // A link to the dropped folder inside it.
    touch ("loop/a.wav");
    touch ("loop/sub/b.wav");
    link ("loop/sub/back", temp.file ("loop"));
    link ("loop/self", temp.file ("loop"));
    // Both links lead back to loop; each file still appears once and the walk ends.
    EXPECT_EQ (expand ("loop"), (juce::StringArray { "loop/a.wav", "loop/sub/b.wav" }));

    // Two links to one folder outside.
    touch ("outside/c.wav");
    link ("two/first", temp.file ("outside"));
    link ("two/second", temp.file ("outside"));
    // Two links to one outside folder give c.wav once, not twice.
    EXPECT_EQ (expand ("two").size(), 1);

    // An outside folder that links twice to itself.
    touch ("runaway/d.wav");
    link ("runaway/one", temp.file ("runaway"));
    link ("runaway/two", temp.file ("runaway"));
    link ("entry/in", temp.file ("runaway"));
    // Entering runaway through a link, its two self-links must not repeat d.wav.
    EXPECT_EQ (expand ("entry").size(), 1);

    // Two dropped paths that lead to one folder.
    const auto both = expandDroppedFiles ({ temp.file ("outside").getFullPathName(), temp.file ("two/first").getFullPathName() });
    // Duplicates are removed across all dropped paths, not just within one.
    EXPECT_EQ (both.size(), 1);

    // A link to a file counts as that file (links followed), a dangling one as nothing.
    link ("files/linked.wav", temp.file ("outside/c.wav"));
    link ("files/dangling.wav", temp.file ("gone.wav"));
    // The linked file keeps the link's name; the dangling link yields nothing.
    EXPECT_EQ (expand ("files"), juce::StringArray { "files/linked.wav" });
}

TEST_F (CueFiles, SomethingThatIsNotARegularFileIsNeitherTakenNorOpened)
{
    const auto fifo = temp.file ("pipe/stream.wav");
    fifo.getParentDirectory().createDirectory();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    touch ("pipe/real.wav");

    // Opening the FIFO would wait for a writer for ever: none of these may open it.
    EXPECT_FALSE (platform::isRegularFile (fifo));
    // The FIFO is skipped inside a folder and refused when dropped directly.
    EXPECT_EQ (expand ("pipe"), juce::StringArray { "pipe/real.wav" });
    EXPECT_TRUE (expand ("pipe/stream.wav").isEmpty());
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A duration of 0 is returned without opening the FIFO.
    EXPECT_EQ (getMediaDurationMs (formats, fifo), 0.0);
    // A folder is not a regular file either.
    EXPECT_FALSE (platform::isRegularFile (temp.file ("pipe")));
}

TEST_F (CueFiles, ANewCueReadsTheFileLength)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    test::WavSpec spec;
    spec.sampleRate = 44100.0;
    // 66150 frames at 44100 Hz is 1.5 s, so 1500 ms is expected.
    spec.frames = 66150; // 1.5 s
    const auto wav = temp.file ("Opening Theme.wav");
    ASSERT_TRUE (test::writeWav (wav, spec));

    const auto cue = makeCueFromFile (formats, wav);
    EXPECT_EQ (cue.name, "Opening Theme");
    EXPECT_EQ (cue.file, wav);
    EXPECT_NEAR (cue.sourceLengthMs, 1500.0, 1.0e-6);
    EXPECT_EQ (cue.playFromMs, 0.0);
    EXPECT_EQ (cue.playToMs, 0.0);
    EXPECT_EQ (cue.gainDb, 0.0);
    // Fades start at -1, kept apart from 0.
    EXPECT_EQ (cue.fadeInMs, -1.0);
    EXPECT_EQ (cue.fadeOutMs, -1.0);
    EXPECT_FALSE (cue.loop);
    EXPECT_FALSE (cue.missing);
    // Each call gives a fresh id, even for the same file.
    EXPECT_NE (cue.id, makeCueFromFile (formats, wav).id);

    // A file no reader takes still becomes a cue, of length 0.
    const auto junk = touch ("junk.wav");
    // The "x" file has no reader, yet it still becomes a cue, of length 0.
    EXPECT_EQ (makeCueFromFile (formats, junk).sourceLengthMs, 0.0);
    EXPECT_EQ (getMediaDurationMs (formats, temp.file ("none.wav")), 0.0);
}
} // namespace cue
