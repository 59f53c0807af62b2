// Waveform nodes in the engine: lane track names and which tracks belong to a node, clip speed,
// loop range and lane gain from the node and the tempo, routing, and renders measured for loop
// length, direction and endless looping.

#include "core/project/ConnectionTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/plugins/EffectTestSupport.h"

#include "audio/RecordingCapturePlugin.h"
#include "audio/instruments/ScribblePlugin.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/samples/Waveform.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "core/project/UnrestoredNodes.h"

#include <cmath>
#include <set>

namespace orvel::test::waveformWiringTest
{
namespace
{
// Files are written and renders are made at this one rate, so sample i of a render can be set
// against sample i of a file without resampling.
constexpr double rate = 44100.0;

// Fixture for the Waveform tests. Helpers look up tracks and clips by name on every call instead
// of keeping pointers, because wiring again replaces the lane tracks and a load replaces the
// nodes.
struct WaveformWiring : ConnectionTest
{
    // Unrouted and mixer-routed lanes are expected to point at the master track, so it has to
    // exist before a node is wired.
    WaveformWiring() { project->ensureMasterTrack(); }

    /** A Waveform named exactly so, holding the file. */
    Waveform* addWaveform (const juce::String& name, const juce::File& file, int outputRouting = 0)
    {
        // The project takes over the new node, so the returned pointer is borrowed. The cast is
        // valid because the object was created as a Waveform on this same line.
        auto* node = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
        node->loadAudioFile (file);
        // Set after the load, so the node ends up with exactly this name whatever the load does to
        // it. The name and the routing must both be in place before wiring, since the lane track
        // names are built from them.
        node->name = name;
        node->outputRouting = outputRouting;
        return node;
    }

    /** A mono sine file of that length. */
    juce::File sineFile (const juce::String& fileName, double seconds)
    {
        const auto file = files / fileName;
        // An EXPECT is needed here because a googletest ASSERT returns without a value, which does
        // not compile in a function that returns a file.
        EXPECT_TRUE (engine::test::writeSineFile (file, rate, 440.0, seconds));
        return file;
    }

    // Names are kept with duplicates, so the size of the list is the number of audio tracks.
    juce::StringArray trackNames()
    {
        juce::StringArray names;
        for (auto* track : edit().getAudioTracks())
            names.add (track->getName());
        return names;
    }

    // Returns the first track with exactly this name, or null. Two nodes can own tracks of the
    // same name ("A L2" for instance), and then this finds just one of them, so such a test has to
    // walk the tracks itself.
    engine::AudioTrack* track (const juce::String& name)
    {
        for (auto* t : edit().getAudioTracks())
            if (t->getName() == name)
                return t;
        return nullptr;
    }

    engine::WaveAudioClip* clipOn (const juce::String& trackName)
    {
        auto* t = track (trackName);
        // Null means that the track is missing or that it holds no clip; tests assert on the
        // result before using it.
        return t != nullptr ? t->getClipList().getFirstClip() : nullptr;
    }

    // Renders the edit between two times in seconds. Sample 0 of the result is the time `from`, so
    // positions measured in the buffer are relative to it.
    juce::AudioBuffer<float> render (double from, double to)
    {
        auto options = engine::test::renderOptions (to - from, rate, 512);
        // The options are first built from a duration alone; this moves the range to where it
        // should start.
        options.timeRange = { from, to };
        return engine::OfflineRenderer::renderToBuffer (edit(), options);
    }

