/*
 * Sends matrix routes through the project's modulation glue and checks what arrives at node
 * parameters, plug-in parameters, track volume stages and the sample players. Node parameters and
 * players are bound and written by the clock's step; plug-in parameters and volume stages are
 * bound by callbackTimerTick, after which the clock's step can write them too. A typical test adds
 * a node, routes a source to it, runs one of these passes and compares the played value with the
 * set value, which modulation must leave alone. The last tests check that steady steps allocate
 * nothing and that nodes can come and go while the clock's thread runs.
 */
#include "core/project/ProjectTestSupport.h"
#include "core/project/playback/TransportTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "audio/instruments/SlicerPlugin.h"
#include "audio/instruments/TidwelPlugin.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Slicer.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/plugins/VolumeFaderLaw.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

namespace orvel::test::modulationWritesTest
{
namespace
{

// Puts a new plug-in on a new track and returns it as its own class, or null if it can't be
// created, inserted or cast. The returned pointer isn't owned: the track's plug-in list keeps the
// plug-in alive. The track name matters, because the glue pairs a sample node with its player
// through it.
template <typename PlayerClass>
PlayerClass* putPlayerOnTrack (OrvelProject& project, const juce::String& trackName, const char* type)
{
    auto* track = project.getEdit()->insertNewAudioTrack();
    track->setName (trackName);
    auto plugin = project.getEdit()->getPluginCache().createNewPlugin (type);
    if (plugin == nullptr || ! track->getPluginList().insertPlugin (plugin, 0))
        return nullptr;
    return dynamic_cast<PlayerClass*> (plugin.get());
}

// Neither pointer is owned. The node pointer ends with removeNode, the player pointer with its
// track, so a test that removes one may still use the other.
struct Sampled
{
    Granular* node = nullptr;
    GranularPlugin* player = nullptr;
};

/** A Granular node with its player on a track of its name, as the audio wiring leaves it. */
Sampled addGranular (OrvelProject& project, const juce::String& name)
{
    auto* player = putPlayerOnTrack<GranularPlugin> (project, name, GranularPlugin::xmlTypeName);
    auto node = std::make_unique<Granular>();
    node->name = name;
    // Ownership moves to the project here, so the node is used through the returned pointer from
    // now on.
    auto* added = static_cast<Granular*> (project.addNode (std::move (node)));
    return { added, player };
}

struct ModulationWritesTest : SteppedProjectTest
{
    ModulationWritesTest() { registerOwnPluginTypes (env.engine.getPluginManager()); }

    ModulationMatrix& matrix() { return project->getModulationMatrix(); }
    ProjectModulationGlue& glue() { return project->getModulationGlue(); }
    // One step is 8 ms of clock time, so 125 steps make one second.
    void step() { project->getClock().advanceByMilliseconds (8.0); }

    /** Hands the project a song host that has Song playback on. */
    void playWithSong (RecordingSong& song)
    {
        // The hosts keep the song's address. A test with a local song therefore calls
        // setTransportHosts ({}) before the song goes out of scope.
        song.enabled = true;
        TransportHosts withSong;
        withSong.song = &song;
        project->setTransportHosts (withSong);
    }

    /** A macro knob (0..1, not centred) routed to a target at a depth; returns the route. */
    juce::Uuid routeMacro (MacroKnobSource*& macro, const juce::String& targetId, float depth, float knob = 1.0f)
    {
        // What the macro adds is knob x depth x the width of the target's range. With knob 0.5 and
        // depth 0.25 on a range of 48 dB that is +6 dB.
        macro = matrix().addMacroKnobSource ("Macro");
        macro->setKnobValue (knob);
        return matrix().addRoute (macro->id, targetId, depth);
    }

