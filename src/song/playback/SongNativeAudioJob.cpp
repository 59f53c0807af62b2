/*
 * Renders a recipe's endpoint offline to a WAV take in two stages that share one State object. The
 * preparation stage checks the numbers, names the job's files, rebuilds the endpoint in a private
 * edit and readies either a plugin or a separate waveform render. The render stage then gathers
 * notes and controls, runs the block loop into a partial file, moves that file to its final name
 * and hands it to the new performance. A non-empty error message in the State marks a failed
 * preparation, and rendering returns it at once. The plugin must be initialised, and its latency
 * known, before the block loop starts.
 */
#include "song/playback/SongNativeAudioJob.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/samples/Waveform.h"
#include "base/ScopedWavesFolder.h"
#include "engine/Engine.h"
#include "engine/model/Edit.h"
#include "engine/model/ProjectItemID.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/playback/RenderTask.h"
#include "engine/playback/ScopedRenderStatus.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginInitialisationInfo.h"
#include "engine/plugins/PluginRenderContext.h"
#include "song/compiler/SongCompiler.h"
#include "song/playback/SongNativeAudioJobState.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace orvel::song
{
namespace NativeJobDetail
{
const juce::Identifier nodesType ("Nodes");
const juce::Identifier connectionsType ("Connections");
const juce::Identifier outputType ("Output");
const juce::Identifier controlsType ("Controls");
const juce::Identifier triggerType ("Trigger");
const juce::Identifier audioReferenceType ("AudioReference");
const juce::Identifier pluginStateType ("SongPluginState");
const juce::Identifier idKey ("id");
const juce::Identifier typeKey ("type");
const juce::Identifier targetIdKey ("targetId");
const juce::Identifier targetNodeIdKey ("targetNodeId");
const juce::Identifier presetWaveIdKey ("presetWaveId");
const juce::Identifier beatKey ("beat");
const juce::Identifier nodeIdKey ("nodeId");
const juce::Identifier onKey ("on");
const juce::Identifier tempoKey ("tempo");

constexpr int wavBufferBytes = 32768;
// At 120 BPM and 48000 Hz the shortest accepted length is 25 frames. The longest, 16384 beats,
// would be 393216000 frames there, but 786432000 at 96000 Hz, so prepare also checks the frame
// count.
constexpr double minLengthBeats = 1.0 / 960.0;
constexpr double maxLengthBeats = 16384.0;

const juce::String cancelledText ("Native audio generation cancelled");
const juce::String renderFailedText ("Native audio rendering failed; no partial take was committed");

// Both bounds are inclusive; NaN and infinities are refused.
bool within (double v, double lo, double hi) { return std::isfinite (v) && v >= lo && v <= hi; }

// Rounds to the nearest frame, so beat 1.5 at 24000 samples per beat is frame 36000. Events and
// controls both go through here, so equal beats land on equal frames.
juce::int64 frameOf (double beat, double samplesPerBeat) { return (juce::int64) std::llround (beat * samplesPerBeat); }

CompileResult resultOf (CompileStatus status, const juce::String& message) { return { status, nullptr, message }; }
} // namespace NativeJobDetail

//==============================================================================
SongNativeAudioJob::State::~State()
{
    // Teardown goes from users to what they use: the render task before the files it may have
    // open, the plugin before the edit whose cache made it.
    waveformTask.reset();
    renderState.reset();
    // Pairs with the initialise call in prepare. A job that was refused before that call has the
    // flag unset and skips this.
    if (plugin != nullptr && pluginInitialised)
        plugin->deinitialise();
    pluginParameters.clear();
    // A plain pointer to the object that plugin owns, so it is cleared before that reference is
    // dropped.
    granularPlayer = nullptr;
    // The endpoint node was given its own reference to the plugin in preparePlugin; it lets go
    // here, while the edit still exists.
    if (auto* node = dynamic_cast<PluginNode*> (endpoint.get()))
        node->setPlugin (nullptr);
    plugin = nullptr;
    deleteTemporaryFiles();
    detachedAutomation.reset();
    endpoint.reset();
    edit.reset();
    // A job refused before its files were named still has an empty File here, and nothing is
    // deleted.
    if (scratchFolder != juce::File() && scratchFolder.isDirectory())
        scratchFolder.deleteRecursively();
}

// Keeps the first failure: once a message is set, later calls change neither status nor message.
// It returns false so that a prepare step can record and report failure in one statement. The
// message must not be empty, since emptiness is how prepare and render recognise success.
bool SongNativeAudioJob::State::fail (CompileStatus newStatus, const juce::String& message)
{
    if (errorMessage.isEmpty())
    {
        status = newStatus;
        errorMessage = message;
    }
    return false;
}

// Leaves the final file alone; render deletes that itself. The paths are kept, so calling this
// again, as the destructor does after an abandoned render, finds nothing left to delete.
void SongNativeAudioJob::State::deleteTemporaryFiles() const
{
    if (partialFile != juce::File() && partialFile.existsAsFile())
        partialFile.deleteFile();
    if (sourceFile != juce::File() && sourceFile.existsAsFile())
        sourceFile.deleteFile();
}

//==============================================================================
SongNativeAudioJob::SongNativeAudioJob() = default;
// Defined here because the header only declares State, and destroying the unique_ptr needs the
// complete type.
SongNativeAudioJob::~SongNativeAudioJob() = default;

// Each refusal records its reason through fail and returns the job early, so callers must look at
// the error rather than at the pointer. The State is created before the first check because fail
// needs somewhere to write.
std::shared_ptr<SongNativeAudioJob> SongNativeAudioJob::prepare (engine::Engine& engine, const SongRecipe& recipe,
                                                                 const CompileOptions& options,
                                                                 const juce::File& destinationFolder, double sampleRate)
{
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<SongNativeAudioJob> job (new SongNativeAudioJob());
    job->state = std::make_unique<State> (engine);
    auto& s = *job->state;
    s.recipe = recipe;
    s.options = options;
    s.sampleRate = sampleRate;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        s.fail (CompileStatus::failed, "Native audio preparation must run on the message thread");
        return job;
    }

    // Runs before the tempo is used as a divisor below, so the frame count is computed from
    // finite, positive numbers.
    if (! NativeJobDetail::within (sampleRate, 8000.0, 384000.0) || ! NativeJobDetail::within (recipe.lengthBeats, NativeJobDetail::minLengthBeats, NativeJobDetail::maxLengthBeats)
        || ! NativeJobDetail::within (options.tempo, 20.0, 999.0) || options.destinationNodeId.isNull())
    {
        s.fail (CompileStatus::failed, "Invalid native audio duration, sample rate, tempo or destination");
        return job;
    }

    // Rounds up so that a fraction of a frame at the end is kept. One beat at 130 BPM and 44100 Hz
    // is 20353.85 frames and becomes 20354.
    const double frames = std::ceil (recipe.lengthBeats * 60.0 / options.tempo * sampleRate);
    // Compared as a double before the cast to an integer. The limit of 536870000 frames, at 8
    // bytes for two 32-bit channels, is 4294960000 bytes, just under the 4294967296 that a WAV
    // file's 32-bit sizes can express.
    if (! (frames >= 1.0 && frames <= (double) maxTotalSamples))
    {
        s.fail (CompileStatus::failed, "This native audio take exceeds the WAV asset size limit");
        return job;
    }
    // The recipe's own length, without the latency or tail frames that render adds on top.
    s.totalSamples = (juce::int64) frames;

    if (destinationFolder == juce::File() || ! destinationFolder.createDirectory().wasOk() || ! destinationFolder.isDirectory())
    {
        s.fail (CompileStatus::failed, "Cannot create the Song audio asset directory");
        return job;
    }

    // One fresh id goes into all the names, so jobs that share a destination folder do not touch
    // each other's files.
    const auto h = juce::Uuid().toString().toLowerCase().removeCharacters ("-");
    s.finalFile = destinationFolder.getChildFile ("song-" + h + ".wav");
    s.partialFile = destinationFolder.getChildFile ("song-" + h + ".partial.wav");
    s.sourceFile = destinationFolder.getChildFile ("song-" + h + ".source.wav");
    s.scratchFolder = destinationFolder.getChildFile ("scratch-" + h);
    const auto editFile = destinationFolder.getChildFile (h + ".tracktionedit");

    // Audio the restored endpoint writes lands in the job's own scratch folder.
    const ScopedWavesFolder waves (s.scratchFolder);

    // The endpoint's snapshot and whether anything feeds it.
    auto list = recipe.graph.hasType (NativeJobDetail::nodesType) ? recipe.graph : recipe.graph.getChildWithName (NativeJobDetail::nodesType);
    // Ids are compared as text, since the trees may hold them in another form than options does.
    const auto endpointText = options.destinationNodeId.toString();
    juce::ValueTree snapshot;
    for (const auto& node : list)
    {
        // The loop does not stop at the match, because nodes after it may still feed the endpoint.
        // If two nodes carry the same id, the later one becomes the snapshot.
        if (node[NativeJobDetail::idKey].toString() == endpointText)
            snapshot = node;
        for (const auto& output : node.getChildWithName (NativeJobDetail::connectionsType))
            if (output.hasType (NativeJobDetail::outputType) && output[NativeJobDetail::targetIdKey].toString() == endpointText)
                s.endpointHasInput = true;
    }
    // Connections may also sit beside the nodes at graph level, with the target under either of
    // two keys; targetId wins when both exist. The resulting flag decides whether render compiles
    // notes at all.
    for (const auto& connection : recipe.graph.getChildWithName (NativeJobDetail::connectionsType))
    {
        const auto target = connection.hasProperty (NativeJobDetail::targetIdKey) ? connection[NativeJobDetail::targetIdKey] : connection[NativeJobDetail::targetNodeIdKey];
        if (target.toString() == endpointText)
            s.endpointHasInput = true;
    }

    if (! snapshot.isValid())
    {
        s.fail (CompileStatus::failed, "The native endpoint snapshot is missing");
        return job;
    }
    // A node without a type reads as -1 instead of 0, so a missing value is not taken for
    // whichever type has the value 0.
    const auto type = static_cast<NodeType> ((int) snapshot.getProperty (NativeJobDetail::typeKey, -1));
    // Reported as captureRequired, not failed, so that a caller can tell an unsupported endpoint
    // from an error.
    if (type != NodeType::plugin && type != NodeType::waveform && type != NodeType::slicer && type != NodeType::granular)
    {
        s.fail (CompileStatus::captureRequired, "This endpoint requires a hosted instrument capture");
        return job;
    }

    s.endpoint = CompositionNode::createFromState (snapshot);
    if (s.endpoint == nullptr)
    {
        s.fail (CompileStatus::failed, "Could not restore the native endpoint");
        return job;
    }

    // The edit belongs to this job alone. Its file retriever returns a path under the job's own
    // id, and its role marks it as made for rendering.
    engine::Edit::Options editOptions { engine };
    editOptions.editProjectItemID = engine::ProjectItemID::createNewID (0);
    editOptions.role = engine::Edit::EditRole::forRendering;
    editOptions.editFileRetriever = [editFile] { return editFile; };
    s.edit = engine::Edit::createEdit (editOptions);
    if (s.edit == nullptr)
    {
        s.fail (CompileStatus::failed, "Could not create the private native audio edit");
        return job;
    }
    // The same tempo that render uses to turn beats into frames, so the edit's timeline and the
    // block loop agree.
    s.edit->getTempoSequence().setStartBpm (options.tempo);

    const auto presetWaveId = snapshot[NativeJobDetail::presetWaveIdKey].toString();
    bool prepared = false;
    // The default case can only be a waveform, because the check above has refused the other
    // types. Each step returns false with its reason already recorded.
    switch (type)
    {
        case NodeType::plugin: prepared = s.preparePlugin (snapshot); break;
        case NodeType::slicer: prepared = s.prepareSlicer (presetWaveId); break;
        case NodeType::granular: prepared = s.prepareGranular (presetWaveId); break;
        default: prepared = s.prepareWaveform (presetWaveId, snapshot); break;
    }

    if (prepared)
        s.buildModulation();

    // The plug-in is initialised even after a modulation refusal; its latency check then has
    // the last word.
    if (prepared && s.plugin != nullptr)
    {
        // The announced block size equals the largest block that render hands over, 64 frames.
        engine::PluginInitialisationInfo info;
        info.startTime = 0.0;
        info.sampleRate = sampleRate;
        info.blockSizeSamples = blockFrames;
        info.isRendering = true;
        s.plugin->initialise (info);
        // Set before the latency check can return, so that the destructor also deinitialises a
        // plugin refused for its latency.
        s.pluginInitialised = true;

        const double latency = s.plugin->getLatencySeconds();
        if (! NativeJobDetail::within (latency, 0.0, maxLatencySeconds))
        {
            // fail keeps the first message, so an earlier modulation refusal has to be cleared for
            // the latency error to be recorded.
            s.errorMessage = {};
            s.fail (CompileStatus::failed, "The instrument reports invalid or excessive latency");
            return job;
        }
        // A latency of 0.01 s at 48000 Hz gives 480 frames. render runs that much longer and drops
        // as many frames from the start.
        s.latencySamples = (juce::int64) std::llround (sampleRate * latency);
    }

    // The status turns ok only here, so a job that returned early or has a recorded error does not
    // report success.
    if (s.errorMessage.isEmpty())
        s.status = CompileStatus::ok;
    return job;
}

