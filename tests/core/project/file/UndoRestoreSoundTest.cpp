// Undo and redo over whole-project snapshots, restored into the live edit as the window does it:
// a node whose sound lives on an engine track (a built-in instrument, a built-in effect, a hosted
// instrument) that Undo removed comes back with Redo bound to a plug-in on a track of the edit,
// with its plug-in's settings, and renders as it did before the Undo.

#include "core/project/file/ProjectFileTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/file/ProjectUndoHistory.h"
#include "core/project/file/UndoSnapshotRestore.h"

#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::undoRestoreSoundTest
{
namespace
{

/** The project and its undo history, with the window's record, undo and redo steps. */
struct UndoRestoreSound : ::testing::Test
{
    FileProjectEnv files;
    // Built from files, so it has to be declared after it: members are initialised in declaration
    // order and destroyed in reverse.
    std::unique_ptr<OrvelProject> project = files.makeProject();
    ProjectUndoHistory history;
    // Points at a node the project owns. The tests use it only to lay cables before their first
    // undo; SetUp sets it again whenever a new project is made.
    MixerNode* mixer = nullptr;

    // Also called by hand for each case of the built-in test, so everything a new project needs
    // before its first step belongs here.
    void SetUp() override
    {
        project->ensureMasterTrack();
        mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
        // The baseline snapshot, master track and Mixer only. Without it the first undo would have
        // no earlier state to return to.
        record();
    }

    void TearDown() override { project.reset(); }

    // Call it after a step is complete: the snapshot holds the state the step led to, and undo()
    // goes back to the one recorded before it.
    void record() { history.pushFresh (project->saveUndoSnapshot()); }

    ::testing::AssertionResult restore (const juce::ValueTree& state) { return restoreUndoSnapshot (*project, state); }

    ::testing::AssertionResult undo() { return restore (history.undo()); }
    ::testing::AssertionResult redo() { return restore (history.redo()); }

    // Null when the id is absent or belongs to another kind of node. Tests keep ids across a
    // restore and look the node up again, rather than relying on a pointer taken before it.
    PluginNode* pluginNode (const juce::Uuid& id) const { return dynamic_cast<PluginNode*> (project->findNode (id)); }

    /** The node holds a plug-in that plays on one of the edit's tracks. */
    ::testing::AssertionResult boundOnATrack (const juce::Uuid& id) const
    {
        // The checks run from the node outwards, and each one makes the next dereference valid:
        // node, then plug-in and track, then the track's place in the edit, then the plug-in's
        // place on that track.
        auto* node = pluginNode (id);
        if (node == nullptr)
            return ::testing::AssertionFailure() << "the node is not in the project";
        auto* track = node->getTrack();
        if (node->getPlugin() == nullptr || track == nullptr)
            return ::testing::AssertionFailure() << node->name << " has no plug-in or no track";
        // A node can hold a track pointer that is set and yet names a track outside this edit,
        // which a null check alone would miss.
        if (! project->getEdit()->containsTrack (track))
            return ::testing::AssertionFailure() << node->name << "'s track is not in the edit";
        // indexOf gives a negative index for a plug-in that is not in the list, so this catches a
        // node that holds one plug-in while its track plays another.
        if (track->getPluginList().indexOf (node->getPlugin()) < 0)
            return ::testing::AssertionFailure() << node->name << "'s plug-in is not on its track";
        return ::testing::AssertionSuccess();
    }

    /** A note into `player`, then an offline render. */
    juce::AudioBuffer<float> playAndRender (const juce::Uuid& player, int note)
    {
        // A missing node is no error here: the note is skipped and the render still runs. The
        // check after Undo relies on this when the player itself is the node that was taken away.
        if (auto* node = pluginNode (player))
            node->receiveNoteEvent (noteOn (note));
        return engine::OfflineRenderer::renderToBuffer (*project->getEdit(), engine::test::renderOptions (1.0));
    }
};

/** RMS in dB of 50 ms windows of both channels. */
std::vector<float> windowLevels (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> levels;
    // 50 ms at 44.1 kHz.
    const int window = 2205;
    // All windows of channel 0 come first, then those of channel 1, and a tail shorter than a
    // window is dropped. With 5000 samples the windows start at 0 and 2205, the last 590 samples
    // are left out, and a stereo buffer gives four values. The floor of -120 dB keeps silent
    // windows finite, so they can be subtracted.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int start = 0; start + window <= audio.getNumSamples(); start += window)
            levels.push_back (juce::Decibels::gainToDecibels (audio.getRMSLevel (ch, start, window), -120.0f));
    return levels;
}

::testing::AssertionResult soundsLike (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    if (expected.getNumSamples() != actual.getNumSamples())
        return ::testing::AssertionFailure() << "the renders differ in length";
    const auto a = windowLevels (expected), b = windowLevels (actual);
    // A window counts only if at least one side is above -60 dB: -80 against -95 passes, -59
    // against -70 fails, and so does -20 against -20.6. Two silent renders would therefore match,
    // which is why the tests first assert that the reference render is audible.
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] > -60.0f || b[i] > -60.0f) && std::abs (a[i] - b[i]) > 0.5f)
            return ::testing::AssertionFailure() << "window " << i << ": " << a[i] << " dB before, " << b[i] << " dB now";
    return ::testing::AssertionSuccess();
}