    /** A Plugin node around the test engine's utility plug-in ("utilGain" -24..24 dB). */
    PluginNode* addUtilityNode (const juce::String& name)
    {
        // The node offers two kinds of target: its own gain and pan as "<id>:gain" and "<id>:pan",
        // which play on the track's volume stage, and the plug-in's parameter as
        // "<id>:plugin:utilGain".
        auto* track = project->appendPluginNodeTrack (name);
        auto plugin = project->getEdit()->getPluginCache().createNewPlugin ("orvel_test_utility");
        track->getPluginList().insertPlugin (plugin, 0);
        return project->addPluginNodeFor (plugin, track, {}, name, false, 0.0f, 0.0f);
    }
};

//==============================================================================
TEST_F (ModulationWritesTest, ANodeRouteReadsTheSumWhileTheNodeKeepsAndSavesItsOwnValue)
{
    auto [node, player] = addGranular (*project, "Cloud");
    node->setParameterValue ("scatter", 0.2f);
    MacroKnobSource* macro = nullptr;
    // Knob 1 at depth 0.5 on a range of width 1 adds 0.5, so the set 0.2 plays as 0.7.
    const auto route = routeMacro (macro, node->getIdText() + ":scatter", 0.5f);

    step();
    EXPECT_EQ (glue().getNumNodeParamBindings(), 1);
    EXPECT_FLOAT_EQ (node->findParameter ("scatter")->getEffectiveValue(), 0.7f);
    EXPECT_FLOAT_EQ (node->findParameter ("scatter")->getValue(), 0.2f);
    EXPECT_FLOAT_EQ (player->getScatter(), 0.7f) << "the player plays the modulated value";

    Granular restored;
    // The round trip must bring back 0.2. If the state held the played 0.7, each save and reload
    // would add the modulation once more.
    restored.restoreState (node->saveState());
    EXPECT_FLOAT_EQ (restored.findParameter ("scatter")->getValue(), 0.2f);

    // A new value set by the user is the base of the next step.
    node->setParameterValue ("scatter", 0.4f);
    step();
    // 0.4 + 0.5: the sum is built from the set value in each step, not from the last played value,
    // which would have led to 1.2 or stayed at 0.7.
    EXPECT_FLOAT_EQ (node->findParameter ("scatter")->getEffectiveValue(), 0.9f);

    matrix().removeRoute (route);
    // The step after the removal drops the binding and also hands the plain 0.4 to the player,
    // which would otherwise stay at the last modulated value.
    step();
    EXPECT_EQ (glue().getNumNodeParamBindings(), 0);
    EXPECT_FLOAT_EQ (node->findParameter ("scatter")->getEffectiveValue(), 0.4f);
    EXPECT_FLOAT_EQ (player->getScatter(), 0.4f);
}

TEST_F (ModulationWritesTest, TempoSourceAndMissingTargetsBindNothing)
{
    auto [node, player] = addGranular (*project, "Cloud");
    auto* lfo = matrix().addLFOSource ("LFO");
    // Three kinds of target: the tempo, a parameter of the LFO itself and a node parameter. Just
    // the last has something the glue binds.
    matrix().addRoute (lfo->id, "global:tempo", 0.1f);
    matrix().addRoute (lfo->id, "mod:" + lfo->id.toString() + ":frequency", 0.1f);
    matrix().addRoute (lfo->id, node->getIdText() + ":position", 0.3f);

    step();
    // The step covers the node parameters and this tick the plug-in parameters, so both binding
    // lists are up to date before they are counted.
    project->callbackTimerTick();
    EXPECT_EQ (glue().getNumNodeParamBindings(), 1) << "only the node parameter binds";
    EXPECT_EQ (glue().getNumPluginParamBindings(), 0);
    // Equal versions show that the glue has taken in the latest routes, even though two of the
    // three led to no binding.
    EXPECT_EQ (glue().getModulationCacheVersion(), matrix().getVersion());

    // A removed node takes its targets and routes along; nothing stays bound to it.
    project->removeNode (node);
    step();
    project->callbackTimerTick();
    EXPECT_EQ (glue().getNumNodeParamBindings(), 0);
    EXPECT_EQ (glue().getNumGranularBindings(), 0);
}

//==============================================================================
/** Renders a note on a node's own Tidwel from a fresh start; every render is the same sound. */
juce::AudioBuffer<float> renderTidwel (PluginNode& node)
{
    // Gives an empty buffer for a node without a Tidwel. Otherwise the instrument is initialised
    // anew and plays one held note for 24 blocks of 512 samples, 12288 samples or about 0.28 s, so
    // that renders of different nodes can be compared sample by sample.
    auto* tidwel = dynamic_cast<TidwelPlugin*> (node.getPlugin());
    if (tidwel == nullptr)
        return {};
    engine::PluginInitialisationInfo info;
    info.sampleRate = 44100.0;
    info.blockSizeSamples = 512;
    tidwel->initialise (info);

    juce::AudioBuffer<float> out (2, 512 * 24), block (2, 512);
    engine::MidiMessageArray midi;
    midi.reserve (8);
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110), 0.0);
    for (int b = 0; b < 24; ++b)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferNumSamples = 512;
        rc.bufferForMidiMessages = &midi;
        // The same block is used for every pass, so it is emptied first to keep one block's sound
        // out of the next.
        block.clear();
        tidwel->applyToBuffer (rc);
        // The note-on goes into the first block alone; without this it would start again in each
        // of the 24.
        midi.clear();
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * 512, block, c, 0, 512);
    }
    return out;
}

// Compares without a tolerance, since a bypassed route must not change even the last bit. Two
// empty buffers count as equal, so the caller first makes sure that there is sound.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

TEST_F (ModulationWritesTest, ARouteOnABuiltInInstrumentSettingChangesItsSoundAndBypassGivesThePlainSoundExactly)
{
    // The first instrument is the reference without a route, the second is modulated, and the
    // third has the same route bypassed.
    auto* plain = project->loadInternalPluginAsNode ("tidwel");
    auto* routed = project->loadInternalPluginAsNode ("tidwel");
    auto* bypassed = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (routed, nullptr);
    ASSERT_NE (bypassed, nullptr);
    ASSERT_NE (routed->findParameter ("filterFreq"), nullptr);
    // A new Tidwel starts on a random preset: give all three the same one.
    for (auto* node : { plain, routed, bypassed })
        applyTidwelPreset (node->getPlugin(), 0);

    MacroKnobSource* macro = nullptr;
    routeMacro (macro, routed->getIdText() + ":filterFreq", -0.6f);
    // The same macro and depth as for the routed instrument, so the bypass is the one difference
    // between the two routes.
    matrix().setRouteBypassed (matrix().addRoute (macro->id, bypassed->getIdText() + ":filterFreq", -0.6f), true);

    step();
    const auto plainSound = renderTidwel (*plain);
    // Silence would make the comparison with the bypassed render pass without proving anything.
    ASSERT_GT (plainSound.getMagnitude (0, plainSound.getNumSamples()), 0.01f);
    const auto routedSound = renderTidwel (*routed);
    const auto bypassedSound = renderTidwel (*bypassed);

    // The filter is pushed to its 20 Hz end: the level of the render changes plainly.
    EXPECT_FALSE (sameSamples (plainSound, routedSound));
    // Differing samples alone could come from a tiny change, so the level has to move too: by more
    // than a fifth of the plain level.
    const float plainLevel = plainSound.getRMSLevel (0, 0, plainSound.getNumSamples());
    const float routedLevel = routedSound.getRMSLevel (0, 0, routedSound.getNumSamples());
    EXPECT_GT (std::abs (routedLevel - plainLevel), 0.2f * plainLevel) << plainLevel << " vs " << routedLevel;
    // A bypassed route leaves the instrument's own setting: its offset is 0.
    auto* bypassedTidwel = dynamic_cast<TidwelPlugin*> (bypassed->getPlugin());
    ASSERT_NE (bypassedTidwel, nullptr);
    // Compared exactly: with an offset of 0 the modulated value is the setting itself, with no
    // rounding left over.
    EXPECT_EQ (bypassedTidwel->getModulated (TidwelSetting::filterFreq), (float) bypassedTidwel->getSettingValue ("filterFreq"));
    EXPECT_TRUE (sameSamples (plainSound, bypassedSound));

    // Once the route goes, the instrument's own setting sounds again: its offset is pushed as 0.
    auto* routedTidwel = dynamic_cast<TidwelPlugin*> (routed->getPlugin());
    ASSERT_NE (routedTidwel, nullptr);
    const auto own = (float) routedTidwel->getSettingValue ("filterFreq");
    // Makes sure that the offset is really there beforehand, or the equality at the end would say
    // nothing.
    EXPECT_NE (routedTidwel->getModulated (TidwelSetting::filterFreq), own);
    // The route is switched off by bypass here and not by removal. It is the one route on this
    // target, hence index 0.
    matrix().setRouteBypassed (matrix().getRoutesForTarget (routed->getIdText() + ":filterFreq")[0].id, true);
    step();
    EXPECT_EQ (routedTidwel->getModulated (TidwelSetting::filterFreq), own);
}

