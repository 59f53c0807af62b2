/*
 * Plays audio excerpts from MIDI notes, with decoding kept apart from rendering. Changes to the
 * SOUND children queue a rebuild, which decodes each sound into a new set and publishes it through
 * liveSet. Each block picks up the newest set, then walks the sorted MIDI events, rendering the
 * voices up to an event before applying it. Voices point straight into a set's sounds, so a
 * replaced set has to outlive the fade of the voices that still read it. The setters only edit the
 * state tree, and the listeners do the rest.
 */
#include "engine/plugins/SamplerPlugin.h"

#include "core/services/Logger.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/media/AudioFileOpener.h"
#include "engine/model/EngineIDs.h"
#include "engine/playback/MidiMessageArray.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier sourceID ("source"), startTimeID ("startTime"), lengthID ("length"), keyNoteID ("keyNote"),
    minNoteID ("minNote"), maxNoteID ("maxNote"), gainDbID ("gainDb"), panID ("pan"), openEndedID ("openEnded");

// Needed before clamping: comparisons with NaN are false, so jlimit would let it through.
float finiteOr (float v, float def)
{
    return std::isfinite (v) ? v : def;
}
} // namespace

// Not changed once it is published: voices keep pointers to elements of the vector, and adding or
// removing one could move them.
struct SamplerPlugin::SoundSet
{
    struct Sound
    {
        juce::AudioBuffer<float> audio; // the excerpt, one or two channels
        double sourceRate = 44100.0;
        int keyNote = 72, minNote = 0, maxNote = 127;
        float leftGain = 1.0f, rightGain = 1.0f;
        bool openEnded = false;
    };
    std::vector<Sound> sounds;
};

// One playing note of one sound. A null sound marks the voice as free; position and increment
// count samples of the source excerpt, not of the output.
struct SamplerPlugin::Voice
{
    const SoundSet::Sound* sound = nullptr;
    int note = -1;
    double position = 0.0, increment = 1.0;
    float velocityGain = 0.0f;
    float fade = 1.0f, fadeStep = 0.0f; // fadeStep > 0 while fading out
    bool held = false;

    bool isActive() const noexcept { return sound != nullptr; }
};

namespace
{
constexpr double fadeSeconds = 0.01;
} // namespace

SamplerPlugin::SamplerPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    voices.reset (new Voice[maxVoices]);
    // The state may already hold sounds, so a first decode is queued; until a rebuild has run,
    // liveSet is null and notes start nothing.
    triggerAsyncUpdate();
}

SamplerPlugin::~SamplerPlugin()
{
    // A queued callback must not run once this object is being destroyed.
    cancelPendingUpdate();
    liveSet = nullptr;
}

// The edit's own resolver takes precedence, even for absolute paths; without one, a relative path
// is taken from the edit file's folder.
juce::File SamplerPlugin::resolveSource (const juce::String& source) const
{
    if (source.isEmpty())
        return {};
    if (getEdit().filePathResolver)
        return getEdit().filePathResolver (source);
    if (juce::File::isAbsolutePath (source))
        return juce::File (source);
    return getEdit().getEditFileDirectory().getChildFile (source);
}

