// Slicer and Granular nodes in the engine: one track each with the node's player, muted until
// cabled, routed into effects or the output, fed the node's audio again when it lost it, and
// played by notes the router delivers.

#include "core/project/ConnectionTestSupport.h"
#include "engine/media/MediaTestSupport.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/instruments/ScribblePlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/sources/Pattern.h"

namespace orvel::test::samplePlayerWiringTest
{
namespace
{
// At this rate the one-second test tone has 44100 samples, so the slice points that addSlicer sets
// lie a quarter of a second apart.
constexpr double rate = 44100.0;

struct SamplePlayerWiring : ConnectionTest
{
    SamplePlayerWiring()
    {
        project->ensureMasterTrack();
        // EXPECT rather than ASSERT, because googletest's ASSERT macros return from the function
        // and cannot be used in a constructor.
        EXPECT_TRUE (engine::test::writeSineFile (toneFile, rate, 330.0, 1.0));
    }

    Slicer* addSlicer (const juce::String& name)
    {
        auto* node = add<Slicer> (name);
        node->loadAudioFile (toneFile);
        // The name is set again after loading, so that it holds whatever the load did to it. The
        // tests find a node's track by this name.
        node->name = name;
        node->setSlices ({ 0, 11025, 22050, 33075 });
        return node;
    }

    Granular* addGranular (const juce::String& name)
    {
        auto* node = add<Granular> (name);
        node->loadAudioFile (toneFile);
        node->name = name;
        return node;
    }

    // Returns every match, not the first, because the tests must notice a second track made by
    // mistake, and some give several tracks one name on purpose.
    juce::Array<engine::AudioTrack*> tracksNamed (const juce::String& name)
    {
        juce::Array<engine::AudioTrack*> found;
        for (auto* t : edit().getAudioTracks())
            if (t->getName() == name)
                found.add (t);
        return found;
    }

    // The loudest sample over all channels of an offline render of the whole edit. Since it hears
    // everything that is unmuted, a test for silence has to keep the other nodes quiet.
    float renderedPeak (double seconds)
    {
        const auto out = engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (seconds, rate, 256));
        return out.getMagnitude (0, out.getNumSamples());
    }

    // Must stay above toneFile, whose initialiser uses it: members are initialised in the order
    // they are declared.
    TempFolder files;
    juce::File toneFile = files / "tone.wav";
};

using R = OrvelProject::ConnectionResult;
} // namespace

TEST_F (SamplePlayerWiring, EachKindStartsMutedOnOneTrackWithItsPlayer)
{
    auto* slicer = addSlicer (uniqueName ("Slicer"));
    auto* granular = addGranular (uniqueName ("Granular"));

    // The second pass wires nodes that are already wired. It must find the same track and player,
    // not add another pair.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);
        project->wireUpSlicer (slicer);
        project->wireUpGranular (granular);

        for (auto* node : std::initializer_list<CompositionNode*> { slicer, granular })
        {
            const auto found = tracksNamed (node->name);
            ASSERT_EQ (found.size(), 1) << node->name;
            EXPECT_TRUE (found[0]->isMuted (false));
            auto* player = found[0]->getPluginList().getPlugins().getFirst();
            // The player is the first plug-in on the track, and the look-up by node id must lead
            // to that same object.
            EXPECT_EQ (project->findSamplePlayer (node->getId()), player);
        }
        auto* slicerPlayer = dynamic_cast<SlicerPlugin*> (project->findSamplePlayer (slicer->getId()));
        ASSERT_NE (slicerPlayer, nullptr);
        EXPECT_EQ (slicerPlayer->getNumSlices(), 4);
        auto* granularPlayer = dynamic_cast<GranularPlugin*> (project->findSamplePlayer (granular->getId()));
        ASSERT_NE (granularPlayer, nullptr);
        // One second of tone at 44100 samples a second, so the whole file reached the player.
        EXPECT_EQ (granularPlayer->getAudioSnapshot()->getNumSamples(), (int) rate);
    }
}

