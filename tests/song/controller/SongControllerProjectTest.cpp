// The project's own song controller: it travels in the project file, detaches its plug-ins
// before another file replaces the edit, keeps its plug-ins on their tracks when Song mode goes
// off, and captures recipe graphs of the live node graph.

#include "core/project/ConnectionTestSupport.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/automation/ParameterDescriptor.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/SongMidiInputQueue.h"

#include <gtest/gtest.h>

namespace orvel::test::songControllerProjectTest
{
using namespace orvel::song;

namespace
{
// Exercises the controller that a real OrvelProject owns, together with its edit, tracks, plug-ins
// and node graph. fillSong writes a small linked song into the document and placePlaybackPlugin
// registers a plug-in with the controller, so that saving, loading, destruction and mode changes
// have something to act on. The capture tests build on the same fixture: they wire a small graph,
// call captureRecipeGraph and examine the returned tree, comparing it with the live nodes, which a
// capture must leave as they were.
struct SongControllerInProject : ConnectionTest
{
    SongController& controller() { return project->getSongController(); }
    SongController::Impl& impl() { return controller().getImpl(); }

    /** A song with a section, a part on a node and one recipe placed as a clip. */
    void fillSong (const juce::Uuid& endpoint)
    {
        auto& d = controller().getDocument();
        SongSection section;
        section.name = "Chorus";
        section.lengthBeats = 16.0;
        // The lists are assigned, not appended to, so the song holds exactly these objects
        // whatever the document contained before.
        d.sections = { section };
        SongPart part;
        part.name = "Keys";
        part.endpointNodeId = endpoint;
        d.parts = { part };
        SongRecipe recipe;
        recipe.name = "Keys / Chorus";
        recipe.seed = 7;
        d.recipes = { recipe };
        SongClip clip;
        clip.partId = part.id;
        // The clip finds its part, recipe and section by id alone, so the ids must be taken from
        // the same objects that were put into the document.
        clip.recipeId = recipe.id;
        clip.sectionId = section.id;
        clip.lengthBeats = 16.0;
        d.clips = { clip };
        // Runs last, when the links between the clip and its part, recipe and section are
        // complete.
        d.normalise();
    }

    /** A song playback plug-in placed on a track, as song routing places them. */
    juce::ReferenceCountedObjectPtr<SongPlaybackPlugin> placePlaybackPlugin (engine::AudioTrack& track, const juce::Uuid& partId)
    {
        auto plugin = edit().getPluginCache().createNewPlugin (SongPlaybackPlugin::xmlTypeName);
        // The cache returns a general plug-in. If it is not a song playback plug-in the cast gives
        // null, the expectation fails, and nothing is placed or registered.
        juce::ReferenceCountedObjectPtr<SongPlaybackPlugin> typed (dynamic_cast<SongPlaybackPlugin*> (plugin.get()));
        EXPECT_NE (typed, nullptr);
        if (typed != nullptr)
        {
            track.getPluginList().insertPlugin (plugin, -1);
            // Set active here so that a test can see Song mode off clearing it.
            typed->active.store (true);
            // Detaching works through this map: a plug-in that is on a track but missing here
            // would be unknown to the controller. The map, the track and the caller share
            // ownership by reference count.
            impl().partPlaybackPlugins[partId] = typed;
        }
        return typed;
    }

    TempFolder folder;
};
} // namespace

TEST_F (SongControllerInProject, ASavedProjectWithASongReopensWithAnEqualDocument)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    fillSong (keys->getId());
    controller().setSongPlaybackEnabled (true);
    // The text is taken before the save, so the comparison also covers a change that saving itself
    // might make to the document.
    const auto written = controller().writeDocument().toXmlString();

    const auto file = folder.get().getChildFile ("song.ovi");
    ASSERT_TRUE (project->saveToFile (file));

    // The file is opened by a second project on the same engine, so nothing can be left over from
    // the first project's memory.
    auto reopened = std::make_unique<OrvelProject> (env.engine);
    juce::String error;
    ASSERT_TRUE (reopened->loadFromFile (file, &error)) << error;
    EXPECT_EQ (reopened->getSongController().writeDocument().toXmlString(), written);
    EXPECT_TRUE (reopened->getSongController().isSongPlaybackEnabled());
    EXPECT_EQ (reopened->getSongController().getDocument().clips.size(), 1u);
}

