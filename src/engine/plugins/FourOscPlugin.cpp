/*
 * Plays a polyphonic or monophonic subtractive synth voice by voice, adding its sound to the
 * block's buffer. Continuous controls are automatable parameters, while wave shapes, filter type,
 * voice mode and voice count are properties of the state that readSettings copies into live values
 * for rendering. For each block, applyToBuffer first gathers both kinds into the synth's
 * BlockParameters, then walks the MIDI in time order, rendering up to each message before handling
 * it, so notes start and stop at their own sample. Synth keeps the voices and held keys between
 * blocks, and initialise clears them.
 */
#include "engine/plugins/FourOscPlugin.h"

#include "engine/playback/MidiMessageArray.h"

#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier filterTypeID ("filterType"), voiceModeID ("voiceMode"), voicesID ("voices");

// Oscillators are counted from 0 in code but from 1 in the saved names: osc 0 is stored as
// "osc1WaveShape".
juce::Identifier waveShapeID (int osc)
{
    return "osc" + juce::String (osc + 1) + "WaveShape";
}
} // namespace

FourOscPlugin::FourOscPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    // The parameter's ID doubles as the name of the state property it is bound to, so changing an
    // ID also changes where its saved value is looked for.
    auto add = [this] (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
                       float def, const juce::String& label) {
        return addBoundParameter (id, name, range, def, juce::Identifier (id), label);
    };

    for (int i = 0; i < numOscillators; ++i)
        oscTune[i] = add ("osc" + juce::String (i + 1) + "Tune", "Osc " + juce::String (i + 1) + " Tune",
                          { -36.0f, 36.0f, 1.0f }, 0.0f, "st");
    for (int i = 0; i < numOscillators; ++i)
        oscFineTune[i] = add ("osc" + juce::String (i + 1) + "FineTune", "Osc " + juce::String (i + 1) + " Fine Tune",
                              { -100.0f, 100.0f }, 0.0f, "ct");
    for (int i = 0; i < numOscillators; ++i)
        oscLevel[i] = add ("osc" + juce::String (i + 1) + "Level", "Osc " + juce::String (i + 1) + " Level",
                           { -100.0f, 0.0f }, 0.0f, "dB");
    for (int i = 0; i < numOscillators; ++i)
        oscPulseWidth[i] = add ("osc" + juce::String (i + 1) + "PulseWidth", "Osc " + juce::String (i + 1) + " Pulse Width",
                                { 0.01f, 0.99f }, 0.5f, {});

    // The cutoff is a MIDI note number, fractions allowed. By the formula in updateFilter, 69 is
    // 440 Hz and the upper end is about 20 kHz.
    filterFreq = add ("filterFreq", "Filter Freq", { 0.0f, 135.076232f }, 69.0f, "note");
    filterResonance = add ("filterResonance", "Filter Resonance", { 0.0f, 100.0f }, 0.0f, "%");
    filterAmount = add ("filterAmount", "Filter Amount", { -1.0f, 1.0f }, 0.0f, {});

    ampAttack = add ("ampAttack", "Amp Attack", { 0.001f, 5.0f }, 0.01f, "s");
    ampDecay = add ("ampDecay", "Amp Decay", { 0.001f, 5.0f }, 0.1f, "s");
    ampRelease = add ("ampRelease", "Amp Release", { 0.001f, 5.0f }, 0.3f, "s");
    ampSustain = add ("ampSustain", "Amp Sustain", { 0.0f, 100.0f }, 80.0f, "%");

    filterAttack = add ("filterAttack", "Filter Attack", { 0.001f, 5.0f }, 0.01f, "s");
    filterDecay = add ("filterDecay", "Filter Decay", { 0.001f, 5.0f }, 0.3f, "s");
    filterRelease = add ("filterRelease", "Filter Release", { 0.001f, 5.0f }, 0.3f, "s");
    filterSustain = add ("filterSustain", "Filter Sustain", { 0.0f, 100.0f }, 50.0f, "%");

    masterLevel = add ("masterLevel", "Master Level", { -100.0f, 0.0f }, -6.0f, "dB");

    for (int i = 0; i < numOscillators; ++i)
        registerSetting (waveShapeID (i));
    registerSetting (filterTypeID);
    registerSetting (voiceModeID);
    registerSetting (voicesID);

    synth = std::make_unique<Synth>();
    // Fills the live values once from the state as it was loaded, since the property callback
    // reports later changes only.
    readSettings();
}

