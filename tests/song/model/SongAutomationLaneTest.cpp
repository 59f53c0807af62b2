/*
 * Pins down how automation lanes answer for a value at a beat, how erasing, copying or moving a
 * beat range rewrites their envelopes, and how lanes and addresses survive a trip through value
 * trees. Small builders make envelopes and lanes on one fixed node, and each test then works on
 * its own lanes, so the tests need no order. Where an operation must change nothing, the lanes are
 * turned into text before and after and the two strings compared.
 */
#include "song/model/SongAutomationLane.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <limits>

namespace songAutomationLaneTest
{

using orvel::song::AutomationEnvelope;
using orvel::song::AutomationPoint;
using orvel::song::ParameterAddress;
using orvel::song::SongAutomationLane;

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Fixed ids, so that the keys can be compared with literal text.
const juce::Uuid nodeId ("0123456789abcdef0123456789abcdef");
const juce::Uuid clipId ("fedcba9876543210fedcba9876543210");

// Point beats count from the envelope's start: the last point sits at length, not at start +
// length. Equal from and to values give a flat envelope.
AutomationEnvelope ramp (double start, double length, float from, float to, int interpolation = AutomationPoint::curved)
{
    AutomationEnvelope e;
    e.startBeat = start;
    e.lengthBeats = length;
    AutomationPoint a;
    a.value = from;
    a.interpolation = interpolation;
    a.curve = 0.6f;
    AutomationPoint b;
    b.beat = length;
    b.value = to;
    e.points = { a, b };
    return e;
}

// The owner is the same for every lane built here, so two lanes with the same parameterId address
// the same control.
SongAutomationLane lane (const juce::String& parameterId, std::vector<AutomationEnvelope> envelopes)
{
    SongAutomationLane l;
    l.address = { nodeId, parameterId, juce::Uuid::null() };
    l.name = parameterId;
    l.envelopes = std::move (envelopes);
    return l;
}

// The text includes the ids, so an envelope replaced by an equal one with a new id would also show
// as a change.
juce::String saved (const std::vector<SongAutomationLane>& lanes)
{
    juce::String text;
    for (const auto& l : lanes)
        text << l.toValueTree().toXmlString();
    return text;
}
} // namespace

TEST (ParameterAddress, KeysEqualityAndTrees)
{
    const ParameterAddress a { nodeId, "plugin:cutoff", juce::Uuid::null() };
    // Owner, parameter and occurrence joined by colons. The parameter id may hold a colon itself,
    // so splitting the key at each colon would not give the three fields back.
    EXPECT_EQ (a.toKey(), "0123456789abcdef0123456789abcdef:plugin:cutoff:00000000000000000000000000000000");
    EXPECT_EQ ((ParameterAddress { nodeId, "gain", clipId }).toKey(),
               "0123456789abcdef0123456789abcdef:gain:fedcba9876543210fedcba9876543210");

    // Each entry differs from the first address in one field; the second differs only in the case
    // of a letter.
    const ParameterAddress different[] = { { clipId, "plugin:cutoff", juce::Uuid::null() },
                                           { nodeId, "plugin:Cutoff", juce::Uuid::null() },
                                           { nodeId, "plugin:cutoff", clipId } };
    for (const auto& d : different)
        EXPECT_FALSE (a == d) << d.toKey();
    EXPECT_TRUE (a == (ParameterAddress { nodeId, "plugin:cutoff", juce::Uuid::null() }));

    const ParameterAddress withOccurrence { nodeId, "pan", clipId };
    EXPECT_TRUE (ParameterAddress::fromValueTree (withOccurrence.toValueTree()) == withOccurrence);
    // A tree of another type reads as a default address.
    EXPECT_TRUE (ParameterAddress::fromValueTree (juce::ValueTree ("Other")) == ParameterAddress {});
}