TEST_F (SongControllerInProject, LoadingAnotherFileDetachesTheSongPluginsBeforeTheEditGoes)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    fillSong (keys->getId());
    const auto partId = controller().getDocument().parts.front().id;
    auto plugin = placePlaybackPlugin (*keys->getTrack(), partId);
    ASSERT_NE (plugin, nullptr);
    // The plug-in must be on a track before the load; otherwise finding it without one later would
    // prove nothing.
    ASSERT_NE (plugin->getOwnerTrack(), nullptr);

    const auto file = folder.get().getChildFile ("other.ovi");
    {
        // The other project lives only in this block and is gone before its file is loaded. It
        // never gets a song, which is why the clip list is empty at the end.
        auto other = std::make_unique<OrvelProject> (env.engine);
        ASSERT_TRUE (other->saveToFile (file));
    }

    std::vector<juce::String> steps;
    project->onLoadStep = [&] (OrvelProject::LoadStep step)
    {
        switch (step)
        {
            case OrvelProject::LoadStep::editCreated: steps.push_back ("edit created"); break;
            case OrvelProject::LoadStep::songDetached:
                steps.push_back ("song detached");
                // The old edit is still there; the song's plug-in has already left its track.
                EXPECT_NE (project->getEdit(), nullptr);
                // The test's own reference keeps the plug-in alive after it leaves the track, so
                // it can still be asked for its owner.
                EXPECT_EQ (plugin->getOwnerTrack(), nullptr);
                EXPECT_TRUE (impl().partPlaybackPlugins.empty());
                break;
            case OrvelProject::LoadStep::editReleased: steps.push_back ("edit released"); break;
            case OrvelProject::LoadStep::editInstalled: steps.push_back ("edit installed"); break;
            case OrvelProject::LoadStep::settingsRead: steps.push_back ("settings read"); break;
        }
    };

    juce::String error;
    ASSERT_TRUE (project->loadFromFile (file, &error)) << error;
    // The new edit is created before the song is detached, and the old one is released only after
    // that, so the song's plug-ins never sit on tracks of an edit that is already gone.
    EXPECT_EQ (steps, (std::vector<juce::String> { "edit created", "song detached", "edit released", "edit installed",
                                                   "settings read" }));
    EXPECT_TRUE (controller().getDocument().clips.empty()); // the other file had no song
}

TEST_F (SongControllerInProject, TheControllerGoesWhileTheNodesTheEditAndTheAliveTokenAreThere)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    fillSong (keys->getId());
    auto plugin = placePlaybackPlugin (*keys->getTrack(), controller().getDocument().parts.front().id);
    ASSERT_NE (plugin, nullptr);
    // The test shares ownership of the queue, so its active flag can still be read after the
    // project is destroyed.
    auto queue = std::make_shared<SongMidiInputQueue>();
    project->setSongMidiInputQueue (queue);

    // Runs when the controller's own members go, the last thing of its destruction.
    struct Probe
    {
        std::function<void()> onGone;
        ~Probe() { onGone(); }
    };
    struct Seen
    {
        // The flags start as false, so a probe that does not run cannot pass for a success.
        bool ran = false, node = false, edit = false, alive = false, pluginOffTrack = false;
    } seen;
    auto probe = std::make_shared<Probe>();
    // The project is captured as a plain pointer because a shared hold is not possible on an
    // object under destruction, and the alive token is captured so that it can be asked whether it
    // has expired. The plug-in is held by reference count and stays valid beyond its track.
    probe->onGone = [&seen, owner = project.get(), alive = project->getAliveToken(), keysId = keys->getId(), plugin]
    {
        seen.ran = true;
        seen.node = owner->findNode (keysId) != nullptr;
        seen.edit = owner->getEdit() != nullptr;
        seen.alive = ! alive.expired();
        seen.pluginOffTrack = plugin->getOwnerTrack() == nullptr;
    };
    controller().onChanged = [probe] {};
    // The callback now holds the last reference to the probe. When the controller's onChanged
    // member is destroyed, the probe goes with it and records what still exists at that moment.
    probe.reset();

    project.reset();
    ASSERT_TRUE (seen.ran);
    EXPECT_TRUE (seen.node);
    EXPECT_TRUE (seen.edit);
    EXPECT_TRUE (seen.alive);
    EXPECT_TRUE (seen.pluginOffTrack);   // detached before the edit went
    EXPECT_FALSE (queue->isActive());
}

