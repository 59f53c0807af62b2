// The project file: the project tree, reading and writing ".ovi" files, rebuilding the engine
// edit on load; the undo snapshot and the tracks it brings back into the live edit.

#include "core/project/OrvelProject.h"

#include "composition/modulation/TempoModTarget.h"

#include "composition/sources/Generator.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "core/control/MTSManager.h"
#include "core/project/playback/ProjectLinkHost.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/OscService.h"
#include "core/project/file/ProjectFileLimits.h"
#include "core/project/file/ProjectFilePaths.h"
#include "core/project/file/ProjectXmlReader.h"
#include "core/project/file/ProjectXmlWriter.h"
#include "core/project/file/ProjectMigrations.h"
#include "base/ScopedWavesFolder.h"
#include "base/TreeValues.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/EditItemID.h"
#include "engine/model/EngineIDs.h"
#include "engine/Engine.h"
#include "engine/model/PluginList.h"
#include "engine/model/RackType.h"
#include "engine/model/RackTypeList.h"
#include "engine/model/ProjectItemID.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/RackInstance.h"
#include "engine/playback/TransportControl.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/controller/SongController.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>

namespace orvel
{

namespace
{
namespace OrvelProjectFileKeys
{
// These identifiers are the element and property names stored in project files and undo snapshots.
// Changing a string makes the value in existing projects read as missing, so it falls back to its
// default without any error.
const juce::Identifier projectType ("OrvelProject");
const juce::Identifier schemaVersion ("schemaVersion");
const juce::Identifier randomSeed ("randomSeed");
const juce::Identifier tempo ("tempo");
const juce::Identifier tempoDriftLow ("tempoDriftLow");
const juce::Identifier tempoDriftHigh ("tempoDriftHigh");
const juce::Identifier masterKeyEnabled ("masterKeyEnabled");
const juce::Identifier masterKeyRoot ("masterKeyRoot");
const juce::Identifier masterKeyScale ("masterKeyScale");
const juce::Identifier conductorEnabled ("conductorEnabled");
const juce::Identifier conductorHarmonicRhythmBars ("conductorHarmonicRhythmBars");
const juce::Identifier conductorProgressionTemplate ("conductorProgressionTemplate");
const juce::Identifier conductorEnergy ("conductorEnergy");
const juce::Identifier mtsMode ("mtsMode");
const juce::Identifier mtsSclFile ("mtsSCLFile");
const juce::Identifier mtsKbmFile ("mtsKBMFile");
// Read but not written here: applySettingsFromState looks at it only when a tree has no mtsMode.
// linkEnabled plays the same part for linkMode.
const juce::Identifier mtsEnabled ("mtsEnabled");
const juce::Identifier linkMode ("linkMode");
const juce::Identifier linkEnabled ("linkEnabled");
const juce::Identifier linkStartStopSync ("linkStartStopSync");
const juce::Identifier metronomeEnabled ("metronomeEnabled");
const juce::Identifier metronomeGain ("metronomeGain");
const juce::Identifier projectDetails ("projectDetails");
const juce::Identifier canvasCentreX ("canvasCentreX");
const juce::Identifier canvasCentreY ("canvasCentreY");
const juce::Identifier canvasZoom ("canvasZoom");
// The two pan values are read only when a tree has no canvasCentreX, and saveToValueTree does not
// write them.
const juce::Identifier canvasPanX ("canvasPanX");
const juce::Identifier canvasPanY ("canvasPanY");
// Names a separate edit file. It is consulted only when the project tree has no embedded edit.
const juce::Identifier editFile ("editFile");
// Set by saveToFileTree on its copy of the edit state and taken off again by
// createEditFromProjectState, so the live edit does not carry it.
const juce::Identifier editMarker ("orvelEditMarker");
// The snapshot names below appear in trees made by saveUndoSnapshot, not in those made by
// saveToFileTree, which embeds the whole edit instead.
const juce::Identifier snapshotTracks ("SnapshotTracks");
const juce::Identifier snapshotRacks ("SnapshotRacks");
// A property of SnapshotTracks: the item ids of the nodes' plug-ins and of their rack instances,
// joined with commas. It tells restoreSnapshotTracks which plug-ins it may bring back.
const juce::Identifier nodePlugins ("nodePlugins");

const juce::Identifier nodes ("Nodes");
const juce::Identifier modulationMatrix ("ModulationMatrix");
const juce::Identifier midiCCBindings ("MidiCCBindings");
const juce::Identifier sceneManager ("SceneManager");
const juce::Identifier songArrangement ("SongArrangement");
const juce::Identifier songDocument ("SongDocument");
const juce::Identifier oscService ("OscService");
} // namespace OrvelProjectFileKeys

/** Parses an XML file that comes from outside: only a regular file of a sensible size, without
    a document type declaration (the parser would expand its entities without limit), read
    without recursion and within the nesting and element bounds of a project file. Failures are
    logged with the file's full path; reason receives a sentence for the user. */
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String& reason)
{
    const auto path = file.getFullPathName();

    if (! isRegularFile (file))
    {
        ORVEL_LOG_ERROR ("Not a readable XML document: %s", path.toRawUTF8());
        reason = file.exists() ? "This is not a project file (not a regular file)." : "The file does not exist.";
        return nullptr;
    }

    // The size is checked before the file is loaded, so an oversized file is refused without being
    // read into memory. A file of exactly the maximum size still passes.
    if (file.getSize() > ProjectFileLimits::maxFileBytes)
    {
        ORVEL_LOG_ERROR ("Not a readable XML document (%lld bytes, at most %lld): %s", (long long) file.getSize(),
                         (long long) ProjectFileLimits::maxFileBytes, path.toRawUTF8());
        reason = ProjectFileLimits::refusal ("it is larger than " + juce::String (ProjectFileLimits::maxFileBytes / (1024 * 1024)) + " MB");
        return nullptr;
    }

    // The limits are handed to the reader itself, so a document that is too deep or has too many
    // elements is stopped during reading and no tree of it reaches the callers.
    auto parsed = ProjectXmlReader::read (file.loadFileAsString(), ProjectFileLimits::xmlLimits());
    switch (parsed.outcome)
    {
        case ProjectXmlReader::Outcome::read:
            return std::move (parsed.root);

        case ProjectXmlReader::Outcome::hasDocumentType:
            ORVEL_LOG_ERROR ("Not a readable XML document (document type declarations are not accepted): %s", path.toRawUTF8());
            reason = "The file holds a document type declaration, which Orvel files never have.";
            return nullptr;

        case ProjectXmlReader::Outcome::tooDeep:
        case ProjectXmlReader::Outcome::tooManyElements:
            ORVEL_LOG_ERROR ("Not a readable XML document (%s): %s", parsed.problem.toRawUTF8(), path.toRawUTF8());
            reason = ProjectFileLimits::refusal ("its structure is " + parsed.problem);
            return nullptr;

        // An outcome this switch does not know is handled as malformed, so a new enumerator cannot
        // be mistaken for a successful read.
        case ProjectXmlReader::Outcome::malformed:
        default:
            ORVEL_LOG_ERROR ("Not a readable XML document: %s", path.toRawUTF8());
            ORVEL_LOG_INFO ("The XML reader found %s", parsed.problem.toRawUTF8());
            reason = "The file is damaged or incomplete: it is not readable XML (" + parsed.problem + ").";
            return nullptr;
    }
}

/** The child of a project tree that holds the engine edit: the first edit tree carrying the
    marker. Other children carrying it are not edits and are ignored. */
juce::ValueTree findEmbeddedEdit (const juce::ValueTree& state)
{
    for (const auto& child : state)
        if (child.hasType (engine::IDs::EDIT) && child.hasProperty (OrvelProjectFileKeys::editMarker))
            return child;
    // An invalid tree means there is no embedded edit; createEditFromProjectState turns it into a
    // null edit, and the loader then looks for an edit file.
    return {};
}

/** Deletes what an interrupted save of this file left beside it, with a log line. */
void removeStaleTemporaryFilesOf (const juce::File& file)
{
    if (const int removed = removeStaleTemporaryFiles (file); removed > 0)
        ORVEL_LOG_INFO ("Removed %d temporary file%s an interrupted save left beside %s", removed, removed == 1 ? "" : "s",
                        file.getFullPathName().toRawUTF8());
}

// Callers may pass null when they do not want the text, so errors go through here instead of
// writing to the pointer directly.
void setError (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
}

} // namespace