    // Holds the test's audio files and saved projects. Each test gets its own fixture, so names
    // such as "loop.wav" can be used again in another test.
    TempFolder files;
};

/** Normalised correlation of the first n samples of a with b. */
double correlation (const float* a, const std::vector<float>& b, int n)
{
    // Summed in double so that tens of thousands of small products do not lose precision. Both
    // inputs must hold at least n samples; nothing here checks that.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i)
    {
        ab += (double) a[i] * b[(size_t) i];
        aa += (double) a[i] * a[i];
        bb += (double) b[(size_t) i] * b[(size_t) i];
    }
    // A silent input gives 0 instead of a division by zero. Dividing by both energies makes the
    // result independent of playback gain: 1 means the same shape, near 0 means unrelated.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** The first sample at or after `from` whose magnitude exceeds the threshold, in seconds. */
double onsetAfter (const juce::AudioBuffer<float>& b, double from, float threshold = 0.01f)
{
    // The start is given in seconds and turned into an index, so 1.0 begins at sample 44100. Just
    // the first channel is searched.
    for (int i = (int) (from * rate); i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i / rate;
    // No real onset is negative, so a silent stretch fails the callers' comparisons with an
    // expected time.
    return -1.0;
}
} // namespace

//==============================================================================
TEST_F (WaveformWiring, LaneTracksAreNamedByRoutingAndUnwiringSparesOtherNodesTracks)
{
    const auto file = sineFile ("tone.wav", 2.0);
    struct Case
    {
        int outputRouting;
        // The tracks expected for "Waveform 1" and for "Waveform 10". The second name begins with
        // the first, so matching lanes by prefix would mix the two nodes up.
        juce::StringArray own, other;
    };
    // With routing 0 the first lane carries the node's plain name and the others get a "~" prefix
    // and a lane number. With routing 1 each lane is numbered and none has the prefix.
    const Case cases[] = {
        { 0, { "Waveform 1", "~Waveform 1 L2", "~Waveform 1 L3", "~Waveform 1 L4" },
          { "Waveform 10", "~Waveform 10 L2", "~Waveform 10 L3", "~Waveform 10 L4" } },
        { 1, { "Waveform 1 L1", "Waveform 1 L2", "Waveform 1 L3", "Waveform 1 L4" },
          { "Waveform 10 L1", "Waveform 10 L2", "Waveform 10 L3", "Waveform 10 L4" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.outputRouting);
        // The fixture is built once for the whole test, so each case empties the project itself
        // and asks for the master track again.
        project->clearProject();
        project->ensureMasterTrack();
        // The longer name is added and wired first, so its tracks already exist when "Waveform 1"
        // looks for its own.
        auto* ten = addWaveform ("Waveform 10", file, c.outputRouting);
        auto* one = addWaveform ("Waveform 1", file, c.outputRouting);
        project->wireUpWaveform (ten);
        project->wireUpWaveform (one);

        auto names = trackNames();
        for (const auto& name : c.own)
        {
            ASSERT_NE (track (name), nullptr) << name;
            EXPECT_TRUE (track (name)->isMuted (false)) << "a new Waveform is silent until routed: " << name;
            ASSERT_NE (clipOn (name), nullptr) << name;
            // The clip carries the node's name and not the lane's. That tells apart two tracks of
            // equal name that belong to different nodes.
            EXPECT_EQ (clipOn (name)->getName(), "Waveform 1");
        }

        // Wiring again replaces the tracks instead of adding more.
        project->wireUpWaveform (one);
        // Just the number of tracks is compared: four for each node plus whatever else the edit
        // holds.
        EXPECT_EQ (trackNames().size(), names.size());

        project->unwireWaveform (*one);
        EXPECT_FALSE (project->hasWaveformTracks ("Waveform 1"));
        for (const auto& name : c.own)
            EXPECT_EQ (track (name), nullptr) << name;
        for (const auto& name : c.other)
            EXPECT_NE (track (name), nullptr) << name;
        EXPECT_TRUE (project->hasWaveformTracks ("Waveform 10"));
    }
}

TEST_F (WaveformWiring, OnlyExactLaneNamesBelongToAWaveform)
{
    // A track name, a node name, whether that node has one output per lane, and the lane index
    // expected. Lanes count from 0 here but from 1 in track names, so "~Loop L3" is lane 2; -1
    // means the track is not the node's.
    struct Case
    {
        const char* track;
        const char* node;
        bool perLane;
        int lane;
    };
    // The same name can give different answers by routing: "Loop L2" is lane 1 of a per-lane
    // "Loop" but no lane of a merged one. Numbers outside 1 to 4, a second digit and trailing text
    // are refused.
    const Case cases[] = {
        { "Loop", "Loop", false, 0 },          { "~Loop L3", "Loop", false, 2 },    { "Loop L2", "Loop", true, 1 },
        { "Loop L2", "Loop", false, -1 },      { "Loop", "Loop", true, -1 },        { "Loop Lead", "Loop", false, -1 },
        { "Loop Lead", "Loop", true, -1 },     { "~Loop L5", "Loop", false, -1 },   { "Loop L12", "Loop", true, -1 },
        { "~Master", "M", false, -1 },         { "~M L2x", "M", false, -1 },        { "Loop L0", "Loop", true, -1 },
        // Names holding "~" or " L2" only ever match their own lane names.
        { "~A L2 L1", "~A L2", true, 0 },      { "~A L2", "A", false, 1 },          { "~A L2 L1", "A L2", false, 0 },
        { "~A L2 L1", "A", false, -1 },        { "A L2 L1", "A", true, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.track) + " / " + c.node);
        // Two nodes can claim one name: "~A L2 L1" is "~A L2" plus " L1" for a per-lane node, and
        // "~" plus "A L2" plus " L1" for a merged one. The name alone therefore does not settle
        // which node owns a track.
        EXPECT_EQ (OrvelProject::waveformLaneOfTrack (c.track, c.node, c.perLane), c.lane);
    }
    // This check is not told the routing, so it accepts a name that fits either form: "Loop L4"
    // passes as a per-lane name.
    EXPECT_FALSE (OrvelProject::isWaveformTrackName ("Loop Lead", "Loop"));
    EXPECT_FALSE (OrvelProject::isWaveformTrackName ("~Master", "M"));
    EXPECT_TRUE (OrvelProject::isWaveformTrackName ("Loop L4", "Loop"));
}

TEST_F (WaveformWiring, NodesWithOverlappingNamesKeepTheirOwnTracks)
{
    const auto file = sineFile ("tone.wav", 2.0);
    // These names are chosen to collide. "A" per lane makes "A L1" to "A L4", merged "A L2" makes
    // "A L2" and "~A L2 L2" onwards, and merged "~A" makes "~A" and "~~A L2" onwards.
    auto* perLane = addWaveform ("A", file, 1);
    auto* merged = addWaveform ("A L2", file, 0);
    auto* tilde = addWaveform ("~A", file, 0);
    auto* plugin = addPluginNode ("Plugin", engine::test::TestSignalPlugin::xmlTypeName);
    // A plug-in's track that is named exactly like the third lane of "A" but is not a lane track.
    // Unwiring "A" must leave it in place.
    plugin->getTrack()->setName ("A L3");
    for (auto* node : { perLane, merged, tilde })
        project->wireUpWaveform (node);

    // "A" per lane and "A L2" merged both name a track "A L2"; each keeps its own.
    project->setWaveformTracksMuted (*perLane, false);
    EXPECT_EQ (track ("A L1")->isMuted (false), false);
    // track ("A L2") would return whichever of the two comes first, so the merged node's track is
    // picked out by the name of its clip.
    int mergedMuted = 0;
    for (auto* t : edit().getAudioTracks())
        if (t->getName() == "A L2" && t->getClipList().getFirstClip()->getName() == "A L2")
            mergedMuted += t->isMuted (false) ? 1 : 0;
    // Exactly one such track exists and it is still muted, so unmuting "A" did not reach the track
    // of equal name.
    EXPECT_EQ (mergedMuted, 1);

    // Removes the four tracks of "A". What has to survive are the lanes of "A L2" and "~A" and the
    // plug-in's track, though their names overlap.
    project->unwireWaveform (*perLane);
    EXPECT_FALSE (project->hasWaveformTracks ("A"));
    EXPECT_TRUE (project->hasWaveformTracks ("A L2"));
    EXPECT_NE (track ("~A L2 L3"), nullptr);
    EXPECT_NE (track ("~A"), nullptr);
    EXPECT_NE (track ("~~A L4"), nullptr);
    EXPECT_EQ (plugin->getTrack()->getName(), "A L3");
    EXPECT_TRUE (edit().containsTrack (plugin->getTrack()));
}

TEST_F (WaveformWiring, ClipSpeedFollowsEditTempoAndLaneRatio)
{
    // An 8-beat loop of 4 s: a 120 BPM loop.
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 4.0));
    project->wireUpWaveform (node);
    // The length is in beats: 4 s at 120 BPM is 8 beats. The speeds below rest on this.
    ASSERT_DOUBLE_EQ (node->sample.length, 8.0);

