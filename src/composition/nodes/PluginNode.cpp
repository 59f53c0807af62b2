/*
 * Puts one engine plug-in into the graph as an instrument, an audio effect or a MIDI effect.
 * Incoming note events become MIDI messages, plain or with one channel per note when a microtuning
 * is active, and deliver() hands them to the attached song queue or else to the track. A tick
 * pushes changed modulation offsets to the instrument and counts the loop length. Saved patches
 * are parked by restoreState until they are asked for, since a node can be restored before it has
 * its plug-in. The clock thread shares this state, so changes to the plug-in, the track or the
 * whole state take the graph lock.
 */
#include "composition/nodes/PluginNode.h"

#include "composition/midi/MpeMessages.h"
#include "base/Logger.h"
#include "core/seams/MicrotuningHost.h"
#include "song/SilencingMarker.h"
#include "song/SongMidiInputQueue.h"
#include "base/TreeValues.h"
#include "engine/plugins/ExternalPlugin.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>
#include <sys/stat.h>

namespace orvel
{

namespace
{
namespace PluginNodeKeys
{
// These names are the saved format: saveState writes them and restoreState looks them up, so
// renaming one makes existing documents lose that setting.
const juce::Identifier nodeType ("nodeType");
const juce::Identifier pluginIdentifier ("pluginIdentifier");
const juce::Identifier internalType ("internalType");
const juce::Identifier effect ("effect");
const juce::Identifier midiEffect ("midiEffect");
const juce::Identifier hostInstrumentNodeId ("hostInstrumentNodeId");
const juce::Identifier holdingTrackName ("holdingTrackName");
const juce::Identifier nodeGainDb ("nodeGainDb");
const juce::Identifier nodePan ("nodePan");
const juce::Identifier mpePitchBendRange ("mpePitchBendRange");
const juce::Identifier pluginLoopLength ("pluginLoopLength");
const juce::Identifier bypassed ("bypassed");
const juce::Identifier pairOutputs ("PairOutputs");
// "Pair" is the type of a child tree, while "pair" below is the number stored inside it.
// Identifiers are case-sensitive, so the two do not clash.
const juce::Identifier pair ("Pair");
const juce::Identifier pairNumber ("pair");
const juce::Identifier bus ("bus");
const juce::Identifier customSamples ("CustomSamples");
const juce::Identifier sample ("Sample");
const juce::Identifier slot ("slot");
const juce::Identifier name ("name");
const juce::Identifier data ("data");
const juce::Identifier ambrelPatch ("AmbrelPatch");
const juce::Identifier tidwelPatch ("TidwelPatch");
const juce::Identifier lorvasPatch ("LorvasPatch");
const juce::Identifier quarroPatch ("QuarroPatch");
const juce::Identifier internalEffectPatch ("InternalEffectPatch");
} // namespace PluginNodeKeys

// One setting of a built-in instrument. The id serves twice: as the node parameter's id and as the
// setting id passed to setModulationOffset, so it has to match the name the instrument knows.
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
};

const ParameterRow lorvasParameters[] = {
    { "formantShift", "Formant Shift", -1.0f, 1.0f, 0.0f },  { "breathiness", "Breathiness", 0.0f, 1.0f, 0.1f },
    { "vibrato", "Vibrato", 0.0f, 1.0f, 0.3f },              { "vibratoRate", "Vibrato Rate", 0.5f, 12.0f, 5.0f },
    { "phonemeSpeed", "Phoneme Speed", 0.1f, 4.0f, 1.0f },   { "vowelBlend", "Vowel Blend", 0.0f, 1.0f, 0.5f },
};

const ParameterRow tidwelParameters[] = {
    { "osc1Morph", "Osc1 Morph", 0.0f, 1.0f, 0.0f },          { "osc1Level", "Osc1 Level", 0.0f, 1.0f, 1.0f },
    { "osc1Pan", "Osc1 Pan", -1.0f, 1.0f, 0.0f },             { "osc2Morph", "Osc2 Morph", 0.0f, 1.0f, 0.5f },
    { "osc2Level", "Osc2 Level", 0.0f, 1.0f, 0.0f },          { "osc2Pan", "Osc2 Pan", -1.0f, 1.0f, 0.0f },
    { "filterFreq", "Filter Freq", 20.0f, 20000.0f, 8000.0f }, { "filterReso", "Filter Reso", 0.0f, 1.0f, 0.0f },
    { "filterEnvAmount", "Filter Env", 0.0f, 1.0f, 0.3f },    { "ampAttack", "Amp Attack", 0.001f, 5.0f, 0.01f },
    { "ampDecay", "Amp Decay", 0.001f, 5.0f, 0.1f },          { "ampSustain", "Amp Sustain", 0.0f, 1.0f, 0.8f },
    { "ampRelease", "Amp Release", 0.001f, 10.0f, 0.3f },     { "lfoRate", "LFO Rate", 0.01f, 30.0f, 2.0f },
    { "lfoDepth", "LFO Depth", 0.0f, 1.0f, 0.0f },            { "chorusMix", "Chorus Mix", 0.0f, 1.0f, 0.3f },
    { "reverbMix", "Reverb Mix", 0.0f, 1.0f, 0.3f },          { "reverbSize", "Reverb Size", 0.0f, 1.0f, 0.5f },
    { "masterLevel", "Master Level", 0.0f, 1.0f, 0.7f },
};

const ParameterRow quarroParameters[] = { { "masterLevel", "Master Level", 0.0f, 1.0f, 0.8f } };

// A pair of pointers into one of the static tables, enough for a range-based for. The default pair
// is two nulls, which loops zero times and counts as empty.
struct ParameterRows
{
    const ParameterRow* first = nullptr;
    const ParameterRow* last = nullptr;
    const ParameterRow* begin() const noexcept { return first; }
    const ParameterRow* end() const noexcept { return last; }
    bool empty() const noexcept { return first == last; }
};

// The array length is deduced, so a row added to a table needs no count changed elsewhere.
template <size_t N>
ParameterRows span (const ParameterRow (&rows)[N]) { return { rows, rows + N }; }

/** The instrument parameters of an internal type, with the engine type name its plug-in has. */
ParameterRows instrumentParameters (const juce::String& internalType, const char** engineType = nullptr)
{
    // Every branch goes through this helper, so a caller that passed a pointer gets the engine
    // type set in step with the rows.
    auto result = [&] (ParameterRows rows, const char* type)
    {
        if (engineType != nullptr)
            *engineType = type;
        return rows;
    };

    if (internalType == "lorvas") return result (span (lorvasParameters), BuiltInTypes::lorvas);
    if (internalType == "tidwel") return result (span (tidwelParameters), BuiltInTypes::tidwel);
    if (internalType == "quarro") return result (span (quarroParameters), BuiltInTypes::quarro);
    // An unknown type gives no rows and a null engine type, so callers must test for empty rows
    // before comparing the type name.
    return result ({}, nullptr);
}

/** The stated byte count of "count.base64" text is believed only when the text can hold it. */
bool isPlausibleBase64Block (const juce::String& text, int maxBytes)
{
    // A missing dot gives -1 and a leading dot gives 0; both mean there is no count to read.
    const int dot = text.indexOfChar ('.');
    if (dot <= 0)
        return false;
    const auto countText = text.substring (0, dot);
    // Ten digits at most keep the number well inside 64 bits, so the conversion below cannot
    // overflow.
    if (! countText.containsOnly ("0123456789") || countText.length() > 10)
        return false;
    const auto count = countText.getLargeIntValue();
    const auto encodedLength = (juce::int64) (text.length() - dot - 1);
    // A character carries 6 bits, so four characters hold three bytes; the extra 3 allows for
    // rounding. "100.AAAA" has 4 characters, room for at most 4 * 3 / 4 + 3 = 6 bytes, and is
    // refused.
    return count >= 0 && count <= maxBytes && count <= encodedLength * 3 / 4 + 3;
}


// A finite value is clamped, but NaN and both infinities take the fallback: infinity does not
// become the upper limit. Clamping alone would pass a NaN on, since its comparisons are all false.
float sanitise (float value, float fallback, float lo, float hi)
{
    return std::isfinite (value) ? juce::jlimit (lo, hi, value) : fallback;
}
} // namespace

