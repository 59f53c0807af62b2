/*
 * Checks how a recorded take becomes song content: events, scene recalls and mix values go into a
 * log, and commit turns them into sections, clips, performances and automation lanes in a
 * document. TakeFixture holds the document, the registry and the log together, and its input()
 * supplies the stop beat and the callbacks that commit needs. Each test calls begin first, feeds
 * the log in beat order, commits where it needs a document, and then reads the document or the log
 * back. The limit tests drive the log past its capacity to see which point or event is refused and
 * where the take then ends.
 */
#include "song/controller/SongTakeLog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace songTakeLogTest
{

using namespace orvel::song;

namespace
{
// One song with one part and one registered parameter, the least a take can be committed against.
struct TakeFixture
{
    TakeFixture()
    {
        // The ids are set before push_back because the document takes a copy; the part member and
        // the document's part then share the same id.
        part.id = juce::Uuid();
        part.name = "Bass";
        part.endpointNodeId = juce::Uuid();
        document.parts.push_back (part);

        gain.ownerId = juce::Uuid();
        gain.parameterId = "gain";
        ParameterDescriptor d;
        d.address = gain;
        d.label = "Gain";
        d.group = "Mixer";
        // The range runs from 0 to 2, so a captured value of 1.0 is expected as 0.5 in the
        // automation lane.
        d.range = { 0.0f, 2.0f };
        d.scope = ParameterScope::Live;
        registry.add (d);
    }

    // The result points into this fixture through the registry, so it must not outlive the
    // fixture.
    SongTakeLog::CommitInput input (double endBeats)
    {
        SongTakeLog::CommitInput in;
        in.takeEndBeats = endBeats;
        in.beatsPerBar = 4;
        // Scene indices count from zero and the names from one: index 1 gives "Scene 2".
        in.sceneName = [] (int index) { return "Scene " + juce::String (index + 1); };
        // The endpoint id is written into the graph so that a test can tell the stored recipe was
        // built for this part.
        in.graphFor = [] (const SongPart& p) {
            juce::ValueTree g ("SongRecipeGraph");
            g.setProperty ("endpoint", p.endpointNodeId.toString(), nullptr);
            return g;
        };
        in.registry = &registry;
        return in;
    }

    SongDocument document;
    SongPart part;
    ParameterAddress gain;
    SongParameterRegistry registry;
    SongTakeLog log;
};
} // namespace

TEST (SongTakeLog, ATakeOfFiveAndAHalfBarsIsSixBarsAndAHeldNoteEndsAtTheStopBeat)
{
    TakeFixture f;
    // The scene index -1 stands for no active scene, which gives the section name "Performance".
    // The tempo of 96 is what the document takes over on commit.
    f.log.begin (0.0, 96.0, -1);
    // Notes 60 and 64 start, but only 64 gets its note-off below, so 60 is still held at the stop.
    f.log.appendMidi (f.part.id, { { 0.5, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                   { 1.0, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90) } });
    f.log.appendMidi (f.part.id, { { 2.0, juce::MidiMessage::noteOff (2, 64) } });

    // 22 beats are 5.5 bars of 4, rounded up to 6 bars, hence 24.
    EXPECT_EQ (f.log.commit (f.document, f.input (22.0)), 24.0);

    ASSERT_EQ (f.document.sections.size(), 1u);
    EXPECT_EQ (f.document.sections[0].name, "Performance");
    EXPECT_EQ (f.document.sections[0].lengthBeats, 24.0);
    ASSERT_EQ (f.document.clips.size(), 1u);
    const auto& clip = f.document.clips[0];
    EXPECT_TRUE (clip.lockedNotes);
    EXPECT_FALSE (clip.loop);
    EXPECT_EQ (clip.status, SongClip::Status::Ready);
    EXPECT_EQ (clip.name, "Bass / Performance");
    ASSERT_NE (clip.performance, nullptr);
    EXPECT_EQ (clip.performance->lengthBeats, 24.0);
    const auto& events = clip.performance->events;
    // Two note-ons, the played note-off and the note-off that commit adds for note 60.
    ASSERT_EQ (events.size(), 4u);
    EXPECT_TRUE (events.back().message.isNoteOff());
    EXPECT_EQ (events.back().message.getNoteNumber(), 60);
    EXPECT_EQ (events.back().beat, 22.0); // the stop, not the bar end
    EXPECT_TRUE (f.document.enabled);
    EXPECT_EQ (f.document.tempo, 96.0);
    const auto* recipe = f.document.findRecipe (clip.recipeId);
    ASSERT_NE (recipe, nullptr);
    EXPECT_EQ (recipe->graph["endpoint"].toString(), f.part.endpointNodeId.toString());
}

TEST (SongTakeLog, SectionsFollowTheSceneRecallsWithoutEmptyOnesAndShareOnePerformance)
{
    struct Row
    {
        const char* label;
        int startScene;
        std::vector<SongTakeLog::SceneRecall> recalls;
        std::vector<std::pair<juce::String, double>> sections; // name, length
    };
    // Every row stops at beat 7, which rounds up to 8 beats in total. With two recalls on beat 4
    // the later one wins, so scene index 1 ("Scene 2") follows and index 2 leaves no section of
    // zero length. A recall at beat 0 likewise replaces the starting scene instead of following an
    // empty "Scene 1".
    const Row rows[] = {
        { "no recall, no scene", -1, {}, { { "Performance", 8.0 } } },
        { "no recall, scene 2 active", 1, {}, { { "Scene 2", 8.0 } } },
        { "two recalls on one beat", 0, { { 4.0, 2 }, { 4.0, 1 } }, { { "Scene 1", 4.0 }, { "Scene 2", 4.0 } } },
        { "a recall at the start", 0, { { 0.0, 2 } }, { { "Scene 3", 8.0 } } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        TakeFixture f;
        f.log.begin (0.0, 120.0, row.startScene);
        for (const auto& r : row.recalls)
            f.log.logSceneRecall (r.beat, r.sceneIndex);
        // The part gets an entry without a single event; its clips play the audio performance
        // handed to commit below.
        f.log.ensureMidiEntry (f.part.id);
        auto audio = std::make_shared<PerformanceRevision>();
        auto in = f.input (7.0);
        in.audioPerformances[f.part.id] = audio;
        f.log.commit (f.document, in);

        ASSERT_EQ (f.document.sections.size(), row.sections.size());
        ASSERT_EQ (f.document.clips.size(), row.sections.size());
        for (size_t i = 0; i < row.sections.size(); ++i)
        {
            EXPECT_EQ (f.document.sections[i].name, row.sections[i].first);
            EXPECT_EQ (f.document.sections[i].lengthBeats, row.sections[i].second);
            EXPECT_EQ (f.document.clips[i].sectionId, f.document.sections[i].id);
            // The clips share one performance, so each has to start reading it where its section
            // starts. In the third row the second clip reads from beat 4.
            EXPECT_EQ (f.document.clips[i].sourceOffsetBeats, f.document.sections[i].startBeat);
            EXPECT_EQ (f.document.clips[i].performance.get(), audio.get()); // the part's one performance
        }
    }
}

TEST (SongTakeLog, ASteadyControlGivesAPointAtZeroAndTheClosingPoint)
{
    TakeFixture f;
    f.document.sections.push_back ({ juce::Uuid(), "Old", 0.0, 16.0 });
    f.log.begin (0.0, 120.0, -1);
    // The same value four times stores only the first point. The later calls still return true,
    // because nothing was refused.
    for (double beat : { 0.0, 1.0, 2.5, 3.0 })
        EXPECT_TRUE (f.log.captureMix (beat, { { f.gain, 1.0f } }, f.registry));
    f.log.captureMix (3.5, { { f.gain, 1.5f } }, f.registry);

    f.log.commit (f.document, f.input (4.0));
    ASSERT_EQ (f.document.automationLanes.size(), 1u);
    const auto& lane = f.document.automationLanes[0];
    EXPECT_EQ (lane.name, "Mixer / Gain");
    ASSERT_EQ (lane.envelopes.size(), 1u);
    const auto& points = lane.envelopes[0].points;
    // The change at 3.5 and the closing point at the stop join the first one. The values are
    // divided by the range: 1.0 / 2 = 0.5 and 1.5 / 2 = 0.75.
    ASSERT_EQ (points.size(), 3u);
    EXPECT_EQ (points[0].beat, 0.0);
    EXPECT_FLOAT_EQ (points[0].value, 0.5f);
    EXPECT_EQ (points[1].beat, 3.5);
    EXPECT_FLOAT_EQ (points[1].value, 0.75f);
    EXPECT_EQ (points[2].beat, 4.0);
    EXPECT_FLOAT_EQ (points[2].value, 0.75f);
    // Held values need steps; a linear segment would ramp from 0.5 to 0.75 over the first 3.5
    // beats.
    EXPECT_EQ (points[0].interpolation, AutomationPoint::step);
    // A take on a song without clips replaces its sections.
    ASSERT_EQ (f.document.sections.size(), 1u);
    EXPECT_EQ (f.document.sections[0].name, "Performance");
}

TEST (SongTakeLog, ThePointPastTheLimitFillsTheMixCapture)
{
    TakeFixture f;
    f.log.begin (0.0, 120.0, -1);
    // The value alternates so that each call stores a point; a steady value would never fill the
    // capture.
    for (std::uint64_t i = 0; i < SongTakeLog::maxMixPoints; ++i)
        ASSERT_TRUE (f.log.captureMix ((double) i, { { f.gain, (i % 2) == 0 ? 0.0f : 1.0f } }, f.registry));
    // Holding exactly the maximum does not count as full. Only the first refused point sets the
    // flag.
    EXPECT_FALSE (f.log.isMixFull());
    EXPECT_EQ (f.log.getMixPointCount(), SongTakeLog::maxMixPoints);

    EXPECT_FALSE (f.log.captureMix (1.0e7, { { f.gain, 0.5f } }, f.registry));
    EXPECT_TRUE (f.log.isMixFull());
    EXPECT_EQ (f.log.getMixControls().begin()->second.points.size(), SongTakeLog::maxMixPoints);
    EXPECT_FALSE (f.log.captureMix (1.0e7 + 1.0, { { f.gain, 0.25f } }, f.registry));
}

// A part's take stops at the most one performance holds, counted in events or in encoded bytes;
// the committed performance is one the document reader takes back.
TEST (SongTakeLog, APartsMidiEndsWhereItWouldPassAPerformancesLimits)
{
    struct Case
    {
        const char* what;
        int messageBytes;
        // The number of events the part takes, the opening note-on included.
        size_t fits;
    };
    // An encoded event is a beat and a time stamp of 8 bytes each, a length of 4 bytes and then
    // the message, so 20 bytes come on top of the message. The division rounds down because a
    // message that fits only partly is refused whole.
    const Case cases[] = {
        { "three-byte messages: the event count", 3, SongTakeLog::maxPartEvents },
        // After the note-on's 23 bytes, whole messages of 20 + 1,000 bytes.
        { "long system exclusive messages: the encoded size", 1000,
          1 + (SongTakeLog::maxPartEncodedBytes - 23) / (20 + 1000) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TakeFixture f;
        f.log.begin (0.0, 120.0, -1);

        // Two bytes fewer than the message, since createSysExMessage adds the leading 0xf0 and the
        // closing 0xf7: 998 + 2 = 1000.
        std::vector<juce::uint8> sysex ((size_t) c.messageBytes - 2, 0x11);
        const auto message = c.messageBytes == 3 ? juce::MidiMessage::controllerEvent (1, 7, 64)
                                                 : juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size());
        ASSERT_EQ (message.getRawDataSize(), c.messageBytes);

        // In blocks, as the heartbeat drains them; a note is held across the limit.
        const double step = 1.0 / 4096.0;
        size_t appended = 0;
        ASSERT_TRUE (f.log.appendMidi (f.part.id, { { 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }));
        ++appended;
        bool open = true;
        // The upper bound ends the loop even if the log never refuses anything; the assertion
        // after it then fails.
        while (open && appended < c.fits + 10)
        {
            std::vector<std::pair<double, juce::MidiMessage>> block;
            // The beat follows the running count and not the index in the block, so time continues
            // from one block to the next.
            for (int i = 0; i < 4096; ++i, ++appended)
                block.push_back ({ (double) appended * step, message });
            open = f.log.appendMidi (f.part.id, block);
        }
        ASSERT_TRUE (f.log.hasReachedMidiLimit());
        // The note-on is event 0, so the first refused event has index fits and its beat is the
        // limit. The step is a power of two, which keeps these beats exact and allows the plain
        // equality check below.
        const double limitBeat = (double) c.fits * step;
        EXPECT_DOUBLE_EQ (f.log.getMidiLimitBeat(), limitBeat);
        EXPECT_FALSE (f.log.appendMidi (f.part.id, { { 1.0e6, message } }));

        // Stopped later, the take still ends at the limit, the held note closed there.
        f.log.commit (f.document, f.input (limitBeat + 100.0));
        ASSERT_EQ (f.document.clips.size(), 1u);
        const auto& performance = *f.document.clips[0].performance;
        // The closing note-off comes on top of the events that fitted, so the part's limit has to
        // leave room for it.
        EXPECT_LE (performance.events.size(), PerformanceRevision::maxEvents);
        EXPECT_EQ (performance.events.back().beat, limitBeat);
        EXPECT_TRUE (performance.events.back().message.isNoteOff());
        EXPECT_LE (f.document.sections[0].lengthBeats, std::ceil (limitBeat / 4.0) * 4.0);

        const auto tree = PerformanceRevision::toValueTree (performance);
        const auto read = PerformanceRevision::fromValueTree (tree);
        ASSERT_NE (read, nullptr);
        EXPECT_EQ (read->events.size(), performance.events.size());
    }
}

TEST (SongTakeLog, MidiThatReachedThePartAfterTheStopIsNotPartOfTheTake)
{
    TakeFixture f;
    f.log.begin (0.0, 120.0, -1);
    f.log.appendMidi (f.part.id, { { 1.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                   { 4.5, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) } });
    // The stop at beat 4: a whole bar of 4 beats, which the note after the stop would also fit.
    f.log.commit (f.document, f.input (4.0));
    const auto& events = f.document.clips[0].performance->events;
    // Note 62 at beat 4.5 is dropped together with any note-off for it; what remains is note 60
    // and its closing at the stop.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].message.getNoteNumber(), 60);
    EXPECT_TRUE (events[1].message.isNoteOff());
    EXPECT_EQ (events[1].beat, 4.0);
}

} // namespace songTakeLogTest