    struct Case
    {
        double bpm;
        float laneRatio;
        double speed;
    };
    // Speed is the edit tempo over the loop's own tempo, times the lane ratio: 90 / 120 x 1 =
    // 0.75, and 120 / 120 x 2 = 2.
    for (const auto& c : { Case { 120.0, 1.0f, 1.0 }, Case { 90.0, 1.0f, 0.75 }, Case { 120.0, 2.0f, 2.0 } })
    {
        SCOPED_TRACE (c.bpm);
        project->applyTempoToEdit (c.bpm);
        node->setLaneSpeedRatio (0, c.laneRatio);
        // The clip takes over the lane ratio at this call, so the ratio has to be stored first.
        project->updateWaveformClips (node);
        ASSERT_NE (clipOn ("Loop"), nullptr);
        EXPECT_NEAR (clipOn ("Loop")->getSpeedRatio(), c.speed, 1.0e-9);
        // The loop range is in played time, not in file time, so it shrinks as the speed grows: 4
        // s lasts 5.33 s at 0.75 and 2 s at speed 2.
        EXPECT_NEAR (clipOn ("Loop")->getLoopRange().getEnd(), 4.0 / c.speed, 1.0e-9);
    }
}

TEST_F (WaveformWiring, LoopEndsAtTheEarlierOfRegionAndLoopEnd)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 4.0));
    // -1 means that no loop end is set, which leaves the region end at beat 6 as the limit.
    node->loopEnd = -1.0;
    node->sampleEnd = 6.0;
    node->sampleStart = 1.0;
    project->wireUpWaveform (node);
    auto* clip = clipOn ("Loop");
    ASSERT_NE (clip, nullptr);
    // 4 s over 8 beats at speed 1: a beat lasts half a second.
    EXPECT_NEAR (clip->getLoopRange().getStart(), 0.5, 1.0e-9);
    // Beat 6 of 8 falls at 3 s, so the loop stops a second before the file does.
    EXPECT_NEAR (clip->getLoopRange().getEnd(), 4.0 * 6.0 / 8.0, 1.0e-9);
    // The project works out the speed ratio itself, so the engine's own tempo following must stay
    // off or the tempo would count twice.
    EXPECT_FALSE (clip->getAutoTempo());
    // Without stretching the pitch moves with the speed, which the test with the 330 Hz and 880 Hz
    // tones relies on.
    EXPECT_EQ (clip->getTimeStretchMode(), engine::WaveAudioClip::stretchNone);

    node->timeStretchMode = 1;
    project->updateWaveformClips (node);
    // Read through the pointer taken before the update: updating changes the existing clip,
    // whereas wiring again would replace it.
    EXPECT_EQ (clip->getTimeStretchMode(), engine::WaveAudioClip::stretchSoundTouchBetter);
}

