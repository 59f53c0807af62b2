// What reaches the destination: channels, note-off tracking, expression, MPE member channels,
// port filters, MIDI CC Out messages and the event budget.

#include "song/compiler/CompileEventCollector.h"
#include "song/compiler/RecipeGraphFixture.h"

#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"

#include <gtest/gtest.h>

#include <limits>

namespace compileEventCollectorTest
{

using namespace orvel;
using namespace orvel::song;
using namespace orvel::test::compiler;

namespace
{
using Settings = CompileEventCollector::DestinationSettings;

/** One source node wired straight to the destination. */
struct Bench
{
    // Must stay declared before collector, which is constructed with it and writes into it.
    PerformanceRevision performance;
    std::vector<CompileEventCollector::RoutedNode> nodes;
    CompileEventCollector collector;

    explicit Bench (Settings settings = {}, std::uint64_t budget = 1000, double length = 8.0)
        : collector (performance, budget, length, settings)
    {
        CompileEventCollector::RoutedNode source;
        source.idText = "source";
        CompileEventCollector::Link link;
        link.toDestination = true;
        source.links.push_back (link);
        nodes.push_back (source);
        // The collector keeps the address of the vector, so tests may add ports or change links
        // afterwards and the next note sees it. For the same reason a Bench must not be copied or
        // moved.
        collector.setNodes (&nodes, nullptr);
    }

    // The beat is set on the collector first because the event carries none; routeNote stamps what
    // it writes with the current beat. The note enters at node 0, the source, at depth 0.
    void send (int pitch, bool on, int channel = 1, float velocity = 0.8f, double beat = 0.0)
    {
        collector.setCurrentBeat (beat);
        auto e = NoteEvent::live (pitch, velocity, channel, on);
        collector.routeNote (0, e, -1, 0);
    }

    /** Messages of the performance as (status byte, data1, data2). */
    std::vector<std::array<int, 3>> bytes() const
    {
        std::vector<std::array<int, 3>> out;
        for (const auto& e : performance.events)
        {
            const auto* d = e.message.getRawData();
            const int n = e.message.getRawDataSize();
            // A data byte the message lacks shows as -1, so two-byte messages such as channel
            // pressure stay distinct from ones whose second value is 0.
            out.push_back ({ d[0], n > 1 ? d[1] : -1, n > 2 ? d[2] : -1 });
        }
        return out;
    }
};

// Goes through fromNodeTree and does not fill Settings directly, so the clamping of channel and
// bend range is part of what gets tested.
Settings midiOut (int channel, bool mpe = false, int range = 48)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", 10, nullptr);
    tree.setProperty ("midiChannel", channel, nullptr);
    tree.setProperty ("mpeEnabled", mpe, nullptr);
    tree.setProperty ("mpePitchBendRange", range, nullptr);
    return Settings::fromNodeTree (tree);
}
} // namespace

TEST (CompileEventCollector, ChannelsFollowTheNoteOrTheDestination)
{
    struct Case { int noteChannel; int destinationChannel; int expected; };
    // Destination channel 0 means the note decides, clamped to 1..16: 0 becomes 1 and 17 becomes
    // 16. Any other destination channel wins, so both 2 and 16 come out as 5.
    for (const auto& c : { Case { 0, 0, 1 }, Case { 17, 0, 16 }, Case { 3, 0, 3 }, Case { 2, 5, 5 }, Case { 16, 5, 5 } })
    {
        SCOPED_TRACE (juce::String (c.noteChannel) + " into " + juce::String (c.destinationChannel));
        Bench bench (midiOut (c.destinationChannel));
        bench.send (60, true, c.noteChannel);
        const auto rows = noteRows (bench.performance);
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].channel, c.expected);
    }
    // Out-of-range destination channels clamp; a destination that is not a MIDI Output follows the note.
    EXPECT_EQ (midiOut (40).channel, 16);
    juce::ValueTree instrument ("CompositionNode");
    instrument.setProperty ("type", 4, nullptr);
    instrument.setProperty ("midiChannel", 9, nullptr);
    EXPECT_EQ (Settings::fromNodeTree (instrument).channel, 0);
    // The bend range is capped at 96 semitones, so 200 is cut down.
    EXPECT_EQ (midiOut (3, true, 200).pitchBendRange, 96);
}