//==============================================================================
PluginNode::PluginNode()
    : CompositionNode (nodeTypeNumber)
{
    mpeAllocator.reset();
    name = "Plugin";
    // Gain and pan exist from the start, before any plug-in is set. setGainDb, setPan and
    // restoreState write to them by these ids.
    addParameter ("gain", "Gain", minGainDb, maxGainDb, 0.0f);
    addParameter ("pan", "Pan", -1.0f, 1.0f, 0.0f);
}

PluginNode::~PluginNode()
{
    // Detaches the song queue and drops the position callback before the members go.
    setSongInputQueue (nullptr, {});
}

//==============================================================================
void PluginNode::setPlugin (const engine::Plugin::Ptr& newPlugin)
{
    // The clock thread reads the plug-in while it ticks.
    const GraphLock lock (nodeMutex);
    plugin = newPlugin;
    // Forgetting the last target makes the next tick send every offset, since the new plug-in has
    // received none of them.
    offsetsPushedTo = nullptr;
    tickLookups.valid = false;

    if (plugin == nullptr)
    {
        // Returning here leaves the name and pluginIdentifier as they were, so a node without its
        // plug-in still saves which one it stood for.
        producesMidiFlag = acceptsMidiFlag = false;
        return;
    }

    // A bypass restored before the plug-in arrived takes effect here. Instruments are left alone,
    // because bypass applies to effects only.
    if (effect)
        plugin->setEnabled (! bypassed);

    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get());

    // An empty internalType means the node takes its name from the plug-in. A built-in type keeps
    // the name it already has.
    if (internalType.isEmpty())
    {
        name = plugin->getName();
        bumpChangeCounter();
    }

    // A hosted plug-in is identified by its own identifier string, any other by its engine type
    // name.
    pluginIdentifier = hosted != nullptr ? hosted->getIdentifierString() : plugin->getPluginType();

    addInstrumentParameters();
    ORVEL_LOG_INFO ("PluginNode set to: %s", name.toRawUTF8());
    updateMidiCapabilities();
}

// The rows depend on internalType, so they are added when a plug-in is set and not in the
// constructor. The flag is raised only if rows were found: a node whose type has none tries again
// at the next setPlugin, and one that has them never gets duplicates.
void PluginNode::addInstrumentParameters()
{
    if (instrumentParametersAdded)
        return;

    const auto rows = instrumentParameters (internalType);
    for (const auto& row : rows)
        addParameter (row.id, row.name, row.minimum, row.maximum, row.defaultValue);
    instrumentParametersAdded = ! rows.empty();
}

// Caches two answers that decide which MIDI ports the node shows. The port methods read the flags
// instead of asking the plug-in each time.
void PluginNode::updateMidiCapabilities()
{
    if (plugin == nullptr)
    {
        producesMidiFlag = acceptsMidiFlag = false;
        return;
    }

    if (internalType.isEmpty())
    {
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
        auto* instance = hosted != nullptr ? hosted->getAudioPluginInstance() : nullptr;
        // A hosted plug-in may have no instance to ask; the engine wrapper's answer is used then.
        producesMidiFlag = instance != nullptr ? instance->producesMidi() : plugin->producesMidi();
    }
    else
    {
        // Built-in types never get a MIDI output port, whatever the plug-in reports.
        producesMidiFlag = false;
    }

    acceptsMidiFlag = plugin->takesMidiInput();
}