//==============================================================================
juce::ValueTree OrvelProject::saveToValueTree()
{
    // This tree holds settings, nodes and sections but nothing of the engine edit. saveToFileTree
    // adds the whole edit to it, and saveUndoSnapshot adds only the tracks and racks that the
    // nodes' plug-ins need.
    juce::ValueTree tree (OrvelProjectFileKeys::projectType);
    tree.setProperty (OrvelProjectFileKeys::schemaVersion, currentSchemaVersion, nullptr);
    // A juce::var holds signed 64-bit integers, so the unsigned seed is stored by its bits: the
    // largest seed is written as -1, and the cast back in applySettingsFromState gives the same
    // seed again.
    tree.setProperty (OrvelProjectFileKeys::randomSeed, (juce::int64) projectRandomSeed, nullptr);
    tree.setProperty (OrvelProjectFileKeys::tempo, getTempo(), nullptr);

    // An empty range is left out of the tree. readChildTrees reads two missing values as 0 and 0,
    // so no drift survives the round trip without being stored.
    if (const auto [driftLow, driftHigh] = getTempoDriftRange(); driftHigh > driftLow)
    {
        tree.setProperty (OrvelProjectFileKeys::tempoDriftLow, (double) driftLow, nullptr);
        tree.setProperty (OrvelProjectFileKeys::tempoDriftHigh, (double) driftHigh, nullptr);
    }

    tree.setProperty (OrvelProjectFileKeys::masterKeyEnabled, masterKey.enabled, nullptr);
    tree.setProperty (OrvelProjectFileKeys::masterKeyRoot, masterKey.root, nullptr);
    tree.setProperty (OrvelProjectFileKeys::masterKeyScale, masterKey.scale, nullptr);

    const auto& conductorSettings = conductor.settings;
    tree.setProperty (OrvelProjectFileKeys::conductorEnabled, conductorSettings.enabled.load(), nullptr);
    tree.setProperty (OrvelProjectFileKeys::conductorHarmonicRhythmBars, (double) conductorSettings.harmonicRhythmBars.load(), nullptr);
    tree.setProperty (OrvelProjectFileKeys::conductorProgressionTemplate, conductorSettings.progressionTemplate.load(), nullptr);
    tree.setProperty (OrvelProjectFileKeys::conductorEnergy, (double) conductorSettings.energy.load(), nullptr);

    auto& mts = MTSManager::getInstance();
    // The mode and files the user asked for: a master switch that another program refused
    // still saves as master with its files, so the next session can try again.
    const auto requestedMts = mts.getRequestedMode();
    // Example: the user asked for master but the manager runs in another mode. The manager's own
    // paths then do not speak for the request, so the paths remembered by applySettingsFromState
    // are written. In every other case the manager's current paths are used.
    const bool mtsHeldElsewhere = requestedMts == MTSManager::Mode::master && mts.getMode() != MTSManager::Mode::master;
    tree.setProperty (OrvelProjectFileKeys::mtsMode, MTSManager::modeToString (requestedMts), nullptr);
    tree.setProperty (OrvelProjectFileKeys::mtsSclFile, mtsHeldElsewhere ? requestedMtsSclFile : mts.getSclPath(), nullptr);
    tree.setProperty (OrvelProjectFileKeys::mtsKbmFile, mtsHeldElsewhere ? requestedMtsKbmFile : mts.getKbmPath(), nullptr);

    tree.setProperty (OrvelProjectFileKeys::linkMode, linkModeToString (linkMode.load()), nullptr);
    tree.setProperty (OrvelProjectFileKeys::linkStartStopSync, linkStartStopSync, nullptr);

    tree.setProperty (OrvelProjectFileKeys::metronomeEnabled, metronome->isEnabled(), nullptr);
    tree.setProperty (OrvelProjectFileKeys::metronomeGain, (double) metronome->getGain(), nullptr);

    if (projectDetails.isNotEmpty())
        tree.setProperty (OrvelProjectFileKeys::projectDetails, projectDetails, nullptr);

    // A view loaded from old pan values has no centre filled in, so writing its centre would store
    // a false position. Once setCanvasView has replaced it, the flag is gone and the view is
    // saved.
    if (canvasView.hasView && ! canvasView.legacyPan)
    {
        tree.setProperty (OrvelProjectFileKeys::canvasCentreX, (double) canvasView.centreX, nullptr);
        tree.setProperty (OrvelProjectFileKeys::canvasCentreY, (double) canvasView.centreY, nullptr);
        tree.setProperty (OrvelProjectFileKeys::canvasZoom, (double) canvasView.zoom, nullptr);
    }

    // The mastering chain's settings travel inside the first Mixer node.
    if (auto* chain = getMasteringChainPlugin())
        for (const auto& node : nodes)
            if (auto* mixer = dynamic_cast<MixerNode*> (node.get()))
            {
                // This has to happen before the loop below calls saveState on the nodes, or the
                // mixer would be saved with the chain settings it held before.
                mixer->setMasteringChain (chain->createStateTree());
                break;
            }

    // The nodes are saved in the order of the list, and makeNodesFromState makes them in the same
    // order.
    juce::ValueTree nodesTree (OrvelProjectFileKeys::nodes);
    for (const auto& node : nodes)
        nodesTree.appendChild (node->saveState(), nullptr);
    tree.appendChild (nodesTree, nullptr);

    // Each child from its owner; without one, the child last loaded goes back unchanged.
    auto appendChild = [this, &tree] (const juce::Identifier& type, juce::ValueTree fromOwner, bool always)
    {
        if (! fromOwner.isValid())
        {
            // A copy is added because a ValueTree can have only one parent, and the kept child
            // must stay available for the next save. If nothing was kept, "always" decides between
            // an empty element of that type and no element at all.
            if (const auto kept = retainedChildren.find (type.toString()); kept != retainedChildren.end())
                fromOwner = kept->second.createCopy();
            else if (always)
                fromOwner = juce::ValueTree (type);
        }

        if (fromOwner.isValid())
            tree.appendChild (fromOwner, nullptr);
    };

    // A missing section gives an invalid tree, which is the sign for appendChild to fall back on
    // the kept child.
    auto fromSection = [] (const ProjectTreeSection* section)
    {
        return section != nullptr ? section->toValueTree() : juce::ValueTree();
    };

    appendChild (OrvelProjectFileKeys::modulationMatrix, fromSection (treeSections.modulationMatrix), true);
    appendChild (OrvelProjectFileKeys::midiCCBindings, ccBindings != nullptr ? ccBindings->toValueTree() : juce::ValueTree(), false);
    appendChild (OrvelProjectFileKeys::sceneManager, fromSection (treeSections.sceneManager), true);
    appendChild (OrvelProjectFileKeys::songArrangement, fromSection (treeSections.songArrangement), true);
    appendChild (OrvelProjectFileKeys::songDocument, fromSection (treeSections.songDocument), false);
    appendChild (OrvelProjectFileKeys::oscService, oscService != nullptr ? oscService->toValueTree() : juce::ValueTree(), false);

    return tree;
}