TEST_F (SamplePlayerWiring, UnwiringDeletesOnlyTracksHoldingThatKindOfPlayer)
{
    auto* slicer = addSlicer (uniqueName ("Same"));
    auto* plugin = addPluginNode ("Plugin", engine::test::TestSignalPlugin::xmlTypeName);
    // The plug-in node's track takes the Slicer's name, so a search by name finds two tracks. Only
    // the kind of player on them tells which may be deleted.
    plugin->getTrack()->setName (slicer->name);
    project->wireUpSlicer (slicer);
    ASSERT_EQ (tracksNamed (slicer->name).size(), 2);

    // Asks for the wrong kind on purpose: the name matches both tracks, but neither holds a
    // granular player, so nothing may go.
    project->unwireGranular (*slicer);
    EXPECT_EQ (tracksNamed (slicer->name).size(), 2) << "a Slicer's track holds no granular player";

    project->unwireSlicer (*slicer);
    EXPECT_EQ (tracksNamed (slicer->name).size(), 1);
    EXPECT_TRUE (edit().containsTrack (plugin->getTrack()));
    EXPECT_EQ (project->findSamplePlayer (slicer->getId()), nullptr);
}

TEST_F (SamplePlayerWiring, NodesOfOneNameKeepTheirOwnTrackPlayerAndRouting)
{
    auto* mixer = addMixer();
    for (const bool granular : { false, true })
    {
        SCOPED_TRACE (granular ? "Granular" : "Slicer");
        const auto name = uniqueName ("Same");
        // The cast gives both branches a common type; Granular and Slicer pointers have none that
        // the conditional could settle on by itself.
        CompositionNode* first = granular ? (CompositionNode*) addGranular (name) : addSlicer (name);
        CompositionNode* second = granular ? (CompositionNode*) addGranular (name) : addSlicer (name);
        auto* plugin = addPluginNode ("Plugin", engine::test::TestSignalPlugin::xmlTypeName);
        plugin->getTrack()->setName (name);
        const auto wire = [&] (CompositionNode* n) { granular ? project->wireUpGranular (n) : project->wireUpSlicer (n); };
        wire (first);
        wire (second);

        // Three tracks now share one name, so neither direction of the look-up can rest on names.
        // Each node must lead to the track holding its own player, and each track back to its own
        // node.
        auto* firstTrack = project->findTrackForNode (first);
        auto* secondTrack = project->findTrackForNode (second);
        ASSERT_TRUE (firstTrack != nullptr && secondTrack != nullptr);
        EXPECT_NE (firstTrack, secondTrack);
        EXPECT_EQ (project->findNodeForTrack (firstTrack), first);
        EXPECT_EQ (project->findNodeForTrack (secondTrack), second);
        EXPECT_EQ (project->findNodeForTrack (plugin->getTrack()), plugin);
        for (auto [node, track] : { std::pair { first, firstTrack }, std::pair { second, secondTrack } })
        {
            // The player is looked up and used under the graph lock, so it cannot be taken away
            // between the two.
            const juce::ScopedLock lock (project->getGraphLock());
            ASSERT_NE (project->findSamplePlayer (node->getId()), nullptr);
            EXPECT_EQ (project->findSamplePlayer (node->getId())->getOwnerTrack(), track);
        }

        // The second's cable unmutes its own track only.
        ASSERT_EQ (project->addConnection (second, 0, mixer, 0), R::connected);
        EXPECT_TRUE (firstTrack->isMuted (false));
        EXPECT_FALSE (secondTrack->isMuted (false));

        // Taking the first away deletes its track alone.
        project->removeNode (first);
        EXPECT_FALSE (edit().containsTrack (firstTrack));
        EXPECT_TRUE (edit().containsTrack (secondTrack));
        EXPECT_TRUE (edit().containsTrack (plugin->getTrack()));
        // This lock lasts to the end of the loop body, so disconnectNodes also runs under it. That
        // works because JUCE's critical section can be entered again by the thread that holds it.
        const juce::ScopedLock lock (project->getGraphLock());
        EXPECT_NE (project->findSamplePlayer (second->getId()), nullptr);
        // Both rounds use the same Mixer, so the cable is taken off to leave channel 0 free for
        // the Granular round.
        project->disconnectNodes (second, mixer, -1, -1, 0);
    }
}