juce::String PluginNode::getPluginName() const
{
    return plugin != nullptr ? plugin->getName() : juce::String ("No Plugin");
}

juce::String PluginNode::getPluginFormatLabel() const
{
    if (plugin == nullptr || internalType.isNotEmpty())
        return {};

    if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
    {
        const auto format = hosted->getPluginDescription().pluginFormatName;
        // Shortens only this one format name; others are shown as the plug-in description gives
        // them.
        return format == "AudioUnit" ? juce::String ("AU") : format;
    }
    return {};
}

bool PluginNode::isEffect() const
{
    // For a hosted plug-in its own description decides, so the stored flag counts only for
    // built-in types and for a node whose plug-in is not there.
    if (internalType.isEmpty())
        if (auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get()))
            return ! hosted->getPluginDescription().isInstrument;
    return effect;
}

// Counts the stereo pairs beyond the main one. Channels are halved rounding down, with at least
// one pair assumed: 6 channels make 3 pairs and answer 2, 5 channels answer 1, and 0 or 1 channel
// answers 0.
int PluginNode::getExtraOutputPairCount() const
{
    if (plugin == nullptr || midiEffect)
        return 0;

    const int totalChannels = std::max (0, plugin->getNumOutputChannels());
    const int pairs = std::max (1, totalChannels / 2);

    // This is called on nearly every port query, so the logging and the search through the wires
    // run only when the channel count has changed.
    if (totalChannels != lastOutputChannelCount)
    {
        lastOutputChannelCount = totalChannels;
        ORVEL_LOG_INFO ("Hosted plugin '%s' reports %d output channels (%d extra pairs)", name.toRawUTF8(),
                        totalChannels, pairs - 1);

        // Output ports run main pair, then the MIDI output if there is one, then the extra pairs.
        // With a MIDI output the first extra port is 2, so a wire on port 4 means extra pair 3.
        const int firstExtraPort = 1 + midiOutPortCount();
        int highestPatched = 0;
        for (const auto& c : getOutputs())
            if (c.sourcePort >= firstExtraPort)
                highestPatched = std::max (highestPatched, c.sourcePort - firstExtraPort + 1);

        // pairs includes the main one, so extra pairs run from 1 to pairs - 1. With 4 channels
        // there are 2 pairs and one extra, and a wire on extra pair 2 triggers the warning.
        if (highestPatched >= pairs)
            ORVEL_LOG_WARN ("Hosted plugin '%s' no longer offers pair %d, which is patched. Keeping the patch; "
                            "it reconnects if the pair returns.",
                            name.toRawUTF8(), highestPatched);
    }

    return pairs - 1;
}

void PluginNode::setTrack (engine::AudioTrack* newTrack)
{
    // Under the graph lock, so that no delivery on the clock thread can reach a track being
    // taken away.
    const GraphLock lock (nodeMutex);
    const bool changed = newTrack != track.get();
    // The queue goes with the old track. A queue for the new track therefore has to be attached
    // after this call, or it would be dropped here.
    if (changed)
        setSongInputQueue (nullptr, {});
    track = newTrack;
    // Allows one new "track is null" warning after each call.
    trackNullWarned.store (false);
    // What plays the node's sound moved: whoever follows the graph (the note router, the meters
    // of a Mixer fed by this node) looks again.
    if (changed)
        bumpChangeCounter();
}

void PluginNode::setBypassed (bool shouldBeBypassed)
{
    // Asking to bypass an instrument stores false, so saveState never writes a bypass for one.
    bypassed = shouldBeBypassed && effect;
    if (effect && plugin != nullptr)
        plugin->setEnabled (! bypassed);
}

// Null without a track; callers check before using it.
engine::VolumeAndPanPlugin* PluginNode::getVolumeStage() const
{
    return track != nullptr ? track->getPluginList().getVolumePlugin() : nullptr;
}

// Keeps three places in step: the saved field, the node parameter and the track's volume stage.
// Without a track only the first two change. A value that is not finite is dropped, because
// clamping would not stop a NaN.
void PluginNode::setGainDb (float db)
{
    if (! std::isfinite (db))
        return;
    nodeGainDb = juce::jlimit (minGainDb, maxGainDb, db);
    setParameterValue ("gain", nodeGainDb);
    if (auto* stage = getVolumeStage())
        stage->setVolumeDb (nodeGainDb);
}

void PluginNode::setPan (float pan)
{
    if (! std::isfinite (pan))
        return;
    nodePan = juce::jlimit (-1.0f, 1.0f, pan);
    setParameterValue ("pan", nodePan);
    if (auto* stage = getVolumeStage())
        stage->setPan (nodePan);
}

bool PluginNode::setCustomSample (int slot, const juce::File& file)
{
    // A pipe or device would block the read or never end, and a large file would be read whole
    // before it could be refused: the kind and size are checked first.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
        || info.st_size > (off_t) maxCustomSampleBytes)
        return false;

    juce::FileInputStream in (file);
    // The stream version checks the length again, because the file can change between the size
    // check and the opening.
    return in.openedOk() && setCustomSample (slot, file.getFileName(), in);
}

