/*
 * Checks the editing rules of ShowDocument. Each test edits through moveCue, insertCue, removeCue,
 * addCue or clear, then checks the cue order and how many times onChange fired. CountingShow
 * reduces the cue list to a string of single-letter names so that order can be compared directly.
 * Out-of-range targets are clamped, out-of-range sources are ignored without notifying, and direct
 * writes to fields never notify. The last tests pin the defaults of CueItem and ShowGlobals.
 */
#include "model/ShowDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cue
{
namespace
{
CueItem named (const juce::String& name)
{
    CueItem c;
    c.name = name;
    return c;
}

// Wraps a show whose onChange counts notifications, so every test can check both the resulting
// order and the number of callbacks.
struct CountingShow
{
    ShowDocument show;
    int changes = 0;

    explicit CountingShow (std::initializer_list<const char*> names)
    {
        for (auto* n : names)
            show.cues.push_back (named (n));

        // The lambda captures this, so a CountingShow must not be copied or moved once built, or
        // the counter would belong to the old object.
        show.onChange = [this] { ++changes; };
    }

    // Joins the cue names, so a show of cues A, B, C reads "ABC".
    std::string order() const
    {
        std::string s;
        for (const auto& c : show.cues)
            s += c.name.toStdString();
        return s;
    }
};

// One row of the move table: the source and target indices, the expected order and the expected
// number of notifications.
struct MoveCase
{
    int from, to;
    const char* expected;
    int changes;
};

class ShowMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P (ShowMoveTest, MovesWithClampsAndFiresOnlyOnChange)
{
    const auto& p = GetParam();
    CountingShow s { "A", "B", "C" };
    s.show.moveCue (p.from, p.to);
    EXPECT_EQ (s.order(), p.expected);
    EXPECT_EQ (s.changes, p.changes);
}

// The target is clamped: 1→99 puts B last ("ACB") and 1→-4 puts it first ("BAC"). A source outside
// 0..2 changes nothing and does not notify. Moving 1→1 keeps "ABC" but still notifies once.
INSTANTIATE_TEST_SUITE_P (Table, ShowMoveTest,
                          ::testing::Values (MoveCase { 0, 2, "BCA", 1 }, MoveCase { 2, 0, "CAB", 1 },
                                             MoveCase { 0, 1, "BAC", 1 }, MoveCase { 1, 99, "ACB", 1 },
                                             MoveCase { 1, -4, "BAC", 1 }, MoveCase { -1, 0, "ABC", 0 },
                                             MoveCase { 3, 0, "ABC", 0 }, MoveCase { 1, 1, "ABC", 1 }));

TEST (ShowDocument, InsertClampsIndex)
{
    // -5 clamps to the front and 99 to the end. An index of 3 equals the size and appends. Every
    // insert notifies exactly once.
    for (auto [index, expected] : std::vector<std::pair<int, std::string>> { { -5, "XABC" }, { 99, "ABCX" },
                                                                              { 3, "ABCX" }, { 1, "AXBC" } })
    {
        CountingShow s { "A", "B", "C" };
        s.show.insertCue (index, named ("X"));
        EXPECT_EQ (s.order(), expected) << index;
        EXPECT_EQ (s.changes, 1);
    }
}

TEST (ShowDocument, RemoveIgnoresOutOfRange)
{
    CountingShow s { "A", "B", "C" };
    s.show.removeCue (-1);
    s.show.removeCue (3);
    EXPECT_EQ (s.order(), "ABC");
    EXPECT_EQ (s.changes, 0);

    s.show.removeCue (1);
    EXPECT_EQ (s.order(), "AC");
    EXPECT_EQ (s.changes, 1);
}

TEST (ShowDocument, AddAndClearFireOnceEvenWhenEmpty)
{
    // clear notifies even when the show holds no cues.
    CountingShow s {};
    s.show.global.mode = PlayMode::cueManual;
    s.show.clear();
    EXPECT_EQ (s.changes, 1);

    s.show.addCue (named ("A"));
    EXPECT_EQ (s.order(), "A");
    EXPECT_EQ (s.changes, 2);

    s.show.clear();
    EXPECT_TRUE (s.show.cues.empty());
    EXPECT_EQ (s.show.global.mode, PlayMode::cueManual) << "clear keeps the global settings";
}

TEST (ShowDocument, OperationsWorkWithoutCallback)
{
    ShowDocument show;
    show.addCue (named ("A"));
    show.insertCue (0, named ("B"));
    show.moveCue (0, 1);
    show.removeCue (0);
    show.clear();
    EXPECT_TRUE (show.cues.empty());
}

// Cue b is given a's id at index 2, so the result 1 shows that the first match wins. A freshly
// generated Uuid matches no cue.
TEST (ShowDocument, IndexOfFindsFirstMatch)
{
    ShowDocument show;
    auto a = named ("A"), b = named ("B");
    b.id = a.id;
    show.cues = { named ("X"), a, b };
    EXPECT_EQ (show.indexOf (a.id), 1);
    EXPECT_EQ (show.indexOf (juce::Uuid()), -1);
}

TEST (ShowDocument, DirectWritesDoNotNotify)
{
    CountingShow s { "A" };
    s.show.cues[0].gainDb = -3.0;
    s.show.global.globalFadeOutMs = 200.0;
    EXPECT_EQ (s.changes, 0);
}

TEST (CueItem, DefaultsAndCopies)
{
    CueItem c;
    EXPECT_EQ (c.fadeInMs, -1.0);
    EXPECT_EQ (c.fadeOutMs, -1.0);
    EXPECT_EQ (c.playToMs, 0.0);
    EXPECT_FALSE (c.id.isNull());
    // Two default cues never share an id, while a copy keeps the id of its source.
    EXPECT_NE (c.id, CueItem().id) << "every new cue has its own id";

    c.name = "x";
    c.missing = true;
    const auto copy = c;
    EXPECT_EQ (copy.id, c.id);
    EXPECT_EQ (copy.name, "x");
    EXPECT_TRUE (copy.missing);
}

TEST (ShowGlobals, Defaults)
{
    const ShowGlobals g;
    EXPECT_EQ (g.mode, PlayMode::cueAuto);
    EXPECT_EQ (g.globalFadeInMs, 0.0);
    EXPECT_EQ (g.globalFadeOutMs, 1500.0);
    EXPECT_EQ (g.fadeShape, FadeShape::equalPower);
    EXPECT_EQ (g.remotePort, 8770);
    EXPECT_EQ (g.duckThresholdDb, -30.0);
    EXPECT_EQ (g.duckAttackMs, 20.0);
    EXPECT_EQ (g.duckReleaseMs, 800.0);
    EXPECT_EQ (g.duckDelayMs, 1000.0);
    EXPECT_EQ (g.duckDepthDb, -15.0);
    EXPECT_EQ (g.duckKeyChannel, 0);
    EXPECT_FALSE (g.repeatAll || g.moveNextAuto || g.duckEnabled || g.remoteEnabled || g.monoOutput);
}
} // namespace
} // namespace cue