TEST (SongAutomationLane, LaterEnvelopesAndLanesWin)
{
    // The envelopes cover 0..8 and 4..6. At beat 5 both apply and the later in the list wins; at
    // beat 7 only the first is left.
    auto l = lane ("gain", { ramp (0.0, 8.0, 0.2f, 0.2f, AutomationPoint::step), ramp (4.0, 2.0, 0.9f, 0.9f, AutomationPoint::step) });
    EXPECT_EQ (l.valueAtBeat (2.0), 0.2f);
    EXPECT_EQ (l.valueAtBeat (5.0), 0.9f);  // inside the overlap
    EXPECT_EQ (l.valueAtBeat (7.0), 0.2f);
    // The end is exclusive: at 0 + 8 the lane has no value instead of holding its last one.
    EXPECT_FALSE (l.valueAtBeat (8.0).has_value());

    std::vector<SongAutomationLane> lanes {
        l,
        lane ("gain", { ramp (6.0, 1.0, 0.5f, 0.5f, AutomationPoint::step) }),   // same control, covers 6..7
        lane ("pan", { ramp (0.0, 100.0, 0.7f, 0.7f, AutomationPoint::step) }),  // another control
    };
    const ParameterAddress gain { nodeId, "gain", juce::Uuid::null() };
    EXPECT_EQ (orvel::song::findLaneValueAtBeat (lanes, gain, 6.5), 0.5f);
    EXPECT_EQ (orvel::song::findLaneValueAtBeat (lanes, gain, 5.0), 0.9f); // the last lane gives none: the search goes on
    EXPECT_FALSE (orvel::song::findLaneValueAtBeat (lanes, gain, 50.0).has_value());
    // The occurrence is part of the match, so a lane with a null occurrence does not answer for a
    // particular clip.
    EXPECT_FALSE (orvel::song::findLaneValueAtBeat (lanes, { nodeId, "gain", clipId }, 5.0).has_value());

    lanes[0].enabled = false;
    EXPECT_FALSE (lanes[0].valueAtBeat (2.0).has_value());
    EXPECT_FALSE (orvel::song::findLaneValueAtBeat (lanes, gain, 2.0).has_value());

    // Beats 0 to 9.99 are looked up. The first gain lane is off by now, so only the one covering
    // 6..7 answers, about 100 times with 0.5; the sum proves that the loop reached real values as
    // well as misses.
    orvel::test::ScopedRealtimeCheck check;
    float sum = 0.0f;
    for (int i = 0; i < 1000; ++i)
        sum += orvel::song::findLaneValueAtBeat (lanes, gain, i * 0.01).value_or (0.0f);
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_GT (sum, 0.0f);
}

TEST (SongAutomationLane, EraseCutsTheRangeOutOfEveryEnvelope)
{
    const auto original = ramp (10.0, 8.0, 0.0f, 1.0f);
    const auto outside = ramp (30.0, 2.0, 0.3f, 0.3f);
    std::vector<SongAutomationLane> lanes { lane ("gain", { original, outside }), lane ("pan", { ramp (13.0, 1.0, 0.5f, 0.5f) }) };

    // Erases 12..15 from an envelope covering 10..18, which leaves 10..12 and 15..18. No address
    // is given: the range is cut from both lanes.
    orvel::song::eraseLaneRange (lanes, 12.0, 3.0);

    const auto& pieces = lanes[0].envelopes;
    ASSERT_EQ (pieces.size(), 3u);
    EXPECT_EQ (pieces[0].startBeat, 10.0);
    EXPECT_EQ (pieces[0].lengthBeats, 2.0);
    EXPECT_EQ (pieces[1].startBeat, 15.0);
    EXPECT_EQ (pieces[1].lengthBeats, 3.0);
    // Neither piece inherits the id of the envelope that was cut, while an untouched envelope
    // keeps its own.
    EXPECT_NE (pieces[0].id, original.id);
    EXPECT_NE (pieces[1].id, original.id);
    EXPECT_NE (pieces[0].id, pieces[1].id);
    EXPECT_EQ (pieces[2].id, outside.id);
    // The pieces must follow the original curve at the same song beats, not restart it. Beat 15
    // has a value again because the erased range excludes its end.
    for (double beat : { 10.0, 11.5, 15.0, 17.9 })
        EXPECT_NEAR (*lanes[0].valueAtBeat (beat), *original.valueAtBeat (beat), 1e-6) << beat;
    EXPECT_FALSE (lanes[0].valueAtBeat (13.0).has_value());
    EXPECT_TRUE (lanes[1].envelopes.empty()); // an envelope inside the range goes
}

TEST (SongAutomationLane, RangeOperationsIgnoreArgumentsOutsideTheirBounds)
{
    const std::vector<SongAutomationLane> before { lane ("gain", { ramp (0.0, 8.0, 0.1f, 0.9f) }) };
    const auto text = saved (before);

    struct Case
    {
        double from, length, dest;
    };
    const Case cases[] = { { nan, 1.0, 0.0 },  { -1.0, 1.0, 0.0 }, { 0.0, nan, 0.0 },    { 0.0, -1.0, 0.0 }, { 0.0, 0.0, 0.0 },
                           { 0.0, inf, 0.0 },  { 5e8, 6e8, 0.0 },  { 0.0, 1.0, nan },    { 0.0, 1.0, -2.0 }, { 0.0, 1.0, 1e9 },
                           { 2e9, 1.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " " + juce::String (c.length) + " " + juce::String (c.dest));
        auto lanes = before;
        // Erasing takes no destination. A row that is wrong only there, such as 0, 1, nan, is a
        // valid range for it and would cut the envelope.
        if (c.dest == 0.0)
        {
            orvel::song::eraseLaneRange (lanes, c.from, c.length);
            EXPECT_EQ (saved (lanes), text);
        }
        for (bool keep : { true, false })
        {
            orvel::song::copyOrMoveLaneRange (lanes, keep, c.from, c.length, c.dest);
            EXPECT_EQ (saved (lanes), text);
        }
    }
}

