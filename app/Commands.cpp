/*
 * Turns a static table of ten commands into the framework's command target: the constructor
 * registers every entry, getCommandInfo marks a command active only while setHandler has stored a
 * handler for it, and perform runs that handler. KeyMappingFile keeps the key mappings in a file;
 * restore must run first, and only after it does a change of the mappings write the file.
 */
#include "app/Commands.h"

#include "model/AppSettings.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace cue
{
namespace
{
    // A linear search over the ten entries; it returns null for an id outside the table.
    const CommandDescription* findCommand (juce::CommandID id)
    {
        for (const auto& c : commandTable())
            if (c.id == id)
                return &c;
        return nullptr;
    }
} // namespace

const std::array<CommandDescription, 10>& commandTable()
{
    // Built once on the first call and kept for the program's life, so the returned reference
    // stays valid.
    static const std::array<CommandDescription, 10> table { {
        { CommandIds::go, CUE_TR_LATER ("GO – spustit další"), CUE_TR_LATER ("Spustí další skladbu (v režimu AUTO crossfade)."), true },
        { CommandIds::stop, CUE_TR_LATER ("STOP – ukončit"), CUE_TR_LATER ("Ukončí běžící skladbu s jejím fade-outem."), false },
        { CommandIds::selectNext, CUE_TR_LATER ("Vybrat další"), CUE_TR_LATER ("Posune výběr v seznamu o řádek dolů."), false },
        { CommandIds::selectPrevious, CUE_TR_LATER ("Vybrat předchozí"), CUE_TR_LATER ("Posune výběr v seznamu o řádek nahoru."), false },
        { CommandIds::removeCue, CUE_TR_LATER ("Odebrat skladbu"), CUE_TR_LATER ("Odebere vybranou skladbu ze seznamu."), false },
        { CommandIds::moveCueUp, CUE_TR_LATER ("Posunout skladbu nahoru"), CUE_TR_LATER ("Posune vybranou skladbu v pořadí nahoru."), false },
        { CommandIds::moveCueDown, CUE_TR_LATER ("Posunout skladbu dolů"), CUE_TR_LATER ("Posune vybranou skladbu v pořadí dolů."), false },
        { CommandIds::cyclePlayMode, CUE_TR_LATER ("Přepnout režim MANUAL / AUTO"), CUE_TR_LATER ("Přepíná mezi ručním a automatickým režimem."), false },
        { CommandIds::saveShow, CUE_TR_LATER ("Uložit show"), CUE_TR_LATER ("Uloží show do aktuálního .tambrel (poprvé se zeptá na název)."), false },
        { CommandIds::toggleFullScreen, CUE_TR_LATER ("Celá obrazovka"), CUE_TR_LATER ("Přepne okno na celou obrazovku a zpět."), false },
    } };
    return table;
}

AppCommands::AppCommands()
{
    // Registration reads getAllCommands and getCommandInfo now, while no handler exists yet, so
    // every command starts out inactive.
    manager.registerAllCommandsForTarget (this);
    manager.setFirstCommandTarget (this);
}

AppCommands::~AppCommands()
{
    manager.setFirstCommandTarget (nullptr);
}

void AppCommands::setHandler (juce::CommandID id, std::function<void()> handler)
{
    jassert (findCommand (id) != nullptr);
    // An empty function erases the entry rather than storing it, because getCommandInfo treats the
    // mere presence of an entry as active.
    if (handler)
        handlers[id] = std::move (handler);
    else
        handlers.erase (id);
    // Makes the manager read getCommandInfo again, so the command's active flag follows the new
    // handler.
    manager.commandStatusChanged();
}

bool AppCommands::invoke (juce::CommandID id)
{
    return manager.invokeDirectly (id, false);
}

void AppCommands::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    for (const auto& c : commandTable())
        commands.add (c.id);
}

void AppCommands::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const auto* c = findCommand (id);
    if (c == nullptr)
        return;

    info.setInfo (CUE_TR (c->shortName), CUE_TR (c->description), "Ferrolin", 0);
    // Active exactly when a handler is installed; for example, saveShow with no entry in handlers
    // is listed but disabled.
    info.setActive (handlers.count (id) > 0);
    if (c->spaceByDefault)
        info.addDefaultKeypress (juce::KeyPress::spaceKey, juce::ModifierKeys());
}

bool AppCommands::perform (const InvocationInfo& info)
{
    const auto handler = handlers.find (info.commandID);
    // A known command without a handler still counts as handled and returns true; only an id
    // outside the table returns false.
    if (handler == handlers.end())
        return findCommand (info.commandID) != nullptr;

    // A copy: the handler may replace itself.
    const auto run = handler->second;
    run();
    return true;
}

//==============================================================================
juce::File getKeyMappingsFile()
{
    return platform::getSettingsFolder().getChildFile ("keymappings.xml");
}

KeyMappingFile::KeyMappingFile (juce::KeyPressMappingSet& m, juce::File f) : mappings (m), file (std::move (f)) {}

KeyMappingFile::~KeyMappingFile()
{
    if (listening)
        mappings.removeChangeListener (this);
}

void KeyMappingFile::restore()
{
    // Reset first because the file holds only the differences: a mapping absent from it must
    // return to its default.
    mappings.resetToDefaultMappings();
    if (auto xml = juce::XmlDocument::parse (file))
        mappings.restoreFromXml (*xml);

    // The reset and the restore above announce a change; that one is not the operator's
    // and must not write the file, so it is delivered (to nobody) before listening.
    mappings.dispatchPendingMessages();
    if (! listening)
        mappings.addChangeListener (this);
    listening = true;
}

void KeyMappingFile::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto xml = createXml();
    // A null XML becomes a failed result, so the log line below still has a message.
    lastWrite = xml != nullptr ? writeFileAtomically (file, xml->toString()) : juce::Result::fail ("no key mappings");
    if (lastWrite.failed())
        juce::Logger::writeToLog ("Ferrolin: key mappings not saved: " + lastWrite.getErrorMessage());
}
} // namespace cue