//==============================================================================
TEST_F (ModulationWritesTest, PlugInParametersFollowEveryStepPlayingOrStoppedButNotInSongPlayback)
{
    auto* node = addUtilityNode ("Util");
    auto* gain = node->getPlugin()->getAutomatableParameterByID ("utilGain").get();
    ASSERT_NE (gain, nullptr);
    MacroKnobSource* macro = nullptr;
    // The range is -24 to 24 dB, 48 dB wide, and the set value is 0 dB, so the played value equals
    // the offset in this test.
    routeMacro (macro, node->getIdText() + ":plugin:utilGain", 0.25f, 0.5f);  // +0.125 x 48 dB = +6 dB

    project->callbackTimerTick();  // stopped: binds, evaluates, writes
    EXPECT_EQ (glue().getNumPluginParamBindings(), 1);
    EXPECT_NEAR (gain->getCurrentValue(), 6.0f, 1.0e-4f);

    macro->setKnobValue (1.0f);
    project->callbackTimerTick();
    // 1.0 x 0.25 x 48 = 12 dB. Nothing is bound anew for a turned knob; the tick evaluates and
    // writes again.
    EXPECT_NEAR (gain->getCurrentValue(), 12.0f, 1.0e-4f);

    // While playing, the clock's own step moves it: no message-thread pass in between.
    project->startPlayback();
    macro->setKnobValue (0.25f);
    step();
    // 0.25 x 0.25 x 48 = 3 dB, reached through the binding that the earlier ticks made.
    EXPECT_NEAR (gain->getCurrentValue(), 3.0f, 1.0e-4f) << "while playing";
    project->stopPlayback();
    EXPECT_FLOAT_EQ (gain->getCurrentExplicitValue(), 0.0f) << "the set value never moved";

    CallLog log;
    RecordingSong song { log };
    playWithSong (song);
    // This knob position would give 0.75 x 0.25 x 48 = 9 dB. It must stay unheard while the song
    // plays and appear once song playback is off.
    macro->setKnobValue (0.75f);
    project->callbackTimerTick();
    project->getModulationGlue().process (0.0, 0.0, 120.0);
    project->callbackTimerTick();
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 0.0f) << "song playback drives the parameters itself: the set value plays";

    song.enabled = false;
    // The project still holds the same song object, so clearing its flag is enough: this tick
    // reads it and the modulation comes back.
    project->callbackTimerTick();
    EXPECT_NEAR (gain->getCurrentValue(), 9.0f, 1.0e-4f);
    // Takes the song's address out of the project before the local song is destroyed.
    project->setTransportHosts ({});
}

TEST_F (ModulationWritesTest, APlugInParameterKeepsItsSetValueAndTheModulationRidesOnIt)
{
    auto* node = addUtilityNode ("Util");
    auto* gain = node->getPlugin()->getAutomatableParameterByID ("utilGain").get();
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (gain->isAttached());
    // The name under which the plug-in's state stores this parameter. It is valid to read because
    // the parameter was just found to be attached.
    const juce::Identifier property (gain->getBoundPropertyName());
    MacroKnobSource* macro = nullptr;
    const auto route = routeMacro (macro, node->getIdText() + ":plugin:utilGain", 0.25f, 0.5f);

    project->callbackTimerTick();
    EXPECT_NEAR (gain->getCurrentValue(), 6.0f, 1.0e-4f);

    // The user sets the control: the modulation goes on from the new value, and the plug-in's
    // state (what is saved) holds the set value, never a modulated one.
    gain->setParameter (-10.0f, juce::sendNotificationSync);
    project->callbackTimerTick();
    // -10 + 0.5 x 0.25 x 48 = -4 dB. The checks below look at the set value both in the parameter
    // and in the plug-in's state.
    EXPECT_NEAR (gain->getCurrentValue(), -4.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (gain->getCurrentExplicitValue(), -10.0f);
    EXPECT_FLOAT_EQ ((float) node->getPlugin()->state[property], -10.0f);

    // At the range's end the played value is clamped; the set value is not.
    macro->setKnobValue (1.0f);
    gain->setParameter (20.0f, juce::sendNotificationSync);
    project->callbackTimerTick();
    // 20 + 12 = 32 dB, which is cut to the upper end of 24. The cut applies to the sum alone, so
    // 20 comes back when the route goes.
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 24.0f);
    EXPECT_FLOAT_EQ (gain->getCurrentExplicitValue(), 20.0f);

    // Once the route goes, the set value plays again.
    matrix().removeRoute (route);
    project->callbackTimerTick();
    // The modulation is held as an offset beside the set value, so letting go means setting it to
    // 0; no old value has to be written back.
    EXPECT_FLOAT_EQ (gain->getModulationOffset(), 0.0f);
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 20.0f);
}