TEST (CompileEventCollector, NoteOffsCloseOnlySoundingNotes)
{
    Bench bench;
    bench.send (60, false);                                 // never sounded
    EXPECT_TRUE (bench.performance.events.empty());

    bench.send (60, true, 1, 0.8f, 0.5);
    bench.send (60, true, 1, 0.8f, 1.0);                    // retrigger: off first, key stays held
    bench.send (60, false, 1, 0.8f, 1.5);
    bench.send (60, false, 1, 0.8f, 2.0);                   // already closed
    bench.send (62, true, 1, 0.0f, 2.5);                    // velocity 0 is a note-off
    bench.send (64, true, 1, 0.8f, 3.0);                    // still held at the end
    // Closes what still sounds at the performance length, which is 8 beats by default; that is
    // where the note-off for 64 at 8.0 comes from.
    bench.collector.finishHeldNotes();

    // At beat 1.0 the off must precede the on, or the retriggered note would be cut at once. Pitch
    // 62 leaves no row, as its velocity of 0 makes it an off for a key that is not sounding.
    const std::vector<NoteRow> expected { { 0.5, true, 1, 60 }, { 1.0, false, 1, 60 }, { 1.0, true, 1, 60 },
                                          { 1.5, false, 1, 60 }, { 3.0, true, 1, 64 }, { 8.0, false, 1, 64 } };
    EXPECT_EQ (noteRows (bench.performance), expected);
}

TEST (CompileEventCollector, ANoteOnAtOrAfterTheEndIsDropped)
{
    // The end is exclusive: with a length of 2 beats, a note-on at exactly 2.0 is already too
    // late.
    Bench bench ({}, 1000, 2.0);
    bench.send (60, true, 1, 0.8f, 2.0);
    EXPECT_TRUE (bench.performance.events.empty());
}

TEST (CompileEventCollector, ExpressionIsScaledRoundedAndClamped)
{
    // Velocity is scaled by 127: 0.8 gives 101.6, so 102. A value of 0.001 would round to 0, which
    // MIDI reads as a note-off, so it is raised to 1. The wheel rests at 8192; a NaN bend lands
    // there, 0.5 gives 12288, and -3 clamps to 0.
    struct Case { float velocity; float bend; int expectedVelocity; int expectedWheel; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : { Case { 0.001f, 1.0f, 1, 16383 }, Case { 1.0f, -1.0f, 127, 0 }, Case { 0.5f, nan, 64, 8192 },
                           Case { 2.0f, 0.5f, 127, 12288 }, Case { 0.8f, -3.0f, 102, 0 } })
    {
        SCOPED_TRACE (c.velocity);
        Bench bench;
        auto e = NoteEvent::live (60, c.velocity, 1, true);
        e.pitchBend = c.bend;
        e.aftertouch = 0.5f;
        e.pressure = 1.5f;
        e.slide = nan;
        bench.collector.routeNote (0, e, -1, 0);
        const auto b = bench.bytes();
        // The order matters: the bend goes out before the note-on so that the note starts at its
        // pitch. Key aftertouch, channel pressure and controller 74 follow. The pressure of 1.5
        // clamps to 127 and the NaN slide becomes 0.
        ASSERT_EQ (b.size(), 5u);
        EXPECT_EQ (b[0][0], 0xE0);
        // The wheel is 14 bits wide with the low seven sent first, so 12288 travels as 0 and 96,
        // and 96 << 7 restores it.
        EXPECT_EQ (b[0][1] | (b[0][2] << 7), c.expectedWheel);
        EXPECT_EQ ((std::array<int, 3> { b[1][0], b[1][1], b[1][2] }), (std::array<int, 3> { 0x90, 60, c.expectedVelocity }));
        EXPECT_EQ ((std::array<int, 3> { b[2][0], b[2][1], b[2][2] }), (std::array<int, 3> { 0xA0, 60, 64 }));   // 63.5 ties to even
        EXPECT_EQ ((std::array<int, 2> { b[3][0], b[3][1] }), (std::array<int, 2> { 0xD0, 127 }));
        EXPECT_EQ ((std::array<int, 3> { b[4][0], b[4][1], b[4][2] }), (std::array<int, 3> { 0xB0, 74, 0 }));
    }
}