// The sample is stored only after the whole source has been read, so a failure leaves the slot's
// earlier sample in place. An unknown length (negative) is refused; an empty source is kept as an
// empty sample.
bool PluginNode::setCustomSample (int slot, const juce::String& fileName, juce::InputStream& source)
{
    const auto length = source.getTotalLength();
    if (length < 0 || length > (juce::int64) maxCustomSampleBytes)
        return false;

    juce::MemoryBlock bytes;
    if (length > 0)
    {
        bytes.setSize ((size_t) length);
        // A short read means the source ended early, and a truncated sample must not be stored as
        // if it were whole.
        if (source.read (bytes.getData(), (int) length) != (int) length)
            return false;
    }
    // The file grew since its size was taken: what is kept must be the whole file.
    char extra = 0;
    if (source.read (&extra, 1) != 0)
        return false;

    // JUCE's own text form, the byte count, a dot and then the characters. It goes into the saved
    // tree as it is, and isPlausibleBase64Block checks that form on loading.
    CustomSample entry { slot, fileName, bytes.toBase64Encoding() };
    // A slot holds one sample: an entry with the same number is replaced where it stands,
    // otherwise the new one is appended.
    for (auto& existing : customSamples)
    {
        if (existing.slot == slot)
        {
            existing = std::move (entry);
            return true;
        }
    }
    customSamples.push_back (std::move (entry));
    return true;
}

void PluginNode::setMpePitchBendRange (int semitones)
{
    mpePitchBendRange = juce::jlimit (minPitchBendRange, maxPitchBendRange, semitones);
}

void PluginNode::setPluginLoopLength (double beats)
{
    // The clock thread reads the length while it ticks: the store is atomic.
    if (std::isfinite (beats))
        std::atomic_ref<double> (pluginLoopLength).store (beats, std::memory_order_relaxed);
    // A clock sleeping to the old loop end looks again.
    GraphEditWake::lockReleased (nodeMutex);
}

// Looks up a patch that restoreState put aside, by its tree type, and answers an invalid tree when
// there is none. A ValueTree is a reference, so the result shares its data with the stored patch.
juce::ValueTree PluginNode::getPendingPatch (const juce::Identifier& patchType) const
{
    const auto it = pendingPatches.find (patchType.toString());
    return it != pendingPatches.end() ? it->second : juce::ValueTree();
}

//==============================================================================
int PluginNode::midiOutPortCount() const
{
    // At most one port. A MIDI effect gets none extra because its main output already carries
    // notes.
    return producesMidiFlag && ! midiEffect ? 1 : 0;
}

bool PluginNode::hasSidechainInput() const
{
    // Extra output pairs rule out both this input and the MIDI input. The null test must stay
    // ahead of the canSidechain call.
    return effect && ! midiEffect && plugin != nullptr && getExtraOutputPairCount() == 0 && plugin->canSidechain();
}

bool PluginNode::hasMidiInput() const
{
    return effect && ! midiEffect && plugin != nullptr && getExtraOutputPairCount() == 0 && acceptsMidiFlag;
}

PortKind PluginNode::getOutputKind() const
{
    return midiEffect ? PortKind::notes : PortKind::audio;
}

// A MIDI effect takes notes and gives notes, an audio effect takes and gives audio, and an
// instrument takes notes and gives audio.
PortKind PluginNode::getInputKind() const
{
    if (midiEffect)
        return PortKind::notes;
    return effect ? PortKind::audio : PortKind::notes;
}

// With a MIDI output and two extra pairs, port 0 is audio, port 1 notes, and ports 2 and 3 audio.
// A port outside the range gets the main output's kind.
PortKind PluginNode::getOutputPortKind (int port) const
{
    if (port == 1 && midiOutPortCount() == 1)
        return PortKind::notes;
    const int firstExtra = 1 + midiOutPortCount();
    if (port >= firstExtra && port < firstExtra + getExtraOutputPairCount())
        return PortKind::audio;
    return getOutputKind();
}

juce::String PluginNode::getOutputPortName (int port) const
{
    const int extra = getExtraOutputPairCount();
    if (port == 0)
        return extra > 0 ? juce::String ("Out 1/2 (main)") : juce::String();
    if (port == 1 && midiOutPortCount() == 1)
        return "MIDI out";

    // k numbers the extra pairs from 1. With a MIDI output, port 3 gives k = 3 - 2 + 1 = 2, named
    // "Out 5/6", because the main pair takes 1/2 and the first extra 3/4.
    const int k = port - (1 + midiOutPortCount()) + 1;
    if (k >= 1 && k <= extra)
        return "Out " + juce::String (2 * k + 1) + "/" + juce::String (2 * k + 2);
    return {};
}

PortKind PluginNode::getInputPortKind (int port) const
{
    const bool sidechain = hasSidechainInput();
    if (sidechain && port == 1)
        return PortKind::audio;
    // The MIDI input follows the sidechain: port 2 when there is one, port 1 when not.
    // getInputPortName uses the same rule, and the two must agree.
    if (hasMidiInput() && port == (sidechain ? 2 : 1))
        return PortKind::notes;
    return getInputKind();
}

juce::String PluginNode::getInputPortName (int port) const
{
    const bool sidechain = hasSidechainInput();
    if (sidechain && port == 1)
        return "Sidechain in";
    if (hasMidiInput() && port == (sidechain ? 2 : 1))
        return "MIDI in";
    return {};
}

// Asks about the node as a whole and not one port: an audio effect with a MIDI input accepts both
// audio and notes.
bool PluginNode::acceptsInputKind (PortKind kind) const
{
    return kind == getInputKind() || (kind == PortKind::notes && hasMidiInput());
}

bool PluginNode::acceptsSequencer() const
{
    // A lorvas node takes a Sequencer even with a single state or before its plug-in is loaded,
    // when getNumStates answers 1.
    return getNumStates() > 1 || internalType == "lorvas";
}

//==============================================================================
LyricStateOwner* PluginNode::getLyricStates() const
{
    // The node's type and the loaded plug-in's type must both match. On null the state methods act
    // as if there were one fixed state, number 0.
    if (internalType != "lorvas" || plugin == nullptr || plugin->getPluginType() != BuiltInTypes::lorvas)
        return nullptr;
    return dynamic_cast<LyricStateOwner*> (plugin.get());
}

int PluginNode::getNumStates() const
{
    if (auto* lyrics = getLyricStates())
        return lyrics->getLyricStateCount();
    return 1;
}