TEST_F (SongControllerInProject, AProjectWithAKeptSongDocumentChildReadsIntoTheController)
{
    // A tree saved while no controller owned the song: the child was kept as read.
    SongDocument saved;
    SongSection verse;
    verse.name = "Verse";
    saved.sections = { verse };
    saved.tempo = 98.0;
    // The smallest tree for this load: a schema version, an empty node list and the song as a
    // direct child.
    juce::ValueTree tree ("OrvelProject");
    tree.setProperty ("schemaVersion", OrvelProject::currentSchemaVersion, nullptr);
    tree.appendChild (juce::ValueTree ("Nodes"), nullptr);
    tree.appendChild (saved.toValueTree(), nullptr);

    ASSERT_TRUE (project->loadFromValueTree (tree));
    const auto& d = controller().getDocument();
    EXPECT_EQ (d.id, saved.id);
    ASSERT_EQ (d.sections.size(), 1u);
    EXPECT_EQ (d.sections.front().name, "Verse");
    EXPECT_DOUBLE_EQ (d.tempo, 98.0);

    // Saved back through the controller, not as a kept copy.
    controller().getDocument().sections.front().name = "Verse 2";
    EXPECT_EQ (project->saveToValueTree().getChildWithName ("SongDocument").getChildWithName ("Sections").getChild (0)["name"].toString(),
               "Verse 2");
}

TEST_F (SongControllerInProject, SongModeOffLeavesThePluginsOnTheirTracksInactive)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    fillSong (keys->getId());
    // Song mode must be on first, since switching it off when it is already off does nothing and
    // would leave the plug-in active.
    controller().setSongPlaybackEnabled (true);
    auto plugin = placePlaybackPlugin (*keys->getTrack(), controller().getDocument().parts.front().id);
    ASSERT_NE (plugin, nullptr);

    controller().setSongPlaybackEnabled (false);
    // Only the active flag changes. The plug-in keeps its place on the track, in contrast to a
    // detach, which removes it.
    EXPECT_EQ (plugin->getOwnerTrack(), keys->getTrack());
    EXPECT_FALSE (plugin->active.load());
    EXPECT_EQ (controller().getStatusText(), "Live mode");
}

TEST_F (SongControllerInProject, AnAutomatedMasteringBypassIsCompensatedAtTheNextTick)
{
    project->ensureMasterTrack();
    auto* chain = project->getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    auto settings = chain->getState();
    // The bypass is set explicitly, so the chain starts out running whatever its default settings
    // are.
    settings.globalBypassed = false;
    chain->setState (settings);
    edit().restartPlayback(); // a plan with the chain running and its latency read

    juce::AudioBuffer<float> block (2, 256);
    // Renders one block straight through the chain, standing in for the audio callback. The chain
    // notices a change of its bypass while processing, so a new automated value has no effect on
    // the report until a block has run.
    auto runBlock = [&]
    {
        block.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = block.getNumSamples();
        rc.isPlaying = true;
        chain->applyToBuffer (rc);
    };

    // The latency the edit compensates: the one its running plan read from the chain.
    auto compensatedLatency = [&]
    {
        const auto* context = edit().getTransport().getCurrentPlaybackContext();
        const auto* plan = context != nullptr ? context->getLatestPlan() : nullptr;
        // Without a context or a plan the result is -1, which fails both the check for a positive
        // latency and the check for zero.
        return plan != nullptr ? plan->getMasterLatencySamples() : -1;
    };
    ASSERT_GT (compensatedLatency(), 0);

    // Song automation turns the chain off; the next block notices, the next tick rebuilds the
    // plan, which asks for the latency in the new state.
    chain->setAutomatedValue (0, 0.2f);
    runBlock();
    EXPECT_GT (compensatedLatency(), 0);   // nothing has reported the change yet
    // The tick picks up the change the block noticed and restarts playback, and the new plan reads
    // a latency of 0 from the bypassed chain.
    impl().tick();
    EXPECT_EQ (compensatedLatency(), 0);
    runBlock();
    // The tick has already taken the change, and a further block in the same state reports no new
    // one.
    EXPECT_FALSE (chain->takeBypassChange());

    // Without a tick the change stays unreported.
    chain->clearAutomatedValues();
    runBlock();
    EXPECT_TRUE (chain->takeBypassChange());
}