bool SongNativeAudioJob::State::preparePlugin (const juce::ValueTree& snapshot)
{
    // getChild on a missing tree yields an invalid tree, so the one check below covers both a
    // missing state node and an empty one.
    const auto captured = snapshot.getChildWithName (NativeJobDetail::pluginStateType).getChild (0);
    if (! captured.isValid())
        return fail (CompileStatus::captureRequired, "The captured instrument state is missing; capture a fresh recipe");

    // The new plugin may be something other than an ExternalPlugin; the instance check below then
    // does not apply, and only the null test does.
    plugin = edit->getPluginCache().createNewPlugin (captured);
    if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
    {
        // Only an instance made from the known-plug-in list counts; a path or an unknown id in
        // the recipe is never loaded.
        if (hosted->getAudioPluginInstance() == nullptr)
        {
            plugin = nullptr;
            return fail (CompileStatus::captureRequired, "The captured instrument could not be loaded");
        }
        // Tells the instrument that it is rendered offline and need not keep to real time.
        hosted->getAudioPluginInstance()->setNonRealtime (true);
    }
    if (plugin == nullptr)
        return fail (CompileStatus::captureRequired, "The captured instrument is unavailable");

    auto* node = dynamic_cast<PluginNode*> (endpoint.get());
    if (node == nullptr)
        return fail (CompileStatus::failed, "Could not restore the native endpoint");
    // The plugin is attached first, so that restoreState works on a node that already has its
    // instrument.
    node->setPlugin (plugin);
    node->restoreState (snapshot);
    // Makes render allow a release tail and leave out the node gain for this endpoint.
    hostedInstrument = true;
    return true;
}