// The first oscillator defaults to a saw and the others to off, so a state without these
// properties still sounds. An index out of range reads as off.
int FourOscPlugin::getWaveShape (int osc) const
{
    if (! juce::isPositiveAndBelow (osc, numOscillators))
        return waveOff;
    return state.getProperty (waveShapeID (osc), osc == 0 ? waveSaw : waveOff);
}

void FourOscPlugin::setWaveShape (int osc, int shape)
{
    if (juce::isPositiveAndBelow (osc, numOscillators))
        writeSetting (waveShapeID (osc), shape);
}

int FourOscPlugin::getFilterType() const { return state.getProperty (filterTypeID, filterOff); }
void FourOscPlugin::setFilterType (int type) { writeSetting (filterTypeID, type); }
int FourOscPlugin::getVoiceMode() const { return state.getProperty (voiceModeID, voicePoly); }
void FourOscPlugin::setVoiceMode (int mode) { writeSetting (voiceModeID, mode); }
// The stored count is returned unclamped; applyToBuffer limits it to 1..maxVoices for playing.
int FourOscPlugin::getNumVoices() const { return state.getProperty (voicesID, 8); }
void FourOscPlugin::setNumVoices (int voices) { writeSetting (voicesID, voices); }

// One patch key differs from the parameter's ID here. Every other key comes back unchanged,
// whether or not a parameter of that name exists.
juce::String FourOscPlugin::parameterIDForPatchKey (const juce::String& key)
{
    return key == "filterReso" ? juce::String ("filterResonance") : key;
}

} // namespace orvel::engine

namespace orvel::engine
{

namespace
{
// Correction that rounds off a step of height 2 at phase 0, over one sample on either side. t is
// the phase in 0..1 and dt the phase advance per sample. Just before the wrap it nears 1, at the
// wrap it is -1, and it fades to 0 a distance dt away. With dt = 0 neither branch is taken, so
// nothing divides by zero.
float polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        t /= dt;
        return (float) (t + t - t * t - 1.0);
    }
    if (t > 1.0 - dt)
    {
        t = (t - 1.0) / dt;
        return (float) (t * t + t + t + 1.0);
    }
    return 0.0f;
}

// The bottom of the level range means silence, not a very small gain, which lets render skip the
// oscillator. -6 dB gives about 0.5.
float levelToGain (float dB) noexcept
{
    return dB <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (dB, -100.0f);
}
} // namespace

// The sound engine with all state that lasts between blocks. It takes no lock. The block
// parameters in p must be filled before handle or render runs, because starting a voice and
// rendering both read them.
struct FourOscPlugin::Synth
{
    // Every note starts a quarter cycle in, where no waveform is at a zero or a band-limited
    // step, so a note is audible from its first sample.
    struct Oscillator
    {
        double phase = 0.25;
        // Running sum that turns the square into a triangle; unused by the other shapes.
        float triangle = 0.0f;
    };

    struct Voice
    {
        // active means the voice still sounds, its release included; held means its key is down. A
        // held voice is also active.
        bool active = false, held = false;
        int note = -1;
        float velocityGain = 0.0f;
        // Value of ageCounter when the voice last took a note; the smallest is the oldest, which
        // decides stealing.
        std::uint64_t age = 0;
        Oscillator osc[numOscillators];
        juce::ADSR amp, filter;
        // The filter's two integrator memories, carried from sample to sample.
        float ic1 = 0.0f, ic2 = 0.0f;
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, k = 2.0f;
        // Samples left until the filter coefficients are worked out again.
        int coefficientCountdown = 0;
        std::uint32_t noise = 0x9E3779B9u;
    };

    /** Everything read from the parameters once per block. */
    struct BlockParameters
    {
        int shape[numOscillators] {};
        float gain[numOscillators] {}, pulseWidth[numOscillators] {}, semitones[numOscillators] {};
        float cutoffNote = 69.0f, resonance = 0.0f, amount = 0.0f, master = 0.5f;
        int filterType = 0, voiceMode = voicePoly, numVoices = 8;
        juce::ADSR::Parameters ampEnvelope, filterEnvelope;
    };