// Extends saveToValueTree with copies of the tracks and racks that hold the nodes' plug-ins;
// loadFromValueTree hands them to restoreSnapshotTracks. It works in three passes: collect the
// tracks, plug-in ids and racks of the nodes, add the tracks that reach those racks through
// instances, then copy what was collected. Without an edit the result is the plain tree.
juce::ValueTree OrvelProject::saveUndoSnapshot()
{
    auto tree = saveToValueTree();
    if (edit == nullptr)
        return tree;

    // A node without a track may put a null pointer in this set. That does no harm, because the
    // set is only asked about tracks that the edit itself lists.
    std::set<const engine::AudioTrack*> played;
    juce::StringArray nodePlugins;
    juce::Array<engine::RackType*> racks;
    for (const auto& node : nodes)
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            // Both tracks are noted before the test for a plug-in, so the track of a node whose
            // plug-in is missing is still copied into the snapshot.
            played.insert (pluginNode->getTrack());
            played.insert (pluginNode->holdingTrack.get());
            auto* plugin = pluginNode->getPlugin();
            if (plugin == nullptr)
                continue;
            nodePlugins.add (plugin->getItemID().toString());

            // Two nodes may share a rack, and a rack must be copied only once, so duplicates are
            // dropped here.
            if (auto* rack = edit->getRackList().findRackContaining (*plugin))
                racks.addIfNotAlreadyThere (rack);
        }

    // A plug-in split over several tracks lives in a rack that its own track and its split
    // tracks play through instances: each instance counts as the node's plug-in on its track.
    // The split tracks are kept too: a hosted plug-in brought back in its rack may not know its
    // outputs yet when the wiring would make them again.
    for (auto* track : edit->getAudioTracks())
        for (auto* onTrack : track->getPluginList())
            if (auto* instance = dynamic_cast<engine::RackInstance*> (onTrack); instance != nullptr && racks.contains (instance->getType()))
            {
                played.insert (track);
                nodePlugins.add (instance->getItemID().toString());
            }

    // Undo removes the tracks and plug-ins of the nodes it takes away; these copies are what
    // brings them back.
    juce::ValueTree tracks (OrvelProjectFileKeys::snapshotTracks);
    // The list is written even when it is empty. restoreSnapshotTracks then finds no id in it and
    // brings nothing back.
    tracks.setProperty (OrvelProjectFileKeys::nodePlugins, nodePlugins.joinIntoString (","), nullptr);
    // The walk follows the edit's own track order and not the order of the set, whose pointers
    // have no useful order. restoreSnapshotTracks relies on this to find the place of a missing
    // track.
    for (auto* track : edit->getAudioTracks())
    {
        if (played.count (track) == 0)
            continue;
        // A plug-in can hold newer values than its state tree. Flushing writes them into the tree
        // first; without it the copy below would hold old settings and undo would bring those
        // back.
        for (auto* plugin : track->getPluginList())
            edit->flushPluginStateIfNeeded (*plugin);
        // A ValueTree is a shared reference, so without createCopy the snapshot would go on
        // changing with the live track, and adding it here would conflict with the parent it
        // already has.
        tracks.appendChild (track->state.createCopy(), nullptr);
    }
    tree.appendChild (tracks, nullptr);

    // The racks of split plug-ins live outside the tracks, in the edit's rack list.
    juce::ValueTree rackCopies (OrvelProjectFileKeys::snapshotRacks);
    for (auto* rack : racks)
    {
        for (auto* plugin : rack->getPlugins())
            edit->flushPluginStateIfNeeded (*plugin);
        rackCopies.appendChild (rack->state.createCopy(), nullptr);
    }
    // Left out when no plug-in is split. The reading side then gets an invalid child, and its
    // loops over the racks simply do not run.
    if (rackCopies.getNumChildren() > 0)
        tree.appendChild (rackCopies, nullptr);
    return tree;
}