//==============================================================================
namespace
{
/** Pattern → Transpose → 4osc, an LFO routed to the Transpose, an Audio Input cabled by audio
    into the 4osc node and an unrelated Rhythm. */
struct SongRecipeCapture : SongControllerInProject
{
    SongRecipeCapture()
    {
        pattern = add<Pattern> ("Pattern");
        // At least three states are added so that index 2 exists. State 0 is then made active,
        // which keeps the live state different from the one a test captures.
        for (int i = 0; i < 3; ++i)
            pattern->addState();
        pattern->setActiveState (0);
        transpose = add<TransposeTransformer> ("Transpose");
        keys = addPluginNode ("Keys", "4osc");
        audioIn = add<AudioInputNode> ("Audio In");
        rhythm = add<Rhythm> ("Rhythm");
        connect (*pattern, 0, *transpose, 0);
        connect (*transpose, 0, *keys, 0);
        connect (*audioIn, 0, *keys, 0);

        auto& matrix = project->getModulationMatrix();
        auto* lfo = matrix.addLFOSource ("LFO");
        // A target id begins with the id of the node it belongs to, so the first match is a
        // parameter of the Transpose. One route is enough, hence the break.
        for (const auto& id : matrix.getTargetIds())
            if (id.startsWith (transpose->getId().toString()))
            {
                routeId = matrix.addRoute (lfo->id, id, 0.5f);
                break;
            }
        controller().getParameterRegistry(); // registers the project's controls
    }

    // The endpoint is fixed to the 4osc node. A stateIndex of -1 keeps the state the primary node
    // has, and a null scene leaves out stored scene values.
    juce::ValueTree capture (const juce::Uuid& primary, int stateIndex = -1,
                             const SongController::Impl::SceneSnapshot* scene = nullptr)
    {
        return impl().captureRecipeGraph (primary, keys->getId(), stateIndex, scene);
    }

    static juce::StringArray nodeIds (const juce::ValueTree& graph)
    {
        juce::StringArray ids;
        for (const auto& node : graph.getChildWithName ("Nodes"))
            ids.add (node["id"].toString());
        return ids;
    }

    static juce::ValueTree nodeTree (const juce::ValueTree& graph, const CompositionNode& node)
    {
        // A node that was not captured gives an invalid tree. Looking up a child of that is
        // harmless and gives an invalid tree too, so tests check isValid where the difference
        // matters.
        return graph.getChildWithName ("Nodes").getChildWithProperty ("id", node.getId().toString());
    }

    /** A scene entry for the 4osc node holding its live state with one property changed. */
    SongController::Impl::SceneSnapshot sceneWith (const juce::Identifier& property, const juce::var& value)
    {
        auto* plugin = keys->getPlugin();
        // The state is copied before the property is set. A ValueTree is a handle onto shared
        // data, so writing without the copy would change the live plug-in.
        auto state = plugin->state.createCopy();
        state.setProperty (property, value, nullptr);
        SongController::Impl::SceneSnapshot scene;
        // Just the node id and the plug-in state are filled in; the two entries between them stay
        // empty.
        scene.nodes.push_back ({ keys->getId(), {}, {}, state });
        scene.masterKeyScale = "Dorian";
        return scene;
    }

    Pattern* pattern = nullptr;
    TransposeTransformer* transpose = nullptr;
    PluginNode* keys = nullptr;
    AudioInputNode* audioIn = nullptr;
    Rhythm* rhythm = nullptr;
    juce::Uuid routeId;
};
} // namespace

TEST_F (SongRecipeCapture, TheGraphHoldsExactlyTheNoteFeedersInProjectOrder)
{
    const auto graph = capture (pattern->getId());
    ASSERT_TRUE (graph.hasType ("SongRecipeGraph"));
    // The Audio Input reaches the instrument by audio only and the Rhythm is not connected at all,
    // so both are left out. The other three appear in the order in which they were added to the
    // project.
    EXPECT_EQ (nodeIds (graph), (juce::StringArray { pattern->getId().toString(), transpose->getId().toString(),
                                                     keys->getId().toString() }));
    EXPECT_EQ (graph["primarySourceId"].toString(), pattern->getId().toString());
    EXPECT_EQ (graph["endpointNodeId"].toString(), keys->getId().toString());
    EXPECT_DOUBLE_EQ ((double) graph["tempo"], project->getTempo());
    // The property is absent and not merely false, so a graph without the need for audio carries
    // no trace of it.
    EXPECT_FALSE (graph.hasProperty ("requiresAudio"));

    // The instrument carries its plug-in state; the others have none.
    const auto songState = nodeTree (graph, *keys).getChildWithName ("SongPluginState");
    ASSERT_EQ (songState.getNumChildren(), 1);
    // Compares the whole tree, properties and children, so a state captured in part would fail.
    EXPECT_TRUE (songState.getChild (0).isEquivalentTo (keys->getPlugin()->state));
    EXPECT_FALSE (nodeTree (graph, *pattern).getChildWithName ("SongPluginState").isValid());

    // The modulation matrix comes along with the LFO's route.
    const auto matrix = graph.getChildWithName ("ModulationMatrix");
    ASSERT_TRUE (matrix.isValid());
    ASSERT_FALSE (routeId.isNull());
    EXPECT_TRUE (matrix.toXmlString().contains (routeId.toString()));

    // The order of the children is the tree's format.
    juce::StringArray children;
    for (const auto& child : graph)
        children.add (child.getType().toString());
    EXPECT_EQ (children, (juce::StringArray { "Nodes", "ModulationMatrix", "SongRuntimeParameters" }));
}

