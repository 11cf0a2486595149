#include "app/Commands.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace cue
{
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

    for (const auto id : ids)
    {
        const auto keys = manager.getKeyMappings()->getKeyPressesAssignedToCommand (id);
        if (id == CommandIds::go)
            EXPECT_EQ (keys, juce::Array<juce::KeyPress> { juce::KeyPress (juce::KeyPress::spaceKey) });
        else
            EXPECT_TRUE (keys.isEmpty()) << id;
    }
}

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
    EXPECT_TRUE (commands.getManager().invokeDirectly (CommandIds::stop, false)) << "as a key mapping invokes it";
    EXPECT_EQ (stops, 2);

    commands.setHandler (CommandIds::stop, nullptr);
    EXPECT_FALSE (commands.invoke (CommandIds::stop));
    EXPECT_EQ (stops, 2);

    EXPECT_FALSE (commands.invoke (0x4000)) << "an id outside the table";
}
} // namespace cue