TEST_F (WaveformWiring, LaneGainSetsTheTrackVolumeAndADisabledLaneIsSilent)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 2.0));
    // Lane 1 is on by default, so setting its gain is enough. Lanes 2 to 4 start disabled, which
    // is why lane 3 is enabled explicitly here.
    node->getLane (0).gainScale.store (0.5f);
    node->getLane (2).enabled.store (true);
    node->getLane (2).gainScale.store (0.0f);
    project->wireUpWaveform (node);

    // Gives the track's volume in dB. The track must exist, as nothing checks for null.
    const auto volumeOf = [this] (const char* name) { return track (name)->getPluginList().getVolumePlugin()->getVolumeDb(); };
    // A gain of 0.5 is about -6.02 dB.
    EXPECT_NEAR (volumeOf ("Loop"), 20.0f * std::log10 (0.5f), 0.01f);
    EXPECT_NEAR (volumeOf ("~Loop L2"), -100.0f, 0.01f) << "disabled";
    // The logarithm of gain 0 is minus infinity, so silence is written as the finite -100 dB, the
    // same value as for a disabled lane.
    EXPECT_NEAR (volumeOf ("~Loop L3"), -100.0f, 0.01f) << "enabled at gain 0";

    node->getLane (1).enabled.store (true);
    project->updateWaveformClips (node);
    // A lane whose gain was never touched plays at gain 1, which is 0 dB.
    EXPECT_NEAR (volumeOf ("~Loop L2"), 0.0f, 0.01f);
}

TEST_F (WaveformWiring, TheNodesGainWithItsModulationScalesEveryLaneVolume)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 2.0));
    node->getLane (0).gainScale.store (0.5f);
    node->getLane (1).enabled.store (true);
    node->setParameterValue ("gain", 0.5f);
    project->wireUpWaveform (node);
    const auto volumeOf = [this] (const char* name) { return track (name)->getPluginList().getVolumePlugin()->getVolumeDb(); };
    // The gains multiply to 0.25, about -12.04 dB.
    EXPECT_NEAR (volumeOf ("Loop"), 20.0f * std::log10 (0.25f), 0.01f) << "lane 0.5 x node 0.5";
    EXPECT_NEAR (volumeOf ("~Loop L2"), 20.0f * std::log10 (0.5f), 0.01f);

    // A macro routed to the node's "gain" moves both lanes at the next timer tick.
    auto& matrix = project->getModulationMatrix();
    auto* macro = matrix.addMacroKnobSource ("Macro");
    macro->setKnobValue (1.0f);
    matrix.addRoute (macro->id, node->getIdText() + ":gain", 0.5f); // +0.5 x 2
    struct Step
    {
        float knob, nodeGain;
    };
    // The node's gain is its own 0.5 plus the knob times 1.0, so the knob positions 1, 0.25 and 0
    // give 1.5, 0.75 and 0.5. Knob 0 brings back the unmodulated value.
    for (const auto& step : { Step { 1.0f, 1.5f }, Step { 0.25f, 0.75f }, Step { 0.0f, 0.5f } })
    {
        macro->setKnobValue (step.knob);
        // The tick is called by hand, so the new volumes can be read at once without waiting for a
        // timer.
        project->callbackTimerTick();
        // At knob 1 the first lane has 0.5 x 1.5 = 0.75, about -2.5 dB, and the second 1.5, about
        // +3.5 dB. Modulation may lift a lane above 0 dB.
        EXPECT_NEAR (volumeOf ("Loop"), 20.0f * std::log10 (0.5f * step.nodeGain), 0.01f) << "knob " << step.knob;
        EXPECT_NEAR (volumeOf ("~Loop L2"), 20.0f * std::log10 (step.nodeGain), 0.01f) << "knob " << step.knob;
    }
    EXPECT_NEAR (volumeOf ("~Loop L3"), -100.0f, 0.01f) << "a disabled lane stays silent";
}