bool SongNativeAudioJob::State::prepareSlicer (const juce::String& presetWaveId)
{
    auto* node = dynamic_cast<Slicer*> (endpoint.get());
    if (node == nullptr)
        return fail (CompileStatus::failed, "Could not restore the native endpoint");

    // Copied before the preset is loaded and put back afterwards, so the captured slice markers
    // win over whatever loading leaves in the node.
    const auto slices = node->getSlices();
    if (presetWaveId.isNotEmpty())
    {
        const auto* entry = WaveLibrary::getProcessLibrary().findEntry (presetWaveId);
        // An entry is usable with either an existing file or non-empty data in memory.
        if (entry == nullptr || ! (entry->file.existsAsFile() || (entry->data != nullptr && entry->size > 0)))
            return fail (CompileStatus::failed, "The captured slicer preset is missing");
        WaveLibrary::loadIntoSlicer (*node, *entry);
        node->setSlices (slices);
        // Must follow setSlices, because the snapshot fetched below has to contain the restored
        // markers.
        node->updateAudioSnapshot();
    }

    const auto snapshot = loadNodeAudioSnapshot (node->getSnapshotSlot());
    // A sample without any slice start is refused just like a missing sample, since the player is
    // fed from both.
    if (snapshot == nullptr || snapshot->getNumSamples() < 1 || snapshot->sliceStarts.empty())
        return fail (CompileStatus::failed, "The captured slicer sample or slice markers are missing");

    plugin = edit->getPluginCache().createNewPlugin (SlicerPlugin::xmlTypeName);
    auto* player = dynamic_cast<SlicerPlugin*> (plugin.get());
    if (player == nullptr)
    {
        plugin = nullptr;
        return fail (CompileStatus::failed, "The Slicer DSP is unavailable");
    }
    player->setAudioSnapshot (snapshot);
    return true;
}