/** For a hosted synth, whose voices carry their phases from one render to the next: the whole
    render's level within 1.5 dB of the reference. */
::testing::AssertionResult levelLike (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    if (expected.getNumSamples() != actual.getNumSamples())
        return ::testing::AssertionFailure() << "the renders differ in length";
    // Channel 0 alone is measured, as one RMS over the whole render, so shifts in time or phase
    // between the renders weigh little.
    const auto a = juce::Decibels::gainToDecibels (expected.getRMSLevel (0, 0, expected.getNumSamples()), -120.0f);
    const auto b = juce::Decibels::gainToDecibels (actual.getRMSLevel (0, 0, actual.getNumSamples()), -120.0f);
    // Unlike soundsLike, this rejects a quiet reference itself. From -18 dB, -19.4 passes and
    // -19.6 fails; a silent second render reads -120 and fails too.
    if (a < -60.0f || std::abs (a - b) > 1.5f)
        return ::testing::AssertionFailure() << a << " dB before, " << b << " dB now";
    return ::testing::AssertionSuccess();
}

// One row of the built-in test: which plug-in to load, by which route, and how to change it before
// the snapshot.
struct BuiltInCase
{
    const char* id;
    // Chooses the loading call, and whether an instrument has to be wired in front to give the
    // node something to process.
    bool effect;
    /** Moves the plug-in's sound away from where it starts. */
    std::function<void (engine::Plugin&)> reshape;
};

// The value is in the parameter's own range, such as 900 for the filter's frequency, not scaled to
// 0 to 1. An unknown id marks the test as failed but does not stop it, so the plug-in then goes on
// unchanged.
void setParameter (engine::Plugin& plugin, const juce::String& id, float value)
{
    for (auto* parameter : plugin.getAutomatableParameters())
        if (parameter->getParameterID() == id)
        {
            parameter->setParameter (value, juce::sendNotificationSync);
            return;
        }
    ADD_FAILURE() << plugin.getName() << " has no parameter " << id;
}