int PluginNode::getActiveState() const
{
    if (auto* lyrics = getLyricStates())
        return lyrics->getActiveLyricStateIndex();
    return 0;
}

void PluginNode::setActiveState (int index)
{
    if (auto* lyrics = getLyricStates())
        lyrics->applyParamsFromState (index);
}

int PluginNode::addState()
{
    auto* lyrics = getLyricStates();
    // -1 tells the caller that no state was added, either because the node has no lyric states or
    // because the limit is reached.
    if (lyrics == nullptr || lyrics->getLyricStateCount() >= LyricStateOwner::maxLyricStates)
        return -1;
    return lyrics->addLyricState() - 1;
}

int PluginNode::duplicateState (int index)
{
    auto* lyrics = getLyricStates();
    if (lyrics == nullptr)
        return -1;
    // The duplicate call takes no index, so the state to copy is first made the current one.
    lyrics->applyParamsFromState (index);
    if (lyrics->getLyricStateCount() >= LyricStateOwner::maxLyricStates)
        return -1;
    return lyrics->duplicateLyricState() - 1;
}

void PluginNode::removeState (int index)
{
    if (auto* lyrics = getLyricStates())
        lyrics->removeLyricState (index);
}

//==============================================================================
void PluginNode::tick (double deltaBeats)
{
    // The lookups are refreshed first because pushModulationOffsets works only from what they
    // hold.
    refreshTickLookups();
    pushModulationOffsets();

    // One read per tick: the message thread may change the length meanwhile.
    const double loopLength = std::atomic_ref<double> (pluginLoopLength).load (std::memory_order_relaxed);
    if (onLoopCompleted && loopLength > 0.0 && std::isfinite (deltaBeats))
    {
        loopPosition += deltaBeats;
        if (loopPosition >= loopLength)
        {
            // Subtracting keeps the overshoot, so loops do not drift: at length 4, position 3.9
            // plus a step of 0.2 leaves 0.1. The position is wrapped before the callback, so a
            // reset() made inside it is not undone.
            loopPosition -= loopLength;
            onLoopCompleted();
        }
    }
}

// Mirrors the conditions in tick(): without a callback or a usable length nothing is ever due. At
// length 4 and position 3.5 the answer is 0.5.
double PluginNode::beatsUntilDue() const
{
    // An atomic_ref needs a non-const object; the cast only allows the load, and nothing is
    // written.
    const double loopLength = std::atomic_ref<double> (const_cast<double&> (pluginLoopLength)).load (std::memory_order_relaxed);
    // Written as a negated comparison so that a NaN length counts as unusable too.
    if (! onLoopCompleted || ! (loopLength > 0.0) || ! std::isfinite (loopLength))
        return dueNever;
    // The length may have been shortened below the current position; the loop end is then due at
    // once, not a negative time away.
    return std::max (0.0, loopLength - loopPosition);
}

// Saves a dynamic_cast and several text lookups on every tick. The cache is rebuilt after
// setPlugin or restoreState marks it invalid, or when the number of parameters changes.
void PluginNode::refreshTickLookups()
{
    if (tickLookups.valid && tickLookups.numParameters == getParameters().size())
        return;

    // Marked valid before the early returns, so a node with nothing to modulate does not repeat
    // the search on each tick.
    tickLookups.valid = true;
    tickLookups.numParameters = getParameters().size();
    tickLookups.offsetTarget = nullptr;
    tickLookups.offsets.clear();
    if (plugin == nullptr)
        return;

    const char* engineType = nullptr;
    const auto rows = instrumentParameters (internalType, &engineType);
    // The rows are tested first because the engine type is null when there are none. A plug-in of
    // another type gets no offsets, since these ids belong to the expected instrument.
    if (rows.empty() || plugin->getPluginType() != engineType)
        return;
    tickLookups.offsetTarget = dynamic_cast<ModulationOffsetTarget*> (plugin.get());
    if (tickLookups.offsetTarget != nullptr)
        for (const auto& row : rows)
            tickLookups.offsets.emplace_back (row.id, findParameter (row.id));
}

void PluginNode::pushModulationOffsets()
{
    auto* target = tickLookups.offsetTarget;
    if (plugin == nullptr || target == nullptr)
        return;

    // Every listed setting gets its offset, 0 when unmodulated, so the instrument falls back to
    // its own value as soon as a route goes.
    const bool fresh = offsetsPushedTo != plugin.get();
    // The plug-in is remembered by address, so the resend happens once for each newly set plug-in.
    offsetsPushedTo = plugin.get();
    size_t index = 0;
    for (const auto& [settingId, p] : tickLookups.offsets)
    {
        // A parameter the node does not have counts as unmodulated and sends 0.
        const float offset = p != nullptr && std::isfinite (p->getModulation()) ? p->getModulation() : 0.0f;
        // Offsets past the end of the remembered list have nothing to be compared with, so they
        // are sent on every tick. The others are sent only when changed or when the plug-in is
        // new.
        if (index >= pushedOffsets.size())
            target->setModulationOffset (settingId, offset);
        else if (fresh || offset != pushedOffsets[index])
        {
            target->setModulationOffset (settingId, offset);
            pushedOffsets[index] = offset;
        }
        ++index;
    }
}