TEST_F (SongRecipeCapture, AChosenStateIsStoredWhileTheLiveNodeKeepsItsOwn)
{
    const auto graph = capture (pattern->getId(), 2);
    // A node is built from the captured tree, which shows both that the tree can be loaded and
    // which state it would start in.
    auto stored = CompositionNode::createFromState (nodeTree (graph, *pattern));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getActiveState(), 2);
    EXPECT_EQ (pattern->getActiveState(), 0);
    // A second capture with the same arguments gives the same tree, so the first one left nothing
    // behind in the live node.
    EXPECT_TRUE (nodeTree (graph, *pattern).isEquivalentTo (nodeTree (capture (pattern->getId(), 2), *pattern)));
}

TEST_F (SongRecipeCapture, AnUnwiredPrimaryIsCabledToTheEndpointWithItsFeeders)
{
    const auto graph = capture (rhythm->getId());
    // The endpoint's existing feeders stay in the graph although another primary was asked for.
    // The Rhythm comes last because it was added last.
    EXPECT_EQ (nodeIds (graph), (juce::StringArray { pattern->getId().toString(), transpose->getId().toString(),
                                                     keys->getId().toString(), rhythm->getId().toString() }));
    // A cable is stored with its source, as an Output child that names the target node and both
    // ports. The added cable therefore has to be found under the Rhythm and not under the
    // instrument.
    const auto connections = nodeTree (graph, *rhythm).getChildWithName ("Connections");
    ASSERT_EQ (connections.getNumChildren(), 1);
    const auto output = connections.getChild (0);
    EXPECT_EQ (output.getType().toString(), "Output");
    EXPECT_EQ (output["targetId"].toString(), keys->getId().toString());
    EXPECT_EQ ((int) output["sourcePort"], 0);
    EXPECT_EQ ((int) output["targetPort"], 0);
    EXPECT_TRUE (rhythm->getOutputs().empty()); // the live node stays unwired

    // A feeder of the unwired primary comes along.
    auto* feeder = add<TransposeTransformer> ("Feeder");
    auto* lead = add<Pattern> ("Lead");
    // The feeder has an input but no cable to the instrument, so Lead can enter the graph only by
    // following the inputs of the primary itself.
    connect (*lead, 0, *feeder, 0);
    const auto withFeeder = capture (feeder->getId());
    EXPECT_TRUE (nodeIds (withFeeder).contains (lead->getId().toString()));
    EXPECT_TRUE (nodeIds (withFeeder).contains (feeder->getId().toString()));
}