TEST_F (WaveformWiring, BadSpeedsLengthsAndLoopPointsChangeNoClip)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 4.0));
    project->wireUpWaveform (node);
    auto* clip = clipOn ("Loop");
    ASSERT_NE (clip, nullptr);
    // The values from a good wiring. Every spoiled update below must leave the clip at exactly
    // these.
    const auto speed = clip->getSpeedRatio();
    const auto loop = clip->getLoopRange();

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        // The lambdas hold `node`, `nan` and `inf` by reference, which is fine because they run
        // before this test returns.
        std::function<void()> spoil;
    };
    // Each entry spoils one input of the speed or loop calculation. A loop end of 0 is not the
    // same as the -1 for "not set": it would make an empty loop.
    const Case cases[] = {
        { "lane speed 0", [&] { node->getLane (0).speedRatio.store (0.0f); } },
        { "lane speed NaN", [&] { node->getLane (0).speedRatio.store ((float) nan); } },
        { "lane speed inf", [&] { node->getLane (0).speedRatio.store ((float) inf); } },
        { "length 0", [&] { node->sample.length = 0.0; } },
        { "length NaN", [&] { node->sample.length = nan; } },
        { "seconds inf", [&] { node->sample.lengthInSeconds = inf; } },
        { "loop end 0", [&] { node->loopEnd = 0.0; } },
        { "loop start NaN", [&] { node->loopStart = nan; } },
        { "region end NaN", [&] { node->sampleEnd = nan; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken before the spoiling, so the real length in beats and in seconds can be put back
        // afterwards.
        const double savedLength = node->sample.length.load(), savedSeconds = node->sample.lengthInSeconds;
        c.spoil();
        project->updateWaveformClips (node);
        // Compared exactly, because a rejected update must not write to the clip at all, not even
        // a rounded copy of the old value.
        EXPECT_EQ (clip->getSpeedRatio(), speed);
        EXPECT_EQ (clip->getLoopRange(), loop);
        // Everything is put back after each case, so the next one has a single bad value and
        // cannot pass because of an earlier one.
        node->getLane (0).speedRatio.store (1.0f);
        node->sample.length = savedLength;
        node->sample.lengthInSeconds = savedSeconds;
        node->loopStart = 0.0;
        node->loopEnd = -1.0;
        node->sampleEnd = -1.0;
    }
}

TEST_F (WaveformWiring, AMissingFileBuildsNoTracksAndCountsAsUnrestored)
{
    auto* node = addWaveform ("Gone", sineFile ("gone.wav", 2.0));
    // The node still refers to its audio, but the file is gone before wiring. That sets it apart
    // from a Waveform that never had a file.
    ASSERT_TRUE (node->sample.storedFile.deleteFile());
    project->wireUpWaveform (node);
    EXPECT_FALSE (project->hasWaveformTracks ("Gone"));

    // A Waveform that never had audio is not counted.
    auto* empty = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
    empty->name = "Empty";
    project->reconnectNodesAfterLoad();
    // The one counted is "Gone"; an empty node has nothing to restore.
    EXPECT_EQ ((int) findUnrestoredNodes (*project).size(), 1);
    EXPECT_FALSE (project->hasWaveformTracks ("Empty"));
}

//==============================================================================
TEST_F (WaveformWiring, RoutingMutesWithoutCablesAndTheMixerWinsOverAnEffect)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 2.0));
    auto* mixer = addMixer();
    auto* effect = addPluginNode ("Fx", engine::test::TestSignalPlugin::xmlTypeName, true);

    // Wiring builds the tracks and routing sets their mute and output, so the tracks have to exist
    // first.
    project->wireUpWaveform (node);
    project->updateWaveformRouting (node);
    for (const char* name : { "Loop", "~Loop L2" })
    {
        EXPECT_TRUE (track (name)->isMuted (false)) << name;
        EXPECT_EQ (track (name)->getOutput().getDestinationTrack(), project->getMasterTrack()) << name;
    }

    // Into an effect only: the lanes play into the effect's track.
    ASSERT_EQ (project->addConnection (node, 0, effect, 0), OrvelProject::ConnectionResult::connected);
    EXPECT_FALSE (track ("Loop")->isMuted (false));
    // With merged routing, output 0 stands for the whole node, so lane 3 follows the cable
    // although it is disabled.
    EXPECT_EQ (track ("~Loop L3")->getOutput().getDestinationTrack(), effect->getTrack());
    EXPECT_FALSE (effect->getTrack()->isMuted (false));

    // The Mixer as well: the Mixer wins and the effect's track is left as it was.
    effect->getTrack()->setMute (true);
    ASSERT_EQ (project->addConnection (node, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    EXPECT_FALSE (track ("Loop")->isMuted (false));
    EXPECT_EQ (track ("Loop")->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_EQ (track ("~Loop L4")->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_TRUE (effect->getTrack()->isMuted (false));
}

TEST_F (WaveformWiring, EachLaneOutputPlaysOnlyThroughTheMixerChannelItIsCabledTo)
{
    // One 440 Hz file: lane 1 plays it at 0.75 (330 Hz), lane 2 at twice the speed and half the
    // gain (880 Hz), lane 4 is off but cabled (it would play 440 Hz).
    const auto file = files / "tone.wav";
    ASSERT_TRUE (engine::test::writeSineFile (file, rate, 440.0, 2.0));
    // The 2 s file is 4 beats at 120 BPM, so at this tempo the lane ratio alone sets the speed and
    // with it the pitch.
    project->setTempo (120.0);
    // Routing 1 gives each lane its own output port, numbered from 0 like the lanes.
    auto* node = addWaveform ("Loop", file, 1);
    node->setLaneSpeedRatio (0, 0.75f);
    node->getLane (1).enabled.store (true);
    node->getLane (1).gainScale.store (0.5f);
    node->setLaneSpeedRatio (1, 2.0f);
    ASSERT_FALSE (node->getLane (3).enabled.load());
    auto* mixer = addMixer();
    // Ports go to channels with other numbers and are cabled out of order, so code that confused
    // port, channel or cable order would be caught. Lane 1 ends on channel 2, lane 2 on 5 and lane
    // 4 on 7.
    ASSERT_EQ (project->addConnection (node, 1, mixer, 5), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (project->addConnection (node, 0, mixer, 2), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (project->addConnection (node, 3, mixer, 7), OrvelProject::ConnectionResult::connected);

    struct Tones
    {
        double at330, at880, at440;
    };
    // The amplitudes of the three tones over one second, with only the given channel muted.
    const auto measure = [this] (MixerNode& m, int mutedChannel)
    {
        // Every cabled channel is set on each call, which also clears the mute of the case before.
        // With -1 no channel matches and all three are open.
        for (const int channel : { 2, 5, 7 })
            m.setChannelMuted (channel, channel == mutedChannel);
        // Hands the channel states to the engine; it has to come before the render that measures
        // them.
        project->syncMixerChannels();
        const auto out = render (0.0, 1.5);
        // Skips the first quarter second so that the start does not count. One second is then
        // measured, in which 330, 440 and 880 Hz each complete whole cycles; 0.25 s plus 1 s fits
        // the 1.5 s render.
        const auto* left = out.getReadPointer (0, (int) (0.25 * rate));
        return Tones { engine::test::amplitudeAt (left, (int) rate, 330.0, rate),
                       engine::test::amplitudeAt (left, (int) rate, 880.0, rate),
                       engine::test::amplitudeAt (left, (int) rate, 440.0, rate) };
    };

    struct Case
    {
        int mutedChannel; // -1: none
        bool hears330, hears880;
    };
    // The unmuted case must stay first, because `open` is filled from it and used after the loop.
    const Case cases[] = { { -1, true, true }, { 2, false, true }, { 5, true, false } };
    const auto checkChannels = [&] (MixerNode& m, const char* when)
    {
        // The levels with nothing muted, kept for the gain comparison at the end.
        Tones open {};
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (when) + ", muted channel " + juce::String (c.mutedChannel));
            const auto tones = measure (m, c.mutedChannel);
            if (c.mutedChannel < 0)
                open = tones;
            // Heard: near the file's level; not heard: nothing of it leaks through.
            EXPECT_EQ (tones.at330 > 0.1, c.hears330) << "330 Hz at " << tones.at330;
            // The limit is half that for 330 Hz because lane 2 plays at half the gain.
            EXPECT_EQ (tones.at880 > 0.05, c.hears880) << "880 Hz at " << tones.at880;
            // Checked just for a tone that should be missing. The wide gap between the two limits
            // makes a faint leak fail instead of passing as silence.
            EXPECT_TRUE (c.hears330 || tones.at330 < 0.005) << "330 Hz at " << tones.at330;
            EXPECT_TRUE (c.hears880 || tones.at880 < 0.005) << "880 Hz at " << tones.at880;
            EXPECT_LT (tones.at440, 0.005) << "the lane that is off stays silent";
        }
        // The ratio cancels whatever gain both channels share, leaving the lane gains: 0.5 / 1.
        EXPECT_NEAR (open.at880 / open.at330, 0.5, 0.05) << "each lane keeps its gain";
    };
    checkChannels (*mixer, "as cabled");
    // The Mixer's strips and meters read each lane output's own track.
    EXPECT_EQ (project->getTrackForOutputPort (node, 0), track ("Loop L1"));
    EXPECT_EQ (project->getTrackForOutputPort (node, 1), track ("Loop L2"));
    EXPECT_TRUE (track ("Loop L3")->isMuted (false)) << "an output without a cable leads nowhere";

    const auto saved = files / "project.ovi";
    ASSERT_TRUE (project->saveToFile (saved));
    ASSERT_TRUE (project->loadFromFile (saved));
    project->reconnectNodesAfterLoad();

    // Loading replaces the nodes, so `mixer` and `node` must not be used from here on; the Mixer
    // is looked up again by its type.
    MixerNode* reopened = nullptr;
    for (const auto& n : project->getNodes())
        if (auto* m = dynamic_cast<MixerNode*> (n.get()))
            reopened = m;
    ASSERT_NE (reopened, nullptr);
    // A set makes the comparison independent of the order in which the file lists the cables.
    std::set<std::pair<int, int>> cables;
    for (const auto& c : reopened->getInputs())
        cables.insert ({ c.sourcePort, c.targetPort });
    EXPECT_EQ (cables, (std::set<std::pair<int, int>> { { 0, 2 }, { 1, 5 }, { 3, 7 } }));
    checkChannels (*reopened, "reopened");
}

//==============================================================================
TEST_F (WaveformWiring, AFourBeatLoopAtNinetyBpmLastsFourThirdsOfItsLength)
{
    // A 2 s file (4 beats at 120 BPM) starting with a short burst, so each pass is an onset.
    const auto file = files / "burst.wav";
    // The burst lasts 2000 samples, about 45 ms, and the rest is zeros. The sine passes the onset
    // threshold at its second sample, so an onset marks the start of a pass closely.
    ASSERT_TRUE (engine::test::writeWavFile (file, rate, (int) (2.0 * rate), 1, [] (int i, int)
                                             { return i < 2000 ? 0.5f * (float) std::sin (i * 0.06) : 0.0f; }));
    auto* node = addWaveform ("Loop", file);
    auto* mixer = addMixer();
    // Connecting builds the lane tracks too, so no separate wiring call is needed.
    ASSERT_EQ (project->addConnection (node, 0, mixer, 0), OrvelProject::ConnectionResult::connected);

    project->setTempo (120.0);
    // The search starts at 1 s to step over the first burst, so it finds the start of the second
    // pass.
    const double at120 = onsetAfter (render (0.0, 3.0), 1.0);
    EXPECT_NEAR (at120, 2.0, 0.01);

    // setTempo re-speeds the clips.
    project->setTempo (90.0);
    EXPECT_NEAR (clipOn ("Loop")->getSpeedRatio(), 0.75, 1.0e-9);
    // At speed 0.75 a pass lasts 2 / 0.75 = 2.67 s, so 3.5 s is long enough to include the second
    // burst.
    const auto out = render (0.0, 3.5);
    EXPECT_NEAR (onsetAfter (out, 0.0), 0.0, 0.01);
    EXPECT_NEAR (onsetAfter (out, 1.0), at120 * 4.0 / 3.0, 0.01);
}

TEST_F (WaveformWiring, AReversedLanePlaysTheFileBackwards)
{
    const auto file = files / "noise.wav";
    // The fixed seed gives the same noise on each run. Noise is used because it matches itself
    // just when aligned and played in the right direction; a sine looks much the same both ways.
    juce::Random random (7);
    std::vector<float> source ((size_t) (2.0 * rate));
    for (auto& s : source)
        s = random.nextFloat() - 0.5f;
    ASSERT_TRUE (engine::test::writeWavFile (file, rate, (int) source.size(), 1, [&] (int i, int) { return source[(size_t) i]; }));

    auto* node = addWaveform ("Loop", file);
    auto* mixer = addMixer();
    ASSERT_EQ (project->addConnection (node, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    node->getLane (0).direction.store (1);
    // Storing the direction does not change the clip; this update carries it over.
    project->updateWaveformClips (node);
    ASSERT_TRUE (clipOn ("Loop")->getIsReversed());

    const auto out = render (0.0, 1.5);
    // One second is half the file, so backwards playback covers the file's second half and shares
    // no sample with the forward comparison.
    const int n = (int) rate;
    std::vector<float> backwards (source.rbegin(), source.rend());
    EXPECT_GT (correlation (out.getReadPointer (0), backwards, n), 0.95);
    // Shows that the high match above comes from the direction. The absolute value also rules out
    // an inverted copy.
    EXPECT_LT (std::abs (correlation (out.getReadPointer (0), source, n)), 0.1);
}

TEST_F (WaveformWiring, ATwoSecondLoopStillSoundsAfterFortyMinutes)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 2.0));
    auto* mixer = addMixer();
    ASSERT_EQ (project->addConnection (node, 0, mixer, 0), OrvelProject::ConnectionResult::connected);

    // 2400 s is 1200 passes of the loop, so sound here means that the clip does not end after some
    // number of repeats.
    const auto out = render (40.0 * 60.0, 40.0 * 60.0 + 2.0);
    EXPECT_GT (out.getRMSLevel (0, 0, out.getNumSamples()), 0.1f);
    // Looks near the end of the stretch as well, from 1.5 s to 1.9 s, because a clip that stopped
    // early in it could still pass the overall level.
    EXPECT_GT (out.getRMSLevel (0, (int) (1.5 * rate), (int) (0.4 * rate)), 0.1f);
}

//==============================================================================
TEST_F (WaveformWiring, TheScrubberMutesOnlyLaneTracksAndPlaysOnTheNodesOwnTrack)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 2.0));
    auto* lead = addPluginNode ("Lead", engine::test::TestSignalPlugin::xmlTypeName);
    // Begins with the node's name but is no lane name, so the scrubber must not mute it.
    lead->getTrack()->setName ("Loop Lead");
    project->wireUpWaveform (node);
    // Lanes 2 and 3 are opened by hand, so that the mutes expected later must come from the
    // scrubber; lane 4 is still muted from the wiring.
    for (const char* name : { "~Loop L2", "~Loop L3" })
        track (name)->setMute (false);

    // Inserted twice on purpose: the second call must find the first scrubber and not add another.
    project->insertScribblePlugin (node);
    project->insertScribblePlugin (node);
    auto* own = track ("Loop");
    int scrubbers = 0;
    for (auto* plugin : own->getPluginList())
        scrubbers += dynamic_cast<ScribblePlugin*> (plugin) != nullptr ? 1 : 0;
    EXPECT_EQ (scrubbers, 1);
    auto* scrubber = project->getScribblePlugin (node);
    ASSERT_NE (scrubber, nullptr);
    // Just before the last plug-in (the meter).
    EXPECT_EQ (own->getPluginList().indexOf (scrubber), own->getPluginList().size() - 2);

    // The node's own track was muted (unrouted): it sounds now, to its output.
    EXPECT_FALSE (own->isMuted (false));
    EXPECT_EQ (own->getOutput().getDestinationTrack(), project->getMasterTrack());
    for (const char* name : { "~Loop L2", "~Loop L3", "~Loop L4" })
        EXPECT_TRUE (track (name)->isMuted (false)) << name;
    EXPECT_FALSE (lead->getTrack()->isMuted (false)) << "a track named like a lane is not one";

    project->removeScribblePlugin (node);
    EXPECT_EQ (project->getScribblePlugin (node), nullptr);
    // Removal opens lane 4 too, which was muted before the scrubber came in: earlier mute states
    // are not brought back.
    for (const char* name : { "~Loop L2", "~Loop L3", "~Loop L4" })
        EXPECT_FALSE (track (name)->isMuted (false)) << name;
    EXPECT_FALSE (own->isMuted (false));
}