    double sampleRate = 44100.0;
    Voice voices[maxVoices];
    std::uint64_t ageCounter = 0;
    float bendSemitones = 0.0f;
    // Keys down in the monophonic modes, in the order pressed, the latest last.
    int heldNotes[maxVoices] {};
    int numHeld = 0;
    BlockParameters p;

    void reset (double rate)
    {
        // A missing rate falls back to 44100, as pitch and cutoff are divided by it.
        sampleRate = rate > 0.0 ? rate : 44100.0;
        ageCounter = 0;
        bendSemitones = 0.0f;
        numHeld = 0;
        std::uint32_t seed = 0x1234567u;
        for (auto& v : voices)
        {
            // The assignment replaces both envelopes with new ones, so their sample rate has to be
            // set after it.
            v = Voice();
            v.amp.setSampleRate (sampleRate);
            v.filter.setSampleRate (sampleRate);
            // Each voice gets its own noise sequence. The lowest bit is forced on because the
            // generator in render would stay at zero for ever once its state is zero.
            v.noise = (seed = seed * 1664525u + 1013904223u) | 1u;
        }
    }

    void startVoice (Voice& v, int note, float velocity, bool retrigger)
    {
        // Only a silent voice has its filter memory cleared. A stolen or retriggered one is still
        // sounding, and zeroing the memory there would add a jump to the output.
        if (! v.active)
        {
            v.ic1 = v.ic2 = 0.0f;
            v.coefficientCountdown = 0;
        }
        // Skipped for a legato change: only the note and age move on, while phases, envelopes and
        // the first note's velocity carry on.
        if (retrigger || ! v.active)
        {
            for (auto& o : v.osc)
                o = Oscillator();
            v.amp.setParameters (p.ampEnvelope);
            v.filter.setParameters (p.filterEnvelope);
            v.amp.noteOn();
            v.filter.noteOn();
            v.velocityGain = velocity;
        }
        v.active = v.held = true;
        v.note = note;
        v.age = ++ageCounter;
    }

    // Leaves the voice active so that its release is heard; render frees it once the amp envelope
    // has ended.
    void releaseVoice (Voice& v)
    {
        v.held = false;
        v.amp.noteOff();
        v.filter.noteOff();
    }

    bool isMonophonic() const noexcept { return p.voiceMode == voiceMono || p.voiceMode == voiceLegato; }

    void noteOn (int note, float velocity)
    {
        if (isMonophonic())
        {
            // Removing the note before adding it keeps it in the list once and moves a repeated
            // key to the end. When the list is full the note still plays but is not remembered.
            removeHeld (note);
            if (numHeld < maxVoices)
                heldNotes[numHeld++] = note;
            auto& v = voices[0];
            // Legato needs a key still down. A voice that is only fading out is started afresh.
            const bool legato = p.voiceMode == voiceLegato && v.active && v.held;
            startVoice (v, note, velocity, ! legato);
            return;
        }

        // A free voice is taken first. Failing that, with ages 5 (held), 7 and 9 (both released),
        // the first pass steals 7; if all three were held, the second pass would steal 5. Only the
        // first numVoices voices are candidates.
        Voice* chosen = nullptr;
        for (int i = 0; i < p.numVoices && chosen == nullptr; ++i)
            if (! voices[i].active)
                chosen = &voices[i];

        // Steal: the oldest released voice, else the oldest of all.
        for (int pass = 0; pass < 2 && chosen == nullptr; ++pass)
            for (int i = 0; i < p.numVoices; ++i)
                if ((pass == 1 || ! voices[i].held) && (chosen == nullptr || voices[i].age < chosen->age))
                    chosen = &voices[i];

        if (chosen != nullptr)
            startVoice (*chosen, note, velocity, true);
    }