// Silences the instrument and forgets all note state, so the next note starts from a clean
// position. The bookkeeping at the end is cleared even without a track.
void PluginNode::reset()
{
    const auto sendToPlugin = [this] (const juce::MidiMessage& message) { deliver (message); };
    const song::SilencingMarker::Scope silencing;

    // Comes ahead of the loop, so the silencing messages below are pushed after the generation has
    // moved on.
    if (auto* queue = getPublishedSongQueue())
        queue->bumpGeneration();

    if (track != nullptr)
    {
        // All 16 channels are covered because microtuned notes spread over many of them. In the
        // MIDI standard controller 120 is All Sound Off and 123 is All Notes Off.
        for (int ch = 1; ch <= 16; ++ch)
        {
            deliver (juce::MidiMessage::controllerEvent (ch, 120, 0));
            deliver (juce::MidiMessage::controllerEvent (ch, 123, 0));
            mpe::sendNeutralExpression (sendToPlugin, ch);
        }
    }

    heldNotes.clear();
    mpeAllocator.reset();
    // Makes the next microtuned note send the MPE setup again.
    mpeConfigured = false;
    loopPosition = 0.0;
}

//==============================================================================
void PluginNode::deliver (const juce::MidiMessage& message)
{
    // An attached queue takes the message and the track is then left out, so nothing is played
    // twice.
    if (songQueue.pushIfAttached (message))
        return;

    // Reached with no queue attached, so the track must not be null. The callers test it before
    // they deliver.
    track->injectLiveMidiMessage (message, 0);
}

// The message goes out as given and is not entered in heldNotes or the MPE allocator, so whoever
// sends a note-on here must also send its note-off.
void PluginNode::injectMidiMessage (const juce::MidiMessage& message)
{
    if (track != nullptr)
        deliver (message);
}

// A null queue detaches the current one, and deliver() then injects into the track again.
void PluginNode::setSongInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue, std::function<double()> positionCallback)
{
    songQueue.attach (std::move (queue), std::move (positionCallback));
}

void PluginNode::receiveNoteEvent (const NoteEvent& event)
{
    // Counted before any of the tests below, so the activity count also rises for notes that are
    // not passed on.
    if (event.isNoteOn)
        activityCount.fetch_add (1, std::memory_order_relaxed);

    if (midiEffect && midiEffectHosting != MidiEffectHosting::ThroughGraph)
        return;

    if (track == nullptr)
    {
        // exchange() returns the earlier flag, so the warning appears once and not for every note
        // until setTrack clears it.
        if (! trackNullWarned.exchange (true))
            ORVEL_LOG_WARN ("PluginNode %s: receiveNoteEvent but track is null!", name.toRawUTF8());
        return;
    }

    const auto& tuning = MicrotuningHost::getProcessTuning();
    // Retuning by channel is used for built-in instruments only; a hosted plug-in gets the note
    // unretuned.
    if (tuning.isActive() && internalType.isNotEmpty())
    {
        // Only note-ons are filtered. A note-off still goes through, so a note that began before
        // the tuning changed can end.
        if (event.isNoteOn && tuning.shouldFilterNote (event.pitch & 127))
            return;
        deliverMicrotuned (event);
        return;
    }

    deliverPlain (event);
}

void PluginNode::deliverPlain (const NoteEvent& event)
{
    // A channel below 1 stands for the node's default channel; one above 16 becomes 16.
    const int channel = juce::jlimit (1, 16, event.channel < 1 ? defaultChannel : event.channel);
    const int note = event.pitch & 127;
    // Pitch and channel share one number: note 60 on channel 2 gives 60 + 2 * 128 = 316.
    const int key = NoteEvent::heldNoteKey (note, channel);

    if (! event.isNoteOn)
    {
        // The note-off is sent even when the key is not held, which also ends a note that
        // heldNotes knows nothing of.
        heldNotes.erase (key);
        deliver (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0));
        return;
    }

    // The same note still sounding is ended first, so that each note-on has its own note-off and
    // none is left hanging.
    if (heldNotes.count (key) != 0)
        deliver (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0));
    // The bend goes out before the note-on, so the note starts at its bent pitch. A bend of 0.5
    // with a range of 12 means 6 semitones.
    if (event.pitchBend != 0.0f && std::isfinite (event.pitchBend))
        deliver (juce::MidiMessage::pitchWheel (
            channel, MpeChannelAllocator::pitchWheelValue ((double) event.pitchBend * mpePitchBendRange, mpePitchBendRange)));
    deliver (juce::MidiMessage::noteOn (channel, note, mpe::expressionByte (event.velocity)));
    // Aftertouch names a note, so it follows the note-on. The tests above zero here and below also
    // keep a NaN from being sent.
    if (event.aftertouch > 0.0f)
        deliver (juce::MidiMessage::aftertouchChange (channel, note, mpe::expressionByte (event.aftertouch)));
    if (event.pressure > 0.0f)
        deliver (juce::MidiMessage::channelPressureChange (channel, mpe::expressionByte (event.pressure)));
    if (event.slide > 0.0f)
        deliver (juce::MidiMessage::controllerEvent (channel, 74, mpe::expressionByte (event.slide)));
    heldNotes.insert (key);
}