bool SongNativeAudioJob::State::prepareGranular (const juce::String& presetWaveId)
{
    auto* node = dynamic_cast<Granular*> (endpoint.get());
    if (node == nullptr)
        return fail (CompileStatus::failed, "Could not restore the native endpoint");

    if (presetWaveId.isNotEmpty())
    {
        const auto* entry = WaveLibrary::getProcessLibrary().findEntry (presetWaveId);
        if (entry == nullptr || ! (entry->file.existsAsFile() || (entry->data != nullptr && entry->size > 0)))
            return fail (CompileStatus::failed, "The captured granular sample is missing");
        // Unlike the slicer there are no markers to keep, so the preset is loaded straight into
        // the node.
        WaveLibrary::loadIntoGranular (*node, *entry);
    }

    const auto snapshot = node->getAudioSnapshot();
    if (snapshot == nullptr || snapshot->getNumSamples() < 1)
        return fail (CompileStatus::failed, "The captured granular sample is missing");

    plugin = edit->getPluginCache().createNewPlugin (GranularPlugin::xmlTypeName);
    auto* player = dynamic_cast<GranularPlugin*> (plugin.get());
    if (player == nullptr)
    {
        plugin = nullptr;
        return fail (CompileStatus::failed, "The Granular DSP is unavailable");
    }
    player->setAudioSnapshot (snapshot);
    // Any positive mode counts as 1, and zero or a negative one as 0.
    const int mode = node->granularMode.load() > 0 ? 1 : 0;
    if (mode != player->getMode())
        player->setMode (mode);
    // Values outside the range are pulled to its nearest end, so 7 becomes 2 and -1 becomes 0.
    player->setEnvelopeType (juce::jlimit (0, 2, node->envelopeType.load()));
    // Folds the 64-bit seed into 32 bits by XOR of its halves, so both halves count and the same
    // recipe starts the generator in the same state. Seed 5 stays 5, while 0x0000000100000001
    // gives 1 ^ 1 = 0 and is replaced by 1 so that the state is never zero.
    const auto seed = (std::uint64_t) recipe.seed;
    auto grainSeed = (std::uint32_t) (seed >> 32) ^ (std::uint32_t) (seed & 0xffffffffu);
    player->setGeneratorState (grainSeed == 0 ? 1u : grainSeed);
    player->setPlaying (true);
    // Besides giving access to the player, a non-null pointer makes render skip the node gain.
    granularPlayer = player;
    return true;
}

