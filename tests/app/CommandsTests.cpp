/*
 * Tests AppCommands and KeyMappingFile. AppCommands is a table of ten commands with ids from
 * 0x3001 and Czech names; only GO has a default key, Space. A handler is attached to each command
 * with setHandler, and a command without one is reported as disabled. KeyMappingFile lays a user
 * file of key mappings over those defaults and, after each change, writes back only the
 * differences. The change notices arrive on the message loop, so the tests pump it before they
 * look at the file.
 */
#include "app/Commands.h"
#include "platform/Text.h"

#include "support/MessagePump.h"
#include "support/ReadOnlyFolder.h"
#include "support/JucePrinters.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace cue
{
namespace
{
    /** The command table with its key mappings kept in a file of the test's own. */
    struct KeyMappingFileTest : test::IsolatedTest
    {
        // Declared before `mappings`, which refers into it: members are built in declaration
        // order, so this order must stay.
        AppCommands commands;
        juce::KeyPressMappingSet& mappings = *commands.getManager().getKeyMappings();
        // The change test never creates the "settings" folder, yet it expects the first write to
        // succeed.
        juce::File file = temp.file ("settings/keymappings.xml");

        juce::Array<juce::KeyPress> keysOf (juce::CommandID id) const { return mappings.getKeyPressesAssignedToCommand (id); }

        /** Change notices arrive on the message loop; the write follows them. */
        static void settle() { test::pumpMessages (60); }

        /** The file's MAPPING and UNMAPPING lines as "TAG commandId key". */
        juce::StringArray fileLines() const
        {
            // The list is empty when the file is missing or is not XML, so both cases compare
            // equal to "no differences".
            juce::StringArray lines;
            if (auto xml = juce::XmlDocument::parse (file))
                for (auto* e : xml->getChildIterator())
                    lines.add (e->getTagName() + " " + e->getStringAttribute ("commandId") + " " + e->getStringAttribute ("key"));
            return lines;
        }
    };

    const juce::KeyPress space (juce::KeyPress::spaceKey);
    const juce::KeyPress letterS ('s', juce::ModifierKeys::ctrlModifier, 0);
} // namespace

// The ids must follow one another from 0x3001 in table order; other tests loop from stop to
// toggleFullScreen on that basis.
TEST (Commands, TheTableListsTheTenCommandsWithSpaceOnGoAlone)
{
    AppCommands commands;
    juce::Array<juce::CommandID> ids;
    commands.getAllCommands (ids);
    ASSERT_EQ (ids.size(), 10);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ (ids[i], 0x3001 + i) << i;

    auto& manager = commands.getManager();
    EXPECT_EQ (manager.getNumCommands(), 10);
    const auto* go = manager.getCommandForID (CommandIds::go);
    ASSERT_NE (go, nullptr);
    EXPECT_EQ (go->shortName, CUE_TEXT ("GO – spustit další"));
    EXPECT_EQ (go->categoryName, "Ferrolin");
    EXPECT_EQ (manager.getCommandForID (CommandIds::toggleFullScreen)->description,
               CUE_TEXT ("Přepne okno na celou obrazovku a zpět."));

    // Space on GO is the only default key of the table.
    for (const auto id : ids)
    {
        const auto keys = manager.getKeyMappings()->getKeyPressesAssignedToCommand (id);
        if (id == CommandIds::go)
            EXPECT_EQ (keys, juce::Array<juce::KeyPress> { juce::KeyPress (juce::KeyPress::spaceKey) });
        else
            EXPECT_TRUE (keys.isEmpty()) << id;
    }
}

// A command is enabled only while it has a handler, and invoke reports whether anything ran.
TEST (Commands, ACommandRunsItsHandlerAndWithoutOneIsDisabled)
{
    AppCommands commands;
    int stops = 0;

    // Declared but not wired: neither a key nor a menu can reach it.
    juce::ApplicationCommandInfo info (CommandIds::stop);
    commands.getCommandInfo (CommandIds::stop, info);
    EXPECT_NE (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_FALSE (commands.invoke (CommandIds::stop));

    commands.setHandler (CommandIds::stop, [&] { ++stops; });
    commands.getCommandInfo (CommandIds::stop, info);
    EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_TRUE (commands.invoke (CommandIds::stop));
    // invokeDirectly with the asynchronous flag false runs the handler at once, as a key press
    // does.
    EXPECT_TRUE (commands.getManager().invokeDirectly (CommandIds::stop, false)) << "as a key mapping invokes it";
    EXPECT_EQ (stops, 2);

    // A null handler detaches the command again, so it goes back to being disabled.
    commands.setHandler (CommandIds::stop, nullptr);
    EXPECT_FALSE (commands.invoke (CommandIds::stop));
    EXPECT_EQ (stops, 2);

    // An id outside the table is refused rather than causing an error.
    EXPECT_FALSE (commands.invoke (0x4000)) << "an id outside the table";
}

//==============================================================================
TEST_F (KeyMappingFileTest, WithoutAFileSpaceIsGoAloneAndNothingIsWritten)
{
    KeyMappingFile keys (mappings, file);
    keys.restore();
    settle();
    EXPECT_EQ (keysOf (CommandIds::go), juce::Array<juce::KeyPress> { space });
    // Assumes the ids from stop to toggleFullScreen are contiguous.
    for (juce::CommandID id = CommandIds::stop; id <= CommandIds::toggleFullScreen; ++id)
        EXPECT_TRUE (keysOf (id).isEmpty()) << id;
    EXPECT_FALSE (file.exists()) << "only a change of the mappings writes the file";
    // Outside the tests, the file's place is the "Ferrolin" folder under configHome().
    EXPECT_EQ (getKeyMappingsFile().getFileName(), "keymappings.xml");
    EXPECT_EQ (getKeyMappingsFile().getParentDirectory(), configHome().getChildFile ("Ferrolin"));
}

TEST_F (KeyMappingFileTest, AChangeWritesOnlyTheDifferencesAndAResetWritesNone)
{
    {
        // The inner scope ends this KeyMappingFile before the next start reads the file, so no
        // earlier object is still listening for changes.
        KeyMappingFile keys (mappings, file);
        keys.restore();

        mappings.addKeyPress (CommandIds::stop, letterS);
        settle();
        EXPECT_TRUE (keys.getLastWriteResult().wasOk());
        // Only the added Ctrl+S on stop (3002) is written, not the unchanged default of GO.
        EXPECT_EQ (fileLines(), juce::StringArray ("MAPPING 3002 " + letterS.getTextDescription()));

        // Removing GO's default Space is written as an UNMAPPING line.
        mappings.removeKeyPress (CommandIds::go, 0);
        settle();
        juce::StringArray both;
        both.add ("MAPPING 3002 " + letterS.getTextDescription());
        both.add ("UNMAPPING 3001 " + space.getTextDescription());
        EXPECT_EQ (fileLines(), both);
    }

    // The next start lays the file over the defaults.
    AppCommands again;
    auto& restored = *again.getManager().getKeyMappings();
    KeyMappingFile keys (restored, file);
    keys.restore();
    EXPECT_EQ (restored.getKeyPressesAssignedToCommand (CommandIds::stop), juce::Array<juce::KeyPress> { letterS });
    EXPECT_TRUE (restored.getKeyPressesAssignedToCommand (CommandIds::go).isEmpty());

    // Back to the defaults: the file stays, with no difference in it.
    restored.resetToDefaultMappings();
    settle();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (fileLines().isEmpty());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KEYMAPPINGS");
    EXPECT_TRUE (xml->getBoolAttribute ("basedOnDefaults"));
}

TEST_F (KeyMappingFileTest, ABrokenOrForeignFileLeavesTheDefaultsAndIsNotRewritten)
{
    // These are unparseable text, a foreign root tag, an unknown command id and an empty file;
    // each must leave the defaults in force.
    const char* contents[] = {
        "not xml at all <<<",
        "<SOMETHINGELSE><MAPPING commandId=\"3002\" key=\"s\"/></SOMETHINGELSE>",
        "<KEYMAPPINGS basedOnDefaults=\"1\"><MAPPING commandId=\"7777\" key=\"x\"/></KEYMAPPINGS>",
        "",
    };
    for (const auto* text : contents)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
        // Fresh commands for each content, so the previous iteration's restore cannot carry over.
        AppCommands fresh;
        auto& set = *fresh.getManager().getKeyMappings();
        KeyMappingFile keys (set, file);
        keys.restore();
        settle();
        EXPECT_EQ (set.getKeyPressesAssignedToCommand (CommandIds::go), juce::Array<juce::KeyPress> { space }) << text;
        EXPECT_TRUE (set.getKeyPressesAssignedToCommand (CommandIds::stop).isEmpty()) << text;
        // restore only reads the file and never rewrites it, even when the content is foreign.
        EXPECT_EQ (file.loadFileAsString(), juce::String (text)) << "read, never rewritten at start";
    }
}

TEST_F (KeyMappingFileTest, AFolderThatCannotBeWrittenKeepsTheMappingsInForce)
{
    KeyMappingFile keys (mappings, file);
    keys.restore();
    file.getParentDirectory().createDirectory();
    test::ReadOnlyFolder readOnly (file.getParentDirectory());
    // Skips the test where the folder stays writable for this process, since no failing write
    // could then be caused.
    if (! readOnly.isEffective())
        GTEST_SKIP() << "this process can write into any folder";

    mappings.addKeyPress (CommandIds::selectNext, letterS);
    settle();
    // A failed write is only recorded: the change stays in force, and no partial file is left
    // behind.
    EXPECT_TRUE (keys.getLastWriteResult().failed());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (keysOf (CommandIds::selectNext), juce::Array<juce::KeyPress> { letterS });
    int selected = 0;
    commands.setHandler (CommandIds::selectNext, [&] { ++selected; });
    // A null component is passed as the source of the key; the handler runs synchronously inside
    // the key event.
    EXPECT_TRUE (mappings.keyPressed (letterS, nullptr));
    EXPECT_EQ (selected, 1) << "the key runs the command inside the key event";
}
} // namespace cue