// A Plugin node's gain and pan play on its track's volume stage: the clock's step writes their
// modulation as the stage's offsets (playing or stopped, never in song playback), the stage and
// the node keep the values they were set to, and a route that goes leaves the set values playing.
TEST_F (ModulationWritesTest, APluginNodesModulatedGainAndPanRideOnItsTrackVolume)
{
    auto* node = addUtilityNode ("Util");
    auto* stage = node->getTrack()->getPluginList().getVolumePlugin();
    ASSERT_NE (stage, nullptr);
    node->setGainDb (-6.0f);
    node->setPan (-0.25f);
    MacroKnobSource* gainMacro = nullptr;
    MacroKnobSource* panMacro = nullptr;
    const auto gainRoute = routeMacro (gainMacro, node->getIdText() + ":gain", -1.0f);   // -66 dB: clamped at -60
    const auto panRoute = routeMacro (panMacro, node->getIdText() + ":pan", 0.25f);      // +0.5

    project->callbackTimerTick();  // stopped: binds, evaluates, writes
    // -6 - 66 = -72 dB, below the lower end of the node's gain range, so the offset is limited to
    // what brings the stage to -60.
    EXPECT_NEAR (stage->getVolumeDb(), -60.0f, 0.05f) << "clamped to the node's range";
    // Pan runs from -1 to 1, a width of 2: -0.25 + 0.25 x 2 = 0.25.
    EXPECT_FLOAT_EQ (stage->getPan(), 0.25f);

    project->startPlayback();
    gainMacro->setKnobValue (0.1f);   // -6.6 dB
    step();
    // -6 - 6.6 = -12.6 dB.
    EXPECT_NEAR (stage->getVolumeDb(), -12.6f, 0.05f) << "the clock's step, with no pass in between";
    project->stopPlayback();

    EXPECT_FLOAT_EQ (node->getGainDb(), -6.0f);
    EXPECT_FLOAT_EQ (node->findParameter ("gain")->getValue(), -6.0f);
    // The stage's volume parameter holds a fader position and not decibels, so it is converted
    // before the comparison.
    EXPECT_NEAR (engine::volumeFaderPositionToDB (stage->volParam->getCurrentExplicitValue()), -6.0f, 0.01f);
    EXPECT_FLOAT_EQ (stage->panParam->getCurrentExplicitValue(), -0.25f) << "the track saves the set values";

    // Set elsewhere (the performance fader sets the stage itself), the modulation rides on it.
    stage->setVolumeDb (-20.0f);
    project->callbackTimerTick();
    // -20 - 6.6 = -26.6 dB: the offset follows the stage's current set value, although the node's
    // own gain is still -6.
    EXPECT_NEAR (stage->getVolumeDb(), -26.6f, 0.3f);

    CallLog log;
    RecordingSong song { log };
    playWithSong (song);
    project->callbackTimerTick();
    // The offsets from before must be taken off when song playback begins, not merely left as they
    // were: the stage is back at its set -20 dB.
    EXPECT_NEAR (stage->getVolumeDb(), -20.0f, 0.01f) << "song playback drives the track itself";
    EXPECT_FLOAT_EQ (stage->getPan(), -0.25f);
    // Song playback is ended before the routes are removed, so the last checks show the effect of
    // the removal and not that of the song.
    project->setTransportHosts ({});

    matrix().removeRoute (gainRoute);
    matrix().removeRoute (panRoute);
    project->callbackTimerTick();
    EXPECT_FLOAT_EQ (stage->volParam->getModulationOffset(), 0.0f);
    EXPECT_FLOAT_EQ (stage->panParam->getModulationOffset(), 0.0f);
    EXPECT_NEAR (stage->getVolumeDb(), -20.0f, 0.01f);
    EXPECT_FLOAT_EQ (stage->getPan(), -0.25f);
}

TEST_F (ModulationWritesTest, AModulatedGainNeverLiftsAMidiEffectsSilencedHoldingTrack)
{
    auto* node = addUtilityNode ("Arp");
    // Set before the first pass, so that no pass sees the node as an ordinary one and writes an
    // offset to its stage.
    node->midiEffect = true;
    auto* stage = node->getTrack()->getPluginList().getVolumePlugin();
    ASSERT_NE (stage, nullptr);
    stage->setVolumeDb (-100.0f);
    MacroKnobSource* macro = nullptr;
    routeMacro (macro, node->getIdText() + ":gain", 1.0f);

    // Both ways of writing are tried, the message thread's tick and the clock's step. At full
    // depth an offset of 66 dB would lift the stage from -100 to -34 dB and make the holding track
    // audible.
    project->callbackTimerTick();
    step();
    EXPECT_FLOAT_EQ (stage->volParam->getModulationOffset(), 0.0f);
    EXPECT_LE (stage->getVolumeDb(), -100.0f);
}

TEST_F (ModulationWritesTest, AnAutomationCurveOnAPlugInParameterPlaysWhileTheClockRuns)
{
    auto* node = addUtilityNode ("Util");
    auto* gain = node->getPlugin()->getAutomatableParameterByID ("utilGain").get();
    ASSERT_NE (gain, nullptr);
    auto* automation = matrix().addAutomationSource ("Lane");
    automation->addBreakpoint (0.0, 0.25f);   // -12 dB of -24..24
    automation->addBreakpoint (8.0, 0.75f);   // +12 dB
    matrix().addRoute (automation->id, node->getIdText() + ":plugin:utilGain", 1.0f);
    project->callbackTimerTick();  // binds

    project->startPlayback();
    for (const double beat : { 2.0, 4.0, 6.0 })
    {
        // No callbackTimerTick in this loop: the clock's steps alone must move the parameter along
        // the curve.
        while (project->getClock().getBeat() < beat)
            step();
        // The curve rises by 24 dB over 8 beats, so beat 4 gives 0 dB. Steps of 8 ms rarely end
        // exactly on a beat, so the expected value is taken from the clock's real position.
        EXPECT_NEAR (gain->getCurrentValue(), -12.0f + 24.0f * (float) project->getClock().getBeat() / 8.0f, 0.05f)
            << "at beat " << project->getClock().getBeat();
    }
    project->stopPlayback();
    EXPECT_FLOAT_EQ (gain->getCurrentExplicitValue(), 0.0f) << "the curve never wrote the set value";
}