TEST (CompileEventCollector, MpeAnnouncesOnceThenGivesMemberChannelsAndStealsTheOldest)
{
    // Sixteen notes meet fifteen member channels, 2 to 16, so exactly the last one has to steal.
    // The large budget keeps the setup messages from ending the test early.
    Bench bench (midiOut (1, true, 48), 100000, 64.0);
    for (int i = 0; i < 16; ++i)
        bench.send (40 + i, true, 1, 0.8f, (double) i);

    const auto b = bench.bytes();
    // The configuration comes first and only once: 3 messages on channel 1, 3 on each of 2..16.
    ASSERT_GE (b.size(), 48u);
    // Controllers 101 and 100 select registered parameter 6, the MPE configuration, and controller
    // 6 then sets its value: 15 member channels.
    EXPECT_EQ (b[0], (std::array<int, 3> { 0xB0, 101, 0 }));
    EXPECT_EQ (b[1], (std::array<int, 3> { 0xB0, 100, 6 }));
    EXPECT_EQ (b[2], (std::array<int, 3> { 0xB0, 6, 15 }));
    for (int c = 2; c <= 16; ++c)
    {
        // Three messages per channel follow the first three, so channel 2 starts at index 3 and
        // channel 16 at 45, ending at 48. The status byte counts channels from 0, hence c - 1.
        // Parameter 0 is the bend sensitivity, set to 48 semitones.
        const size_t at = 3 + (size_t) (c - 2) * 3;
        EXPECT_EQ (b[at], (std::array<int, 3> { 0xB0 + c - 1, 101, 0 }));
        EXPECT_EQ (b[at + 1], (std::array<int, 3> { 0xB0 + c - 1, 100, 0 }));
        EXPECT_EQ (b[at + 2], (std::array<int, 3> { 0xB0 + c - 1, 6, 48 }));
    }
    int controllerSixes = 0;
    for (const auto& m : b)
        controllerSixes += (m[0] & 0xF0) == 0xB0 && m[1] == 6 ? 1 : 0;
    // One for the member count on channel 1 and one bend range for each of the 15 member channels.
    // A second announcement would raise the count.
    EXPECT_EQ (controllerSixes, 16);

    const auto rows = noteRows (bench.performance);
    // Sixteen note-ons plus the single note-off that the steal forces.
    ASSERT_EQ (rows.size(), 17u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (rows[(size_t) i], (NoteRow { (double) i, true, 2 + i, 40 + i }));
    // The sixteenth note takes the oldest note's channel, which is closed first.
    EXPECT_EQ (rows[15], (NoteRow { 15.0, false, 2, 40 }));
    EXPECT_EQ (rows[16], (NoteRow { 15.0, true, 2, 55 }));

    // Releasing a stolen note sends nothing more; releasing a sounding one closes its channel.
    bench.send (40, false, 1, 0.8f, 16.0);
    bench.send (41, false, 1, 0.8f, 16.0);
    const auto after = noteRows (bench.performance);
    // Only pitch 41 adds a row. An off for pitch 40 on channel 2 would have hit pitch 55, which
    // sounds there now.
    ASSERT_EQ (after.size(), 18u);
    EXPECT_EQ (after.back(), (NoteRow { 16.0, false, 3, 41 }));
}

TEST (CompileEventCollector, SplitterAndPerPlayheadPortsFilterNotes)
{
    {
        Bench bench;
        MidiSplitterNode splitter;
        // Port 0 lets only channel 2 through, so pitch 61 on channel 3 is lost while 60 arrives.
        splitter.setPortChannel (0, 2);
        // Held as a plain pointer to a local, which has to stay alive for as long as notes are
        // sent.
        bench.nodes[0].splitter = &splitter;
        bench.send (60, true, 2);
        bench.send (61, true, 3);
        const auto rows = noteRows (bench.performance);
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].pitch, 60);
    }
    for (int routing : { 0, 1 })
    {
        SCOPED_TRACE (routing);
        Bench bench;
        Pattern pattern;
        // With routing 1 a note's output index decides which port it leaves by, so one of the two
        // notes reaches the link. With routing 0 the index is ignored and both arrive.
        pattern.states[0].outputRouting = routing;
        bench.nodes[0].pattern = &pattern;
        for (int lane : { 0, 1 })
        {
            auto e = NoteEvent::live (60 + lane, 0.8f, 1, true);
            e.outputIndex = lane;
            bench.collector.routeNote (0, e, -1, 0);
        }
        EXPECT_EQ (noteRows (bench.performance).size(), routing == 1 ? 1u : 2u);
    }
}

TEST (CompileEventCollector, CcOutMessagesPassASplitterAndTakeTheDestinationChannel)
{
    for (int ccChannel : { 2, 3 })
    {
        SCOPED_TRACE (ccChannel);
        RecipeGraphFixture f;
        // The destination is set to channel 9, different from both source channels, so the result
        // shows which one was used.
        const auto destination = f.makeDestination (10, 9);
        auto& cc = f.make<MidiCCOutNode>();
        cc.channel = ccChannel;
        cc.ccNumber = 20;
        cc.setParameterValue ("value", 100.0f);
        auto& splitter = f.make<MidiSplitterNode>();
        // The splitter tests the message's own channel before the destination rewrites it: a
        // message on channel 2 passes here and leaves on 9.
        splitter.setPortChannel (0, 2);
        RecipeGraphFixture::connect (cc, splitter);
        RecipeGraphFixture::connect (splitter, destination);

        const auto result = SongCompiler::compile (f.recipe (1.0), f.options(), nullptr);
        ASSERT_EQ (result.status, CompileStatus::ok) << result.message;
        if (ccChannel == 3)
        {
            // A message filtered out on the way is no failure: the compile still succeeds and
            // returns a performance, just an empty one.
            EXPECT_TRUE (result.performance->events.empty());
            continue;
        }
        ASSERT_EQ (result.performance->events.size(), 1u);
        const auto& m = result.performance->events.front().message;
        EXPECT_TRUE (m.isControllerOfType (20));
        EXPECT_EQ (m.getChannel(), 9);
        EXPECT_EQ (m.getControllerValue(), 100);
    }
}