// Adds one entry to the set and one to soundErrors for each SOUND child, readable or not, so that
// both share the index used by getSound. A sound that fails to open stays in the set with an empty
// buffer, which startNote passes over.
void SamplerPlugin::rebuildSoundSet()
{
    auto set = std::make_unique<SoundSet>();
    soundErrors.clear();

    for (const auto& child : state)
    {
        if (! child.hasType (IDs::SOUND))
            continue;

        SoundSet::Sound sound;
        sound.keyNote = juce::jlimit (0, 127, (int) child.getProperty (keyNoteID, 72));
        sound.minNote = juce::jlimit (0, 127, (int) child.getProperty (minNoteID, 0));
        sound.maxNote = juce::jlimit (0, 127, (int) child.getProperty (maxNoteID, 127));
        sound.openEnded = child.getProperty (openEndedID, false);
        const float gain = juce::Decibels::decibelsToGain (juce::jlimit (-48.0f, 48.0f, finiteOr (child.getProperty (gainDbID, 0.0f), 0.0f)));
        const float pan = juce::jlimit (-1.0f, 1.0f, finiteOr (child.getProperty (panID, 0.0f), 0.0f));
        // Pan only turns down the far side: at 0 both factors are 1, at 0.5 the left one is 0.5
        // and the right one stays 1.
        sound.leftGain = gain * juce::jmin (1.0f, 1.0f - pan);
        sound.rightGain = gain * juce::jmin (1.0f, 1.0f + pan);

        juce::String error;
        const auto file = resolveSource (child[sourceID].toString());
        // The user's own audio: read by its signature, at the length it holds, its samples checked.
        std::unique_ptr<juce::AudioFormatReader> reader = std::move (openAudioFile (file).reader);

        if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        {
            error = "Cannot read the audio file of '" + child[IDs::name].toString() + "': " + file.getFullPathName();
        }
        else
        {
            const auto seconds = [&child] (const juce::Identifier& id) {
                const double v = child.getProperty (id, 0.0);
                return std::isfinite (v) ? juce::jmax (0.0, v) : 0.0;
            };
            const double start = seconds (startTimeID), length = seconds (lengthID);
            // A start past the end is pulled back to the end and leaves zero samples. For a 5 s
            // file at 48 kHz with start 1 and length 2, first is 48000 and num is the smaller of
            // 192000 and 96000.
            const auto first = juce::jmin (reader->lengthInSamples, (juce::int64) std::llround (start * reader->sampleRate));
            auto num = reader->lengthInSamples - first;
            if (length > 0.0)
                num = juce::jmin (num, (juce::int64) std::llround (length * reader->sampleRate));
            // Up to ten minutes of audio per sound.
            num = juce::jmin (num, (juce::int64) (600.0 * reader->sampleRate));

            // Files with more than two channels contribute just their first two.
            const int channels = juce::jlimit (1, 2, (int) reader->numChannels);
            sound.audio.setSize (channels, (int) num + 1);
            sound.audio.clear();
            reader->read (&sound.audio, 0, (int) num, first, true, channels > 1);
            // One extra silent sample keeps interpolation in range at the end.
            sound.audio.setSize (channels, (int) num, true);
            sound.sourceRate = reader->sampleRate;
        }

        if (error.isNotEmpty())
            ORVEL_LOG_WARN ("Sampler: %s", error.toRawUTF8());
        soundErrors.add (error);
        set->sounds.push_back (std::move (sound));
    }

    // The new set is published before the old one is retired, so a block that starts later no
    // longer picks up the old pointer. The release store pairs with the acquire loads: a thread
    // that sees the pointer also sees the finished sounds.
    liveSet.store (set.get(), std::memory_order_release);
    retired.retire (std::move (currentSet));
    currentSet = std::move (set);
}

void SamplerPlugin::handleAsyncUpdate()
{
    rebuildSoundSet();
}

juce::String SamplerPlugin::getSoundError (int index) const
{
    // Describes the last rebuild, so a change still queued is not reflected; an index out of range
    // gives an empty text.
    return soundErrors[index];
}

void SamplerPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    // Any property of a sound counts, its name included; changes made before the callback runs
    // share one rebuild.
    if (tree.hasType (IDs::SOUND) && tree.getParent() == state)
        triggerAsyncUpdate();
}

void SamplerPlugin::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == state && child.hasType (IDs::SOUND))
        triggerAsyncUpdate();
}

void SamplerPlugin::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == state && child.hasType (IDs::SOUND))
        triggerAsyncUpdate();
}

void SamplerPlugin::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == state)
        triggerAsyncUpdate();
}

void SamplerPlugin::initialise (const PluginInitialisationInfo& info)
{
    // Runs a queued rebuild at once, so the first block already has its sounds.
    handleUpdateNowIfNeeded();
    sampleRate = info.sampleRate;
    // Voices left from an earlier run may point into a set that is gone, so they are cleared
    // before anything renders.
    for (int i = 0; i < maxVoices; ++i)
        voices[i] = {};
    // Taken here so that the first block does not see a set change.
    playingSet = liveSet.load (std::memory_order_acquire);
    activeVoices = 0;
}

void SamplerPlugin::deinitialise()
{
    // No plan runs this plug-in now: nothing reads the replaced sets.
    retired.release (true);
}