TEST_F (ModulationWritesTest, RebuiltPlugInParametersAreBoundAgainAtTheNextPass)
{
    auto* node = addUtilityNode ("Util");
    auto* plugin = node->getPlugin();
    MacroKnobSource* macro = nullptr;
    routeMacro (macro, node->getIdText() + ":plugin:utilGain", 0.25f);
    project->callbackTimerTick();
    // The counted reference keeps the old parameter object alive after the plug-in drops it, so
    // its offset can still be read at the end.
    const engine::AutomatableParameter::Ptr old = plugin->getAutomatableParameterByID ("utilGain");
    ASSERT_NEAR (old->getCurrentValue(), 12.0f, 1.0e-4f);

    // The engine replaces the plug-in's parameter objects, as a hosted plug-in's reload does.
    plugin->clearAutomatableParameters();
    // The new object has the same ID, so the route's target ID still fits. What has to change is
    // the object that the glue writes to.
    engine::AutomatableParameter::Ptr fresh = new engine::AutomatableParameter (*plugin, "utilGain", "Gain", { -24.0f, 24.0f }, 0.0f);
    plugin->addAutomatableParameter (fresh);

    macro->setKnobValue (0.5f);
    project->callbackTimerTick();
    // 0.5 x 0.25 x 48 = 6 dB, written to the new object without any change to the route.
    EXPECT_NEAR (fresh->getCurrentValue(), 6.0f, 1.0e-4f);
    EXPECT_EQ (glue().getPluginCacheVersion(), matrix().getVersion());
    EXPECT_FLOAT_EQ (old->getModulationOffset(), 0.0f) << "the replaced object is let go";
}

TEST_F (ModulationWritesTest, AHostedLv2ParameterMovesAndItsProcessorGetsTheNormalisedValueAtTheNextBlock)
{
    // Found and added to the engine's known plug-ins.
    const auto mda = findInstalledLv2 (env.engine, jx10Uri);
    // The plug-in comes from the system, so a machine without it skips the test instead of failing
    // it.
    if (! mda)
        GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2)";

    auto* track = project->appendPluginNodeTrack ("JX10");
    auto plugin = project->getEdit()->getPluginCache().createNewPlugin ("vst", *mda);
    track->getPluginList().insertPlugin (plugin, 0);
    auto* node = project->addPluginNodeFor (plugin, track, {}, "JX10", false, 0.0f, 0.0f);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
    ASSERT_NE (hosted, nullptr);
    // Loading goes on after the node is added. The wait ends when the instance exists, has
    // parameters and the matrix knows the first one as a target; routing earlier would aim at a
    // target that isn't there yet.
    ASSERT_TRUE (engine::test::waitFor ([&]
    {
        return hosted->getAudioPluginInstance() != nullptr && hosted->getNumAutomatableParameters() > 0
            && matrix().findTarget (node->getIdText() + ":plugin:" + hosted->getAutomatableParameter (0)->getParameterID()) != nullptr;
    }, 10000)) << hosted->getLoadError();

    auto* parameter = dynamic_cast<engine::ExternalAutomatableParameter*> (hosted->getAutomatableParameter (0));
    ASSERT_NE (parameter, nullptr);
    const auto targetId = node->getIdText() + ":plugin:" + parameter->getParameterID();
    parameter->setParameter (0.0f, juce::sendNotificationSync);

    MacroKnobSource* macro = nullptr;
    routeMacro (macro, targetId, 0.8f, 0.5f);
    // The instance's own parameter, in contrast to the engine's parameter above: reading it shows
    // what really reached the hosted plug-in.
    auto* processorParameter = hosted->getAudioPluginInstance()->getParameters()[parameter->getParameterIndex()];
    const auto& range = parameter->getValueRange();
    // A reversed range gives a width of 0 here and stops at the assertion below, before the width
    // is used as a divisor.
    const float width = std::max (range.end, range.start) - range.start;
    ASSERT_GT (width, 0.0f);

    engine::OfflineRenderer renderer (*project->getEdit(), engine::test::renderOptions (1.0));
    juce::AudioBuffer<float> block (2, 64);
    for (float knob : { 0.5f, 0.25f, 1.0f })
    {
        macro->setKnobValue (knob);
        // The order matters: the tick writes the engine's parameter, and the block rendered next
        // carries that value to the instance. With the calls swapped, the instance would still
        // hold the previous knob's value.
        project->callbackTimerTick();
        renderer.renderNextBlock (block, 0);  // the block start hands the value to the instance
        const float expected = juce::jlimit (range.start, range.end, range.start + knob * 0.8f * width);
        EXPECT_NEAR (parameter->getCurrentValue(), expected, 1.0e-3f) << knob;
        // The instance works with 0 to 1 whatever the parameter's own range is: knob 0.5 at depth
        // 0.8 gives 0.4, knob 0.25 gives 0.2 and knob 1 gives 0.8.
        EXPECT_NEAR (processorParameter->getValue(), (expected - range.start) / width, 1.0e-3f) << knob;
        EXPECT_FLOAT_EQ (parameter->getCurrentExplicitValue(), 0.0f) << "the set value stays";
    }

    // A route that goes hands the set value back to the instance.
    matrix().removeRoute (matrix().getRoutesForTarget (targetId)[0].id);
    project->callbackTimerTick();
    // Another block is needed here as well, since removing the route and ticking change the
    // engine's parameter alone.
    renderer.renderNextBlock (block, 0);
    EXPECT_NEAR (processorParameter->getValue(), 0.0f, 1.0e-6f);
}