TEST_F (SamplePlayerWiring, ACableUnmutesAndAnEffectWithoutATrackLeavesTheTrackOnTheMainMix)
{
    auto* granular = addGranular (uniqueName ("Granular"));
    auto* mixer = addMixer();
    project->wireUpGranular (granular);
    ASSERT_EQ (project->addConnection (granular, 0, mixer, 0), R::connected);
    EXPECT_FALSE (tracksNamed (granular->name)[0]->isMuted (false));
    // A Mixer is not a destination track of its own here: a player cabled to one plays into the
    // master track.
    EXPECT_EQ (tracksNamed (granular->name)[0]->getOutput().getDestinationTrack(), project->getMasterTrack());

    auto* slicer = addSlicer (uniqueName ("Slicer"));
    // An effect node made by hand, with no plug-in and no track. The cable to it is accepted
    // although there is nothing to play into yet, which forces the fallback to the main mix.
    auto* effect = add<PluginNode> ("Fx");
    effect->effect = true;
    project->wireUpSlicer (slicer);
    auto* slicerTrack = tracksNamed (slicer->name)[0];
    ASSERT_EQ (project->addConnection (slicer, 0, effect, 0), R::connected);
    EXPECT_FALSE (slicerTrack->isMuted (false)) << "unmuted with any cable";
    EXPECT_EQ (slicerTrack->getOutput().getDestinationTrack(), project->getMasterTrack())
        << "the main mix, not the device past \"~Master\"";

    // Once the effect has a track, the next routing update plays into it.
    auto* effectTrack = edit().insertNewAudioTrack();
    effect->setTrack (effectTrack);
    // Muted beforehand so that the check below shows the routing update unmuting the effect's
    // track too, not just the Slicer's.
    effectTrack->setMute (true);
    project->updateSlicerRouting (slicer);
    EXPECT_EQ (slicerTrack->getOutput().getDestinationTrack(), effectTrack);
    EXPECT_FALSE (effectTrack->isMuted (false));

    // Without cables it is muted again.
    project->disconnectNodes (slicer, effect, -1, -1, 0);
    project->updateSlicerRouting (slicer);
    EXPECT_TRUE (slicerTrack->isMuted (false));
}

TEST_F (SamplePlayerWiring, AGrainModeChangeCutsGrainsAndTheSameModeDoesNot)
{
    struct Case
    {
        int mode;
        bool resetPending;
    };
    // The player starts out free-running. Wiring the first node sets the mode it already has, so
    // no reset is due; the second changes it, and grains still sounding under the old mode have to
    // be cut.
    for (const auto& c : { Case { Granular::freeRunning, false }, Case { Granular::midiTriggered, true } })
    {
        SCOPED_TRACE (c.mode);
        auto* granular = addGranular (uniqueName ("Granular") + juce::String (c.mode));
        // The values are stored in the node before wiring, because wireUpGranular is the step that
        // copies them to the new player.
        granular->granularMode.store (c.mode);
        granular->envelopeType.store (2);
        granular->findParameter ("density")->setValue (42.0f);
        project->wireUpGranular (granular);
        auto* player = dynamic_cast<GranularPlugin*> (project->findSamplePlayer (granular->getId()));
        ASSERT_NE (player, nullptr);
        EXPECT_EQ (player->getMode(), c.mode);
        EXPECT_EQ (player->isResetPending(), c.resetPending);
        EXPECT_EQ (player->getEnvelopeType(), 2);
        EXPECT_FLOAT_EQ (player->getDensity(), 42.0f);
    }
}

TEST_F (SamplePlayerWiring, ASlicerPlayerWithoutSlicesIsFedAgain)
{
    auto* slicer = addSlicer (uniqueName ("Slicer"));
    project->wireUpSlicer (slicer);
    auto* player = dynamic_cast<SlicerPlugin*> (project->findSamplePlayer (slicer->getId()));
    ASSERT_NE (player, nullptr);
    // Dropping the audio drops the slices with it, as the next check confirms. This leaves a
    // player that is still on its track but has nothing to play.
    player->setAudioSnapshot (nullptr);
    ASSERT_EQ (player->getNumSlices(), 0);

    // A routing update doubles as a repair: on finding no slices it logs the fact and hands over
    // the node's audio again, which brings back all four.
    project->updateSlicerRouting (slicer);
    EXPECT_EQ (player->getNumSlices(), 4);
    EXPECT_EQ (logCount ("updateSlicerRouting: SlicerPlugin on '" + slicer->name + "' has 0 slices"), 1);

    // The player has its slices now, so this update has nothing to mend. The log count staying at
    // one shows that it was not fed again.
    project->updateSlicerRouting (slicer);
    EXPECT_EQ (logCount ("updateSlicerRouting: SlicerPlugin on '" + slicer->name + "' has 0 slices"), 1);
}