TEST_F (WaveformWiring, AnAudioSourceCabledIntoAWaveformGetsOneRecordingCapture)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 2.0));
    auto* source = addPluginNode ("Synth", engine::test::TestSignalPlugin::xmlTypeName);
    // The node has not been wired, so there is no track to search and the answer is null.
    EXPECT_EQ (project->getRecordingCapture (node), nullptr) << "no track yet";

    // Recording cables are made by the recording itself, past the port-kind check.
    cable (*source, 0, *node, 0);
    project->insertRecordingCapture (source);
    auto* capture = project->getRecordingCapture (source);
    ASSERT_NE (capture, nullptr);
    auto& list = source->getTrack()->getPluginList();
    // Second to last, the same place the scrubber takes in front of the meter.
    EXPECT_EQ (list.indexOf (capture), list.size() - 2);
    int captures = 0;
    for (auto* plugin : list)
        captures += dynamic_cast<RecordingCapturePlugin*> (plugin) != nullptr ? 1 : 0;
    EXPECT_EQ (captures, 1);

    // Taking the cable away must also take the capture off the source's track.
    project->disconnectNodes (source, node, -1, -1, 0);
    EXPECT_EQ (project->getRecordingCapture (source), nullptr);
}

TEST_F (WaveformWiring, ASavedWaveformReopensRenderingTheSameWithOneCompile)
{
    auto* node = addWaveform ("Loop", sineFile ("loop.wav", 2.0));
    // The second lane is on, reversed and at half gain, so the renders can match just if the saved
    // project keeps these settings.
    node->getLane (1).enabled.store (true);
    node->getLane (1).direction.store (1);
    node->getLane (1).gainScale.store (0.5f);
    auto* mixer = addMixer();
    ASSERT_EQ (project->addConnection (node, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    const auto before = render (0.0, 1.0);
    // Guards the comparison below: two silent renders would be equal as well.
    ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.1f);

    const auto file = files / "project.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    ASSERT_TRUE (project->loadFromFile (file));
    auto& transport = edit().getTransport();
    // Read after the load and before reconnecting, so just the compiles caused by reconnecting are
    // counted.
    const int compilesBefore = transport.getNumPlanCompiles();
    project->reconnectNodesAfterLoad();
    // Lets posted messages run before the count is read, so a compile that was put off is
    // included.
    engine::test::pumpMessages (50);
    // Rebuilding the tracks, clips and routing together must cost a single compile, not one for
    // each change.
    EXPECT_EQ (transport.getNumPlanCompiles(), compilesBefore + 1);
    EXPECT_EQ ((int) findUnrestoredNodes (*project).size(), 0);

    const auto after = render (0.0, 1.0);
    EXPECT_LT (largestSampleDifference (before, after), 1.0e-5f);
    int laneTracks = 0;
    for (auto* t : edit().getAudioTracks())
        laneTracks += OrvelProject::isWaveformTrackName (t->getName(), "Loop") ? 1 : 0;
    // The saved edit already holds lane tracks, so adding instead of replacing would give eight.
    EXPECT_EQ (laneTracks, 4) << "the saved lane tracks were replaced, not added to";
}

TEST_F (WaveformWiring, LibraryWavesReturnByTheirIdAndUnknownIdsLoadNothing)
{
    // A folder apart from the project's files, so deleting the nodes' own copies leaves the
    // library's wave in place.
    TempFolder factory;
    ASSERT_TRUE (engine::test::writeSineFile (factory / "01.wav", rate, 220.0, 2.0));
    WaveLibrary library ({ resources::FactoryItem { "01", "01.wav", factory / "01.wav" } });
    project->setWaveLibrary (&library);

    auto* known = addWaveform ("Known", sineFile ("known.wav", 2.0));
    // The id is the item's second field, "01.wav", not "01".
    known->sample.presetWaveId = "01.wav";
    auto* unknown = addWaveform ("Unknown", sineFile ("unknown.wav", 2.0));
    unknown->sample.presetWaveId = "99.wav";
    for (auto* node : { known, unknown })
        ASSERT_TRUE (node->sample.storedFile.deleteFile());

    project->reconnectNodesAfterLoad();
    // Reconnecting puts the file back in place before the tracks are built from it.
    EXPECT_TRUE (known->sample.storedFile.existsAsFile());
    EXPECT_TRUE (project->hasWaveformTracks (known->name));
    EXPECT_FALSE (unknown->sample.storedFile.existsAsFile());
    EXPECT_FALSE (project->hasWaveformTracks ("Unknown"));
    EXPECT_EQ ((int) findUnrestoredNodes (*project).size(), 1);
    // The project was given a pointer to a local library and outlives this test body, so the
    // pointer is cleared before the library is destroyed.
    project->setWaveLibrary (nullptr);
}

} // namespace orvel::test::waveformWiringTest