// Brings back what the restored nodes need, in an order that matters: missing racks first, then
// the state of hosted plug-ins that are still alive, then missing tracks and single plug-ins. A
// tree without SnapshotTracks, such as one read from a file, leaves the edit untouched.
void OrvelProject::restoreSnapshotTracks (const juce::ValueTree& state)
{
    const auto saved = state.getChildWithName (OrvelProjectFileKeys::snapshotTracks);
    if (edit == nullptr || ! saved.isValid())
        return;

    // The counterpart of the comma-joined list written by saveUndoSnapshot. The empty last
    // argument means that no character is treated as a quote.
    const auto nodePlugins = juce::StringArray::fromTokens (saved[OrvelProjectFileKeys::nodePlugins].toString(), ",", {});
    auto isLive = [this] (const juce::String& pluginId)
    {
        // The plug-in cache is asked first, then the racks, so a plug-in held in a rack also
        // counts as alive. One wrongly taken for missing would be made a second time under an id
        // already in use.
        const auto id = engine::EditItemID::fromVar (pluginId);
        if (edit->getPluginCache().getPluginFor (id) != nullptr)
            return true;
        for (auto* rack : edit->getRackList().getTypes())
            for (auto* plugin : rack->getPlugins())
                if (plugin->getItemID() == id)
                    return true;
        return false;
    };
    // A node's plug-in the edit no longer holds: only those come back, the rest of a track is
    // made again by the wiring.
    auto isMissingNodePlugin = [&] (const juce::ValueTree& pluginState)
    {
        const auto id = pluginState[engine::IDs::id].toString();
        // All three conditions are needed: the child is a plug-in and not some other track
        // content, the snapshot lists it as belonging to a node, and the edit has lost it.
        return pluginState.hasType (engine::IDs::PLUGIN) && nodePlugins.contains (id) && ! isLive (id);
    };

    // A rack that held a node's plug-in the edit no longer has comes back first, with its own
    // id, so that the instances on the tracks brought back below find it.
    for (const auto& rackState : state.getChildWithName (OrvelProjectFileKeys::snapshotRacks))
    {
        // The rack is passed over if the child is not a rack, if the edit still has a rack with
        // that id, or if none of its plug-ins is missing from the edit.
        const auto rackId = engine::EditItemID::fromVar (rackState[engine::IDs::id]);
        if (! rackState.hasType (engine::IDs::RACK) || edit->getRackList().findRackTypeForID (rackId) != nullptr
            || std::none_of (rackState.begin(), rackState.end(), isMissingNodePlugin))
            continue;

        // The removals below work on a copy, because rackState shares its data with the caller's
        // snapshot, which must stay whole if it is to be restored again.
        auto restored = rackState.createCopy();
        // Counting down keeps the indices right while children are removed. With four children,
        // removing index 2 moves child 3 to index 2, but child 3 has been looked at already.
        for (int i = restored.getNumChildren(); --i >= 0;)
            if (const auto child = restored.getChild (i); child.hasType (engine::IDs::PLUGIN) && isLive (child[engine::IDs::id].toString()))
                restored.removeChild (i, nullptr);

        if (auto rack = edit->getRackList().addRackTypeFromState (restored))
        {
            // Instances on the tracks refer to their rack by id, so a rack that was given another
            // id is in the edit but out of their reach. That is why this case gets a warning and
            // not the normal log line.
            if (rack->getRackID() != rackId)
                ORVEL_LOG_WARN ("Rack '%s' came back from the restored snapshot under a new id; its tracks cannot play it",
                                rack->getName().toRawUTF8());
            else
                ORVEL_LOG_INFO ("Brought back rack '%s' from the restored snapshot", rack->getName().toRawUTF8());
        }
    }

    // A hosted plug-in that lives on keeps its instance; the instance takes the state the
    // snapshot holds of it (a knob turned in its own window is undone on the instance that plays).
    auto restoreLiveHostedState = [&] (const juce::ValueTree& pluginState)
    {
        // Acts only on hosted plug-ins with a loaded instance. Built-in plug-ins and rack
        // instances fail the cast to ExternalPlugin and are left as they are, and so are plug-ins
        // the edit has lost, which the track loop below deals with.
        const auto id = pluginState[engine::IDs::id].toString();
        if (! pluginState.hasType (engine::IDs::PLUGIN) || ! nodePlugins.contains (id))
            return;
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (edit->getPluginCache().getPluginFor (engine::EditItemID::fromVar (id)).get());
        if (hosted == nullptr)
            for (auto* rack : edit->getRackList().getTypes())
                for (auto* plugin : rack->getPlugins())
                    if (plugin->getItemID() == engine::EditItemID::fromVar (id))
                        hosted = dynamic_cast<engine::ExternalPlugin*> (plugin);
        if (hosted == nullptr || hosted->getAudioPluginInstance() == nullptr)
            return;
        // The flush comes first so that the comparison sees what the instance holds now, including
        // changes made in its own window. If the state already matches, the restore is skipped and
        // the playing instance is not disturbed.
        hosted->flushPluginStateIfNeeded();
        if (! hosted->holdsStateOf (pluginState))
            hosted->restorePluginStateFromValueTree (pluginState);
    };
    for (const auto& rackState : state.getChildWithName (OrvelProjectFileKeys::snapshotRacks))
        for (const auto& pluginState : rackState)
            restoreLiveHostedState (pluginState);
    // This runs before the missing tracks and plug-ins go in, so those made below from their
    // snapshot state do not pass through here as well.
    for (const auto& trackState : saved)
        for (const auto& pluginState : trackState)
            restoreLiveHostedState (pluginState);

    // A missing track goes in after the live track that comes before it in the snapshot.
    int insertAt = 0;
    // Example: the snapshot holds A, B, C and the edit still has A and C. A is found at 0, so
    // insertAt becomes 1; B is inserted there and insertAt becomes 2; C is now found at 2, so
    // insertAt becomes 3. A missing track with no live one before it goes in at the start.
    for (const auto& trackState : saved)
    {
        const auto id = engine::EditItemID::fromVar (trackState[engine::IDs::id]);
        if (auto* live = id.isValid() ? edit->findTrackForID (id) : nullptr)
        {
            // The position is taken afresh from the live list, not counted on, because the edit
            // may hold tracks that are not in the snapshot.
            insertAt = edit->getAudioTracks().indexOf (live) + 1;

            // The track stayed but lost the node's plug-in: it goes back where it was.
            int index = 0;
            for (const auto& pluginState : trackState)
            {
                if (! pluginState.hasType (engine::IDs::PLUGIN))
                    continue;
                if (isMissingNodePlugin (pluginState))
                {
                    // With its own id, so that the other snapshots still know it.
                    edit->releaseItemIDsNotInUse (pluginState);
                    if (auto plugin = edit->getPluginCache().createNewPlugin (pluginState))
                    {
                        // The snapshot position is capped at the length of the live list. With P,
                        // Q, R in the snapshot and nothing left on the track, R alone would want
                        // index 2 but goes in at 0.
                        live->getPluginList().insertPlugin (plugin, juce::jmin (index, live->getPluginList().size()));
                        ORVEL_LOG_INFO ("Brought back plug-in '%s' on track '%s' from the restored snapshot",
                                        plugin->getName().toRawUTF8(), live->getName().toRawUTF8());
                    }
                }
                // Counts every plug-in of the saved track, also those not brought back, so that
                // index remains the position within the snapshot's list.
                ++index;
            }
            continue;
        }

        // Such a track is not restored from the copy, since none of the nodes' plug-ins would come
        // back with it; the wiring makes the track again if a node needs it.
        if (std::none_of (trackState.begin(), trackState.end(), isMissingNodePlugin))
            continue;

        // A plug-in that lives on elsewhere (a MIDI effect moved off the track) is not doubled.
        auto restored = trackState.createCopy();
        for (int i = restored.getNumChildren(); --i >= 0;)
            if (const auto child = restored.getChild (i); child.hasType (engine::IDs::PLUGIN) && isLive (child[engine::IDs::id].toString()))
                restored.removeChild (i, nullptr);

        if (auto* track = edit->insertAudioTrackFromState (restored, insertAt))
        {
            // The next missing track has to land behind this one, or a run of missing tracks would
            // come back in reverse order.
            ++insertAt;
            ORVEL_LOG_INFO ("Brought back track '%s' from the restored snapshot", track->getName().toRawUTF8());
        }
        else
        {
            ORVEL_LOG_WARN ("Could not bring back track '%s' from the restored snapshot",
                            trackState[engine::IDs::name].toString().toRawUTF8());
        }
    }
}

// Gives the complete tree for a project file: the plain tree plus a marked copy of the whole
// engine edit. saveToFile passes it to writeProjectFile, and readProjectFile insists on at most
// one such marked edit.
juce::ValueTree OrvelProject::saveToFileTree()
{
    auto tree = saveToValueTree();

    if (edit != nullptr)
    {
        // The marker goes on a copy so that the live edit state stays free of it, and because the
        // live state cannot become a child of this tree.
        auto editState = edit->getState().createCopy();
        editState.setProperty (OrvelProjectFileKeys::editMarker, true, nullptr);
        tree.appendChild (editState, nullptr);
    }
    return tree;
}

//==============================================================================
std::vector<std::unique_ptr<CompositionNode>> OrvelProject::makeNodesFromState (const juce::ValueTree& nodesTree)
{
    // Makes the nodes without putting them into the project, which is what lets both loaders call
    // it before they change anything. An exception from a node is passed on to the caller, and the
    // nodes made so far are destroyed with this vector.
    std::vector<std::unique_ptr<CompositionNode>> made;
    made.reserve ((size_t) nodesTree.getNumChildren());

    // Sample source nodes write the audio they restore into the project's own folder.
    const ScopedWavesFolder wavesFolder (tempAudioFolder);

    for (const auto& child : nodesTree)
    {
        // A null result is treated more mildly than an exception: that one node is skipped with a
        // warning and the load goes on, while an exception stops the load.
        auto node = CompositionNode::createFromState (child);
        if (node == nullptr)
        {
            ORVEL_LOG_WARN ("Skipped a saved node that cannot be made (type %s, name \"%s\")",
                            child.getProperty ("type", "missing").toString().toRawUTF8(),
                            child.getProperty ("name").toString().toRawUTF8());
            continue;
        }

        made.push_back (std::move (node));
    }

    return made;
}