TEST_F (SongRecipeCapture, OnlyAScenePluginStateBeyondParameterValuesRequiresAudio)
{
    auto* plugin = keys->getPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto parameters = plugin->getAutomatableParameters();
    ASSERT_FALSE (parameters.isEmpty());
    // These are the state properties that belong to parameters. A scene that differs in one of
    // them differs only in a parameter value, which needs no rendered audio.
    const auto bound = plugin->getBoundPropertyNames();
    ASSERT_FALSE (bound.isEmpty());

    const auto valuesOnly = sceneWith (bound[0], 0.123);
    const auto graph = capture (pattern->getId(), -1, &valuesOnly);
    EXPECT_FALSE (graph.hasProperty ("requiresAudio"));
    EXPECT_EQ (graph["masterKeyScale"].toString(), "Dorian");
    // The scene's state is what the recipe stores.
    EXPECT_DOUBLE_EQ ((double) nodeTree (graph, *keys).getChildWithName ("SongPluginState").getChild (0)[bound[0]], 0.123);

    // The preset name is not treated as a parameter value, so this one differing property is
    // enough to mark the recipe as needing audio.
    const auto otherPreset = sceneWith ("presetName", "Glass Pad");
    EXPECT_TRUE ((bool) capture (pattern->getId(), -1, &otherPreset)["requiresAudio"]);

    // An entry for a node that no longer exists is skipped.
    auto ghost = valuesOnly;
    // A default juce::Uuid is a new random id, so it matches no node in the project. The entry's
    // changed value of 0.123 must then not reach the instrument, and the nodes equal those of a
    // capture without a scene.
    ghost.nodes.front().nodeId = juce::Uuid();
    EXPECT_TRUE (capture (pattern->getId(), -1, &ghost).getChildWithName ("Nodes").isEquivalentTo (
        capture (pattern->getId()).getChildWithName ("Nodes")));
}

TEST_F (SongRecipeCapture, ANodeWithoutAPluginIsCapturedWithoutPluginState)
{
    auto* bare = addPassThrough (*project, "Bare");
    // The node is cabled into the instrument, so it is captured as a feeder like the others.
    connect (*bare, 0, *keys, 0);

    // A scene that stores a plug-in state for it changes nothing: there is no plug-in to compare.
    SongController::Impl::SceneSnapshot scene;
    // setProperty returns the tree itself, which allows the state to be made inside the braces.
    scene.nodes.push_back ({ bare->getId(), {}, {}, juce::ValueTree ("PLUGIN").setProperty ("type", "gone", nullptr) });
    const auto graph = capture (pattern->getId(), -1, &scene);

    const auto stored = nodeTree (graph, *bare);
    ASSERT_TRUE (stored.isValid());
    EXPECT_FALSE (stored.getChildWithName ("SongPluginState").isValid());
    EXPECT_FALSE (graph.hasProperty ("requiresAudio"));
    // The instrument in the same graph still has its state, so the missing one is due to the node
    // having no plug-in and not to the scene.
    EXPECT_TRUE (nodeTree (graph, *keys).getChildWithName ("SongPluginState").isValid());
}

TEST_F (SongRecipeCapture, RuntimeParametersHoldTheInstrumentsPluginParametersOnly)
{
    auto* mixer = addMixer();
    // The instrument is wired to a mixer and given a channel plug-in, so that real channel
    // controls can exist beside its own parameters when the library is refreshed.
    connect (*keys, 0, *mixer, 0);
    project->ensureMixerChannelPlugin (keys);
    controller().refreshLibrary();

    // A mix control the whole song shares, filed under the instrument: live, owned by a captured
    // node, and still not one of the instrument's own values.
    const juce::String sharedId ("channel:0:volumeDb");
    ParameterDescriptor shared;
    // The owner is the captured instrument, so a filter that looked at the owner alone would let
    // this control through.
    shared.address = { keys->getId(), sharedId, juce::Uuid::null() };
    shared.scope = ParameterScope::Live;
    shared.shared = true;
    shared.range = { -60.0f, 6.0f };
    // The registration must succeed, or the later check for channel ids would have less to exclude
    // than intended.
    ASSERT_NE (controller().getParameterRegistry().add (shared), nullptr);

    const auto runtime = capture (pattern->getId()).getChildWithName ("SongRuntimeParameters");
    // An empty list would pass the loops below without a single check being made.
    ASSERT_GT (runtime.getNumChildren(), 0);
    juce::StringArray ids;
    for (const auto& value : runtime)
    {
        EXPECT_EQ (value.getType().toString(), "Value");
        EXPECT_EQ (value["ownerId"].toString(), keys->getId().toString());
        ids.add (value["parameterId"].toString());
    }
    // The ids carry the prefix "plugin:" before the plug-in's own parameter id. Together with the
    // loop after it, this checks both directions: no parameter of the instrument is missing and no
    // channel control has slipped in.
    for (auto* parameter : keys->getPlugin()->getAutomatableParameters())
        EXPECT_TRUE (ids.contains ("plugin:" + parameter->getParameterID())) << parameter->getParameterID();
    for (const auto& id : ids)
        EXPECT_FALSE (id.startsWith ("channel:")) << id;
}

} // namespace orvel::test::songControllerProjectTest