TEST_F (SamplePlayerWiring, RoutingANodeWithoutATrackWarnsOnce)
{
    auto* slicer = addSlicer (uniqueName ("Lonely"));
    // wireUpSlicer was never called, so the node has no track. The update must say so once and
    // return without creating one.
    project->updateSlicerRouting (slicer);
    EXPECT_EQ (logCount ("updateSlicerRouting: no track found for '" + slicer->name + "'"), 1);
}

TEST_F (SamplePlayerWiring, NotesReachThePlayersAndSound)
{
    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    auto* slicer = addSlicer (uniqueName ("Slicer"));
    auto* granular = addGranular (uniqueName ("Granular"));
    // A free-running Granular would sound without any note and spoil the check for silence, so it
    // is set to wait for MIDI before it is wired.
    granular->granularMode.store (Granular::midiTriggered);
    project->wireUpSlicer (slicer);
    project->wireUpGranular (granular);

    struct Case
    {
        CompositionNode* node;
        int note;
    };
    for (const auto& c : { Case { slicer, SlicerPlugin::baseNote }, Case { granular, 60 } })
    {
        SCOPED_TRACE (c.node->name);
        // The Mixer cable unmutes the track first. Silence in the next check then means that no
        // note has played, not that the track is muted.
        ASSERT_EQ (project->addConnection (c.node, 0, mixer, 0), R::connected);
        EXPECT_LT (renderedPeak (0.3), 1.0e-6f) << "nothing sounds before a note";

        ASSERT_EQ (project->addConnection (pattern, 0, c.node, 0), R::connected);
        const int before = c.node->getActivityCount();
        // Nothing sounds at this call itself: the router hands the note to the player, and the
        // render after it is what makes it audible.
        project->routeNoteEvent (pattern, noteOn (c.note, 5), -1, 0);
        EXPECT_EQ (c.node->getActivityCount(), before + 1);
        EXPECT_GT (renderedPeak (0.3), 0.01f);

        // Both cables go and both routings are updated, so this node's track is muted again before
        // the next case measures its own silence.
        project->disconnectNodes (c.node, mixer, -1, -1, 0);
        project->disconnectNodes (pattern, c.node, -1, -1, 0);
        project->updateSlicerRouting (slicer);
        project->updateGranularRouting (granular);
    }
}

TEST_F (SamplePlayerWiring, ANoteForANodeWithoutItsPlayerOnlyCountsActivity)
{
    auto* pattern = add<Pattern> ("Pat");
    auto* slicer = addSlicer (uniqueName ("Slicer"));
    ASSERT_EQ (project->addConnection (pattern, 0, slicer, 0), R::connected);
    // The Slicer is cabled but never wired, so the note has no player to go to. Both routes must
    // still mark the node as active, once each, and must not fail on the missing player.
    project->routeNoteEvent (pattern, noteOn (SlicerPlugin::baseNote), -1, 0);
    project->routeNoteEventSlow (pattern, noteOn (SlicerPlugin::baseNote), -1, 0);
    EXPECT_EQ (slicer->getActivityCount(), 2);
}

TEST_F (SamplePlayerWiring, TheScrubberOfASlicerGetsItsAudioAndUnmutesItsTrack)
{
    auto* slicer = addSlicer (uniqueName ("Slicer"));
    project->wireUpSlicer (slicer);
    auto* track = tracksNamed (slicer->name)[0];
    ASSERT_TRUE (track->isMuted (false));

    project->insertScribblePlugin (slicer);
    auto* scrubber = project->getScribblePlugin (slicer);
    ASSERT_NE (scrubber, nullptr);
    // Second from the end, so exactly one plug-in comes after the scrubber: in a list of four it
    // would be at index 2.
    EXPECT_EQ (track->getPluginList().indexOf (scrubber), track->getPluginList().size() - 2);
    // The track has no cable and was muted a moment ago. Inserting the scrubber alone has to open
    // it, or scrubbing would not be heard.
    EXPECT_FALSE (track->isMuted (false));
    EXPECT_EQ (track->getOutput().getDestinationTrack(), project->getMasterTrack());

    // Removing it leaves the track as it is.
    project->removeScribblePlugin (slicer);
    EXPECT_EQ (project->getScribblePlugin (slicer), nullptr);
    EXPECT_FALSE (track->isMuted (false));
}

