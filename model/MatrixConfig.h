#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace cue
{
/** One output zone: a mono channel or a stereo pair on one sound card. */
struct MatrixZone
{
    juce::Uuid id;
    juce::String name;
    juce::Colour colour { 0xff9ccf9f };
    bool stereo = false;        ///< false: channel `ch`; true: the pair `ch`, `ch` + 1
    int ch = 0;                 ///< first output channel on the card, 0-based
    juce::String device;        ///< empty: the zone follows the master card
    juce::String deviceType;    ///< empty with an empty device

    bool operator== (const MatrixZone&) const = default;
};

/** A source's feed into one zone. The jingles keep their own sends in this form. */
struct MatrixSend
{
    juce::Uuid zone;
    bool on = false;
    double gainDb = 0.0;        ///< -100 dB or lower is silence (see sendLinearGain)

    bool operator== (const MatrixSend&) const = default;
};

/** A signal source with at most one send per zone in practice. */
struct MatrixSource
{
    juce::String id;            ///< the playlist source has the id "master"
    juce::String name;
    std::vector<MatrixSend> sends;

    /** The first send to the zone, or null. */
    MatrixSend* findSend (const juce::Uuid& zone);
    const MatrixSend* findSend (const juce::Uuid& zone) const;

    bool operator== (const MatrixSource&) const = default;
};

/** Where the master (the player's signal) goes besides the zones. */
struct MatrixMaster
{
    /** The master card name that means "no master card at all". */
    static constexpr const char* noDevice = "<none>";

    bool toMatrix = false;      ///< true: the master feeds only the zones
    juce::String device;        ///< empty: the system's default output; "<none>": no card
    juce::String deviceType;
    bool stereo = true;
    int ch = 0;

    bool isNone() const { return device == noDevice; }

    bool operator== (const MatrixMaster&) const = default;
};

/** The operator's output routing: zones, sources with one send per zone, and the
    master. A plain value: copies are deep, so an editor works on a copy and hands the
    whole configuration back.

    Kept in "app.xml" as the JSON text of toText(); read back with fromText(), which
    accepts anything. The operations keep these invariants (the reader does not
    enforce them): zone ids are unique, an added zone gets a send from every source,
    a removed zone loses every send to it.

    A plain value with no thread of its own: whoever owns an instance (the main
    component, an editor's copy) uses it on the message thread only. */
class MatrixConfig
{
public:
    /** Id of the playlist source, the one the player's routes take their sends from. */
    static constexpr const char* playlistSourceId = "master";

    /** The colours new zones take in turn, the ninth the first again. */
    static constexpr std::array<juce::uint32, 8> zonePalette { 0xff9ccf9f, 0xff9fc1e8, 0xffe8b89f, 0xffd6a8e0,
                                                               0xffe6d98f, 0xff8fd9d0, 0xffe89fb8, 0xffb8c99f };

    std::vector<MatrixZone> zones;
    std::vector<MatrixSource> sources;
    MatrixMaster master;

    //==============================================================================
    /** Replaces everything with what the JSON value holds. Never fails: missing keys
        take their defaults, a value that is not a number where one is expected (or a
        number its field cannot hold) reads as the default, and zones written before
        the master existed are repaired (they play only through the zones, the
        playlist feeding all of them). */
    void fromVar (const juce::var& value);

    /** The JSON object, keys in a fixed order; ids as 32 lower-case hex digits,
        colours as unsigned 32-bit ARGB numbers. */
    juce::var toVar() const;

    /** Parses the stored text (the project's own JSON reader: no deep recursion,
        huge integers kept as numbers) and reads it; text that does not parse gives
        the empty configuration. */
    void fromText (const juce::String& text);

    /** The stored text: multi-line JSON, at most 15 decimal places. */
    juce::String toText() const;

    //==============================================================================
    /** The first source with this id (exact comparison). When there is none, one is
        appended with the given name (the id when the name is empty) and a send per
        zone, on at 0 dB. The reference lives until sources are next added or removed. */
    MatrixSource& sourceFor (const juce::String& id, const juce::String& name);

    /** The playlist source, created with the translated name "Playlist" when absent. */
    MatrixSource& playlistSource();

    /** The first source with this id, or null; never creates one. */
    const MatrixSource* findSource (const juce::String& id) const;

    /** The first zone with this id, or null. */
    MatrixZone* findZone (const juce::Uuid& id);
    const MatrixZone* findZone (const juce::Uuid& id) const;

    /** Removes every zone with this id and every send to it, keeping the order of the
        rest. An id that no zone has changes nothing. */
    void removeZone (const juce::Uuid& zone);

    /** Appends a new mono zone following the master card: a fresh id, the translated
        name "Výstup n", the next palette colour and the channel one past the highest
        any zone uses; every source without a send to it gets one (on, 0 dB) and the
        playlist source is created when absent. Returns the new zone's id. */
    juce::Uuid addZone();

    bool operator== (const MatrixConfig&) const = default;
};

/** The linear gain of a send level: 10^(dB / 20), or 0 at -100 dB and below. */
float sendLinearGain (double gainDb) noexcept;
} // namespace cue