    void noteOff (int note)
    {
        if (isMonophonic())
        {
            removeHeld (note);
            auto& v = voices[0];
            // Releasing a key that is not the one sounding only takes it off the list.
            if (! v.held || v.note != note)
                return;
            // Falls back to the latest key still down: with 60, 64 and 67 pressed in turn, letting
            // go of 67 returns to 64. Mono restarts the envelopes, legato only changes the pitch,
            // and both keep the current velocity.
            if (numHeld > 0)
                startVoice (v, heldNotes[numHeld - 1], v.velocityGain, p.voiceMode == voiceMono);
            else
                releaseVoice (v);
            return;
        }

        // Looks through all voices, not just the first numVoices, so a note begun before the count
        // was lowered still gets its release. A note sounding on several voices is released on
        // each.
        for (auto& v : voices)
            if (v.active && v.held && v.note == note)
                releaseVoice (v);
    }

    void removeHeld (int note)
    {
        int w = 0;
        for (int r = 0; r < numHeld; ++r)
            if (heldNotes[r] != note)
                heldNotes[w++] = heldNotes[r];
        numHeld = w;
    }

    void allNotesOff()
    {
        numHeld = 0;
        for (auto& v : voices)
            if (v.active)
                releaseVoice (v);
    }

    // Cuts the sound at once, without a release, by resetting the envelopes.
    void allSoundOff()
    {
        numHeld = 0;
        for (auto& v : voices)
        {
            v.active = v.held = false;
            v.amp.reset();
            v.filter.reset();
        }
    }

    void handle (const juce::MidiMessage& m)
    {
        // JUCE reports a note-on with velocity 0 as a note-off, so it reaches the second branch.
        // The channel is not looked at.
        if (m.isNoteOn())
            noteOn (m.getNoteNumber(), m.getFloatVelocity());
        else if (m.isNoteOff())
            noteOff (m.getNoteNumber());
        else if (m.isPitchWheel())
            bendSemitones = 2.0f * (float) (m.getPitchWheelValue() - 8192) / 8192.0f;
        else if (m.isAllNotesOff())
            allNotesOff();
        else if (m.isAllSoundOff())
            allSoundOff();
    }

    void updateFilter (Voice& v, float envelope) noexcept
    {
        // A full envelope shifts the cutoff by up to 48 semitones either way. Cutoff 69, amount
        // 0.5 and envelope 1 give note 93, or 1760 Hz.
        const float note = p.cutoffNote + p.amount * 48.0f * envelope;
        // The upper limit stays below half the sample rate, where the tangent below would run to
        // infinity.
        const double hz = juce::jlimit (10.0, 0.45 * sampleRate, 440.0 * std::pow (2.0, (note - 69.0) / 12.0));
        const double g = std::tan (juce::MathConstants<double>::pi * hz / sampleRate);
        // Resonance 0 gives a Q of 0.7071, 100 gives 20. The filter's damping k is its inverse, so
        // more resonance means less damping.
        const double q = 0.7071 + (double) p.resonance / 100.0 * (20.0 - 0.7071);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        v.k = (float) k;
        v.a1 = (float) a1;
        v.a2 = (float) (g * a1);
        v.a3 = (float) (g * g * a1);
    }