// Both loaders call this before readChildTrees. Most values that are missing from the tree are set
// to a default, so settings of the project open before do not linger.
void OrvelProject::applySettingsFromState (const juce::ValueTree& state)
{
    projectRandomSeed = (std::uint64_t) readTreeInt64 (state, OrvelProjectFileKeys::randomSeed, 0);
    // The tempo has to be set before readChildTrees runs, which takes getTempo as the base value
    // of the tempo modulation target.
    setTempo (readTreeDouble (state, OrvelProjectFileKeys::tempo, defaultTempo));

    storeMasterKey (readTreeBool (state, OrvelProjectFileKeys::masterKeyEnabled, false),
                  readTreeInt (state, OrvelProjectFileKeys::masterKeyRoot, 0),
                  readTreeString (state, OrvelProjectFileKeys::masterKeyScale, "Major"));

    // Values the conductor divides by or scales with are kept in their ranges.
    auto& conductorSettings = conductor.settings;
    const auto bars = readTreeFloat (state, OrvelProjectFileKeys::conductorHarmonicRhythmBars, 1.0f);
    conductorSettings.enabled.store (readTreeBool (state, OrvelProjectFileKeys::conductorEnabled, false));
    // Zero and negative values become 1, and so does NaN, since every comparison with it is false.
    // A value such as 0.5 is kept.
    conductorSettings.harmonicRhythmBars.store (bars > 0.0f ? bars : 1.0f);
    // -1 is both the lowest value and the default; a stored -5 is raised to -1, while 3 stays 3.
    conductorSettings.progressionTemplate.store (std::max (-1, readTreeInt (state, OrvelProjectFileKeys::conductorProgressionTemplate, -1)));
    conductorSettings.energy.store (juce::jlimit (0.0f, 1.0f, readTreeFloat (state, OrvelProjectFileKeys::conductorEnergy, 0.5f)));

    auto& mts = MTSManager::getInstance();
    // With neither mtsMode nor a true mtsEnabled in the tree, the manager's mode is left alone; it
    // is shared through getInstance and not owned by the project.
    if (state.hasProperty (OrvelProjectFileKeys::mtsMode))
    {
        const auto mode = MTSManager::modeFromString (readTreeString (state, OrvelProjectFileKeys::mtsMode));
        // The paths are remembered apart from the manager, whatever the mode. If the switch to
        // master does not take effect, saveToValueTree still has them to write.
        requestedMtsSclFile = readTreeString (state, OrvelProjectFileKeys::mtsSclFile);
        requestedMtsKbmFile = readTreeString (state, OrvelProjectFileKeys::mtsKbmFile);
        mts.setMode (mode);
        // The tuning files are loaded only in master mode and after the mode has been set. An
        // empty path is skipped, so the manager is not asked to load a file without a name.
        if (mode == MTSManager::Mode::master)
        {
            if (const auto scl = readTreeString (state, OrvelProjectFileKeys::mtsSclFile); scl.isNotEmpty())
                mts.loadSclFile (juce::File::createFileWithoutCheckingPath (scl));
            if (const auto kbm = readTreeString (state, OrvelProjectFileKeys::mtsKbmFile); kbm.isNotEmpty())
                mts.loadKbmFile (juce::File::createFileWithoutCheckingPath (kbm));
        }
    }
    else if (readTreeBool (state, OrvelProjectFileKeys::mtsEnabled, false))
    {
        // The older on/off flag has no mode of its own, and when it is true it is read as client
        // mode.
        mts.setMode (MTSManager::Mode::client);
    }

    if (state.hasProperty (OrvelProjectFileKeys::linkMode))
        setLinkMode (linkModeFromString (readTreeString (state, OrvelProjectFileKeys::linkMode)));
    else if (readTreeBool (state, OrvelProjectFileKeys::linkEnabled, false))
        setLinkMode (1);
    setLinkStartStopSync (readTreeBool (state, OrvelProjectFileKeys::linkStartStopSync, false));

    metronome->setEnabled (readTreeBool (state, OrvelProjectFileKeys::metronomeEnabled, false));
    metronome->setGain (juce::jlimit (0.0f, 1.0f, readTreeFloat (state, OrvelProjectFileKeys::metronomeGain, Metronome::defaultGain)));

    projectDetails = readTreeString (state, OrvelProjectFileKeys::projectDetails);

    // The view is cleared first, so a tree without any canvas values leaves hasView false and
    // nothing of the earlier project's view remains.
    canvasView = {};
    // The centre X value alone decides that a new-style view is present. If its companions are
    // missing, centre Y reads as 0 and zoom as 1.
    if (state.hasProperty (OrvelProjectFileKeys::canvasCentreX))
    {
        canvasView.centreX = readTreeFloat (state, OrvelProjectFileKeys::canvasCentreX, 0.0f);
        canvasView.centreY = readTreeFloat (state, OrvelProjectFileKeys::canvasCentreY, 0.0f);
        canvasView.zoom = readTreeFloat (state, OrvelProjectFileKeys::canvasZoom, 1.0f);
        canvasView.hasView = true;
    }
    else if (state.hasProperty (OrvelProjectFileKeys::canvasPanX))
    {
        canvasView.zoom = readTreeFloat (state, OrvelProjectFileKeys::canvasZoom, 1.0f);
        canvasView.hasView = true;
        // Marks that panX and panY hold the position and the centre does not, so that users of the
        // view, saveToValueTree among them, do not take the centre as real.
        canvasView.legacyPan = true;
        canvasView.panX = readTreeFloat (state, OrvelProjectFileKeys::canvasPanX, 0.0f);
        canvasView.panY = readTreeFloat (state, OrvelProjectFileKeys::canvasPanY, 0.0f);
    }

    // A zoom of zero or less cannot be used as a scale, so it becomes 1. This applies to both
    // kinds of stored view and also when there is none.
    if (canvasView.zoom <= 0.0f)
        canvasView.zoom = 1.0f;
}

// Swaps the project's nodes for the loaded ones and takes ownership of them. Playback is stopped
// first, then the old nodes are unhooked from everything that refers to them, destroyed, and
// replaced. Both loaders call it after applySettingsFromState and before readChildTrees.
void OrvelProject::adoptLoadedNodes (std::vector<std::unique_ptr<CompositionNode>> loaded)
{
    if (edit != nullptr)
    {
        edit->getTransport().stop (false, false, true);
        edit->getTransport().freePlaybackContext();
    }

    // Held to the end of the method, so other code that takes the graph lock sees either the old
    // set of nodes or the complete new one, not a list half exchanged.
    const juce::ScopedLock lock (getGraphLock());

    // The clock lets go of the nodes before they are destroyed further down, so it is not left
    // with nodes that no longer exist.
    clock.clearNodes();
    markGraphChanged();

    // All nodes are unhooked in a loop of their own before any is destroyed, since a sink or
    // callback of one node can lead to another one.
    for (const auto& node : nodes)
    {
        clearSinksAndCallbacks (*node);
        if (auto* pluginNode = dynamic_cast<PluginNode*> (node.get()))
        {
            pluginNode->reset();
            pluginNode->setTrack (nullptr);
        }
    }

    midiTaps.clear();
    // The modulation targets must be taken out while their nodes still exist; after the next call
    // the nodes are gone.
    unregisterAllNodeTargets();
    destroyAllNodesLocked();

    for (auto& node : loaded)
    {
        // A loaded node gets the shared lock, the routing counter and the audio folder before it
        // enters the list, so no node in the list lacks them.
        node->nodeMutex = &getGraphLock();
        node->changeCounter = &routingGeneration;
        node->wavesFolder = tempAudioFolder.getFullPathName();
        nodes.push_back (std::move (node));
        // The node is reached through nodes.back() because the move above has left the loop
        // variable empty.
        registerModTargetsForNode (nodes.back().get());
    }

    // The graph was marked once before the old nodes went. This second mark covers the new set, so
    // anything worked out in between is out of date too.
    markGraphChanged();
}