bool SongNativeAudioJob::State::prepareWaveform (const juce::String& presetWaveId, const juce::ValueTree& snapshot)
{
    auto* node = dynamic_cast<Waveform*> (endpoint.get());
    if (node == nullptr)
        return fail (CompileStatus::failed, "Could not restore the native endpoint");

    if (presetWaveId.isNotEmpty())
    {
        if (! WaveLibrary::getProcessLibrary().restorePresetWave (*node))
            return fail (CompileStatus::failed, "The captured waveform preset is missing");
        // The preset's wave is loaded over a node that was already restored once, so the snapshot
        // is applied again to let its settings win.
        node->restoreState (snapshot);
    }
    return setUpWaveformRender();
}

//==============================================================================
juce::String SongNativeAudioJob::getError() const { return state->errorMessage; }
CompileStatus SongNativeAudioJob::getPreparationStatus() const { return state->status; }
juce::int64 SongNativeAudioJob::getTotalSamples() const { return state->totalSamples; }
juce::int64 SongNativeAudioJob::getLatencySamples() const { return state->latencySamples; }
double SongNativeAudioJob::getSampleRate() const { return state->sampleRate; }
juce::File SongNativeAudioJob::getFinalFile() const { return state->finalFile; }
juce::File SongNativeAudioJob::getPartialFile() const { return state->partialFile; }
juce::File SongNativeAudioJob::getSourceFile() const { return state->sourceFile; }
juce::File SongNativeAudioJob::getScratchFolder() const { return state->scratchFolder; }

