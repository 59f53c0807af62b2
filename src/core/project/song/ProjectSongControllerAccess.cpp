/*
 * Lets the song controller read and steer an open project: nodes, conductor values, transport,
 * tempo, scenes, song input queues and modulation sources. Two positions exist side by side, the
 * project clock's beat and the edit's transport position, and the methods for one do not touch the
 * other directly. Calls that need the edit do nothing, or return false or zero, while there is
 * none. Trees are handed out as deep copies, because a ValueTree is only a handle to shared data
 * and a plain copy would still follow later changes.
 */
#include "core/project/song/ProjectSongControllerAccess.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "core/project/OrvelProject.h"
#include "core/project/song/ProjectSongBridgeAccess.h"
#include "core/scenes/SceneManager.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/SongArrangement.h"
#include "song/model/SongTempoPointMap.h"

namespace orvel
{

std::shared_ptr<song::SongBridgeProject> ProjectSongControllerAccess::makeBridgeProject()
{
    // Each call makes a new object that refers to the project and not to this one, so it may
    // outlive this access object but must not be used after the project is gone.
    return std::make_shared<ProjectSongBridgeAccess> (project);
}

std::vector<CompositionNode*> ProjectSongControllerAccess::getNodes() const
{
    // A snapshot of plain pointers; the project keeps ownership of the nodes.
    std::vector<CompositionNode*> nodes;
    for (const auto& n : project.getNodes())
        nodes.push_back (n.get());
    return nodes;
}

juce::CriticalSection& ProjectSongControllerAccess::getGraphLock() const { return project.getGraphLock(); }
double ProjectSongControllerAccess::getTempo() const { return project.getTempo(); }
int ProjectSongControllerAccess::getBeatsPerBar() const { return project.getClock().getBeatsPerBar(); }
int ProjectSongControllerAccess::getLinkMode() const { return project.getLinkMode(); }
int ProjectSongControllerAccess::getMtsMode() const { return project.getMtsMode(); }

song::SongControllerProject::ConductorValues ProjectSongControllerAccess::getConductorValues() const
{
    // Each setting is loaded on its own, so a change made meanwhile on another thread can leave
    // old and new values side by side in the result.
    auto& settings = project.getConductorSettings();
    ConductorValues values;
    values.enabled = settings.enabled.load();
    values.harmonicRhythmBars = settings.harmonicRhythmBars.load();
    values.progressionTemplate = settings.progressionTemplate.load();
    values.energy = settings.energy.load();
    return values;
}

juce::String ProjectSongControllerAccess::getMasterKeyScale() const { return project.getMasterKey().scale; }

juce::ValueTree ProjectSongControllerAccess::getModulationMatrixTree() const
{
    return project.getModulationMatrix().toValueTree().createCopy();
}

bool ProjectSongControllerAccess::isTransportPlaying() const { return project.isPlaying(); }
void ProjectSongControllerAccess::stopTransport() { project.stop(); }
double ProjectSongControllerAccess::getClockBeat() const { return project.getClock().getBeat(); }
void ProjectSongControllerAccess::nudgeClock (double beats) { project.getClock().nudge (beats); }

// The edit keeps its position as a time, which its tempo sequence turns into beats: at a steady
// 120 beats per minute, 2 seconds give beat 4. Without an edit the answer is 0, the same as at the
// very start.
double ProjectSongControllerAccess::getTransportBeat() const
{
    auto* edit = project.getEdit();
    return edit != nullptr ? edit->getTempoSequence().toBeats (edit->getTransport().getPosition()) : 0.0;
}

// The reverse of getTransportBeat: the beat becomes a time under the edit's present tempo
// sequence. If the tempo map changes afterwards, the same time can mean another beat, so a new map
// should be written before the position is set.
void ProjectSongControllerAccess::setTransportBeat (double beat)
{
    if (auto* edit = project.getEdit())
        edit->getTransport().setPosition (edit->getTempoSequence().toTime (beat));
}

// False means either that there is no edit or that the map reported failure. This changes the
// edit's tempo sequence only; setSongTempoMap hands a map to the project separately.
bool ProjectSongControllerAccess::writeTempoMapToEdit (const song::SongTempoPointMap& map)
{
    auto* edit = project.getEdit();
    return edit != nullptr && map.applyToTempoSequence (edit->getTempoSequence());
}

void ProjectSongControllerAccess::setSongTempoMap (std::shared_ptr<const song::SongTempoMap> map)
{
    project.setSongTempoMap (std::move (map));
}

// Uses the project's single current tempo, unlike writeTempoMapToEdit, which applies a whole map.
void ProjectSongControllerAccess::applyProjectTempoToEdit() { project.applyTempoToEdit (project.getTempo()); }

void ProjectSongControllerAccess::freePlaybackContext()
{
    if (auto* edit = project.getEdit())
        edit->getTransport().freePlaybackContext();
}

void ProjectSongControllerAccess::restartEditPlayback()
{
    if (auto* edit = project.getEdit())
        edit->restartPlayback();
}

bool ProjectSongControllerAccess::takeMasteringBypassChange()
{
    auto* chain = project.getMasteringChainPlugin();
    // The null test comes first, so a project without a mastering chain reports no change.
    return chain != nullptr && chain->takeBypassChange();
}

void ProjectSongControllerAccess::cancelSceneRecalls()
{
    // Covers both the recalls still waiting and a fade that is already running.
    project.getSceneManager().cancelPendingRecalls();
    project.getSceneManager().cancelCrossfade();
}

void ProjectSongControllerAccess::incrementStateVersion() { project.incrementStateVersion(); }

void ProjectSongControllerAccess::setSongMidiInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue)
{
    project.setSongMidiInputQueue (std::move (queue));
}

