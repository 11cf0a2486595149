#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>

namespace cue
{
/** The window's commands. Buttons, key mappings, menus and remote requests all invoke
    these ids; the numbers are stored in "keymappings.xml". */
namespace CommandIds
{
    enum : juce::CommandID
    {
        go = 0x3001,
        stop = 0x3002,
        selectNext = 0x3003,
        selectPrevious = 0x3004,
        removeCue = 0x3005,
        moveCueUp = 0x3006,
        moveCueDown = 0x3007,
        cyclePlayMode = 0x3008,
        saveShow = 0x3009,
        toggleFullScreen = 0x300A,
    };
} // namespace CommandIds

/** One command as the key-mapping editor and the menus list it. */
struct CommandDescription
{
    juce::CommandID id;
    const char* shortName;   ///< UTF-8, translated where shown
    const char* description; ///< UTF-8, translated where shown
    bool spaceByDefault;     ///< the one default key: space without modifiers
};

/** The ten commands in the order the editor lists them. */
const std::array<CommandDescription, 10>& commandTable();

/** The command table at work: the command manager with every command registered, and
    the target that performs them. What a command does is a handler that its feature
    installs; a command without a handler is listed but disabled, so neither a key nor
    a menu can invoke it.

    Message thread only. */
class AppCommands : public juce::ApplicationCommandTarget
{
public:
    /** Registers the table's commands and becomes the manager's first target. */
    AppCommands();
    ~AppCommands() override;

    /** What the command does from now on; an empty function disables it again. */
    void setHandler (juce::CommandID id, std::function<void()> handler);

    /** Performs a command as a button or a remote request does; false when it is
        disabled or unknown. */
    bool invoke (juce::CommandID id);

    juce::ApplicationCommandManager& getManager() noexcept { return manager; }

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform (const InvocationInfo& info) override;

private:
    juce::ApplicationCommandManager manager;
    std::map<juce::CommandID, std::function<void()>> handlers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppCommands)
};

/** "keymappings.xml" in the settings folder. */
juce::File getKeyMappingsFile();

/** The operator's key assignments in "keymappings.xml": the framework's key-mapping XML
    holding only the differences from the defaults (space for GO, nothing else).

    restore() puts the defaults back and lays the file over them when it parses as XML;
    a missing or broken file leaves the defaults. From then on every change of the
    mappings (the editor, a reset to the defaults) writes the file through a temporary
    file and a rename; nothing else writes it. A write that fails (a read-only folder)
    is logged and kept in getLastWriteResult; the mappings stay in effect until the
    program ends.

    Message thread only: the framework delivers the change notices there. */
class KeyMappingFile : private juce::ChangeListener
{
public:
    KeyMappingFile (juce::KeyPressMappingSet& mappings, juce::File file = getKeyMappingsFile());
    ~KeyMappingFile() override;

    /** Defaults, then the file; then starts writing the file on changes. */
    void restore();

    /** The differences from the defaults as they are written. */
    std::unique_ptr<juce::XmlElement> createXml() const { return mappings.createXml (true); }

    const juce::File& getFile() const noexcept { return file; }
    juce::Result getLastWriteResult() const { return lastWrite; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::KeyPressMappingSet& mappings;
    juce::File file;
    juce::Result lastWrite = juce::Result::ok();
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyMappingFile)
};
} // namespace cue