    // Adds the active voices to samples start to end (end excluded) and leaves what the buffer
    // already holds in place. Pitch and bend are fixed for one call, which is enough because
    // applyToBuffer splits the block at each message.
    void render (juce::AudioBuffer<float>& buffer, int start, int end)
    {
        if (end <= start)
            return;

        for (auto& v : voices)
        {
            if (! v.active)
                continue;

            double dt[numOscillators];
            for (int o = 0; o < numOscillators; ++o)
            {
                const double pitch = v.note + p.semitones[o] + bendSemitones;
                // Phase advance per sample: note 69 tuned up 12 semitones at 44100 Hz gives 880 /
                // 44100, about 0.02. The limit of 0.49 keeps the two edge zones of polyBlep from
                // overlapping.
                dt[o] = juce::jlimit (0.0, 0.49, 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0) / sampleRate);
            }

            float* left = buffer.getWritePointer (0);
            float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
            const float outGain = v.velocityGain * p.master;
            const bool filtered = p.filterType >= filterLowPass && p.filterType <= filterNotch;

            for (int s = start; s < end; ++s)
            {
                float x = 0.0f;
                for (int o = 0; o < numOscillators; ++o)
                {
                    // A silent oscillator is skipped whole, so its phase stands still until its
                    // level rises again.
                    if (p.gain[o] <= 0.0f)
                        continue;
                    auto& osc = v.osc[o];
                    const double t = osc.phase;
                    float value = 0.0f;
                    switch (p.shape[o])
                    {
                        case waveSine: value = (float) std::sin (juce::MathConstants<double>::twoPi * t); break;
                        case waveSaw: value = (float) (2.0 * t - 1.0) - polyBlep (t, dt[o]); break;
                        case waveSquare:
                        case waveTriangle:
                        {
                            const double pw = p.shape[o] == waveSquare ? (double) p.pulseWidth[o] : 0.5;
                            // The first correction smooths the rise at phase 0, the second the
                            // fall at pw, by shifting the phase so that pw lands on 0. With pw =
                            // 0.3 and t = 0.3 the shifted phase is 0, and -1 - (-1) puts the
                            // sample midway, at 0.
                            value = (t < pw ? 1.0f : -1.0f) + polyBlep (t, dt[o]) - polyBlep (std::fmod (t + 1.0 - pw, 1.0), dt[o]);
                            if (p.shape[o] == waveTriangle)
                            {
                                // Leaky integration of the band-limited square.
                                osc.triangle = juce::jlimit (-1.5f, 1.5f, (osc.triangle + 4.0f * (float) dt[o] * value) * 0.9995f);
                                value = osc.triangle;
                            }
                            break;
                        }
                        case waveNoise:
                            // The noise state belongs to the voice, so several noise oscillators
                            // in it draw successive values from one sequence.
                            v.noise ^= v.noise << 13;
                            v.noise ^= v.noise >> 17;
                            v.noise ^= v.noise << 5;
                            value = (float) v.noise * (2.0f / 4294967295.0f) - 1.0f;
                            break;
                        default: break;
                    }
                    x += value * p.gain[o];
                    osc.phase += dt[o];
                    // One subtraction is enough, as dt is below 1.
                    if (osc.phase >= 1.0)
                        osc.phase -= 1.0;
                }

                // Advanced even with the filter off, so the envelope is at the right point if the
                // filter is switched on during a note.
                const float filterEnvelope = v.filter.getNextSample();
                if (filtered)
                {
                    // The coefficients are renewed every 16 samples, which spares a power and a
                    // tangent per sample. A new voice starts at 0 and so gets them on its first
                    // filtered sample.
                    if (--v.coefficientCountdown <= 0)
                    {
                        updateFilter (v, filterEnvelope);
                        v.coefficientCountdown = 16;
                    }
                    const float v3 = x - v.ic2;
                    const float v1 = v.a1 * v.ic1 + v.a2 * v3;
                    const float v2 = v.ic2 + v.a2 * v.ic1 + v.a3 * v3;
                    v.ic1 = 2.0f * v1 - v.ic1;
                    v.ic2 = 2.0f * v2 - v.ic2;
                    switch (p.filterType)
                    {
                        case filterLowPass: x = v2; break;
                        // v1 is the band-pass and v2 the low-pass output. High-pass is what
                        // remains of the input without both, and notch, the default case, is the
                        // input less the damped band-pass.
                        case filterHighPass: x = x - v.k * v1 - v2; break;
                        case filterBandPass: x = v1; break;
                        default: x = x - v.k * v1; break;
                    }
                }

                const float out = x * v.amp.getNextSample() * outGain;
                left[s] += out;
                if (right != nullptr)
                    right[s] += out;
            }

            // Checked after the segment; the envelope gives silence once it has ended, so the
            // remaining samples add nothing.
            if (! v.amp.isActive())
                v.active = v.held = false;
        }
    }
};

// Defaulted here, after Synth is defined, because destroying the synth needs its complete type.
FourOscPlugin::~FourOscPlugin() = default;

void FourOscPlugin::readSettings()
{
    for (int i = 0; i < numOscillators; ++i)
        waveShapeLive[i] = getWaveShape (i);
    filterTypeLive = getFilterType();
    voiceModeLive = getVoiceMode();
    voicesLive = getNumVoices();
}

// Changes in child trees are ignored; a change in the plug-in's own state reads all settings
// again.
void FourOscPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    Plugin::valueTreePropertyChanged (tree, property);
    if (tree == state)
        readSettings();
}