// Hands each child tree to the section or service that owns it. It must follow adoptLoadedNodes,
// because it walks the new nodes, and applySettingsFromState, because it uses the tempo set there.
void OrvelProject::readChildTrees (const juce::ValueTree& state)
{
    // A child goes to its owner; without one it is kept to be saved back. A child the tree does
    // not have leaves its owner at the default (nothing of an earlier project stays behind) and
    // drops what was kept.
    loadNotices.clear();
    auto retain = [this] (const juce::Identifier& type, const juce::ValueTree& child)
    {
        if (child.isValid())
            retainedChildren[type.toString()] = child.createCopy();
        else
            retainedChildren.erase (type.toString());
    };
    // An empty tree of the right type lets an owner reset itself through its normal reading path
    // when the project has no such child.
    auto childOrEmpty = [&state] (const juce::Identifier& type)
    {
        const auto child = state.getChildWithName (type);
        return child.isValid() ? child : juce::ValueTree (type);
    };

    const auto bindings = state.getChildWithName (OrvelProjectFileKeys::midiCCBindings);
    if (ccBindings != nullptr)
        ccBindings->fromValueTree (bindings);
    else
        retain (OrvelProjectFileKeys::midiCCBindings, bindings);

    {
        // The graph lock covers the modulation matrix and the drift range, and the block ends it
        // before the scenes and the song are read.
        const juce::ScopedLock lock (getGraphLock());

        const auto matrix = state.getChildWithName (OrvelProjectFileKeys::modulationMatrix);
        if (treeSections.modulationMatrix != nullptr)
            treeSections.modulationMatrix->fromValueTree (childOrEmpty (OrvelProjectFileKeys::modulationMatrix));
        else
            retain (OrvelProjectFileKeys::modulationMatrix, matrix);

        const auto low = (float) readTreeDouble (state, OrvelProjectFileKeys::tempoDriftLow, 0.0);
        const auto high = (float) readTreeDouble (state, OrvelProjectFileKeys::tempoDriftHigh, 0.0);
        // Restoring a saved range is not an edit: the project is not marked changed.
        if (tempoModTarget != nullptr)
        {
            tempoModTarget->setDriftRange (TempoModTarget::validDriftRange (low, high));
            tempoModTarget->setBaseValue ((float) getTempo());
        }
    }

    // The nodes have just been replaced, so each new generator has to be given the project's
    // conductor. It is the same object whose settings applySettingsFromState has filled.
    for (const auto& node : nodes)
        if (auto* generator = dynamic_cast<Generator*> (node.get()))
            generator->setConductor (&conductor);

    const auto scenes = state.getChildWithName (OrvelProjectFileKeys::sceneManager);
    if (treeSections.sceneManager != nullptr)
        treeSections.sceneManager->fromValueTree (childOrEmpty (OrvelProjectFileKeys::sceneManager));
    else
        retain (OrvelProjectFileKeys::sceneManager, scenes);

    const auto arrangement = state.getChildWithName (OrvelProjectFileKeys::songArrangement);
    if (treeSections.songArrangement != nullptr)
    {
        // This section has an explicit clear, which is used for a missing child in place of
        // reading an empty tree.
        if (arrangement.isValid())
            treeSections.songArrangement->fromValueTree (arrangement);
        else
            treeSections.songArrangement->clear();
    }
    else
    {
        retain (OrvelProjectFileKeys::songArrangement, arrangement);
    }

    const auto song = state.getChildWithName (OrvelProjectFileKeys::songDocument);
    if (treeSections.songDocument != nullptr)
    {
        // The song is called even when the child is missing and then gets an invalid tree. Its
        // notices belong to this read, so they are collected only afterwards.
        treeSections.songDocument->fromValueTree (song);
        loadNotices.addArray (treeSections.songDocument->getReadNotices());
    }
    else
    {
        retain (OrvelProjectFileKeys::songDocument, song);
    }

    // Playback is reset only after the arrangement and the song have been replaced, so it does not
    // go on from a position in the old ones.
    if (hosts.arrangement != nullptr)
    {
        const juce::ScopedLock lock (getGraphLock());
        hosts.arrangement->resetPlayback();
    }
    // Comes after the arrangement and the song have been read, since an end worked out earlier
    // would belong to the previous project.
    updateArrangementEndBeat();

    const auto osc = state.getChildWithName (OrvelProjectFileKeys::oscService);
    if (oscService != nullptr)
        oscService->fromValueTree (osc);
    else
        retain (OrvelProjectFileKeys::oscService, osc);
}

// Restores a tree into the edit that is already open, as undo needs; loadFromFileTree replaces the
// edit instead. When it returns false the project is unchanged, because the type, the migration
// and the making of the nodes are all dealt with before the first change.
bool OrvelProject::loadFromValueTree (const juce::ValueTree& state, juce::String* error)
{
    if (! state.hasType (OrvelProjectFileKeys::projectType))
    {
        setError (error, "This is not an Orvel project.");
        return false;
    }

    juce::ValueTree tree = state;
    if (readTreeInt (state, OrvelProjectFileKeys::schemaVersion, 0) != currentSchemaVersion)
    {
        // Migration rewrites the tree, so it is given a copy and the caller's state stays as it
        // was. A tree without a version reads as 0. A tree already at the current version is used
        // directly, which spares the copy.
        tree = state.createCopy();
        if (! migrateProjectState (tree))
        {
            setError (error, "This project was made by a newer version of Orvel or holds a Song document it cannot read.");
            return false;
        }
    }

    // Every node is made before anything changes, so a node that cannot be restored leaves the
    // open project as it was.
    std::vector<std::unique_ptr<CompositionNode>> loaded;
    try
    {
        loaded = makeNodesFromState (tree.getChildWithName (OrvelProjectFileKeys::nodes));
    }
    catch (const std::exception& e)
    {
        ORVEL_LOG_ERROR ("Could not restore the project's nodes: %s", e.what());
        setError (error, "The project's nodes could not be restored: " + juce::String (e.what()));
        return false;
    }
    catch (...)
    {
        ORVEL_LOG_ERROR ("Could not restore the project's nodes");
        setError (error, "The project's nodes could not be restored.");
        return false;
    }

    songController->detachSongPlugins();
    applySettingsFromState (tree);
    adoptLoadedNodes (std::move (loaded));
    // This has to follow the adoption: only when the old nodes are gone does the edit show which
    // plug-ins are really missing. Before that, plug-ins about to disappear would still count as
    // alive.
    restoreSnapshotTracks (tree);
    readChildTrees (tree);
    return true;
}