int SamplerPlugin::getNumActiveVoices() const noexcept
{
    return activeVoices.load (std::memory_order_relaxed);
}

// Starts one voice for each sound whose range holds the note, so overlapping sounds play as layers
// and one note can use several voices.
void SamplerPlugin::startNote (int note, float velocity) noexcept
{
    if (playingSet == nullptr)
        return;

    for (const auto& sound : playingSet->sounds)
    {
        if (note < sound.minNote || note > sound.maxNote || sound.audio.getNumSamples() == 0)
            continue;

        // A free voice, else the one fading out, else the oldest by position.
        Voice* target = nullptr;
        for (int i = 0; i < maxVoices && target == nullptr; ++i)
            if (! voices[i].isActive())
                target = &voices[i];
        for (int i = 0; i < maxVoices && target == nullptr; ++i)
            if (voices[i].fadeStep > 0.0f)
                target = &voices[i];
        if (target == nullptr)
        {
            target = &voices[0];
            // With no voice free or fading, the one furthest into its excerpt, counted in source
            // samples, gives way and is restarted at once.
            for (int i = 1; i < maxVoices; ++i)
                if (voices[i].position > target->position)
                    target = &voices[i];
        }

        target->sound = &sound;
        target->note = note;
        target->position = 0.0;
        // Source samples per output sample. Note 84 on key 72 with a 44100 Hz file at 48000 Hz
        // gives 2 * 0.91875 = 1.8375.
        target->increment = std::pow (2.0, (note - sound.keyNote) / 12.0) * sound.sourceRate / sampleRate;
        target->velocityGain = velocity;
        target->fade = 1.0f;
        target->fadeStep = 0.0f;
        target->held = true;
    }
}

// Releases every held voice of this note, including layers and repeated strikes. An open-ended
// sound only loses its held mark.
void SamplerPlugin::stopNote (int note) noexcept
{
    for (int i = 0; i < maxVoices; ++i)
    {
        auto& v = voices[i];
        if (v.isActive() && v.held && v.note == note)
        {
            v.held = false;
            // A fade already running keeps its pace. At 48 kHz the step is 1/480, so the level
            // falls from 1 to 0 in about 480 samples.
            if (! v.sound->openEnded && v.fadeStep == 0.0f)
                v.fadeStep = (float) (1.0 / (fadeSeconds * sampleRate));
        }
    }
}

// Unlike stopNote, this also fades open-ended sounds, which could otherwise play on to the end of
// their excerpt.
void SamplerPlugin::releaseAll() noexcept
{
    for (int i = 0; i < maxVoices; ++i)
    {
        auto& v = voices[i];
        v.held = false;
        if (v.isActive() && v.fadeStep == 0.0f)
            v.fadeStep = (float) (1.0 / (fadeSeconds * sampleRate));
    }
}

// Adds the active voices to samples start up to, but not including, end. Voices keep their
// position between calls, so consecutive ranges join without a gap.
void SamplerPlugin::renderVoices (juce::AudioBuffer<float>& buffer, int start, int end) noexcept
{
    if (end <= start)
        return;
    const bool stereo = buffer.getNumChannels() > 1;

    for (int vi = 0; vi < maxVoices; ++vi)
    {
        auto& v = voices[vi];
        if (! v.isActive())
            continue;

        const auto& audio = v.sound->audio;
        const int length = audio.getNumSamples();
        const float* left = audio.getReadPointer (0);
        // A mono excerpt feeds both sides, which then differ only by the pan gains.
        const float* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
        float* outL = buffer.getWritePointer (0);
        float* outR = stereo ? buffer.getWritePointer (1) : nullptr;
        const float gl = v.velocityGain * v.sound->leftGain, gr = v.velocityGain * v.sound->rightGain;

        for (int i = start; i < end; ++i)
        {
            const int i0 = (int) v.position;
            // Checked before reading, so the index stays within the excerpt. A voice that finishes
            // on the last sample of a range is freed at the next call and still counts as active
            // until then.
            if (i0 >= length || v.fade <= 0.0f)
            {
                v.sound = nullptr;
                break;
            }
            const float frac = (float) (v.position - i0);
            // The last sample has no right-hand neighbour and is blended with itself. Elsewhere
            // position 10.25 gives three quarters of sample 10 and one quarter of sample 11.
            const int i1 = juce::jmin (i0 + 1, length - 1);
            const float l = left[i0] + frac * (left[i1] - left[i0]);
            const float r = right[i0] + frac * (right[i1] - right[i0]);
            if (outR != nullptr)
            {
                outL[i] += l * gl * v.fade;
                outR[i] += r * gr * v.fade;
            }
            else
            {
                // A mono output gets the average of both sides, so a centred sound keeps its
                // level.
                outL[i] += 0.5f * (l * gl + r * gr) * v.fade;
            }
            v.position += v.increment;
            if (v.fadeStep > 0.0f)
                v.fade -= v.fadeStep;
        }
    }
}

void SamplerPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* set = liveSet.load (std::memory_order_acquire);
    // Running voices go on reading the old set's sounds while they fade; notes from here on are
    // looked up in the new set.
    if (set != playingSet)
    {
        // The old set stays alive long enough for the fade.
        releaseAll();
        playingSet = set;
    }

    const int start = rc.bufferStartSample, end = rc.bufferStartSample + rc.bufferNumSamples;
    auto* buffer = rc.destBuffer;
    int pos = start;

    if (auto* midi = rc.bufferForMidiMessages)
    {
        // Handled before the events, so notes that start in this block are not faded with the
        // older ones.
        if (midi->isAllNotesOff())
            releaseAll();

        // The loop below moves pos only forward, so the events have to come in time order.
        midi->sortByTime();
        for (int i = 0; i < midi->size(); ++i)
        {
            const double offset = (midi->getTime (i) + rc.midiBufferOffset) * sampleRate;
            // Places the event within what is left of the block: a late time lands on the last
            // sample, an early one on pos. With 512 samples from 0 at 48 kHz, 0.005 s gives 240
            // and 0.02 s gives 960, held to 511. The inner jmax keeps the limits in order when the
            // block is empty.
            const int at = juce::jlimit (pos, juce::jmax (pos, end - 1), start + (int) std::llround (offset));
            // Renders up to the event with the voices as they were, so a note starts or ends on
            // its own sample and not at the block's edge.
            if (buffer != nullptr && at > pos)
            {
                renderVoices (*buffer, pos, at);
                pos = at;
            }
            // The messages handled below have three bytes; longer ones such as system exclusive
            // are passed over.
            if (midi->getNumBytes (i) > 3)
                continue;
            const auto* d = midi->getData (i);
            // The mask drops the channel, so notes from all channels play the same sounds.
            const int status = d[0] & 0xf0;
            if (status == 0x90 && midi->getNumBytes (i) == 3 && d[2] > 0)
                startNote (d[1], d[2] / 127.0f);
            else if ((status == 0x80 || status == 0x90) && midi->getNumBytes (i) == 3)
                stopNote (d[1]);
            else if (status == 0xb0 && midi->getNumBytes (i) == 3 && (d[1] == 123 || d[1] == 120))
                releaseAll();
        }
    }

    // The stretch after the last event, or the whole block when there was none.
    if (buffer != nullptr)
        renderVoices (*buffer, pos, end);

    int active = 0;
    for (int i = 0; i < maxVoices; ++i)
        active += voices[i].isActive() ? 1 : 0;
    activeVoices.store (active, std::memory_order_relaxed);
}

// The index counts SOUND children only, as other children may stand between them. Out of range
// gives an invalid tree, for which the getters return their defaults and the setters do nothing.
juce::ValueTree SamplerPlugin::getSound (int index) const
{
    int n = 0;
    for (const auto& child : state)
        if (child.hasType (IDs::SOUND) && n++ == index)
            return child;
    return {};
}

int SamplerPlugin::getNumSounds() const
{
    int n = 0;
    for (const auto& child : state)
        if (child.hasType (IDs::SOUND))
            ++n;
    return n;
}