void ProjectSongControllerAccess::setSongPluginInputQueue (const juce::Uuid& nodeId, std::shared_ptr<song::SongMidiInputQueue> queue)
{
    // The queue is tied to one node by its id, whereas setSongMidiInputQueue passes a queue for
    // the project as a whole. Both move the shared pointer on.
    project.setSongPluginInputQueue (nodeId, std::move (queue));
}

void ProjectSongControllerAccess::setSongMidiOutputTrack (const juce::Uuid& nodeId, engine::AudioTrack* track)
{
    project.setSongMidiOutputTrack (nodeId, track);
}

engine::AudioTrack* ProjectSongControllerAccess::findTrackForNode (const CompositionNode* node) const
{
    return project.findTrackForNode (node);
}

engine::AudioTrack* ProjectSongControllerAccess::getFirstAudioTrack() const { return project.getFirstAudioTrack(); }
void ProjectSongControllerAccess::routeTrackToOutput (engine::AudioTrack* track) { project.routeTrackToOutput (track); }
void ProjectSongControllerAccess::playHostAligned (double beat) { project.playHostAligned (beat); }
// Goes through the project, while setTransportBeat writes to the edit's transport directly.
void ProjectSongControllerAccess::setTransportPosition (double beat) { project.setTransportPosition (beat); }
void ProjectSongControllerAccess::updateArrangementEndBeat() { project.updateArrangementEndBeat(); }

int ProjectSongControllerAccess::getActiveSceneIndex() const { return project.getSceneManager().getActiveSceneIndex(); }

juce::String ProjectSongControllerAccess::getSceneName (int index) const
{
    const auto& scenes = project.getSceneManager();
    // The slot is tested before the scene is read, so an empty slot gives an empty name.
    return scenes.hasScene (index) ? scenes.getScene (index).name : juce::String();
}

// The listener is passed as a plain pointer, so its owner has to remove it before it is destroyed.
void ProjectSongControllerAccess::addSceneListener (SceneListener* listener) { project.getSceneManager().addListener (listener); }
void ProjectSongControllerAccess::removeSceneListener (SceneListener* listener) { project.getSceneManager().removeListener (listener); }

void ProjectSongControllerAccess::setTempo (double bpm) { project.setTempo (bpm); }

engine::Engine* ProjectSongControllerAccess::getEngine() const
{
    return &project.getEngine();
}

double ProjectSongControllerAccess::getPlaybackSampleRate() const
{
    auto* edit = project.getEdit();
    // 0 stands for no edit, so a caller must test the rate before dividing by it.
    return edit != nullptr ? edit->getEngine().getDeviceManager().getSampleRate() : 0.0;
}

//==============================================================================
song::SongControllerProject::StoredScene ProjectSongControllerAccess::getStoredScene (int slot) const
{
    // An empty slot returns this untouched default; occupied is set only once the scene is known
    // to exist.
    StoredScene stored;
    auto& scenes = project.getSceneManager();
    if (! scenes.hasScene (slot))
        return stored;

    const auto& scene = scenes.getScene (slot);
    stored.occupied = true;
    stored.name = scene.name;
    // The values are matched by position, so their order must follow the members of the stored
    // node type. The state trees are copied deeply to keep the result independent of later changes
    // to the scene.
    for (const auto& node : scene.nodeSnapshots)
        stored.nodes.push_back ({ node.nodeId, node.nodeState.createCopy(), node.parameterValues, node.pluginState.createCopy(),
                                  node.activeStateIndex });
    stored.modulationSources = scene.modulationSources.createCopy();
    stored.modulationRoutes = scene.modulationRoutes.createCopy();
    stored.masterKeyScale = scene.masterKeyScale;
    return stored;
}

juce::ValueTree ProjectSongControllerAccess::getArrangementTree() const
{
    auto* arrangement = project.getSongArrangement();
    // Without an arrangement the result is an invalid tree, which callers can tell apart with
    // isValid.
    return arrangement != nullptr ? arrangement->toValueTree().createCopy() : juce::ValueTree();
}

juce::ValueTree ProjectSongControllerAccess::getSceneManagerTree() const
{
    return project.getSceneManager().toValueTree().createCopy();
}

bool ProjectSongControllerAccess::hasRecordedModulationAutomation() const
{
    auto& matrix = project.getModulationMatrix();
    for (int i = 0; i < matrix.getNumSources(); ++i)
    {
        // Sources are removed only on the message thread, so the pointer stays valid here.
        if (auto* automation = dynamic_cast<AutomationSource*> (matrix.getSource (i)))
        {
            // Held for one source at a time and only for the breakpoint test, since threads
            // waiting on a spin lock keep the processor busy.
            const juce::SpinLock::ScopedLockType matrixLock (matrix.getLock());
            if (automation->hasBreakpoints())
                return true;
        }
    }
    return false;
}

void ProjectSongControllerAccess::removeModulationSources (const std::vector<juce::Uuid>& sourceIds)
{
    auto& matrix = project.getModulationMatrix();
    // Removing by id works in any order, whereas indexes would shift as the list shrinks.
    for (const auto& id : sourceIds)
        matrix.removeSource (id);
}

} // namespace orvel