//==============================================================================
TEST_F (UndoRestoreSound, ABuiltInNodeComesBackWithRedoBoundToItsPlugInAndSoundsAsBefore)
{
    // Each row alters its plug-in because one that came back with its starting settings would
    // otherwise look the same as one restored properly.
    const BuiltInCase cases[] = {
        { "ambrel", false, [] (engine::Plugin& p) { applyAmbrelPreset (&p, 3); } },
        { "tidwel", false, [] (engine::Plugin& p) { applyTidwelPreset (&p, 2); } },
        { "quarro", false, [] (engine::Plugin& p) { applyQuarroKitPreset (&p, 6); } },
        { "delay", true, [] (engine::Plugin& p) { setParameter (p, "mix proportion", 0.8f); } },
        { "filter", true, [] (engine::Plugin& p) { setParameter (p, "frequency", 900.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Reset first, so the old project is gone before the new one is built; assigning directly
        // would have both alive for a moment.
        project.reset();
        project = files.makeProject();
        // Drops the previous case's snapshots, so an undo cannot step back into a project that no
        // longer exists.
        history.clear();
        SetUp();

        // An effect plays what an Ambrel sends it; the Ambrel is there before the step, unwired.
        PluginNode* source = nullptr;
        if (c.effect)
        {
            source = project->loadInternalPluginAsNode ("ambrel");
            ASSERT_NE (source, nullptr);
        }
        // For an effect this snapshot already holds the source instrument, so the undo below takes
        // away the effect and leaves its source in place.
        record();

        auto* added = c.effect ? project->loadInternalEffectAsNode (c.id) : project->loadInternalPluginAsNode (c.id);
        ASSERT_NE (added, nullptr);
        ASSERT_NE (added->getPlugin(), nullptr);
        c.reshape (*added->getPlugin());
        using R = OrvelProject::ConnectionResult;
        if (c.effect)
        {
            ASSERT_EQ (project->addConnection (source, 0, added, 0), R::connected);
        }
        ASSERT_EQ (project->addConnection (added, 0, mixer, 0), R::connected);
        // Loading, reshaping and cabling go into a single snapshot, so one undo removes them all
        // and one redo has to bring them all back.
        record();

        const auto addedId = added->getId();
        // An effect makes no sound of its own, so the note goes to the instrument feeding it.
        const auto player = c.effect ? source->getId() : addedId;
        const int note = juce::String (c.id) == "quarro" ? 36 : 60;
        // Taken as text so that the node after Redo can be compared exactly, settings included.
        const auto savedNode = added->saveState().toXmlString();
        const auto before = playAndRender (player, note);
        // A peak of 0.01 is -40 dB. The check also gives the later comparison meaning, since
        // soundsLike accepts two silent renders.
        ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f) << "the step sounds";

        ASSERT_TRUE (undo());
        EXPECT_EQ (project->findNode (addedId), nullptr);
        const auto undone = playAndRender (player, note);
        // The limit is a peak of -80 dB. An instrument is gone and gets no note; for an effect the
        // source still gets its note, but its only way to the Mixer led through the removed node.
        EXPECT_LT (undone.getMagnitude (0, undone.getNumSamples()), 1.0e-4f) << "nothing reaches the Mixer after Undo";

        ASSERT_TRUE (redo());
        ASSERT_TRUE (boundOnATrack (addedId));
        EXPECT_EQ (pluginNode (addedId)->saveState().toXmlString(), savedNode) << "the plug-in keeps its settings";
        const auto redone = playAndRender (player, note);
        EXPECT_GT (redone.getMagnitude (0, redone.getNumSamples()), 0.01f) << "the redone node sounds";
        EXPECT_TRUE (soundsLike (before, redone));

        // A second round trip finds the same state again.
        ASSERT_TRUE (undo());
        // This trip starts from a state that was itself restored, so anything left over or lost in
        // the first one shows up here.
        ASSERT_TRUE (redo());
        ASSERT_TRUE (boundOnATrack (addedId));
        EXPECT_TRUE (soundsLike (before, playAndRender (player, note)));
    }
}

TEST_F (UndoRestoreSound, UndoingARemovalBringsTheBuiltInBackOnItsOwnTrack)
{
    // Two instruments of one kind: the one removed and brought back must not take the other's track.
    auto* kept = project->loadInternalPluginAsNode ("ambrel");
    auto* removed = project->loadInternalPluginAsNode ("ambrel");
    ASSERT_TRUE (kept != nullptr && removed != nullptr);
    // Only this instrument gets the preset, so if the two came back swapped, the saved state
    // compared below would differ.
    applyAmbrelPreset (removed->getPlugin(), 5);
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (kept, 0, mixer, 0), R::connected);
    ASSERT_EQ (project->addConnection (removed, 0, mixer, 1), R::connected);
    record();

    const auto keptId = kept->getId(), removedId = removed->getId();
    const auto savedNode = removed->saveState().toXmlString();
    const auto before = playAndRender (removedId, 62);
    ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f);

    project->removeNode (removed);
    record();
    ASSERT_EQ (project->findNode (removedId), nullptr);

    ASSERT_TRUE (undo());
    ASSERT_TRUE (boundOnATrack (keptId));
    ASSERT_TRUE (boundOnATrack (removedId));
    EXPECT_NE (pluginNode (keptId)->getTrack(), pluginNode (removedId)->getTrack());
    EXPECT_EQ (pluginNode (removedId)->saveState().toXmlString(), savedNode);
    EXPECT_TRUE (soundsLike (before, playAndRender (removedId, 62)));

    ASSERT_TRUE (redo());
    EXPECT_EQ (project->findNode (removedId), nullptr);
    // Redoing the removal must also leave the other instrument of the same kind bound to its own
    // plug-in.
    ASSERT_TRUE (boundOnATrack (keptId));
}