void FourOscPlugin::initialise (const PluginInitialisationInfo& info)
{
    synth->reset (info.sampleRate);
}

void FourOscPlugin::initialiseWithoutStopping (const PluginInitialisationInfo&)
{
    // Same rate and block size: voices keep sounding.
}

// Voices fading out after their key was released are counted too.
int FourOscPlugin::getNumActiveVoices() const noexcept
{
    int n = 0;
    for (auto& v : synth->voices)
        n += v.active ? 1 : 0;
    return n;
}

void FourOscPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto& s = *synth;
    auto& p = s.p;

    for (int i = 0; i < numOscillators; ++i)
    {
        const int shape = waveShapeLive[i].load (std::memory_order_relaxed);
        p.shape[i] = shape >= waveSine && shape <= waveNoise ? shape : waveOff; // unknown shapes play as Off
        p.gain[i] = p.shape[i] == waveOff ? 0.0f : levelToGain (oscLevel[i]->getCurrentValue());
        p.pulseWidth[i] = oscPulseWidth[i]->getCurrentValue();
        // Fine tune is in cents: tune 7 with fine tune 50 gives 7.5 semitones.
        p.semitones[i] = oscTune[i]->getCurrentValue() + oscFineTune[i]->getCurrentValue() / 100.0f;
    }
    p.cutoffNote = filterFreq->getCurrentValue();
    p.resonance = filterResonance->getCurrentValue();
    p.amount = filterAmount->getCurrentValue();
    p.master = levelToGain (masterLevel->getCurrentValue());
    const int type = filterTypeLive.load (std::memory_order_relaxed);
    p.filterType = type >= filterLowPass && type <= filterNotch ? type : filterOff;
    const int mode = voiceModeLive.load (std::memory_order_relaxed);
    p.voiceMode = mode >= voiceMono && mode <= voicePoly ? mode : voicePoly;
    p.numVoices = juce::jlimit (1, maxVoices, voicesLive.load (std::memory_order_relaxed));
    p.ampEnvelope = { ampAttack->getCurrentValue(), ampDecay->getCurrentValue(), ampSustain->getCurrentValue() / 100.0f,
                      ampRelease->getCurrentValue() };
    p.filterEnvelope = { filterAttack->getCurrentValue(), filterDecay->getCurrentValue(),
                         filterSustain->getCurrentValue() / 100.0f, filterRelease->getCurrentValue() };
    // Sounding notes follow envelope changes from block to block; silent voices pick the values up
    // when they start.
    for (auto& v : s.voices)
    {
        if (v.active)
        {
            v.amp.setParameters (p.ampEnvelope);
            v.filter.setParameters (p.filterEnvelope);
        }
    }

    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    auto& buffer = *rc.destBuffer;
    const int start = rc.bufferStartSample, end = rc.bufferStartSample + rc.bufferNumSamples;
    int pos = start;

    if (auto* midi = rc.bufferForMidiMessages)
    {
        // Handled before the block's messages, so notes that start in this block are not released
        // by it.
        if (midi->isAllNotesOff())
            s.allNotesOff();

        // The loop only moves forward through the buffer, so the messages have to be in time
        // order.
        midi->sortByTime();
        for (int i = 0; i < midi->size(); ++i)
        {
            const double offset = (midi->getTime (i) + rc.midiBufferOffset) * s.sampleRate;
            // Turns seconds into a sample of the buffer: with start 0, 0.01 s at 44100 Hz is
            // sample 441, so 0 to 440 are rendered before the message acts. A time already passed
            // is moved up to pos, and one beyond the block to its last sample.
            const int at = juce::jlimit (pos, end - 1, start + (int) std::llround (offset));
            if (at > pos)
            {
                s.render (buffer, pos, at);
                pos = at;
            }
            // Longer messages, such as system exclusive, are passed over; handle acts on short
            // ones only.
            if (midi->getNumBytes (i) <= 3)
                s.handle (juce::MidiMessage (midi->getData (i), midi->getNumBytes (i)));
        }
    }

    // Renders what is left after the last message, or the whole block when there was none.
    s.render (buffer, pos, end);
}

} // namespace orvel::engine