//==============================================================================
CompileResult SongNativeAudioJob::render (const std::atomic<bool>* cancelFlag)
{
    auto& s = *state;
    // Returns without using up the job's single render, so repeated calls keep giving the same
    // error.
    if (s.errorMessage.isNotEmpty())
        return NativeJobDetail::resultOf (s.status, s.errorMessage);
    // The atomic exchange lets one caller through even if two threads call at once. A cancelled or
    // failed run uses up the job as well.
    if (s.renderStarted.exchange (true))
        return NativeJobDetail::resultOf (CompileStatus::failed, "A native audio job can only render once");

    // A null flag means that the render cannot be cancelled.
    const auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    // Used for exits where no reader or writer is open; closeAndAbandon below is the one for the
    // block loop.
    const auto abandon = [&s] (CompileStatus status, const juce::String& message)
    {
        s.deleteTemporaryFiles();
        return NativeJobDetail::resultOf (status, message);
    };

    if (cancelled())
        return abandon (CompileStatus::cancelled, NativeJobDetail::cancelledText);

    // The notes: the locked performance's, the recipe's compiled ones, or none.
    auto performance = std::make_shared<PerformanceRevision>();
    if (const auto& locked = s.options.lockedPerformance; locked != nullptr)
    {
        *performance = *locked;
        // The locked performance is shared, so the copy gets its own id. Copying a ValueTree only
        // shares its data, hence createCopy: the properties set below would otherwise change the
        // locked one too. The audio fields are blanked because they describe the old take.
        performance->id = juce::Uuid();
        performance->controls = locked->controls.isValid() ? locked->controls.createCopy() : juce::ValueTree (NativeJobDetail::controlsType);
        performance->audioReference = juce::ValueTree (NativeJobDetail::audioReferenceType);
        performance->audioFile = juce::File();
        performance->sampleRate = 0.0;
        performance->numSamples = 0;
    }
    else if (s.endpointHasInput)
    {
        // Anything but a complete result is returned as it stands, so a cancelled compile keeps
        // its own status and message. Of a good one, only the events and controls are taken.
        auto compiled = SongCompiler::compile (s.recipe, s.options, cancelFlag);
        if (compiled.status != CompileStatus::ok || compiled.performance == nullptr)
            return compiled;
        performance->events = compiled.performance->events;
        performance->controls = compiled.performance->controls.isValid() ? compiled.performance->controls.createCopy()
                                                                          : juce::ValueTree (NativeJobDetail::controlsType);
    }
    // An endpoint without input gets here with no notes, and setProperty below needs a valid tree.
    if (! performance->controls.isValid())
        performance->controls = juce::ValueTree (NativeJobDetail::controlsType);

    // The take is stamped with this job's recipe even when its notes come from a locked
    // performance.
    performance->recipeRevision = s.recipe.revision;
    performance->seed = s.recipe.seed;
    performance->lengthBeats = s.recipe.lengthBeats;
    performance->controls.setProperty (NativeJobDetail::tempoKey, s.options.tempo, nullptr);
    const double lengthBeats = s.recipe.lengthBeats;
    // Drops events with a non-finite beat or outside the recipe. With a length of 4, beat 4.01
    // goes but 4.0 stays, so a note-off right on the end can still be sent when latency or a tail
    // carries the loop past it.
    performance->events.erase (std::remove_if (performance->events.begin(), performance->events.end(),
                                               [lengthBeats] (const PerformanceEvent& e)
                                               { return ! std::isfinite (e.beat) || e.beat < 0.0 || e.beat > lengthBeats; }),
                               performance->events.end());

    // The isolated Waveform render goes first; the loop reads its file back.
    std::unique_ptr<juce::AudioFormatReader> sourceReader;
    if (s.waveformTask != nullptr)
    {
        // Each runJob call does one portion of the work, which gives cancellation a chance between
        // portions.
        while (! s.waveformTask->isFinished())
        {
            if (cancelled())
            {
                // The extra runJob call gives the task a chance to act on the stop signal before
                // its file is deleted.
                s.waveformTask->signalShouldStop();
                s.waveformTask->runJob();
                return abandon (CompileStatus::cancelled, NativeJobDetail::cancelledText);
            }
            s.waveformTask->runJob();
        }
        if (const auto error = s.waveformTask->getErrorMessage(); error.isNotEmpty())
            return abandon (CompileStatus::failed, error);
        // The stream is released to createReaderFor, which deletes it on failure because of the
        // true argument.
        if (auto stream = s.sourceFile.createInputStream())
            sourceReader.reset (s.wavFormat.createReaderFor (stream.release(), true));
        if (sourceReader == nullptr)
            return abandon (CompileStatus::failed, "The isolated waveform render produced no readable audio");
    }

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        // A FileOutputStream appends to an existing file, so any leftover has to go first.
        s.partialFile.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (s.partialFile, NativeJobDetail::wavBufferBytes);
        // createWriterFor takes over the stream only when it succeeds. Otherwise the unique_ptr
        // still owns it and closes the file at the end of this block.
        if (stream->openedOk())
            if (auto* made = s.wavFormat.createWriterFor (stream.get(), s.sampleRate, 2, 32, {}, 0))
            {
                stream.release(); // the writer owns it now
                writer.reset (made);
            }
    }
    if (writer == nullptr)
    {
        sourceReader.reset();
        return abandon (CompileStatus::failed, "Cannot write the committed audio asset");
    }

    // Closes both files before abandon deletes them, because some platforms refuse to delete an
    // open file.
    const auto closeAndAbandon = [&] (CompileStatus status, const juce::String& message)
    {
        writer.reset();
        sourceReader.reset();
        return abandon (status, message);
    };

    // Block loop.
    const double samplesPerBeat = s.sampleRate * 60.0 / s.options.tempo;
    // Latency frames are rendered on top and later cut from the front. With 96000 frames and a
    // latency of 480 the loop runs to 96480, and 96000 remain.
    const juce::int64 end = s.totalSamples + s.latencySamples;
    const bool constantBlocks = s.plugin != nullptr && s.plugin->needsConstantBufferSize();
    const auto& events = performance->events;
    // "Controls" children by frame (document order among equal frames).
    struct TimedControl
    {
        juce::int64 frame;
        juce::ValueTree child;
    };
    std::vector<TimedControl> controls;
    for (const auto& child : performance->controls)
        if (child.hasProperty (NativeJobDetail::beatKey))
            controls.push_back ({ NativeJobDetail::frameOf ((double) child[NativeJobDetail::beatKey], samplesPerBeat), child });
    // The loop below walks the list with one index, so it must be in frame order. The stable sort
    // keeps an off and an on trigger at the same frame in their written order.
    std::stable_sort (controls.begin(), controls.end(),
                      [] (const TimedControl& a, const TimedControl& b) { return a.frame < b.frame; });

    juce::AudioBuffer<float> buffer (2, blockFrames);
    engine::MidiMessageArray midi;
    midi.reserve (std::max (engine::MidiMessageArray::defaultCapacity, 4 * blockFrames));
    // Both indices only move forward, so the events are expected in ascending beat order; they are
    // not sorted here.
    size_t nextEvent = 0, nextControl = 0;
    s.indexAutomation();

    // An instrument's release runs on past the end until it has stayed below the floor for the
    // hold time, at most for the tail's length.
    const bool withTail = s.hostedInstrument && s.plugin != nullptr && std::isfinite (s.options.tailSeconds)
                          && s.options.tailSeconds > 0.0;
    // A tail of 2 s at 48000 Hz adds up to 96000 frames; requests above maxTailSeconds are cut to
    // it. Without a tail the limit equals end, so stillRinging is false from there on.
    const juce::int64 tailLimit = withTail ? end + (juce::int64) std::llround (std::min (s.options.tailSeconds, maxTailSeconds) * s.sampleRate)
                                           : end;
    const auto holdFrames = (juce::int64) std::llround (tailHoldSeconds * s.sampleRate);
    juce::int64 quietFrames = 0;
    const auto stillRinging = [&] (juce::int64 at) { return at < tailLimit && quietFrames < holdFrames; };

    juce::int64 pos = 0;
    while (pos < end || stillRinging (pos))
    {
        if (cancelled())
            return closeAndAbandon (CompileStatus::cancelled, NativeJobDetail::cancelledText);

        buffer.clear();
        midi.clear();
        // Events at or before the block's start are sent at offset 0. Several on the same frame go
        // out together, in list order.
        while (nextEvent < events.size() && NativeJobDetail::frameOf (events[nextEvent].beat, samplesPerBeat) <= pos)
            midi.addMidiMessage (events[nextEvent++].message, 0.0);

        // Triggers take effect before the modulation of this block is computed. Controls of
        // another type are passed over, but still advance the index.
        for (; nextControl < controls.size() && controls[nextControl].frame <= pos; ++nextControl)
            if (const auto& child = controls[nextControl].child; child.hasType (NativeJobDetail::triggerType))
                s.modulation.triggerEnvelopes (child[NativeJobDetail::nodeIdKey].toString(), (bool) child[NativeJobDetail::onKey]);
        // With no control left this is tailLimit, which no block passes, so it does not shorten
        // the block.
        const juce::int64 nextTriggerFrame = nextControl < controls.size() ? controls[nextControl].frame : tailLimit;

        // No block crosses end, so the silence count starts exactly there. From 96448 with an end
        // of 96480, the block is 32 frames long.
        const juce::int64 limit = pos < end ? end : tailLimit;
        juce::int64 blockEnd = std::min (pos + blockFrames, limit);
        // A plugin that needs equal blocks gets events inside the block with an offset in seconds:
        // frame 100 in a block from 64 at 48000 Hz is 36 / 48000 = 0.00075 s. Triggers are not
        // placed inside the block; they wait for the next block start.
        if (constantBlocks)
        {
            while (nextEvent < events.size())
            {
                const auto frame = NativeJobDetail::frameOf (events[nextEvent].beat, samplesPerBeat);
                if (frame >= blockEnd)
                    break;
                midi.addMidiMessage (events[nextEvent++].message, (double) (frame - pos) / s.sampleRate);
            }
        }
        else
        {
            // Otherwise the block ends where the next event or control begins. With one at frame
            // 100, the block from 64 has 36 frames and the next starts exactly on it.
            if (nextEvent < events.size())
                blockEnd = std::min (blockEnd, NativeJobDetail::frameOf (events[nextEvent].beat, samplesPerBeat));
            blockEnd = std::min (blockEnd, nextTriggerFrame);
        }
        // At least one frame, so the loop always moves forward.
        const int len = (int) std::max<juce::int64> (blockEnd - pos, 1);

        s.applyAutomationAndModulation ((double) pos / samplesPerBeat, len);

        if (s.plugin == nullptr)
        {
            // Without a reader the cleared buffer stays silent.
            if (sourceReader != nullptr
                && ! sourceReader->read (&buffer, 0, len, pos, true, true))
                return closeAndAbandon (CompileStatus::failed, "Could not read the isolated waveform audio");
            // Copies the left channel to the right, so a mono source sounds equally in both.
            if (sourceReader != nullptr && sourceReader->numChannels == 1)
                buffer.copyFrom (1, 0, buffer, 0, 0, len);
        }
        else
        {
            engine::PluginRenderContext context;
            context.destBuffer = &buffer;
            context.bufferStartSample = 0;
            // A final block may have fewer than 64 useful frames; such a plugin still renders the
            // full 64, and only len of them are used below.
            context.bufferNumSamples = constantBlocks ? blockFrames : len;
            context.bufferForMidiMessages = &midi;
            context.editTimeStart = (double) pos / s.sampleRate;
            context.editTimeEnd = (double) (pos + len) / s.sampleRate;
            context.isPlaying = true;
            context.isRendering = true;
            s.plugin->prepareForNextBlock (context.editTimeStart);
            s.plugin->applyToBuffer (context);
        }

        // Applied to waveform and slicer output, after this block's automation and modulation have
        // been worked out.
        if (! s.hostedInstrument && s.granularPlayer == nullptr)
            buffer.applyGain (0, len, s.currentGain());

        // A single NaN or infinity ends the render, so none reaches the file.
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            for (int i = 0; i < len; ++i)
                if (! std::isfinite (data[i]))
                    return closeAndAbandon (CompileStatus::failed, NativeJobDetail::renderFailedText);
        }

        // Drops the latency from the front. With a latency of 100, the block at 0 is skipped
        // whole, the one at 64 loses 36 frames and writes 28, and from 128 on the clamp gives 0.
        const int skip = (int) juce::jlimit<juce::int64> (0, len, s.latencySamples - pos);
        if (skip < len)
        {
            const float* channels[] = { buffer.getReadPointer (0, skip), buffer.getReadPointer (1, skip) };
            if (! writer->writeFromFloatArrays (channels, 2, len - skip))
                return closeAndAbandon (CompileStatus::failed, NativeJobDetail::renderFailedText);
        }
        // Both channels must stay under the floor, and one louder block starts the count again. At
        // 48000 Hz the hold is 12000 frames, reached after 188 quiet blocks of 64.
        if (pos >= end)
        {
            const bool quiet = buffer.getMagnitude (0, 0, len) < tailFloorGain && buffer.getMagnitude (1, 0, len) < tailFloorGain;
            quietFrames = quiet ? quietFrames + len : 0;
        }
        pos += len;
    }
    // Equals totalSamples without a tail, and is larger by the release when there is one.
    const juce::int64 writtenFrames = pos - s.latencySamples;

    // Destroying the writer completes the WAV header and closes the file, which must happen before
    // it is moved.
    writer.reset();
    sourceReader.reset();
    if (cancelled())
        return abandon (CompileStatus::cancelled, NativeJobDetail::cancelledText);

    // The take gets its final name only once it is complete. If the move fails, anything left
    // under that name is deleted too.
    if (! s.partialFile.moveFileTo (s.finalFile))
    {
        s.finalFile.deleteFile();
        return abandon (CompileStatus::failed, "Could not publish the completed audio asset");
    }

    s.sourceFile.deleteFile();
    // A locked performance's controls may carry the release of an earlier take, so it is removed
    // before a new one is set. With 120000 frames written for a length of 96000 at 48000 Hz, the
    // release is 0.5 s.
    performance->controls.removeProperty (PerformanceRevision::releaseSecondsKey, nullptr);
    if (writtenFrames > s.totalSamples)
        performance->controls.setProperty (PerformanceRevision::releaseSecondsKey,
                                           (double) (writtenFrames - s.totalSamples) / s.sampleRate, nullptr);
    if (! performance->setAudioAsset (s.finalFile, writtenFrames, s.sampleRate))
    {
        // abandon does not cover the final file, so it is deleted here first.
        s.finalFile.deleteFile();
        return abandon (CompileStatus::failed, "Could not store the completed Song audio asset");
    }

    // The sample store holds the audio now.
    s.finalFile.deleteFile();
    return { CompileStatus::ok, performance, {} };
}

} // namespace orvel::song