// A pitch wheel acts on a whole channel, so each note gets a channel of its own to be retuned
// independently. The event's own channel is ignored, and notes are tracked by pitch alone.
void PluginNode::deliverMicrotuned (const NoteEvent& event)
{
    const auto sendToPlugin = [this] (const juce::MidiMessage& message) { deliver (message); };
    const int note = event.pitch & 127;
    const int range = mpePitchBendRange;

    // The same note still sounding (or its note-off): release exactly the channel it holds.
    if (const int previous = mpeAllocator.release (note); previous != 0)
        deliver (juce::MidiMessage::noteOff (previous, note, (juce::uint8) 0));
    if (! event.isNoteOn)
        return;

    const auto allocation = mpeAllocator.allocate (note);
    // With the channels in use, the allocator may take one from a sounding note. That note is
    // ended and the channel's expression made neutral before the new note uses it.
    if (allocation.stolen)
    {
        const int ch = allocation.stolenChannel;
        deliver (juce::MidiMessage::noteOff (ch, allocation.stolenNote, (juce::uint8) 0));
        mpe::sendNeutralExpression (sendToPlugin, ch);
    }

    const int m = allocation.channel;
    // A number below the first member channel means none was allocated. The note is dropped, since
    // playing it elsewhere would bend other notes.
    if (m < MpeChannelAllocator::firstMemberChannel)
    {
        ORVEL_LOG_WARN ("PluginNode %s: no MPE channel available for note %d", name.toRawUTF8(), note);
        return;
    }

    // The setup is sent once, ahead of the first microtuned note, and again after reset().
    if (! mpeConfigured)
    {
        // Controllers 101 and 100 select a registered parameter and controller 6 sets its value.
        // Parameter 6 on channel 1 is the MPE configuration, whose value is the number of member
        // channels.
        deliver (juce::MidiMessage::controllerEvent (1, 101, 0));
        deliver (juce::MidiMessage::controllerEvent (1, 100, 6));
        deliver (juce::MidiMessage::controllerEvent (1, 6, MpeChannelAllocator::numMemberChannels));
        for (int ch = MpeChannelAllocator::firstMemberChannel; ch <= MpeChannelAllocator::lastMemberChannel; ++ch)
        {
            // Registered parameter 0 is the pitch bend range in semitones. It must equal the range
            // used for the wheel values below, or every retuned note would sound at a wrong pitch.
            deliver (juce::MidiMessage::controllerEvent (ch, 101, 0));
            deliver (juce::MidiMessage::controllerEvent (ch, 100, 0));
            deliver (juce::MidiMessage::controllerEvent (ch, 6, range));
        }
        mpeConfigured = true;
    }

    const float bend = std::isfinite (event.pitchBend) ? event.pitchBend : 0.0f;
    // The player's bend and the tuning share one wheel value: bend 0.5 at range 48 is 24
    // semitones, and a retuning of -0.14 makes it 23.86.
    const double semitones = (double) bend * range + MicrotuningHost::getProcessTuning().retuningInSemitones (note);
    mpe::sendNoteStart (sendToPlugin, m, MpeChannelAllocator::pitchWheelValue (semitones, range), event);
}

//==============================================================================
juce::ValueTree PluginNode::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = CompositionNode::saveState();
    tree.setProperty (PluginNodeKeys::nodeType, "Plugin", nullptr);
    tree.setProperty (PluginNodeKeys::pluginIdentifier, pluginIdentifier, nullptr);
    // From here on several settings are written only when they differ from their default, and
    // restoreState reads a missing one as that default.
    if (internalType.isNotEmpty())
        tree.setProperty (PluginNodeKeys::internalType, internalType, nullptr);
    if (effect)
        tree.setProperty (PluginNodeKeys::effect, true, nullptr);
    if (midiEffect)
    {
        tree.setProperty (PluginNodeKeys::midiEffect, true, nullptr);
        if (! hostInstrumentNodeId.isNull())
            tree.setProperty (PluginNodeKeys::hostInstrumentNodeId, hostInstrumentNodeId.toString(), nullptr);
        if (holdingTrack != nullptr)
            tree.setProperty (PluginNodeKeys::holdingTrackName, holdingTrack->getName(), nullptr);
    }
    tree.setProperty (PluginNodeKeys::nodeGainDb, nodeGainDb, nullptr);
    tree.setProperty (PluginNodeKeys::nodePan, nodePan, nullptr);
    if (mpePitchBendRange != defaultPitchBendRange)
        tree.setProperty (PluginNodeKeys::mpePitchBendRange, mpePitchBendRange, nullptr);
    // A length within 0.001 beats of the default is not written and so comes back as exactly the
    // default.
    if (const double loopLength = getPluginLoopLength(); std::abs (loopLength - defaultLoopLength) > 0.001)
        tree.setProperty (PluginNodeKeys::pluginLoopLength, loopLength, nullptr);
    if (bypassed)
        tree.setProperty (PluginNodeKeys::bypassed, true, nullptr);

    if (! pairOutputs.empty())
    {
        juce::ValueTree pairs (PluginNodeKeys::pairOutputs);
        for (const auto& [pairNumber, busNumber] : pairOutputs)
        {
            juce::ValueTree p (PluginNodeKeys::pair);
            p.setProperty (PluginNodeKeys::pairNumber, pairNumber, nullptr);
            p.setProperty (PluginNodeKeys::bus, busNumber, nullptr);
            pairs.appendChild (p, nullptr);
        }
        tree.appendChild (pairs, nullptr);
    }

    if (plugin != nullptr)
    {
        const auto type = plugin->getPluginType();
        // The ambrel type runs on the engine's four-oscillator synth, so its patch is built by a
        // helper and not by the plug-in itself.
        if (internalType == "ambrel" && type == BuiltInTypes::fourOsc)
            tree.appendChild (createFourOscPatchTree (*plugin), nullptr);

        const struct { const char* id; const char* engineType; const juce::Identifier& key; } patchOwners[] = {
            { "tidwel", BuiltInTypes::tidwel, PluginNodeKeys::tidwelPatch },
            { "lorvas", BuiltInTypes::lorvas, PluginNodeKeys::lorvasPatch },
            { "quarro", BuiltInTypes::quarro, PluginNodeKeys::quarroPatch },
        };
        // A patch is written only if the loaded plug-in really is the engine type that the node's
        // internal type calls for.
        for (const auto& owner : patchOwners)
            if (internalType == owner.id && type == owner.engineType)
                if (auto* patches = dynamic_cast<PatchTreeOwner*> (plugin.get()))
                    if (auto patch = patches->createPatchTree(); patch.isValid())
                    {
                        takeBoundParameterValues (*plugin, patch);
                        tree.appendChild (patch, nullptr);
                    }
    }

    if (! customSamples.empty())
    {
        juce::ValueTree samples (PluginNodeKeys::customSamples);
        for (const auto& s : customSamples)
        {
            juce::ValueTree child (PluginNodeKeys::sample);
            child.setProperty (PluginNodeKeys::slot, s.slot, nullptr);
            child.setProperty (PluginNodeKeys::name, s.name, nullptr);
            child.setProperty (PluginNodeKeys::data, s.data, nullptr);
            samples.appendChild (child, nullptr);
        }
        tree.appendChild (samples, nullptr);
    }

    if (isInternalEffectId (internalType) && plugin != nullptr)
    {
        juce::ValueTree patch (PluginNodeKeys::internalEffectPatch);
        // Spaces are not allowed in a property name, so they become underscores. Whoever applies
        // the patch has to convert the parameter ids in the same way to find the values.
        for (auto* p : plugin->getAutomatableParameters())
            patch.setProperty (p->getParameterID().replace (" ", "_"), p->getCurrentValue(), nullptr);
        tree.appendChild (patch, nullptr);
    }

    return tree;
}