TEST (CompileEventCollector, TheBudgetStopsTheCompileAndCountsTriggersApart)
{
    RecipeGraphFixture f;
    const auto destination = f.makeDestination();
    std::vector<PatternNote> busy;
    // Sixteen notes need at least sixteen note-ons, so a budget of 10 runs out partway through the
    // compile.
    for (int i = 0; i < 16; ++i)
        busy.push_back (note (i * 0.25, 60 + i, 0.2));
    auto& pattern = f.makePattern (busy);
    RecipeGraphFixture::connect (pattern, destination);
    auto options = f.options();
    options.maxEvents = 10;
    const auto result = SongCompiler::compile (f.recipe (4.0), options, nullptr);
    EXPECT_EQ (result.status, CompileStatus::failed);
    EXPECT_EQ (result.message, "The performance exceeded its event budget; no partial take was committed");
    // Exceeding the budget leaves no performance at all, so a caller has to check the status
    // before using the pointer.
    EXPECT_EQ (result.performance, nullptr);

    // Trigger records have their own count: three fit a budget of 3 beside no events, a fourth does not.
    Bench bench ({}, 3);
    // A trigger node records the notes it receives. With its link removed, no event is written
    // either, and only the trigger count can reach the budget.
    bench.nodes[0].isTrigger = true;
    bench.nodes[0].links.clear();
    // Sends an on, an off and an on at beats 0, 0.25 and 0.5. Offs count as records too, so this
    // fills the budget of 3 without exceeding it.
    for (int i = 0; i < 3; ++i)
        bench.send (60, i % 2 == 0, 1, 0.8f, 0.25 * i);
    EXPECT_FALSE (bench.collector.isBudgetExceeded());
    bench.send (60, true, 1, 0.8f, 1.0);
    EXPECT_TRUE (bench.collector.isBudgetExceeded());

    // The records become "Trigger" children once the loop is over.
    EXPECT_EQ (bench.performance.controls.getNumChildren(), 0);
    // Until this call the records exist only inside the collector. Three children appear, not
    // four, because the record that broke the budget was not kept.
    bench.collector.writeTriggers();
    ASSERT_EQ (bench.performance.controls.getNumChildren(), 3);
    // Children keep the order of sending, so index 1 is the off sent at beat 0.25.
    const auto t = bench.performance.controls.getChild (1);
    EXPECT_EQ (t.getType().toString(), "Trigger");
    EXPECT_DOUBLE_EQ ((double) t["beat"], 0.25);
    EXPECT_EQ (t["nodeId"].toString(), "source");
    EXPECT_FALSE ((bool) t["on"]);
}

TEST (CompileEventCollector, GroupPortChainsEndAtDepth32)
{
    for (int chainLength : { 32, 33 })
    {
        SCOPED_TRACE (chainLength);
        Bench bench;
        bench.nodes[0].links[0].toDestination = false;
        // The source sits at index 0, so port i lands at index i of the vector and each port can
        // name the next as i + 1.
        bench.nodes[0].links[0].targetIndex = 1;
        for (int i = 1; i <= chainLength; ++i)
        {
            CompileEventCollector::RoutedNode port;
            port.type = 13;
            port.idText = "port" + juce::String (i);
            CompileEventCollector::Link link;
            // Only the last port leads to the destination. A chain cut even one step short
            // therefore delivers nothing, which makes the row count show whether the limit was
            // hit.
            link.toDestination = i == chainLength;
            link.targetIndex = i == chainLength ? -1 : i + 1;
            port.links.push_back (link);
            bench.nodes.push_back (port);
        }
        bench.send (60, true);
        // The source sends at depth 0 and port n is entered at depth n: 32 ports still deliver.
        EXPECT_EQ (noteRows (bench.performance).size(), chainLength == 32 ? 1u : 0u);
    }
}

} // namespace compileEventCollectorTest