TEST_F (SamplePlayerWiring, SavedSamplePlayersReopenPlayingTheSameWithOneCompile)
{
    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    auto* slicer = addSlicer (uniqueName ("Slicer"));
    auto* granular = addGranular (uniqueName ("Granular"));
    granular->granularMode.store (Granular::midiTriggered);
    for (auto* node : std::initializer_list<CompositionNode*> { slicer, granular })
    {
        ASSERT_EQ (project->addConnection (node, 0, mixer, 0), R::connected);
        ASSERT_EQ (project->addConnection (pattern, 0, node, 0), R::connected);
    }
    project->wireUpSlicer (slicer);
    project->updateSlicerRouting (slicer);
    project->wireUpGranular (granular);
    project->updateGranularRouting (granular);

    // The Pattern is cabled to both nodes, so each of the two notes goes to both players. Playing
    // the same pair before and after the reload makes the two renders comparable.
    const auto play = [this] (CompositionNode* source)
    {
        project->routeNoteEvent (source, noteOn (SlicerPlugin::baseNote + 1), -1, 0);
        project->routeNoteEvent (source, noteOn (60), -1, 0);
        return engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (0.5, rate, 256));
    };
    const auto before = play (pattern);
    ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f);

    const auto file = files / "project.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    ASSERT_TRUE (project->loadFromFile (file));
    // Taken after the load, so that the compile count is read from the transport of the edit now
    // in use.
    auto& transport = edit().getTransport();
    const int compilesBefore = transport.getNumPlanCompiles();
    project->reconnectNodesAfterLoad();
    // Gives deferred work on the message thread time to run. Without it a second compile still
    // waiting there would be missed by the count below.
    engine::test::pumpMessages (50);
    // Two players, their tracks and several cables are restored, yet the playback plan may be
    // compiled only once for the whole reconnection.
    EXPECT_EQ (transport.getNumPlanCompiles(), compilesBefore + 1);

    // Loading replaced the nodes, so the pointers from before must not be used. The Pattern is
    // found again by its type.
    CompositionNode* loadedPattern = nullptr;
    for (const auto& node : project->getNodes())
    {
        if (dynamic_cast<Pattern*> (node.get()) != nullptr)
            loadedPattern = node.get();
        if (dynamic_cast<Slicer*> (node.get()) != nullptr || dynamic_cast<Granular*> (node.get()) != nullptr)
        {
            EXPECT_EQ (tracksNamed (node->name).size(), 1) << node->name;
            EXPECT_NE (project->findSamplePlayer (node->getId()), nullptr) << node->name;
        }
    }
    ASSERT_NE (loadedPattern, nullptr);
    const auto after = play (loadedPattern);
    // A small tolerance instead of exact equality, far below the 0.01 peak that the first render
    // had to exceed.
    EXPECT_LT (largestSampleDifference (before, after), 1.0e-5f);
}