TEST_F (UndoRestoreSound, AHostedInstrumentComesBackWithItsSettings)
{
    const auto jx10 = findInstalledLv2 (files.env.engine, jx10Uri);
    if (! jx10)
        GTEST_SKIP() << "mda-lv2 is not installed";

    auto ready = [this] (const juce::Uuid& id)
    {
        auto* node = pluginNode (id);
        auto* hosted = node != nullptr ? dynamic_cast<engine::ExternalPlugin*> (node->getPlugin()) : nullptr;
        if (hosted == nullptr)
            return ::testing::AssertionFailure() << "no hosted plug-in";
        // The instance may appear some time after the node does, so this waits for it with a limit
        // and reports the plug-in's load error if it never comes.
        if (! engine::test::waitFor ([hosted] { return hosted->getAudioPluginInstance() != nullptr; }, 10000))
            return ::testing::AssertionFailure() << hosted->getLoadError();
        // Rebuilt only once the instance exists, so that the renders that follow use a graph made
        // with it present.
        project->rebuildPlaybackGraph();
        return ::testing::AssertionSuccess();
    };
    // Dereferences the node, plug-in and instance unchecked, so ready (id) must have succeeded
    // first.
    auto controlsOf = [this] (const juce::Uuid& id)
    {
        std::vector<float> values;
        for (auto* parameter : static_cast<engine::ExternalPlugin*> (pluginNode (id)->getPlugin())->getAudioPluginInstance()->getParameters())
            values.push_back (parameter->getValue());
        return values;
    };

    auto* added = project->loadPluginAsNode (jx10->name, "LV2");
    ASSERT_NE (added, nullptr);
    const auto id = added->getId();
    ASSERT_TRUE (ready (id));
    auto* instance = static_cast<engine::ExternalPlugin*> (added->getPlugin())->getAudioPluginInstance();
    const auto fresh = controlsOf (id);
    ASSERT_TRUE (selectProgram (*instance, jx10PlainProgram));
    const auto controls = controlsOf (id);
    // Without this difference, the equality checks after each restore would also hold for an
    // instrument that came back with its defaults.
    ASSERT_NE (controls, fresh) << "the program moves the controls away from where a new instance starts";
    ASSERT_EQ (project->addConnection (added, 0, mixer, 0), OrvelProject::ConnectionResult::connected);
    record();
    const auto before = playAndRender (id, 60);
    ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f);

    // Added, undone, redone: the instrument plays again with its program's settings.
    ASSERT_TRUE (undo());
    ASSERT_EQ (project->findNode (id), nullptr);
    ASSERT_TRUE (redo());
    ASSERT_TRUE (boundOnATrack (id));
    ASSERT_TRUE (ready (id));
    EXPECT_EQ (controlsOf (id), controls);
    EXPECT_TRUE (levelLike (before, playAndRender (id, 60)));

    // Removed (its track goes with it), then the removal undone.
    project->removeNode (pluginNode (id));
    // The removal gets its own snapshot, so the next undo returns to the state with the
    // instrument, and the redo after that takes it away again.
    record();
    ASSERT_TRUE (undo());
    ASSERT_TRUE (boundOnATrack (id));
    ASSERT_TRUE (ready (id));
    EXPECT_EQ (controlsOf (id), controls) << "the instrument comes back with its plug-in state";
    EXPECT_TRUE (levelLike (before, playAndRender (id, 60)));

    // Removed again and brought back again: still one instance of it in the edit.
    ASSERT_TRUE (redo());
    ASSERT_EQ (project->findNode (id), nullptr);
    ASSERT_TRUE (undo());
    ASSERT_TRUE (boundOnATrack (id));
    // The test loads a single hosted plug-in, so every ExternalPlugin on the audio tracks counts:
    // a second copy left by the repeated trips would make it 2. The count looks at the tracks'
    // plug-in objects, so it needs no wait for the instance.
    int instances = 0;
    for (auto* track : project->getEdit()->getAudioTracks())
        for (auto* plugin : track->getPluginList())
            instances += dynamic_cast<engine::ExternalPlugin*> (plugin) != nullptr ? 1 : 0;
    EXPECT_EQ (instances, 1);
}

