/*
 * Turns one queued remote command into calls on the show and the target. handleRemoteCommand
 * passes the command to dispatch, which compares the path against each known path and runs the
 * first branch that matches. Numbers and ids are checked first with readRemoteDecimal and
 * readRemoteId; a field that fails makes its branch return with nothing changed. The cue list is
 * repainted afterwards, whether or not the path matched. A switch is flipped in the show before
 * the target is told, so the target reads the new value.
 */
#include "app/remote/RemoteCommands.h"

#include "model/NumberText.h"

#include <cmath>
#include <string>

namespace cue
{
namespace
{

    /** The cue with the id of the command, or -1. */
    int cueRowForId (const ShowDocument& show, const juce::String& idText)
    {
        // An id that fails readRemoteId never reaches indexOf, so no cue is looked up with a value
        // the client did not send.
        const auto id = readRemoteId (idText);
        return id.has_value() ? show.indexOf (*id) : -1;
    }

    void setMasterGain (const RemoteCommand& command, ShowDocument& show, RemoteTarget& target)
    {
        const auto db = readRemoteDecimal (command.dbText);
        if (! db.has_value())
            return;
        // A value outside the range is held to the nearer end, so "-80" becomes -60 and "6"
        // becomes 0. The show is written before masterGainChanged, so the engine takes the new
        // value.
        show.global.masterGainDb = juce::jlimit (remoteMinMasterDb, remoteMaxMasterDb, *db);
        target.masterGainChanged();
    }

    void selectRow (const RemoteCommand& command, ShowDocument& show, RemoteTarget& target)
    {
        // The parser gives -1 for a row that is missing or not a whole integer.
        if (juce::isPositiveAndBelow (command.row, show.getNumCues()))
            target.selectCue (command.row);
    }

    void goToCue (const RemoteCommand& command, ShowDocument& show, RemoteTarget& target)
    {
        const int row = cueRowForId (show, command.id);
        // An unknown or malformed id neither selects nor goes, so GO is never fired on whatever
        // cue happened to be next.
        if (row < 0)
            return;
        // Selecting first makes this cue the transport's next one, so the go that follows starts
        // this cue.
        target.selectCue (row);
        target.go();
    }

    void flip (bool& value, RemoteSwitch which, RemoteTarget& target)
    {
        // The show's value changes first; switchChanged then makes the toggle and the saved
        // settings follow that new value.
        value = ! value;
        target.switchChanged (which);
    }

    /** Runs the jingle operation for a well-formed id. */
    template <typename Operation>
    void withJingleId (const RemoteCommand& command, Operation&& operation)
    {
        // A malformed id skips the operation entirely, so no target call ever sees it.
        if (const auto id = readRemoteId (command.id))
            operation (*id);
    }

    void dispatch (const RemoteCommand& command, ShowDocument& show, RemoteTarget& target)
    {
        const auto& path = command.path;

        // Each path is compared as a whole String, so "/go/" or "/GO" falls through every branch
        // and only gets the repaint.
        if (path == "/go")
            target.go();
        else if (path == "/stop")
            target.stop();
        else if (path == "/panic")
            target.panic();
        else if (path == "/mode")
            target.cyclePlayMode();
        else if (path == "/master")
            setMasterGain (command, show, target);
        else if (path == "/select")
            selectRow (command, show, target);
        else if (path == "/cue/go")
            goToCue (command, show, target);
        else if (path == "/page")
            target.showJinglePage (command.to == "jingles");
        else if (path == "/jingle/stopall")
            target.stopAllJingles();
        else if (path == "/jingle/play")
            withJingleId (command, [&] (const juce::Uuid& id) { target.playJingle (id); });
        else if (path == "/jingle/stop")
            withJingleId (command, [&] (const juce::Uuid& id) { target.requestJingleStop (id); });
        else if (path == "/jingle/toggle")
            withJingleId (command, [&] (const juce::Uuid& id) {
                // A stopping instance counts as busy: the stop is asked for again rather
                // than a second instance started over the fade.
                if (target.isJinglePlaying (id))
                    target.requestJingleStop (id);
                else
                    target.playJingle (id);
            });
        else if (path == "/repeat")
            flip (show.global.repeatAll, RemoteSwitch::repeatAll, target);
        else if (path == "/movenext")
            flip (show.global.moveNextAuto, RemoteSwitch::moveNextAuto, target);
        else if (path == "/duck")
            flip (show.global.duckEnabled, RemoteSwitch::ducking, target);
    }
} // namespace

void handleRemoteCommand (const RemoteCommand& command, ShowDocument& show, RemoteTarget& target)
{
    // The repaint comes after dispatch rather than inside each branch, so it also runs for
    // unmatched paths and for rejected fields.
    dispatch (command, show, target);
    target.repaintCueList();
}

std::optional<double> readRemoteDecimal (const juce::String& text)
{
    // Surrounding spaces are trimmed before parsing, so " 3 " reads as 3.
    const auto value = parseDecimalNumber (text.trim().toStdString());
    // isfinite drops NaN and infinities, such as the result of "1e999", so the clamp in
    // setMasterGain never receives them.
    return value.has_value() && std::isfinite (*value) ? value : std::nullopt;
}

std::optional<juce::Uuid> readRemoteId (const juce::String& text)
{
    // Dashes are dropped wherever they stand, so the 36-character dashed form and the plain
    // 32-digit form give the same id.
    const auto digits = text.removeCharacters ("-");
    // The length is checked as well as the characters: 31 or 33 hexadecimal digits are rejected.
    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;
    return juce::Uuid (digits);
}
} // namespace cue