//==============================================================================
bool OrvelProject::readProjectFile (const juce::File& file, juce::ValueTree& state, juce::String* error)
{
    // Checks a file step by step without touching the open project: readable XML, the root type,
    // the size limits, the edit marker, then migration. The caller's state is assigned only at the
    // end, so a refused file leaves it as it was.
    const auto path = file.getFullPathName();

    juce::String reason;
    const auto xml = parseXmlFileSafely (file, reason);
    if (xml == nullptr)
    {
        setError (error, reason);
        return false;
    }

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.hasType (OrvelProjectFileKeys::projectType))
    {
        // If the XML could not be turned into a tree there is no type to name, so the tag name of
        // the root element goes into the message instead.
        const auto typeName = tree.isValid() ? tree.getType().toString() : xml->getTagName();
        ORVEL_LOG_ERROR ("Not a Orvel project (root <%s>): %s", typeName.toRawUTF8(), path.toRawUTF8());
        setError (error, "This is not an Orvel project (its root is <" + typeName + ">).");
        return false;
    }

    // The limits are applied before migration, so the migration code only has to work on trees
    // within these bounds.
    if (const auto excess = ProjectFileLimits::checkProject (tree); excess.isNotEmpty())
    {
        ORVEL_LOG_ERROR ("Refused a project file (%s): %s", excess.toRawUTF8(), path.toRawUTF8());
        setError (error, ProjectFileLimits::refusal (excess));
        return false;
    }

    // A child marked as the engine edit that is not one would leave the real edit unread and
    // dropped by the next save; so would a second marked edit (a save writes one), as neither
    // can be told to be the real one.
    bool marked = false;
    int markedEdits = 0;
    for (const auto& child : tree)
    {
        // Both counts are needed. One marked child that is not an edit gives marked with 0 edits
        // and is refused, two marked edits are refused as well, and no marker at all passes, in
        // which case the loader looks for an edit file.
        marked = marked || child.hasProperty (OrvelProjectFileKeys::editMarker);
        markedEdits += child.hasType (engine::IDs::EDIT) && child.hasProperty (OrvelProjectFileKeys::editMarker) ? 1 : 0;
    }
    if (marked && markedEdits == 0)
    {
        ORVEL_LOG_ERROR ("Not a Orvel project (its marked engine edit is not an edit): %s", path.toRawUTF8());
        setError (error, "The project file is damaged: the part that should hold its tracks is not an engine edit.");
        return false;
    }
    if (markedEdits > 1)
    {
        ORVEL_LOG_ERROR ("Not a Orvel project (%d marked engine edits): %s", markedEdits, path.toRawUTF8());
        setError (error, "The project file is damaged: it holds " + juce::String (markedEdits)
                             + " parts marked as its tracks, where a saved project has one.");
        return false;
    }

    // This is called for every file, whatever its version. The tree was just built from the XML
    // and belongs to this method, so no copy is needed.
    if (! migrateProjectState (tree))
    {
        setError (error, "This project was made by a newer version of Orvel or holds a Song document it cannot read; nothing was loaded.");
        return false;
    }

    state = tree;
    return true;
}

// Builds a new edit from the embedded state without installing it. Null means the tree has no
// embedded edit, and loadFromFileTree then tries the stored edit file name.
std::unique_ptr<engine::Edit> OrvelProject::createEditFromProjectState (const juce::ValueTree& state)
{
    const auto embedded = findEmbeddedEdit (state);
    if (! embedded.isValid())
        return nullptr;

    // The new edit goes on working with the state it is given, so it gets its own copy and the
    // project tree that was read does not change with it.
    auto editState = embedded.createCopy();
    editState.removeProperty (OrvelProjectFileKeys::editMarker, nullptr);

    // The saved project id is kept when it is valid; otherwise a new one is made so that the edit
    // does not start with an invalid id.
    auto itemId = engine::ProjectItemID (editState[engine::IDs::projectID].toString());
    if (! itemId.isValid())
        itemId = engine::ProjectItemID::createNewID (1);

    const auto waves = tempAudioFolder;
    const auto search = engine.getTemporaryFileManager().getTempDirectory();

    engine::Edit::Options options { engine };
    options.editState = editState;
    options.defaultMasterVolumeDb = defaultMasterVolumeDb;
    options.editProjectItemID = itemId;
    options.role = engine::Edit::EditRole::forEditing;
    options.numUndoLevelsToStore = 30;
    // The folders are captured by value because the edit keeps this function and calls it long
    // after the locals here are gone. installLoadedEdit later replaces it with one that can search
    // the edit's own folder.
    options.filePathResolver = [waves, search] (const juce::String& path) { return resolveProjectFilePath (path, waves, search); };
    return engine::Edit::createEdit (options);
}

// Used only when a project has no embedded edit. Too large an edit throws instead of giving an
// empty one; loadFromFileTree catches that before it has changed anything, so the open project
// stays as it is.
std::unique_ptr<engine::Edit> OrvelProject::loadEditFile (const juce::File& file)
{
    // Read like the project file itself; an unreadable edit file gives a new empty edit.
    juce::String reason;
    juce::ValueTree state;
    // A readable file with another root element is handled like an unreadable one: state stays
    // invalid and the edit starts empty.
    if (auto xml = parseXmlFileSafely (file, reason); xml != nullptr && xml->hasTagName (engine::IDs::EDIT.toString()))
        state = juce::ValueTree::fromXml (*xml);

    if (const auto excess = ProjectFileLimits::checkEdit (state); excess.isNotEmpty())
    {
        ORVEL_LOG_ERROR ("Refused an edit file (%s): %s", excess.toRawUTF8(), file.getFullPathName().toRawUTF8());
        throw std::length_error (("its edit file " + excess).toStdString());
    }

    engine::Edit::Options options { engine };
    options.editState = state;
    options.editFileRetriever = [file] { return file; };
    options.defaultMasterVolumeDb = defaultMasterVolumeDb;
    return engine::Edit::createEdit (options);
}

// Takes ownership of the edit and prepares it for use. Null gives the default edit, so the project
// has one after either path. loadFromFileTree calls releaseCurrentEdit first.
void OrvelProject::installLoadedEdit (std::unique_ptr<engine::Edit> newEdit)
{
    if (newEdit == nullptr)
    {
        createDefaultEdit();
        return;
    }

    // The link session is detached before the edit is exchanged and applied again as the last
    // step, when the new edit and its transport cache are ready.
    detachLinkSession();
    edit = std::move (newEdit);
    // The same limit that reportTrackLimit names to the user is set on the edit itself.
    edit->setMaximumAudioTracks (ProjectFileLimits::maxTracks);

    auto search = getEditFileDirectory (*edit);
    // An edit without a folder of its own, or with one that does not exist, looks for its files in
    // the engine's temporary folder.
    if (search == juce::File() || ! search.isDirectory())
        search = engine.getTemporaryFileManager().getTempDirectory();

    const auto waves = tempAudioFolder;
    edit->filePathResolver = [waves, search] (const juce::String& path) { return resolveProjectFilePath (path, waves, search); };
    edit->setPlayInStopEnabled (true);
    disableEngineAudioInputs();
    refreshTransportCache();
    applyLinkSession();
}

// Reads and checks the file first and only then replaces the project. The project file is set on
// success alone; what remains after a failure depends on how far loadFromFileTree got.
bool OrvelProject::loadFromFile (const juce::File& file, juce::String* error)
{
    removeStaleTemporaryFilesOf (file);
    juce::ValueTree tree;
    if (! readProjectFile (file, tree, error) || ! loadFromFileTree (tree, file, error))
        return false;

    projectFile = file;
    // A successful load lifts the block that an earlier failed load put on saving.
    failedLoadFile = juce::File();
    ORVEL_LOG_INFO ("Loaded project: %s (%d nodes)", file.getFullPathName().toRawUTF8(), (int) nodes.size());
    return true;
}

// The same path as loadFromFile up to the end, but the project is left without a file, so that a
// later save does not go to the recovery copy.
bool OrvelProject::loadFromRecoveryCopy (const juce::File& file, juce::String* error)
{
    removeStaleTemporaryFilesOf (file);
    juce::ValueTree tree;
    if (! readProjectFile (file, tree, error) || ! loadFromFileTree (tree, file, error))
        return false;

    // Restored work belongs to no file until it is saved.
    projectFile = juce::File();
    failedLoadFile = juce::File();
    ORVEL_LOG_INFO ("Loaded the recovery copy: %s (%d nodes)", file.getFullPathName().toRawUTF8(), (int) nodes.size());
    return true;
}