void PluginNode::restoreState (const juce::ValueTree& tree)
{
    // Scene recall and presets restore live nodes: the clock thread must see all of it or none.
    const GraphLock lock (nodeMutex);

    CompositionNode::restoreState (tree);

    pluginIdentifier = readTreeString (tree, PluginNodeKeys::pluginIdentifier);
    internalType = readTreeString (tree, PluginNodeKeys::internalType);
    // The internal type may just have changed, and the cached rows and target were chosen by it.
    tickLookups.valid = false;
    effect = readTreeBool (tree, PluginNodeKeys::effect, false);
    midiEffect = readTreeBool (tree, PluginNodeKeys::midiEffect, false);
    if (midiEffect)
    {
        const auto hostId = readTreeString (tree, PluginNodeKeys::hostInstrumentNodeId);
        if (hostId.isNotEmpty())
            hostInstrumentNodeId = juce::Uuid (hostId);
        holdingTrackName = readTreeString (tree, PluginNodeKeys::holdingTrackName);
    }

    // An unknown type is only logged. The text is kept, so saving again does not lose it.
    if (internalType.isNotEmpty() && ! isInternalInstrumentId (internalType) && ! isInternalEffectId (internalType))
        ORVEL_LOG_ERROR ("Unknown internal plugin type: %s", internalType.toRawUTF8());

    // A damaged document must not reach the engine with +200 dB, a NaN pan or a bend range of 0.
    nodeGainDb = sanitise (readTreeFloat (tree, PluginNodeKeys::nodeGainDb, 0.0f), 0.0f, minGainDb, maxGainDb);
    nodePan = sanitise (readTreeFloat (tree, PluginNodeKeys::nodePan, 0.0f), 0.0f, -1.0f, 1.0f);
    mpePitchBendRange = juce::jlimit (minPitchBendRange, maxPitchBendRange,
                                      readTreeInt (tree, PluginNodeKeys::mpePitchBendRange, defaultPitchBendRange));
    // A length that is not a finite number reads as the default.
    setPluginLoopLength (readTreeDouble (tree, PluginNodeKeys::pluginLoopLength, defaultLoopLength));

    // The same rule as in setBypassed. With no plug-in yet, setPlugin applies the flag later.
    bypassed = readTreeBool (tree, PluginNodeKeys::bypassed, false) && effect;
    if (effect && plugin != nullptr)
        plugin->setEnabled (! bypassed);

    pairOutputs.clear();
    for (const auto& p : tree.getChildWithName (PluginNodeKeys::pairOutputs))
    {
        if (! p.hasType (PluginNodeKeys::pair))
            continue;
        const int pairNumber = readTreeInt (p, PluginNodeKeys::pairNumber, 0);
        const int busNumber = readTreeInt (p, PluginNodeKeys::bus, 0);
        // Both numbers count from 1, and a missing one reads as 0, so incomplete entries are
        // skipped. If a pair is listed twice, the last entry wins.
        if (pairNumber > 0 && busNumber > 0)
            pairOutputs[pairNumber] = busNumber;
    }

    // Uses the values already limited above, so the parameters and the saved fields agree.
    setParameterValue ("gain", nodeGainDb);
    setParameterValue ("pan", nodePan);

    // The patches are only set aside here, under their tree type. Each is a deep copy, so later
    // changes to the caller's document do not reach it.
    for (const auto* key : { &PluginNodeKeys::ambrelPatch, &PluginNodeKeys::tidwelPatch, &PluginNodeKeys::lorvasPatch, &PluginNodeKeys::quarroPatch,
                             &PluginNodeKeys::internalEffectPatch })
    {
        const auto child = tree.getChildWithName (*key);
        if (child.isValid())
            pendingPatches[key->toString()] = child.createCopy();
    }

    const auto samples = tree.getChildWithName (PluginNodeKeys::customSamples);
    if (samples.isValid())
    {
        // The samples are replaced as a set, and only when the tree has a sample list at all.
        customSamples.clear();
        for (const auto& s : samples)
        {
            if (! s.hasType (PluginNodeKeys::sample))
                continue;
            CustomSample entry { readTreeInt (s, PluginNodeKeys::slot, 0), readTreeString (s, PluginNodeKeys::name),
                                 readTreeString (s, PluginNodeKeys::data) };
            // A stated size the text cannot hold (or beyond the cap) would be allocated before
            // decoding: such a sample is treated as missing.
            if (! isPlausibleBase64Block (entry.data, maxSavedCustomSampleBytes))
            {
                ORVEL_LOG_WARN ("PluginNode %s: custom sample '%s' in slot %d is damaged and was skipped",
                                name.toRawUTF8(), entry.name.toRawUTF8(), entry.slot);
                continue;
            }
            // The sample stays in its text form; nothing is decoded here.
            customSamples.push_back (std::move (entry));
        }
    }
}

} // namespace orvel