TEST (SongAutomationLane, CopyKeepsTheSourceAndMoveEmptiesIt)
{
    const auto source = ramp (0.0, 8.0, 0.0f, 1.0f);
    const auto atDestination = ramp (20.0, 8.0, 0.5f, 0.5f, AutomationPoint::step);

    for (bool keepOriginal : { true, false })
    {
        SCOPED_TRACE (keepOriginal ? "copy" : "move");
        std::vector<SongAutomationLane> lanes { lane ("gain", { source, atDestination }) };
        // Beats 2..6 go to 22..26, on top of an envelope covering 20..28.
        orvel::song::copyOrMoveLaneRange (lanes, keepOriginal, 2.0, 4.0, 22.0);

        const auto& l = lanes[0];
        // Stops at 3.99 because offset 4 is beat 26, where the destination's own envelope applies
        // again.
        for (double offset : { 0.0, 1.0, 2.5, 3.99 })
            EXPECT_NEAR (*l.valueAtBeat (22.0 + offset), *source.valueAtBeat (2.0 + offset), 1e-6) << offset;
        EXPECT_EQ (l.valueAtBeat (27.0), 0.5f); // the destination's own envelope beyond the moved piece
        EXPECT_EQ (l.valueAtBeat (1.0), source.valueAtBeat (1.0));
        EXPECT_EQ (l.valueAtBeat (7.0), source.valueAtBeat (7.0));
        // Beat 3 lies inside the source range, the one place where copy and move differ.
        if (keepOriginal)
            EXPECT_EQ (l.valueAtBeat (3.0), source.valueAtBeat (3.0));
        else
            EXPECT_FALSE (l.valueAtBeat (3.0).has_value());
    }
}

TEST (SongAutomationLane, TreesRoundTrip)
{
    // The envelopes overlap in 2..4, so their order decides the value there and has to survive the
    // round trip.
    auto l = lane ("plugin:cutoff", { ramp (0.0, 4.0, 0.1f, 0.9f), ramp (2.0, 4.0, 0.8f, 0.2f) });
    l.address.occurrenceId = clipId;
    l.name = "Cut-off";
    l.enabled = false;

    const auto read = SongAutomationLane::fromValueTree (l.toValueTree());
    EXPECT_EQ (read.id, l.id);
    EXPECT_TRUE (read.address == l.address);
    EXPECT_EQ (read.name, "Cut-off");
    EXPECT_FALSE (read.enabled);
    ASSERT_EQ (read.envelopes.size(), 2u);
    EXPECT_EQ (read.envelopes[0].id, l.envelopes[0].id);
    EXPECT_EQ (read.envelopes[1].id, l.envelopes[1].id);
    // Comparing whole trees also covers what the checks above leave out, such as the points.
    EXPECT_EQ (read.toValueTree().toXmlString(), l.toValueTree().toXmlString());
    // As the project file stores it: every property read back from XML text.
    const auto fromText = SongAutomationLane::fromValueTree (juce::ValueTree::fromXml (l.toValueTree().toXmlString()));
    EXPECT_EQ (fromText.toValueTree().toXmlString(), l.toValueTree().toXmlString());

    // A tree of another type gives a disabled lane, which yields no values.
    const auto other = SongAutomationLane::fromValueTree (juce::ValueTree ("AutomationEnvelope"));
    EXPECT_FALSE (other.enabled);
    EXPECT_TRUE (other.envelopes.empty());

    juce::ValueTree many ("SongAutomationLane");
    const auto one = AutomationEnvelope().toValueTree();
    // Runs to one past the limit. The copies are needed because a tree node can have only one
    // parent.
    for (size_t i = 0; i <= SongAutomationLane::maxEnvelopesRead; ++i)
        many.appendChild (one.createCopy(), nullptr);
    const auto capped = SongAutomationLane::fromValueTree (many);
    // The surplus envelope is dropped and the lane is still read; a missing enabled property
    // counts as on, a missing address as the default one.
    EXPECT_EQ (capped.envelopes.size(), SongAutomationLane::maxEnvelopesRead);
    EXPECT_TRUE (capped.enabled);
    EXPECT_TRUE (capped.address == ParameterAddress {});
}

} // namespace songAutomationLaneTest