TEST_F (SamplePlayerWiring, LibraryWavesReturnByTheirIdAcrossSavesAndUnknownIdsLoadNothing)
{
    TempFolder factory;
    const int libraryFrames = 22050;
    // 22050 frames at 44100 a second is half a second. The length also differs from that of the
    // tone file, so the two cannot be mistaken for each other.
    ASSERT_TRUE (engine::test::writeSineFile (factory / "01.wav", rate, 220.0, libraryFrames / rate));
    WaveLibrary library ({ resources::FactoryItem { "01", "01.wav", factory / "01.wav" } });
    project->setWaveLibrary (&library);
    const auto& entry = library.getEntries().front();

    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    // One lambda for both node types: the type picks the loader at compile time. The branch not
    // taken is discarded for that type, so it need not accept the other kind of node.
    const auto fromLibrary = [&] (auto* node, const juce::String& id, const juce::String& name)
    {
        if constexpr (std::is_same_v<std::remove_pointer_t<decltype (node)>, Slicer>)
            WaveLibrary::loadIntoSlicer (*node, entry);
        else
            WaveLibrary::loadIntoGranular (*node, entry);
        // Overwrites the id that goes with the loaded wave. With "99.wav" the node holds real
        // audio now but an id that matches no library entry, so after a reopen there is nothing to
        // load it from.
        node->sample.presetWaveId = id;
        node->name = name;
        ASSERT_EQ (node->getAudioBuffer()->getNumSamples(), libraryFrames);
        ASSERT_EQ (project->addConnection (node, 0, mixer, 0), R::connected);
        ASSERT_EQ (project->addConnection (pattern, 0, node, 0), R::connected);
    };
    fromLibrary (add<Slicer> ("S"), "01.wav", uniqueName ("Known Slicer"));
    // A second Slicer with the same id, so that one library wave has to be given back to several
    // nodes.
    fromLibrary (add<Slicer> ("S"), "01.wav", uniqueName ("Known Slicer 2"));
    fromLibrary (add<Granular> ("G"), "01.wav", uniqueName ("Known Granular"));
    fromLibrary (add<Slicer> ("S"), "99.wav", uniqueName ("Unknown Slicer"));
    fromLibrary (add<Granular> ("G"), "99.wav", uniqueName ("Unknown Granular"));
    const auto namesOf = [this]
    {
        juce::StringArray names;
        for (const auto& node : project->getNodes())
            names.add (node->name);
        // Sorted so that the comparison after a reload depends on the names alone, not on the
        // order of the nodes.
        names.sort (false);
        return names;
    };
    const auto savedNames = namesOf();

    // Saved twice over: the ids survive a reopen, so the audio never moves into the project.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        // Each round writes a file of its own, and the second saves what the first one loaded. An
        // id lost on the first reopen would show in the second.
        const auto file = files / ("project" + juce::String (round) + ".ovi");
        ASSERT_TRUE (project->saveToFile (file));
        ASSERT_TRUE (project->loadFromFile (file));
        project->reconnectNodesAfterLoad();
        engine::test::pumpMessages (50);
        EXPECT_EQ (namesOf(), savedNames) << "a wave coming back leaves its node's name alone";

        for (const auto& node : project->getNodes())
        {
            std::shared_ptr<const juce::AudioBuffer<float>> audio;
            juce::String id;
            // Slicer and Granular are asked separately and the results put into shared variables,
            // so the checks below are written once. Mixer and Pattern nodes are skipped.
            if (auto* slicer = dynamic_cast<Slicer*> (node.get()))
                std::tie (audio, id) = std::pair { slicer->getAudioBuffer(), slicer->sample.presetWaveId };
            else if (auto* granular = dynamic_cast<Granular*> (node.get()))
                std::tie (audio, id) = std::pair { granular->getAudioBuffer(), granular->sample.presetWaveId };
            else
                continue;

            SCOPED_TRACE (node->name);
            // startsWith is case-sensitive, so "Unknown" does not count as "Known".
            const bool known = node->name.startsWith ("Known");
            EXPECT_EQ (id, known ? "01.wav" : "99.wav");
            // An unknown id gives an empty buffer, not a null pointer, and keeps its id. The node
            // still gets its one track and its player, so missing audio does not break the wiring.
            EXPECT_EQ (audio->getNumSamples(), known ? libraryFrames : 0);
            EXPECT_EQ (tracksNamed (node->name).size(), 1);
            EXPECT_NE (project->findSamplePlayer (node->getId()), nullptr);
            if (known)
            {
                const auto original = library.getEntries().front().file;
                // The stream is released because the reader takes ownership of it; the true
                // argument has it deleted even if no reader can be made.
                std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (original.createInputStream().release(), true));
                ASSERT_NE (reader, nullptr);
                juce::AudioBuffer<float> expected (1, libraryFrames);
                // Reads the file directly, past the library and the nodes, so the expected samples
                // do not come from the code under test.
                reader->read (&expected, 0, libraryFrames, 0, true, false);
                float largest = 0.0f;
                for (int i = 0; i < libraryFrames; ++i)
                    largest = std::max (largest, std::abs (audio->getSample (0, i) - expected.getSample (0, i)));
                EXPECT_LT (largest, 1.0e-6f) << "the library's wave, sample for sample";
            }
        }
    }
    // The project holds only a pointer, and the library is a local of this test. It is detached
    // here because the fixture's project outlives the library.
    project->setWaveLibrary (nullptr);
}

} // namespace orvel::test::samplePlayerWiringTest