// Checks the arguments but does not open the file; a file that cannot be read shows up later in
// getSoundError.
juce::String SamplerPlugin::addSound (const juce::String& sourcePath, const juce::String& name, double startTime,
                                      double length, float gainDb)
{
    if (sourcePath.isEmpty())
        return "No audio file given";
    if (! std::isfinite (startTime) || startTime < 0.0 || ! std::isfinite (length) || length < 0.0)
        return "The excerpt of '" + name + "' is not valid";

    juce::ValueTree sound (IDs::SOUND);
    // The tree has no parent yet, so its properties are set without undo; appending it records the
    // finished sound as one action.
    sound.setProperty (IDs::name, name, nullptr);
    sound.setProperty (sourceID, sourcePath, nullptr);
    sound.setProperty (startTimeID, startTime, nullptr);
    sound.setProperty (lengthID, length, nullptr);
    sound.setProperty (keyNoteID, 72, nullptr);
    sound.setProperty (minNoteID, 0, nullptr);
    sound.setProperty (maxNoteID, 127, nullptr);
    sound.setProperty (gainDbID, juce::jlimit (-48.0f, 48.0f, finiteOr (gainDb, 0.0f)), nullptr);
    sound.setProperty (panID, 0.0f, nullptr);
    sound.setProperty (openEndedID, false, nullptr);
    state.appendChild (sound, getUndoManager());
    return {};
}

void SamplerPlugin::removeSound (int index)
{
    if (auto sound = getSound (index); sound.isValid())
        state.removeChild (sound, getUndoManager());
}

juce::String SamplerPlugin::getSoundName (int index) const { return getSound (index)[IDs::name].toString(); }

void SamplerPlugin::setSoundName (int index, const juce::String& name)
{
    if (auto sound = getSound (index); sound.isValid())
        sound.setProperty (IDs::name, name, getUndoManager());
}

juce::String SamplerPlugin::getSoundSource (int index) const { return getSound (index)[sourceID].toString(); }

void SamplerPlugin::setSoundSource (int index, const juce::String& sourcePath)
{
    if (auto sound = getSound (index); sound.isValid() && sourcePath.isNotEmpty())
        sound.setProperty (sourceID, sourcePath, getUndoManager());
}

int SamplerPlugin::getKeyNote (int index) const { return getSound (index).getProperty (keyNoteID, 72); }
int SamplerPlugin::getMinKey (int index) const { return getSound (index).getProperty (minNoteID, 0); }
int SamplerPlugin::getMaxKey (int index) const { return getSound (index).getProperty (maxNoteID, 127); }

void SamplerPlugin::setSoundParams (int index, int keyNote, int minNote, int maxNote)
{
    auto sound = getSound (index);
    if (! sound.isValid())
        return;
    minNote = juce::jlimit (0, 127, minNote);
    maxNote = juce::jlimit (0, 127, maxNote);
    sound.setProperty (keyNoteID, juce::jlimit (0, 127, keyNote), getUndoManager());
    // Limits given the wrong way round are swapped: 80 and 60 are stored as 60 and 80.
    sound.setProperty (minNoteID, juce::jmin (minNote, maxNote), getUndoManager());
    sound.setProperty (maxNoteID, juce::jmax (minNote, maxNote), getUndoManager());
}

float SamplerPlugin::getSoundGainDb (int index) const { return getSound (index).getProperty (gainDbID, 0.0f); }
float SamplerPlugin::getSoundPan (int index) const { return getSound (index).getProperty (panID, 0.0f); }

void SamplerPlugin::setSoundGains (int index, float gainDb, float pan)
{
    if (auto sound = getSound (index); sound.isValid())
    {
        sound.setProperty (gainDbID, juce::jlimit (-48.0f, 48.0f, finiteOr (gainDb, 0.0f)), getUndoManager());
        sound.setProperty (panID, juce::jlimit (-1.0f, 1.0f, finiteOr (pan, 0.0f)), getUndoManager());
    }
}

bool SamplerPlugin::isSoundOpenEnded (int index) const { return getSound (index).getProperty (openEndedID, false); }

void SamplerPlugin::setSoundOpenEnded (int index, bool openEnded)
{
    if (auto sound = getSound (index); sound.isValid())
        sound.setProperty (openEndedID, openEnded, getUndoManager());
}

void SamplerPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);

    // Goes backwards because removing a child shifts the indices of those after it.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (IDs::SOUND))
            state.removeChild (i, getUndoManager());

    for (const auto& child : source)
        if (child.hasType (IDs::SOUND))
            state.appendChild (child.createCopy(), getUndoManager());
}

} // namespace orvel::engine