//==============================================================================
TEST_F (ModulationWritesTest, ANewGranularNodeBindsAtTheNextStepWithItsSnapshot)
{
    auto [node, player] = addGranular (*project, "Cloud");
    ASSERT_NE (player, nullptr);
    // Two settings made before the first step. The player has to receive them together with the
    // snapshot when it is bound, without waiting for a later change.
    node->setParameterValue ("grainSize", 200.0f);
    node->envelopeType = 1;

    // The player holds some other audio until the glue hands it the node's (empty) snapshot.
    auto stray = std::make_shared<NodeAudioSnapshot>();
    stray->audio = std::make_shared<juce::AudioBuffer<float>> (1, 10);
    player->setAudioSnapshot (stray);

    step();
    EXPECT_EQ (glue().getNumGranularBindings(), 1);
    // Compares the addresses: a node without audio hands over the one shared empty snapshot, not a
    // new empty object.
    EXPECT_EQ (player->getAudioSnapshot().get(), NodeAudioSnapshot::getEmpty().get());
    EXPECT_FLOAT_EQ (player->getGrainSize(), 200.0f);
    EXPECT_EQ (player->getEnvelopeType(), 1);
    EXPECT_FALSE (player->isPlaying());

    // Without a track of its name, or on a track without a player, a node gets no binding.
    auto lone = std::make_unique<Granular>();
    // No track has this name. The next node finds a track called "Bare", but at first without any
    // player on it.
    lone->name = "Nowhere";
    project->addNode (std::move (lone));
    auto* track = project->getEdit()->insertNewAudioTrack();
    track->setName ("Bare");
    auto bare = std::make_unique<Granular>();
    bare->name = "Bare";
    project->addNode (std::move (bare));
    // The count stays at 1, so the search by name ends at the first "Bare" track and does not go
    // on to this one, although it holds a player.
    putPlayerOnTrack<GranularPlugin> (*project, "Bare", GranularPlugin::xmlTypeName);  // a second track of that name
    step();
    EXPECT_EQ (glue().getNumGranularBindings(), 1);
}

TEST_F (ModulationWritesTest, AModeChangeAndAStopEachRaiseOneReset)
{
    auto [node, player] = addGranular (*project, "Cloud");
    juce::AudioBuffer<float> buffer (2, 64);
    // Rendering a block is what clears a pending reset in the player. The player is captured by an
    // explicit copy because a name from a structured binding can't be captured by reference in
    // C++17.
    auto render = [&, p = player]
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = 64;
        p->applyToBuffer (rc);
    };

    // Binding the player may itself raise a reset, so one step and one block come first to start
    // from a clean state.
    step();
    render();
    ASSERT_FALSE (player->isResetPending());

    node->granularMode = Granular::midiTriggered;
    step();
    EXPECT_TRUE (player->isResetPending());
    render();
    // A step with the mode unchanged must not ask again; otherwise the grains would be cut off at
    // every step.
    step();
    EXPECT_FALSE (player->isResetPending()) << "one reset per change";

    project->startPlayback();
    step();
    EXPECT_TRUE (player->isPlaying());
    // Starting playback raises no reset; of the two transport changes, just the stop does.
    EXPECT_FALSE (player->isResetPending());
    project->stopPlayback();
    // The clock no longer steps after the stop, so the tick tells the player about it.
    project->callbackTimerTick();
    EXPECT_FALSE (player->isPlaying());
    EXPECT_TRUE (player->isResetPending());
    render();
    // The second tick while stopped finds no change, so the reset is not raised again.
    project->callbackTimerTick();
    EXPECT_FALSE (player->isResetPending());
}