TEST_F (UndoRestoreSound, UndoingTheRemovalOfAnInstrumentLeavesItsMidiEffectSingle)
{
    const auto jx10 = findInstalledLv2 (files.env.engine, jx10Uri);
    const auto transpose = findInstalledLv2 (files.env.engine, transposeUri);
    if (! jx10 || ! transpose)
        GTEST_SKIP() << "mda-lv2 or x42-plugins is not installed";

    // No graph rebuild here, unlike in the test above, because this test renders nothing and only
    // looks at nodes and tracks.
    auto ready = [] (PluginNode* node)
    {
        auto* hosted = node != nullptr ? dynamic_cast<engine::ExternalPlugin*> (node->getPlugin()) : nullptr;
        return hosted != nullptr && engine::test::waitFor ([hosted] { return hosted->getAudioPluginInstance() != nullptr; }, 10000);
    };

    auto* transposer = project->loadMidiEffectAsNode (transpose->name, "LV2");
    auto* synth = project->loadPluginAsNode (jx10->name, "LV2");
    ASSERT_TRUE (ready (transposer) && ready (synth));
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (transposer, 0, synth, 0), R::connected);
    ASSERT_EQ (project->addConnection (synth, 0, mixer, 0), R::connected);
    // The starting point the test depends on: the effect sits on the synth's track, so that
    // track's recorded state contains both plug-ins.
    ASSERT_EQ (transposer->midiEffectHosting, PluginNode::MidiEffectHosting::OnInstrumentTrack);
    const auto transposerId = transposer->getId(), synthId = synth->getId();
    // Both plug-ins are ExternalPlugin objects, so the identifier is what tells the transposer
    // from the synth in the count below.
    const auto identifier = static_cast<engine::ExternalPlugin*> (transposer->getPlugin())->getIdentifierString();
    record();

    // The synth's track goes with it; the MIDI effect moves to a track of its own.
    project->removeNode (synth);
    record();

    ASSERT_TRUE (undo());
    ASSERT_TRUE (boundOnATrack (synthId));
    ASSERT_TRUE (boundOnATrack (transposerId));
    // The effect has meanwhile moved to another track, while the snapshot has it on the synth's.
    // Restoring one without clearing the other would give 2.
    int transposers = 0;
    for (auto* track : project->getEdit()->getAudioTracks())
        for (auto* plugin : track->getPluginList())
            if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin); hosted != nullptr && hosted->getIdentifierString() == identifier)
                ++transposers;
    EXPECT_EQ (transposers, 1) << "the MIDI effect is not doubled by the synth's track coming back";
    // One copy is not enough: it also has to be back on the synth's track, as it was before the
    // removal.
    EXPECT_EQ (pluginNode (transposerId)->getTrack(), pluginNode (synthId)->getTrack());
}

} // namespace
} // namespace orvel::test::undoRestoreSoundTest