// Loads in two phases. Nodes and edit are first made on the side, where a failure costs nothing;
// then the old edit is released and the new parts move in. The flag "changed" separates the two
// and decides whether a failure leaves the project alone or empties it.
bool OrvelProject::loadFromFileTree (const juce::ValueTree& tree, const juce::File& file, juce::String* error)
{
    const auto fileName = file.getFileName();
    bool changed = false;

    auto report = [&] (const juce::String& logLine, const juce::String& reason)
    {
        ORVEL_LOG_ERROR ("%s", logLine.toRawUTF8());

        if (changed)
        {
            // Part of the old project is gone: leave a clean empty one that cannot be saved over
            // the file that failed.
            resetForLoad();
            // Set after the reset, and compared by saveToFile, which then refuses this very file.
            // Without it, saving the emptied project would overwrite the file the user was trying
            // to open.
            failedLoadFile = file;
            projectFile = juce::File();
            setError (error, "The project \"" + fileName + "\" could not be opened (" + reason
                                 + "). The open project was emptied; save it under another name if you need it.");
        }
        else
        {
            setError (error, "The project \"" + fileName + "\" could not be opened (" + reason
                                 + "). The open project is unchanged.");
        }
        return false;
    };

    try
    {
        // Nodes first: a node that cannot be restored stops the load before anything changes.
        auto loaded = makeNodesFromState (tree.getChildWithName (OrvelProjectFileKeys::nodes));

        auto newEdit = createEditFromProjectState (tree);
        if (newEdit == nullptr)
        {
            const auto stored = readTreeString (tree, OrvelProjectFileKeys::editFile);
            if (stored.isNotEmpty())
            {
                // Only an edit file inside the project's own folder is read.
                const auto folder = file.getParentDirectory();
                // getChildFile resolves parent steps and absolute paths, so a stored
                // "../other/song" ends up outside the folder and fails the isAChildOf test. If no
                // edit file is accepted, newEdit stays null and installLoadedEdit makes the
                // default edit.
                const auto candidate = folder.getChildFile (stored);
                if (candidate.isAChildOf (folder) && isRegularFile (candidate))
                    newEdit = loadEditFile (candidate);
                else if (isRegularFile (candidate))
                    ORVEL_LOG_WARN ("Ignored an edit file outside the project's folder: %s", stored.toRawUTF8());
            }
        }

        // The step callbacks are optional and run inside the try block, so an exception thrown
        // from one is reported like any other failure at that point of the load.
        if (onLoadStep)
            onLoadStep (LoadStep::editCreated);

        // Set before the first change and not after it, because detaching the song plug-ins may
        // itself fail halfway, and the project must then count as changed.
        changed = true;
        songController->detachSongPlugins();
        if (onLoadStep)
            onLoadStep (LoadStep::songDetached);

        releaseCurrentEdit (false);

        if (onLoadStep)
            onLoadStep (LoadStep::editReleased);

        installLoadedEdit (std::move (newEdit));

        if (onLoadStep)
            onLoadStep (LoadStep::editInstalled);

        // Settings and nodes come after the new edit is installed, so whatever they do to the edit
        // reaches the new one. No snapshot tracks are restored here, since the file brought its
        // whole edit along.
        applySettingsFromState (tree);
        adoptLoadedNodes (std::move (loaded));

        if (onLoadStep)
            onLoadStep (LoadStep::settingsRead);

        readChildTrees (tree);
    }
    catch (const std::exception& e)
    {
        return report (juce::String ("Exception loading project \"") + fileName + "\": " + e.what(), e.what());
    }
    catch (...)
    {
        return report ("Unknown exception loading project \"" + fileName + "\"", "an unknown error");
    }

    return true;
}

// Writes the complete file tree, and makes the file the project's own only once the write has
// succeeded. After a failed save the project still belongs to its previous file.
bool OrvelProject::saveToFile (const juce::File& file, juce::String* error)
{
    // The first test keeps an empty failedLoadFile, the normal case, from matching an empty
    // target.
    if (failedLoadFile != juce::File() && file == failedLoadFile)
    {
        ORVEL_LOG_ERROR ("Refused to save over a project that failed to load: %s", file.getFullPathName().toRawUTF8());
        setError (error, "\"" + file.getFileName() + "\" could not be opened, so saving this empty project over it "
                         "would destroy it. Save under another name.");
        return false;
    }

    removeStaleTemporaryFilesOf (file);
    if (! writeProjectFile (file, saveToFileTree(), error))
        return false;

    projectFile = file;
    ORVEL_LOG_INFO ("Saved project: %s (%d nodes)", file.getFullPathName().toRawUTF8(), (int) nodes.size());
    return true;
}

bool OrvelProject::writeProjectFile (const juce::File& file, const juce::ValueTree& tree, juce::String* error)
{
    // The reader's own bounds, so that nothing is written that would not open again.
    auto excess = ProjectFileLimits::checkTreeForWriting (tree);
    std::string text;
    if (excess.isEmpty())
    {
        text = ProjectXmlWriter::write (tree);
        excess = ProjectFileLimits::checkTextSize (text.size());
    }
    if (excess.isNotEmpty())
    {
        ORVEL_LOG_ERROR ("Refused to write a project file that could not be opened again (%s): %s", excess.toRawUTF8(),
                         file.getFullPathName().toRawUTF8());
        setError (error, ProjectFileLimits::saveRefusal (excess));
        return false;
    }

    // The outcome is false also when the disk did not confirm the data, so a true result from this
    // method means more than that the bytes were handed over.
    if (! writeFileDurably (file, text.data(), text.size()))
    {
        ORVEL_LOG_ERROR ("Could not write the project file: %s", file.getFullPathName().toRawUTF8());
        setError (error, "The project could not be written to \"" + file.getFullPathName()
                             + "\" (the folder may be missing, read-only or full, or the disk did not confirm the data); save again or choose another place.");
        return false;
    }
    return true;
}

// Tells the user why a node got no track. The log line is always written, while the callback may
// be unset and is called only if present.
void OrvelProject::reportTrackLimit (const juce::String& trackName)
{
    const auto text = "No track for \"" + trackName + "\": the project holds " + juce::String (ProjectFileLimits::maxTracks)
                    + " tracks, the most a project can hold. Remove a node to make room.";
    ORVEL_LOG_WARN ("%s", text.toRawUTF8());
    if (onRefusal)
        onRefusal (text);
}

//==============================================================================
void OrvelProject::storeMasterKey (bool enabled, int root, const juce::String& scale)
{
    masterKey.enabled = enabled;
    // Folds any root into 0 to 11. In C++ the remainder of a negative number is negative, hence
    // the added 12: -1 gives -1, then 11, then 11, and 14 gives 2, then 14, then 2.
    masterKey.root = ((root % 12) + 12) % 12;
    masterKey.scale = scale;
    // Every scale name other than "Major", in any case, sets this flag; "Dorian" sets it too.
    masterKeyIsMinor.store (! scale.equalsIgnoreCase ("Major"));
}

// Starts from a cleared view, so pan values and the legacy flag of an old project are dropped and
// the next save writes this centre. The zoom is stored as given; the correction of values of zero
// or less happens only in applySettingsFromState.
void OrvelProject::setCanvasView (float centreX, float centreY, float zoom) noexcept
{
    canvasView = {};
    canvasView.centreX = centreX;
    canvasView.centreY = centreY;
    canvasView.zoom = zoom;
    canvasView.hasView = true;
}


} // namespace orvel