TEST_F (ModulationWritesTest, AnLfoOnPositionMovesTheGrainsMeanPosition)
{
    auto [node, player] = addGranular (*project, "Cloud");
    // The node's audio: one second of a ramp.
    {
        juce::MemoryBlock wav;
        {
            juce::WavAudioFormat format;
            // The writer takes over the stream and deletes it. The inner block ends the writer's
            // life before the data is loaded, so that the WAV header and all samples are in the
            // memory block by then.
            auto* stream = new juce::MemoryOutputStream (wav, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> ramp (1, 44100);
            for (int i = 0; i < 44100; ++i)
                ramp.setSample (0, i, (float) i / 44100.0f - 0.5f);
            writer->writeFromAudioSampleBuffer (ramp, 0, 44100);
        }
        node->loadAudioFromMemory (wav.getData(), wav.getSize(), "ramp");
    }
    ASSERT_EQ (node->getAudioBuffer()->getNumSamples(), 44100);
    node->granularMode = Granular::midiTriggered;
    // With no scatter each grain starts exactly at the position parameter, so the mean over the
    // grains can be compared with it directly.
    node->setParameterValue ("scatter", 0.0f);
    node->setParameterValue ("position", 0.5f);

    auto* lfo = matrix().addLFOSource ("Sweep");
    lfo->setFrequency (1.0f);
    // Depth 0.5 around a set position of 0.5 sweeps from 0 to 1 over one period. The bounds of 0.1
    // and 0.9 at the end show that nearly the whole way was covered.
    matrix().addRoute (lfo->id, node->getIdText() + ":position", 0.5f);

    engine::PluginInitialisationInfo info;
    info.sampleRate = 44100.0;
    info.blockSizeSamples = 64;
    player->initialise (info);
    juce::AudioBuffer<float> buffer (2, 64);
    engine::MidiMessageArray midi;
    midi.reserve (8);

    float low = 1.0f, high = 0.0f;
    for (int s = 0; s < 125; ++s)  // one second, one LFO period
    {
        step();
        // Old notes end and a new one begins in each block, so the grains measured were started at
        // the position of the step just made.
        midi.addMidiMessage (juce::MidiMessage::allNotesOff (1), 0.0);
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = 64;
        rc.bufferForMidiMessages = &midi;
        player->applyToBuffer (rc);
        midi.clear();
        // Checked in each step, so a player that lags one step behind the parameter fails as well,
        // not just one that misses the extremes.
        EXPECT_NEAR (player->getMeanGrainPosition(), node->findParameter ("position")->getEffectiveValue(), 1.0e-4f);
        low = std::min (low, player->getMeanGrainPosition());
        high = std::max (high, player->getMeanGrainPosition());
    }
    EXPECT_LT (low, 0.1f);
    EXPECT_GT (high, 0.9f);
}

TEST_F (ModulationWritesTest, TheSlicersGainFollowsItsModulation)
{
    auto* player = putPlayerOnTrack<SlicerPlugin> (*project, "Chops", SlicerPlugin::xmlTypeName);
    ASSERT_NE (player, nullptr);
    auto slicer = std::make_unique<Slicer>();
    // The same name as the player's track, which is how the glue pairs the two.
    slicer->name = "Chops";
    auto* node = project->addNode (std::move (slicer));
    node->setParameterValue ("gain", 0.5f);
    MacroKnobSource* macro = nullptr;
    routeMacro (macro, node->getIdText() + ":gain", 0.25f);  // +0.25 x 2

    step();
    EXPECT_EQ (glue().getNumSlicerBindings(), 1);
    // The gain's range is 2 wide: 0.5 + 1 x 0.25 x 2 = 1.0.
    EXPECT_FLOAT_EQ (player->getGain(), 1.0f);
}

TEST_F (ModulationWritesTest, ANodeRemovedBetweenRebuildAndWriteIsNeverTouched)
{
    auto a = addGranular (*project, "A");
    auto b = addGranular (*project, "B");
    MacroKnobSource* macro = nullptr;
    routeMacro (macro, a.node->getIdText() + ":density", 0.1f);
    step();
    ASSERT_EQ (glue().getNumGranularBindings(), 2);
    ASSERT_EQ (glue().getNumNodeParamBindings(), 1);

    // The counts are read straight after the removal, with no step between. Even the binding of B
    // is gone: the lists are emptied as a whole, so no pointer to A can remain in them until the
    // rebuild.
    project->removeNode (a.node);
    EXPECT_EQ (glue().getNumGranularBindings(), 0) << "the lists went with the node";
    EXPECT_EQ (glue().getNumNodeParamBindings(), 0);
    // A fresh value for B, so the next step proves that B is bound again and written, and not
    // merely counted.
    b.node->setParameterValue ("density", 42.0f);
    step();
    EXPECT_EQ (glue().getNumGranularBindings(), 1) << "a player whose node went binds to nothing";
    EXPECT_FLOAT_EQ (b.player->getDensity(), 42.0f);

    // The players are still on their tracks without nodes; a step and a tick over them must bind
    // nothing.
    project->removeAllNodes();
    step();
    project->callbackTimerTick();
    EXPECT_EQ (glue().getNumGranularBindings(), 0);
}

//==============================================================================
TEST_F (ModulationWritesTest, TheSteadyStateStepAllocatesNothing)
{
    auto [node, player] = addGranular (*project, "Cloud");
    auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (tidwel, nullptr);
    auto* lfo = matrix().addLFOSource ("LFO");
    // With these four routes, the two on the Tidwel's filterFreq and the one on the tempo, each
    // kind of target the step has to deal with is present.
    for (const char* id : { "position", "grainSize", "density", "gain" })
        matrix().addRoute (lfo->id, node->getIdText() + ":" + id, 0.3f);
    matrix().addRoute (lfo->id, tidwel->getIdText() + ":filterFreq", 0.3f);
    matrix().addRoute (lfo->id, tidwel->getIdText() + ":plugin:filterFreq", 0.3f);
    matrix().addRoute (lfo->id, "global:tempo", 0.1f);

    auto& host = glue();
    auto evaluate = [&] (double beat)
    {
        // The modulation part of the clock's pre-tick, as the clock thread runs it.
        const juce::ScopedLock lock (project->getGraphLock());
        // The order carries the result: the set values are read in as bases first, then the
        // sources are evaluated, and then the sums are written to parameters and players. Bases
        // read after process would take effect one step late.
        host.syncNodeParamTargetBases();
        host.syncSourceParamTargets();
        host.setTempoTargetBase (120.0);
        host.processAutomationSources (beat, 120.0);
        host.process (0.008, beat, 120.0);
        host.applyNodeParamModulation();
        host.applyPluginParamModulation();
        host.applyGranularModulation();
    };
    // Binding builds lists and may allocate, so it is finished here and in the first evaluate,
    // before anything is counted.
    host.refreshPluginParamBindings();  // the message thread binds the plug-in parameters
    evaluate (0.0);  // binds once
    ASSERT_EQ (glue().getNumGranularBindings(), 1);
    // Four Granular parameters and the Tidwel's filterFreq make 5. The same setting addressed with
    // ":plugin:" counts as a plug-in parameter instead, and the tempo binds nothing.
    ASSERT_EQ (glue().getNumNodeParamBindings(), 5);
    ASSERT_EQ (glue().getNumPluginParamBindings(), 1);

    const auto cutoff = tidwel->getPlugin()->getAutomatableParameterByID ("filterFreq");
    ASSERT_NE (cutoff, nullptr);
    float sink = 0.0f;
    {
        // A JUCE critical section can be entered again by the thread that holds it, so the lock
        // inside evaluate doesn't block.
        const juce::ScopedLock lock (project->getGraphLock());  // taken once, outside the check
        ScopedRealtimeCheck check;
        for (int s = 1; s <= 300; ++s)
        {
            evaluate (s * 0.016);
            // The values read are summed and checked at the end, so the reads can't be dropped as
            // unused; a NaN or infinity from any step would show there too.
            sink += player->getPosition();
            // What the rendering thread does at each block start.
            tidwel->getPlugin()->updateAutomation (s * 0.008, false);
            sink += cutoff->getCurrentValue();
        }
        // Counting ends before the expectations, which may allocate themselves.
        check.stop();
        // Without counted heap calls the number means nothing, so the expectation is left out; the
        // steps are still run.
        if (ScopedRealtimeCheck::heapCallsAreCounted())
        {
            EXPECT_EQ (check.allocations(), 0u);
        }
    }
    EXPECT_TRUE (std::isfinite (sink));
}

TEST_F (ModulationWritesTest, TheMixModulationStepAllocatesAndLocksNothing)
{
    auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (tidwel, nullptr);
    auto* lfo = matrix().addLFOSource ("LFO");
    matrix().addRoute (lfo->id, tidwel->getIdText() + ":gain", 0.3f);
    matrix().addRoute (lfo->id, tidwel->getIdText() + ":pan", 0.3f);
    auto& host = glue();
    host.refreshPluginParamBindings();  // the message thread binds the volume stages
    // Gain and pan share one volume stage, so two routes make one binding.
    ASSERT_EQ (host.getNumMixStageBindings(), 1);
    auto* stage = tidwel->getTrack()->getPluginList().getVolumePlugin();
    ASSERT_NE (stage, nullptr);

    float sink = 0.0f;
    // Held for the whole test, and evaluate takes no lock of its own, unlike the test before: that
    // allows a lock count of exactly 0 below.
    const juce::ScopedLock lock (project->getGraphLock());
    const auto evaluate = [&] (double beat)
    {
        host.syncNodeParamTargetBases();
        host.process (0.008, beat, 120.0);
        host.applyNodeParamModulation();
        host.applyMixModulation();
    };
    evaluate (0.0);  // binds the node parameters once
    {
        ScopedRealtimeCheck check;
        for (int s = 1; s <= 300; ++s)
        {
            evaluate (s * 0.016);
            sink += stage->getVolumeDb() + stage->getPan();
        }
        check.stop();
        if (ScopedRealtimeCheck::heapCallsAreCounted())
        {
            EXPECT_EQ (check.allocations(), 0u);
        }
        if (ScopedRealtimeCheck::locksAreCounted())
        {
            EXPECT_EQ (check.locks(), 0u);
        }
    }
    EXPECT_TRUE (std::isfinite (sink));
    // Proves that the counted steps really wrote to the stage; a step that did nothing would also
    // allocate and lock nothing.
    EXPECT_NE (stage->volParam->getModulationOffset(), 0.0f);
}

//==============================================================================
// Meant for ThreadSanitizer and AddressSanitizer as well: the clock's own thread evaluates the
// matrix and writes the players while this thread adds, routes and removes Granular nodes.
TEST (ModulationWritesConcurrency, NodesComeAndGoWhileTheClockRuns)
{
    // A plain TEST, without the fixture's hand-driven steps: here the clock has to run on its own
    // thread.
    ProjectEngine env;
    registerOwnPluginTypes (env.engine.getPluginManager());
    auto project = std::make_unique<OrvelProject> (env.engine);
    auto& matrix = project->getModulationMatrix();
    auto* lfo = matrix.addLFOSource ("LFO");
    lfo->setFrequency (20.0f);

    // Playback starts before the first Granular exists, so every addition, binding and removal
    // below happens beside a running clock.
    project->startPlayback();
    ASSERT_TRUE (project->isPlaying());
    const double startBeat = project->getClock().getBeat();

    std::vector<Sampled> live;
    for (int round = 0; round < 60; ++round)
    {
        auto added = addGranular (*project, "Cloud " + juce::String (round));
        matrix.addRoute (lfo->id, added.node->getIdText() + ":position", 0.4f);
        // Alternates between modes 0 and 1, so the last nodes differ and the comparison at the end
        // can tell them apart.
        added.node->granularMode = round % 2;
        live.push_back (added);
        project->callbackTimerTick();  // binds the new player while the clock runs

        // Keeps three nodes alive: from the fourth round on, the oldest goes as each new one is
        // bound.
        if (live.size() > 3)
        {
            auto gone = live.front();
            live.erase (live.begin());
            // The track is fetched while the player is still there. The node is removed first,
            // which empties the glue's lists, so no binding points to the player when its track is
            // deleted.
            auto* track = gone.player->getOwnerTrack();
            project->removeNode (gone.node);
            if (track != nullptr)
                project->getEdit()->deleteTrack (track);
        }
        engine::test::pumpMessages (5);
    }

    // Guards against a clock that stood still, with which the rounds above would have tested no
    // concurrency at all.
    EXPECT_TRUE (engine::test::waitFor ([&] { return project->getClock().getBeat() > startBeat; }, 2000))
        << "the clock stepped meanwhile";
    project->stopPlayback();
    // One last pass after the stop takes in the final changes, so the counts and modes below no
    // longer depend on timing.
    project->callbackTimerTick();
    // Three nodes are left from the 60 rounds, and each must be bound to its own player with the
    // mode it was given.
    EXPECT_EQ (project->getModulationGlue().getNumGranularBindings(), (int) live.size());
    for (const auto& s : live)
        EXPECT_EQ (s.player->getMode(), s.node->granularMode.load()) << s.node->name;
}

} // namespace
} // namespace orvel::test::modulationWritesTest
