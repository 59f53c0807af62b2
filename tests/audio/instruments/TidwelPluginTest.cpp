/*
 * Plays notes through the wavetable synth and measures the sound: pitch, level, spectrum, envelope
 * times, silence, and allocations and locks while rendering. Tests take one of two routes:
 * TidwelEdit puts the synth on a track and renders through the engine, while DirectTidwel calls
 * applyToBuffer itself, so a test picks block sizes, event offsets and passes without audio.
 * Settings that have a parameter are mostly moved through it, because each pass copies parameters
 * into the settings the voices read; the others are set directly. Settings and notes must be in
 * place before the block that is to show them. The chorus is also tested alone at the end, as a
 * pair of instances fed nearly the same input.
 */
#include "audio/OwnPluginTestSupport.h"
#include "audio/StereoChorus.h"
#include "audio/instruments/TidwelPlugin.h"
#include "audio/instruments/TidwelVoice.h"
#include "support/BlocksOnAnotherThread.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <optional>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace tidwelPluginTest
{

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// The synth in slot 0 of a fresh track, heard through the engine's offline renderer. Notes reach
// it as live MIDI, so a test injects them first and renders afterwards.
struct TidwelEdit
{
    TidwelEdit()
    {
        track = edit->insertNewAudioTrack();
        synth = orvel::test::insertPluginAt<TidwelPlugin> (*edit, *track, TidwelPlugin::xmlTypeName, 0);
    }

    // Renders from notes already injected; it adds no events itself. A test that must send
    // something midway keeps its own OfflineRenderer instead.
    juce::AudioBuffer<float> render (double seconds, double rate = 44100.0, int block = 64)
    {
        return OfflineRenderer::renderToBuffer (*edit, renderOptions (seconds, rate, block));
    }

    // The message carries no time of its own, so it cannot be placed inside a block. The default
    // velocity of 127 makes the velocity factor 127/127 = 1 in the level formulas.
    void note (int number, int velocity = 127, int channel = 1)
    {
        track->injectLiveMidiMessage (juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocity));
    }

    // Declaration order matters: edit is made from t, and members are destroyed in reverse, so the
    // synth reference and the edit go before the engine they depend on.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<TidwelPlugin> synth;
};

/** A plug-in driven directly, block by block, with MIDI at chosen times. */
struct DirectTidwel
{
    // blockSize fixes both the buffer length and the size announced to the plug-in, so no later
    // block() call may ask for more samples than this.
    explicit DirectTidwel (double rate = 44100.0, int channels = 2, int blockSize = 512) : buffer (channels, blockSize)
    {
        // The member takes its own reference within this statement, before the temporary returned
        // by createNewPlugin is destroyed and drops its one.
        plugin = dynamic_cast<TidwelPlugin*> (edit->getPluginCache().createNewPlugin (TidwelPlugin::xmlTypeName).get());
        PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = blockSize;
        plugin->initialise (info);
        midi.reserve (64);
    }

    // Renders one block into the start of buffer, which is handed over as the last call left it.
    // Events must be added to midi beforehand, with times in seconds from the start of this block;
    // the list is emptied afterwards so that no event plays twice.
    void block (int numSamples = 512)
    {
        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = numSamples;
        rc.bufferForMidiMessages = &midi;
        plugin->applyToBuffer (rc);
        midi.clear();
    }

    // A context with no destination buffer renders nothing, but still moves the settings one
    // smoothing step towards their parameters. Tests use it to let a value settle without
    // advancing any note.
    void bindingPassOnly()
    {
        PluginRenderContext rc;
        plugin->applyToBuffer (rc);
    }

    // As in TidwelEdit, each member relies on the ones above it: the edit needs the engine and the
    // plug-in needs the edit, and destruction runs the other way.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<TidwelPlugin> plugin;
    juce::AudioBuffer<float> buffer;
    MidiMessageArray midi;
};

/** Level of a sinusoid of the given frequency in x[start, start+num) (projection). */
double toneAmplitude (const float* x, int start, int num, double hz, double rate)
{
    // Correlating with both a cosine and a sine makes the result independent of the tone's phase.
    // It is exact when the range holds whole cycles; otherwise some of the neighbouring tones
    // leaks in.
    double re = 0.0, im = 0.0;
    for (int n = 0; n < num; ++n)
    {
        const double a = juce::MathConstants<double>::twoPi * hz * n / rate;
        re += x[start + n] * std::cos (a);
        im += x[start + n] * std::sin (a);
    }
    // A sine of amplitude A summed against itself gives A * num / 2, hence the factor 2 / num. For
    // A = 0.5 and num = 1000 the sum is 250, and 2 * 250 / 1000 = 0.5.
    return 2.0 * std::sqrt (re * re + im * im) / num;
}

// Mean power of the range. A sine of amplitude A yields A * A / 2, which is why the aliasing test
// halves the squared amplitudes before subtracting them from this.
double meanSquare (const float* x, int start, int num)
{
    double sum = 0.0;
    for (int n = 0; n < num; ++n)
        sum += (double) x[start + n] * x[start + n];
    return sum / num;
}

// Largest absolute value in the range. For a tone the range must cover at least half a cycle, or
// the crest may fall outside it and the level read too low.
float peakIn (const juce::AudioBuffer<float>& b, int channel, int start, int num)
{
    return b.getMagnitude (channel, start, num);
}
} // namespace

TEST (TidwelPlugin, IdentityAndRegistration)
{
    TidwelEdit e;
    ASSERT_NE (e.synth, nullptr);
    EXPECT_EQ (e.synth->getName(), "Tidwel");
    EXPECT_EQ (e.synth->getSelectableDescription(), "Tidwel Wavetable Synth");
    EXPECT_EQ (e.synth->getPluginType(), "orvel_tidwel");
    EXPECT_TRUE (e.synth->producesAudioWhenNoAudioInput());
    // Compared by address, so a bank set of equal content owned by the instance would fail.
    EXPECT_EQ (&e.synth->getBanks(), &getWavetableBanks()) << "every instance shares the banks";
}

TEST (TidwelPlugin, ParameterTable)
{
    struct Row
    {
        const char* id;
        const char* name;
        float minValue, maxValue, defaultValue;
    };
    // The rows stand in parameter index order, since the loop below pairs rows[i] with params[i].
    // Moving a parameter in the plug-in therefore fails here even if nothing else about it
    // changed.
    const Row rows[] = {
        { "osc1Morph", "Osc 1 Morph", 0, 1, 0 },          { "osc2Morph", "Osc 2 Morph", 0, 1, 0.5f },
        { "osc1Level", "Osc 1 Level", 0, 1, 1 },          { "osc2Level", "Osc 2 Level", 0, 1, 0 },
        { "osc1Detune", "Osc 1 Detune", 0, 1, 0 },        { "osc2Detune", "Osc 2 Detune", 0, 1, 0 },
        { "osc1Pan", "Osc 1 Pan", -1, 1, 0 },             { "osc2Pan", "Osc 2 Pan", -1, 1, 0 },
        { "filterFreq", "Filter Freq", 20, 20000, 8000 }, { "filterReso", "Filter Reso", 0, 1, 0 },
        { "filterEnvAmount", "Filter Env Amount", 0, 1, 0.3f },
        { "lfoRate", "LFO Rate", 0.01f, 50, 2 },          { "lfoDepth", "LFO Depth", 0, 1, 0 },
        { "chorusMix", "Chorus Mix", 0, 1, 0.3f },        { "reverbMix", "Reverb Mix", 0, 1, 0.3f },
        { "masterLevel", "Master Level", 0, 1, 0.7f },
    };

    TidwelEdit e;
    const auto& params = e.synth->getAutomatableParameters();
    // Fatal on purpose: the loop indexes both lists up to 15.
    ASSERT_EQ (params.size(), 16);
    for (int i = 0; i < 16; ++i)
    {
        const auto& r = rows[i];
        auto* p = params[i];
        EXPECT_EQ (p->getParameterID(), r.id);
        EXPECT_EQ (p->getParameterName(), r.name);
        EXPECT_FLOAT_EQ (p->getValueRange().start, r.minValue) << r.id;
        EXPECT_FLOAT_EQ (p->getValueRange().end, r.maxValue) << r.id;
        EXPECT_FLOAT_EQ (p->getDefaultValue(), r.defaultValue) << r.id;
        // The setting behind each parameter must start at the same default, or the first pass
        // would change the sound of an untouched instance.
        EXPECT_FLOAT_EQ ((float) e.synth->getSettingValue (r.id), r.defaultValue) << r.id;
        EXPECT_EQ (p->getBoundPropertyName(), r.id);
    }
    // The middle of the control's travel is 1000 Hz, so the range is skewed; a linear one would
    // give (20 + 20000) / 2 = 10010 Hz. The pan range is linear, with its centre at 0.
    EXPECT_NEAR (e.synth->getParameterByID ("filterFreq")->getValueRange().convertFrom0to1 (0.5f), 1000.0f, 0.1f);
    EXPECT_NEAR (e.synth->getParameterByID ("osc1Pan")->getValueRange().convertFrom0to1 (0.5f), 0.0f, 1.0e-6f);
}

TEST (TidwelPlugin, DefaultNoteLevelAndPitch)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        TidwelEdit e;
        e.note (69, 127);
        const auto out = e.render (1.0, rate);
        // The window covers 0.5 s to 0.9 s, when the envelope has settled on its sustain level and
        // before the one-second render ends. At 44100 Hz that is 17640 samples from 22050.
        const int from = (int) (0.5 * rate), num = (int) (0.4 * rate);
        EXPECT_NEAR (estimateFrequency (out.getReadPointer (0), from, from + num, rate), 440.0, 0.5) << rate;

        // Sine through the open low-pass at sustain 0.8: 0.7 x 0.32 x cos(pi/4) x 0.8 per channel.
        const float expected = 0.7f * 0.32f * std::cos (juce::MathConstants<float>::pi / 4.0f) * 0.8f;
        // The expected peak works out at about 0.1267. Both channels must have it, since a centred
        // pan gives each side cos(pi/4).
        EXPECT_NEAR (peakIn (out, 0, from, num), expected, expected * 0.01f) << rate;
        EXPECT_NEAR (peakIn (out, 1, from, num), expected, expected * 0.01f) << rate;
    }
}

TEST (TidwelPlugin, TuneAndVelocity)
{
    struct Case
    {
        int note, velocity;
        float tune, fine;
        double hz;
    };
    // Note 69 raised 12 semitones is 880 Hz; note 57 is an octave below 440; 100 cents above note
    // 69 is about 466.2 Hz. The velocities differ too, so each row checks level as well as pitch.
    const Case cases[] = { { 69, 127, 12, 0, 880.0 }, { 57, 64, 0, 0, 220.0 }, { 69, 100, 0, 100, 440.0 * std::pow (2.0, 1.0 / 12.0) } };
    for (const auto& c : cases)
    {
        // A new instance for each row, so that neither tuning nor a held note carries over to the
        // next.
        TidwelEdit e;
        e.synth->setSettingValue ("osc1Tune", c.tune);
        e.synth->setSettingValue ("osc1Fine", c.fine);
        e.note (c.note, c.velocity);
        const auto out = e.render (0.8);
        EXPECT_NEAR (estimateFrequency (out.getReadPointer (0), 22050, 35280, 44100.0), c.hz, 0.5);
        // Velocity scales the level linearly: 64 gives 0.1267 * 64 / 127, about 0.064. The window
        // runs from 0.5 s to 0.8 s and so ends with the last rendered sample.
        const float expected = 0.7f * 0.32f * std::cos (juce::MathConstants<float>::pi / 4.0f) * 0.8f * c.velocity / 127.0f;
        EXPECT_NEAR (peakIn (out, 0, 22050, 13230), expected, expected * 0.015f) << c.note;
    }
}

TEST (TidwelPlugin, HighNotesDoNotAlias)
{
    // A saw at about 2.9 kHz: the full frame's harmonics 9..64 would fold back below Nyquist.
    // Over one second (a whole number of cycles) the harmonics are orthogonal, so the power left
    // after removing them is what folded back.
    const double rate = 48000.0, hz = 2900.0;
    TidwelEdit e;
    // With the filter out of the way and a full sustain, the tone keeps one level and spectrum
    // throughout the measured second. A decaying tone would spread power off its harmonics and be
    // mistaken for aliasing.
    e.synth->setSettingValue ("filterType", 0);
    e.synth->setSettingValue ("ampSustain", 1.0);
    e.synth->getParameterByID ("osc1Morph")->setParameter (0.5f, juce::sendNotification);
    // Note 102 is 33 semitones above 440 Hz, about 2959.96 Hz; the fine tune brings it down by
    // about 35.4 cents to 2900 Hz. A whole number of hertz is what makes one second hold whole
    // cycles.
    e.synth->setSettingValue ("osc1Fine", 1200.0 * std::log2 (hz / (440.0 * std::pow (2.0, 33.0 / 12.0))));
    e.note (102);
    const auto out = e.render (1.5, rate);

    const auto* x = out.getReadPointer (0);
    const int from = (int) (0.25 * rate), num = (int) rate;
    double harmonicPower = 0.0;
    // Runs over k = 1 to 8: the eighth harmonic lies at 23200 Hz, and the ninth, at 26100 Hz, is
    // beyond the 24000 Hz limit.
    for (int k = 1; k * hz < rate / 2; ++k)
    {
        const double a = toneAmplitude (x, from, num, k * hz, rate);
        harmonicPower += a * a / 2.0;
    }
    const double total = meanSquare (x, from, num);
    // Guards the ratio below: a silent render would otherwise divide by nearly nothing.
    ASSERT_GT (total, 1.0e-4);
    // Rounding can leave the difference at zero or slightly below, where the logarithm has no
    // finite value, so it is held at 1e-20. These are powers, so the factor is 10, and -50 dB
    // means a hundred-thousandth of the total.
    const double aliasDb = 10.0 * std::log10 (juce::jmax (1.0e-20, total - harmonicPower) / total);
    EXPECT_LT (aliasDb, -50.0);
    // And the top harmonics below Nyquist are still there.
    EXPECT_GT (toneAmplitude (x, from, num, 7 * hz, rate) / toneAmplitude (x, from, num, hz, rate), 0.1);
}

/** Energy off the harmonics of hz relative to the strongest harmonic (the fundamental, except in
    frames that have none), in dB: a Blackman-Harris windowed FFT of 32768 samples, each harmonic
    taking the bins within 8 of its own. */
double offHarmonicEnergyDb (const float* x, double hz, double rate)
{
    // The caller must supply 32768 samples from x onwards. At 48 kHz a bin is about 1.46 Hz wide,
    // so a harmonic claims roughly 11.7 Hz on either side; the window widens each peak over
    // several bins, and a narrower claim would count its skirts as aliasing.
    constexpr int order = 15, size = 1 << order, lobe = 8;
    juce::dsp::FFT fft (order);
    // The JUCE transform works in place and needs room for twice its size: the real input fills
    // the first half, and interleaved real and imaginary parts come back.
    std::vector<float> data ((size_t) (2 * size), 0.0f);
    for (int n = 0; n < size; ++n)
    {
        const double t = juce::MathConstants<double>::twoPi * n / (size - 1);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        data[(size_t) n] = (float) (x[n] * w);
    }
    // The second argument asks for the non-negative frequencies only, which is why the loop below
    // stops at size / 2.
    fft.performRealOnlyForwardTransform (data.data(), true);

    const double binHz = rate / size;
    // Room for index 0 and for a bin near the top that rounds up. At 3520 Hz, 24000 / 3520 is 6.8:
    // that gives 6 + 2 = 8 slots, and the highest index, 7, still fits.
    std::vector<double> harmonics ((size_t) (rate / 2 / hz) + 2, 0.0);
    double off = 0.0;
    for (int k = 0; k <= size / 2; ++k)
    {
        const double power = (double) data[(size_t) (2 * k)] * data[(size_t) (2 * k)]
                             + (double) data[(size_t) (2 * k + 1)] * data[(size_t) (2 * k + 1)];
        // The harmonic number closest to this bin. Bins close to 0 Hz round to 0, so a constant
        // offset lands in harmonics[0] and counts neither as a harmonic nor as aliasing.
        const auto nearest = (size_t) std::lround (k * binHz / hz);
        if (std::abs (k * binHz - (double) nearest * hz) <= lobe * binHz && nearest < harmonics.size())
            harmonics[nearest] += power;
        else
            off += power;
    }
    // Starts at index 1 to leave the slot around 0 Hz out of the comparison.
    const double strongest = *std::max_element (harmonics.begin() + 1, harmonics.end());
    // The floor keeps the logarithm finite when nothing at all lies off the harmonics.
    return 10.0 * std::log10 (juce::jmax (off, 1.0e-30) / strongest);
}

TEST (TidwelPlugin, EveryBankAndFrameStaysFreeOfAliasing)
{
    // Sustained notes at 110, 220, 880 and 3520 Hz on every frame of every bank, oscillator 1
    // alone and unfiltered at 48 kHz: what lies off the harmonics folded back from above Nyquist.
    const double rate = 48000.0;
    const int notes[] = { 45, 57, 81, 105 };
    const float morphs[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    double worst = -1000.0;
    for (int bank = 0; bank < numWavetableBanks; ++bank)
        for (const float morph : morphs)
            for (const int noteNumber : notes)
            {
                // A fresh mono instance for each combination, so no voice, morph position or
                // filter state from the previous one can colour the spectrum.
                DirectTidwel d (rate, 1);
                d.plugin->setSettingValue ("filterType", 0);
                d.plugin->setSettingValue ("ampSustain", 1.0);
                d.plugin->setSettingValue ("osc1Wavetable", bank);
                d.plugin->getParameterByID ("osc1Morph")->setParameter (morph, juce::sendNotification);
                // At 35 % of the remaining way per pass, 60 passes leave about 6e-12 of the
                // distance. A morph still moving during the note would change the waveform and put
                // energy between the harmonics.
                for (int i = 0; i < 60; ++i)
                    d.bindingPassOnly(); // the smoothed morph settles before the note

                d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, noteNumber, (juce::uint8) 127), 0.0);
                std::vector<float> out;
                // 80 blocks give 40960 samples. The analysis starts at 7200, which skips the first
                // 0.15 s with the onset, and needs 32768 more, ending at 39968.
                for (int i = 0; i < 80; ++i)
                {
                    d.block();
                    out.insert (out.end(), d.buffer.getReadPointer (0), d.buffer.getReadPointer (0) + 512);
                }
                const double hz = 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);
                const double db = offHarmonicEnergyDb (out.data() + 7200, hz, rate);
                EXPECT_LT (db, -60.0) << getWavetableBanks()[(size_t) bank].name << " morph " << morph << " at " << hz << " Hz";
                worst = juce::jmax (worst, db);
            }
    // Written to the test report even when all cases pass, so a shrinking margin to the -60 dB
    // limit can be noticed.
    RecordProperty ("worstOffHarmonicDb", juce::String (worst, 1).toStdString());
}

TEST (TidwelPlugin, EnvelopeTimesOnTheRenderedLevel)
{
    const double rate = 44100.0;
    TidwelEdit e;
    e.synth->setSettingValue ("filterType", 0);
    e.synth->setSettingValue ("ampAttack", 0.2);
    e.synth->setSettingValue ("ampSustain", 1.0);
    e.synth->setSettingValue ("ampRelease", 0.3);

    // The renderer is stepped by hand because the note-off has to be injected while the render is
    // under way.
    OfflineRenderer renderer (*e.edit, renderOptions (1.5, rate, 64));
    juce::AudioBuffer<float> all (2, (int) (1.5 * rate)), blockBuffer (2, 64);
    e.note (81);
    int written = 0, releaseAt = -1;
    while (! renderer.isFinished())
    {
        // The note-off goes in at the first block boundary at or after 0.6 s: 26460 samples round
        // up to 26496 with blocks of 64. The actual position is kept in releaseAt, where -1 means
        // not yet sent, and the release is timed from there.
        if (written >= (int) (0.6 * rate) && releaseAt < 0)
        {
            e.track->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, 81));
            releaseAt = written;
        }
        const int n = renderer.renderNextBlock (blockBuffer, 0);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, written, blockBuffer, ch, 0, n);
        written += n;
    }

    // Level: the peak over one 880 Hz cycle (about 50 samples).
    const auto levelAt = [&] (double seconds) { return peakIn (all, 0, (int) (seconds * rate), 51); };
    // The reference is taken at 0.45 s, after the 0.2 s attack and before the release at 0.6 s.
    const float full = levelAt (0.45);
    ASSERT_GT (full, 0.1f);
    // The attack is linear: 0.05 s of 0.2 s is a quarter. The tolerance leaves room for the
    // 51-sample window, during which the level climbs by about another 0.6 % of full scale.
    EXPECT_NEAR (levelAt (0.05) / full, 0.25f, 0.02f);
    EXPECT_NEAR (levelAt (0.10) / full, 0.50f, 0.02f);
    EXPECT_NEAR (levelAt (0.25) / full, 1.00f, 0.01f);

    const double r = releaseAt / rate;
    // Halfway through the 0.3 s release the level is half; 10 ms past its end practically nothing
    // may be left.
    EXPECT_NEAR (levelAt (r + 0.15) / full, 0.5f, 0.03f);
    EXPECT_LT (levelAt (r + 0.31), 1.0e-4f);
}

TEST (TidwelPlugin, EventsLandAtTheirSampleOffsets)
{
    DirectTidwel d;
    d.plugin->setSettingValue ("filterType", 0);
    // With no attack ramp the note is at full level from its start, so the first non-zero sample
    // shows where the event landed.
    d.plugin->setSettingValue ("ampAttack", 0.0);
    d.plugin->setSettingValue ("ampRelease", 0.0); // 1 ms = 44 samples
    d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 100 / 44100.0);
    d.midi.addMidiMessage (juce::MidiMessage::noteOff (1, 69), 300 / 44100.0);
    d.block();
    // Each note starts its cycle at phase 0, so the first sample of the note is 0.
    EXPECT_EQ (firstNonSilentSample (d.buffer), 101);
    // 50 samples are about half a cycle at 440 Hz, enough to contain a crest.
    EXPECT_GT (peakIn (d.buffer, 0, 250, 50), 0.1f);
    // The note-off at 300 plus 44 samples of release ends at 344, so everything from 345 to the
    // end of the block must be exactly zero.
    EXPECT_EQ (peakIn (d.buffer, 0, 345, 167), 0.0f);

    // Past the block's end: the last sample.
    d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 10.0);
    // Ten seconds is far beyond a block of 512 samples, and such an event is moved to sample 511
    // rather than dropped. The checks that follow find the first 511 samples silent and the note
    // sounding at once in the next block.
    d.block();
    EXPECT_EQ (peakIn (d.buffer, 0, 0, 511), 0.0f);
    d.block();
    EXPECT_GT (peakIn (d.buffer, 0, 0, 64), 0.1f) << "the note started on the previous block's last sample";
}

TEST (TidwelPlugin, SeventeenthNoteStealsAVoice)
{
    TidwelEdit e;
    // Notes 40 to 56, one more than the synth has voices; the last of them is the note looked for
    // below.
    for (int i = 0; i < 17; ++i)
        e.note (40 + i);
    const auto out = e.render (0.5);
    int playing = 0;
    bool seventeenth = false;
    // The voices are inspected after the render. No note-off was sent, so any voice that is not
    // active would mean a note was lost.
    const auto& synth = e.synth->getSynthesiser();
    for (int i = 0; i < synth.getNumVoices(); ++i)
        if (auto* v = synth.getVoice (i); v != nullptr && v->isActive())
        {
            ++playing;
            seventeenth = seventeenth || v->getCurrentlyPlayingNote().initialNote == 56;
        }
    EXPECT_EQ (synth.getNumVoices(), 16);
    EXPECT_EQ (playing, 16);
    EXPECT_TRUE (seventeenth) << "the 17th note is played, not dropped";
    EXPECT_GT (peakIn (out, 0, 11025, 5000), 0.1f);
}

TEST (TidwelPlugin, PerNotePitchBendReachesTwentyFourSemitones)
{
    struct Case
    {
        int bend;
        double semitones;
    };
    // The wheel is a 14-bit value centred on 8192, so it reaches one step less upwards than
    // downwards: 16383 gives 8191/8192 of 24 semitones, while 0 gives the full -24.
    const Case cases[] = { { 16383, 24.0 * 8191.0 / 8192.0 }, { 0, -24.0 }, { 8192, 0.0 } };
    for (const auto& c : cases)
    {
        TidwelEdit e;
        // The bend goes to channel 2 only. The note on channel 3 shows that a bend stays with its
        // own channel and does not move the whole synth.
        e.note (57, 127, 2);
        e.track->injectLiveMidiMessage (juce::MidiMessage::pitchWheel (2, c.bend));
        e.note (45, 127, 3); // another channel: not bent
        e.synth->setSettingValue ("filterType", 0);
        const auto out = e.render (0.6);
        // For the three rows this is about 879.8 Hz, 55 Hz and 220 Hz.
        const double bent = 220.0 * std::pow (2.0, c.semitones / 12.0);
        const auto* x = out.getReadPointer (0);
        EXPECT_GT (toneAmplitude (x, 13230, 13230, bent, 44100.0), 0.05) << c.bend;
        EXPECT_GT (toneAmplitude (x, 13230, 13230, 110.0, 44100.0), 0.05) << c.bend;
        // At the centre position the bent tone is itself at 220 Hz, so its absence can be asked
        // for only in the other rows. The default waveform is a sine, so the 110 Hz note adds no
        // second harmonic there.
        if (c.bend != 8192)
        {
            EXPECT_LT (toneAmplitude (x, 13230, 13230, 220.0, 44100.0), 0.005) << c.bend;
        }
    }
}

TEST (TidwelPlugin, SmoothedParametersMoveAThirdOfTheWayPerBlock)
{
    DirectTidwel d;
    d.plugin->getParameterByID ("osc2Level")->setParameter (1.0f, juce::sendNotification);
    d.plugin->getParameterByID ("lfoDepth")->setParameter (1.0f, juce::sendNotification);
    // Each pass covers 0.35 of what remains to the target of 1: 0.35, then 0.35 + 0.35 * 0.65 =
    // 0.5775, then 0.5775 + 0.35 * 0.4225 = 0.725375.
    const float expected[] = { 0.35f, 0.5775f, 0.725375f };
    for (float v : expected)
    {
        d.bindingPassOnly();
        EXPECT_NEAR (d.plugin->settings.osc2Level.load(), v, 1.0e-5f);
        // The LFO depth is not smoothed: it stands at its target after the first pass already.
        EXPECT_FLOAT_EQ (d.plugin->settings.lfoDepth.load(), 1.0f);
    }
}

// A patch that played must render as the same patch freshly loaded: the ramp ends exactly on the
// setting, and a new stream does not continue an old ramp.
TEST (TidwelPlugin, SmoothedParametersLandExactlyOnTheirTargetAndANewStreamStartsThere)
{
    DirectTidwel d;
    auto* level = d.plugin->getParameterByID ("osc2Level");
    level->setParameter (0.7f, juce::sendNotification);
    for (int i = 0; i < 200; ++i)
        d.bindingPassOnly();
    // Compared exactly. Steps of a fixed fraction can stall in float rounding just short of the
    // target, so the ramp needs a final snap to pass this.
    EXPECT_EQ (d.plugin->settings.osc2Level.load(), level->getCurrentValue());

    level->setParameter (0.2f, juce::sendNotification);
    PluginInitialisationInfo info;
    info.sampleRate = 48000.0;
    info.blockSizeSamples = 512;
    // Initialising again starts a new stream. One pass later the level must be at 0.2; a ramp
    // carried on from 0.7 would stand at 0.7 - 0.35 * 0.5 = 0.525.
    d.plugin->initialise (info);
    d.bindingPassOnly();
    EXPECT_EQ (d.plugin->settings.osc2Level.load(), level->getCurrentValue());
}

TEST (TidwelPlugin, ModulationOffsetOfABoundSettingReachesTheSound)
{
    // Returns the second harmonic of note 57 relative to its 220 Hz fundamental, which tells the
    // waveforms apart: a sine has none, and a saw has half. The window of 8820 samples holds 44
    // and 88 whole cycles, so the two tones do not leak into each other.
    const auto secondHarmonic = [] (float offset) {
        TidwelEdit e;
        e.synth->setSettingValue ("filterType", 0);
        EXPECT_TRUE (e.synth->setModulationOffset ("osc1Morph", offset));
        e.note (57);
        const auto out = e.render (0.5);
        return toneAmplitude (out.getReadPointer (0), 11025, 8820, 440.0, 44100.0)
               / toneAmplitude (out.getReadPointer (0), 11025, 8820, 220.0, 44100.0);
    };
    EXPECT_LT (secondHarmonic (0.0f), 0.001);
    EXPECT_NEAR (secondHarmonic (0.5f), 0.5, 0.02) << "morph 0.5 is the saw";
    EXPECT_NEAR (secondHarmonic (5.0f), secondHarmonic (1.0f), 1.0e-6) << "value plus offset is clamped";

    DirectTidwel d;
    EXPECT_FALSE (d.plugin->setModulationOffset ("osc1Wavetable", 1.0f)) << "a choice, not a number";
    EXPECT_FALSE (d.plugin->setModulationOffset ("noSuchSetting", 1.0f));
    // An offset far below the range must stop at the filter's lower limit of 20 Hz when the
    // modulated value is read.
    d.plugin->setModulationOffset ("filterFreq", -1.0e6f);
    d.bindingPassOnly();
    EXPECT_FLOAT_EQ (d.plugin->getModulated (TidwelSetting::filterFreq), 20.0f);
    EXPECT_FLOAT_EQ (d.plugin->settings.filterFreq.load(), 8000.0f) << "the stored value stays the user's";
    EXPECT_FLOAT_EQ ((float) d.plugin->createPatchTree()["filterFreq"], 8000.0f) << "modulation is not saved";
    // A NaN offset counts as no offset; if it were added, it would pass into the filter and from
    // there into every later sample.
    d.plugin->setModulationOffset ("filterFreq", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (d.plugin->getModulated (TidwelSetting::filterFreq), 8000.0f);
}

TEST (TidwelPlugin, ModulationOffsetOfAnUnboundSettingReachesTheSound)
{
    // Sustain 0.8 moved by -0.5 to 0.3: the held level drops by that ratio; offset 0 restores it.
    const auto heldLevel = [] (float offset) {
        TidwelEdit e;
        e.synth->setSettingValue ("filterType", 0);
        EXPECT_TRUE (e.synth->setModulationOffset ("ampSustain", offset));
        e.note (57);
        const auto out = e.render (0.5);
        return peakIn (out, 0, 11025, 8820);
    };
    // The offset of 1 takes the sustain to 1.8, which is clamped to 1, so the ratio to the plain
    // level is 1 / 0.8 = 1.25; the offset of -0.5 gives 0.3 / 0.8 = 0.375.
    const float plain = heldLevel (0.0f);
    EXPECT_NEAR (heldLevel (-0.5f) / plain, 0.3f / 0.8f, 0.01f);
    EXPECT_NEAR (heldLevel (1.0f) / plain, 1.0f / 0.8f, 0.01f) << "clamped to the setting's range";
}

TEST (TidwelPlugin, SaveAndRestoreGiveTheSameState)
{
    TidwelEdit e;
    e.synth->getParameterByID ("filterFreq")->setParameter (1234.0f, juce::sendNotification);
    e.synth->getParameterByID ("osc2Pan")->setParameter (-0.4f, juce::sendNotification);
    e.synth->setSettingValue ("osc1Wavetable", 5);
    e.synth->setSettingValue ("reverbEnabled", 1);
    e.synth->setSettingValue ("ampRelease", 1.25);
    const auto patch = e.synth->createPatchTree();
    EXPECT_EQ (patch.getType().toString(), "TidwelPatch");
    // The patch holds every setting, with or without a parameter, even those still at their
    // defaults. A setting added to the patch changes this number.
    EXPECT_EQ (patch.getNumProperties(), 44);

    // A ValueTree is a shared reference, so the state is copied; otherwise both instances would
    // write to the same tree and agree for the wrong reason.
    auto restoredPlugin = e.edit->getPluginCache().createNewPlugin (e.synth->state.createCopy());
    auto* restored = dynamic_cast<TidwelPlugin*> (restoredPlugin.get());
    ASSERT_NE (restored, nullptr);
    for (auto* p : e.synth->getAutomatableParameters())
        EXPECT_FLOAT_EQ (restored->getParameterByID (p->getParameterID())->getCurrentValue(), p->getCurrentValue())
            << p->getParameterID();
    // The loop above has shown that the plug-in's own state brings back the parameters. The patch
    // then has to bring back the complete set, and saving it once more must give an equal tree.
    restored->applyPatchTree (patch);
    EXPECT_TRUE (restored->createPatchTree().isEquivalentTo (patch));
}

TEST (TidwelPlugin, RestoredPatchValuesAreClamped)
{
    DirectTidwel d;
    juce::ValueTree patch ("TidwelPatch");
    patch.setProperty ("filterReso", 7.0, nullptr);
    patch.setProperty ("chorusDepth", 40.0, nullptr);
    // A NaN would slip through a plain comparison with the limits. It has to end as 0, which is
    // both the minimum and the default of this setting.
    patch.setProperty ("osc1Morph", std::numeric_limits<double>::quiet_NaN(), nullptr);
    patch.setProperty ("osc1Unison", 12, nullptr);
    patch.setProperty ("lfoDest", 9, nullptr);
    // Given as text: it has to be read as a number first and then raised to the minimum of 0.
    patch.setProperty ("masterLevel", "-3", nullptr);
    d.plugin->applyPatchTree (patch);
    // The settings are read with no block in between, so applying a patch puts the values there at
    // once instead of leaving them to the smoothing.
    EXPECT_FLOAT_EQ (d.plugin->settings.filterReso.load(), 1.0f);
    EXPECT_FLOAT_EQ (d.plugin->settings.chorusDepth.load(), 1.0f);
    EXPECT_FLOAT_EQ (d.plugin->settings.osc1Morph.load(), 0.0f);
    EXPECT_EQ (d.plugin->settings.osc1Unison.load(), 4);
    EXPECT_EQ (d.plugin->settings.lfoDest.load(), 9) << "an unknown target is kept and means none";
    EXPECT_FLOAT_EQ (d.plugin->settings.masterLevel.load(), 0.0f);
    EXPECT_FALSE (d.plugin->setSettingValue ("noSuchSetting", 1.0));

    // A chorus depth stored past the clamp (a direct store) still reads inside the lines.
    d.plugin->settings.chorusDepth.store (40.0f);
    // The chorus depth has no parameter, so the blocks below do not overwrite the stored 40 and
    // the chorus really runs with it.
    d.plugin->settings.chorusEnabled.store (true);
    d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    for (int i = 0; i < 20; ++i)
        d.block();
    EXPECT_TRUE (std::isfinite (d.buffer.getMagnitude (0, 512)));
}

TEST (TidwelPlugin, APatchAppliedWhileTheAudioThreadRendersKeepsItsBoundValues)
{
    // Each block writes the bound settings from their parameters; a patch applied meanwhile must
    // still leave every parameter at the patch's value.
    DirectTidwel d;
    // Builds a complete patch with each parameter at the same fraction of its range. The fractions
    // 0.25 and 0.75 make the two patches differ in every parameter, so a value left over from the
    // previous round is noticed.
    const auto patchWith = [&d] (float fraction)
    {
        auto patch = d.plugin->createPatchTree();
        for (auto* p : d.plugin->getAutomatableParameters())
            patch.setProperty (p->getParameterID(), p->getValueRange().convertFrom0to1 (fraction), nullptr);
        return patch;
    };
    const juce::ValueTree patches[] = { patchWith (0.25f), patchWith (0.75f) };

    // Held in an optional so that it can be destroyed before the results are judged. It is
    // declared after d, which its lambda refers to, so it also goes first if the test is left
    // early.
    std::optional<orvel::test::BlocksOnAnotherThread> audio;
    // An empty context runs just the step that copies parameters into settings, which makes the
    // passes short and their overlap with applyPatchTree frequent.
    audio.emplace ([&] { d.plugin->applyToBuffer (engine::PluginRenderContext {}); });

    int wrong = 0;
    juce::String firstWrong;
    for (int round = 0; round < 300; ++round)
    {
        const auto& patch = patches[round % 2];
        d.plugin->applyPatchTree (patch);
        for (auto* p : d.plugin->getAutomatableParameters())
        {
            const auto id = p->getParameterID();
            // The parameter's identifier is also the key of its setting. A parameter without such
            // a setting is reported and skipped, since there would be no rule for its expected
            // value.
            const auto* info = std::find_if (TidwelPlugin::getSettingInfos().begin(), TidwelPlugin::getSettingInfos().end(),
                                             [&id] (const auto& i) { return id == i.key; });
            if (info == TidwelPlugin::getSettingInfos().end())
            {
                ADD_FAILURE() << id << " is no setting";
                continue;
            }
            // The expected value goes through the plug-in's own clamping and is narrowed to float,
            // so it can be compared exactly with the parameter.
            const auto expected = (float) TidwelPlugin::sanitisedSettingValue (*info, patch[juce::Identifier (id)]);
            // Reads the parameter, not the setting, because smoothing moves the setting gradually.
            // The count goes up on each mismatch, as the right-hand side is evaluated only then,
            // but the text is stored for the first one alone.
            if (p->getCurrentValue() != expected && wrong++ == 0)
                firstWrong = id + " in round " + juce::String (round);
        }
    }
    audio.reset();
    EXPECT_EQ (wrong, 0) << "first: " << firstWrong;
}

TEST (TidwelPlugin, MalformedNotesAreIgnored)
{
    DirectTidwel d;
    // Given as raw bytes: a note-on for channel 1 whose note number, 200, is beyond the 7-bit
    // limit of 127. Used as an index it would point past any table of 128 notes.
    const std::uint8_t badNote[] = { 0x90, 200, 100 };
    d.midi.addMidiMessage (badNote, 3, 0.0);
    d.block();
    d.block();
    EXPECT_EQ (d.buffer.getMagnitude (0, 512), 0.0f);
}

TEST (TidwelPlugin, StableFrom22kTo192k)
{
    for (double rate : { 22050.0, 24000.0, 32000.0, 192000.0 })
    {
        DirectTidwel d (rate);
        // At the three lowest rates 20 kHz lies above half the sample rate (11025 Hz at 22050),
        // where a filter tuned without a limit can become unstable. High resonance makes that more
        // likely.
        d.plugin->getParameterByID ("filterFreq")->setParameter (20000.0f, juce::sendNotification);
        d.plugin->getParameterByID ("filterReso")->setParameter (0.9f, juce::sendNotification);
        d.plugin->settings.filterEnvAmount.store (1.0f);
        d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 100, (juce::uint8) 127), 0.0);
        float peak = 0.0f;
        for (int i = 0; i < 200; ++i)
        {
            d.block();
            // The peak is gathered over all 200 blocks, so a slow build-up counts as well as a
            // burst. The limits below then demand a sound that is there but does not run away.
            peak = juce::jmax (peak, d.buffer.getMagnitude (0, 512));
        }
        EXPECT_TRUE (std::isfinite (peak)) << rate;
        EXPECT_LT (peak, 2.0f) << rate;
        EXPECT_GT (peak, 0.01f) << rate;
    }
}

TEST (TidwelPlugin, SingleFrameAndLongBlocksAtLowAndHighRatesStayFiniteAndDecayToTrueSilence)
{
    // A resonant chord through the chorus held, then released into its tail: every sample
    // finite and bounded, none subnormal, and the tail ends in exact zeros at block sizes and
    // rates far from the usual ones.
    struct Case
    {
        double rate;
        int block;
    };
    // Blocks of one sample put all per-block work on every sample; blocks of 8192 stretch it over
    // more than a third of a second at 22050 Hz.
    for (const auto [rate, block] : { Case { 22050.0, 1 }, Case { 22050.0, 8192 }, Case { 192000.0, 1 }, Case { 192000.0, 8192 } })
    {
        DirectTidwel d (rate, 2, block);
        d.plugin->getParameterByID ("filterReso")->setParameter (0.9f, juce::sendNotification);
        d.plugin->setSettingValue ("chorusEnabled", 1);
        d.plugin->setSettingValue ("ampRelease", 0.05);
        // Both are in samples. The release falls on the first block boundary at or after held:
        // with blocks of 8192 that is 8192 at 22050 Hz, and 65536 at 192000 Hz, where held is
        // 57600.
        const int held = (int) (0.3 * rate), total = (int) (3.0 * rate);
        std::vector<float> left;
        left.reserve ((size_t) total);
        float peak = 0.0f;
        size_t subnormal = 0, nonFinite = 0;
        bool released = false;
        for (int done = 0; done < total; done += block)
        {
            // Sixteen notes from 36 to 81, one for each voice, so the whole synth has to fall
            // silent.
            if (done == 0)
                for (int n = 0; n < 16; ++n)
                    d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 36 + 3 * n, (juce::uint8) 100), 0.0);
            if (! released && done >= held)
            {
                d.midi.addMidiMessage (juce::MidiMessage::allNotesOff (1), 0.0);
                released = true;
            }
            // Cleared so that the checks see only what this block writes.
            d.buffer.clear();
            d.block (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float v = d.buffer.getSample (ch, i);
                    // Faults are counted instead of asserted sample by sample, so a bad run gives
                    // one message per case and not hundreds of thousands.
                    nonFinite += std::isfinite (v) ? 0u : 1u;
                    // Subnormal values come from a tail that fades without ever being cut to zero,
                    // and many processors handle them far more slowly.
                    subnormal += std::fpclassify (v) == FP_SUBNORMAL ? 1u : 0u;
                    peak = std::max (peak, std::abs (v));
                    if (ch == 0)
                        left.push_back (v);
                }
        }
        const auto label = juce::String (rate) + " Hz, " + juce::String (block) + "-frame blocks";
        EXPECT_EQ (nonFinite, 0u) << label;
        EXPECT_EQ (subnormal, 0u) << label;
        EXPECT_GT (peak, 0.01f) << label;
        EXPECT_LT (peak, 2.0f) << label;
        // Searching from the back finds the last non-zero sample. The distance to rend() is the
        // position just after it, which must lie beyond held; the distance from rbegin() is the
        // number of zeros at the end, which must exceed one second.
        const auto lastSounding = std::find_if (left.rbegin(), left.rend(), [] (float v) { return v != 0.0f; });
        EXPECT_GT (std::distance (lastSounding, left.rend()), held) << label << ": the tail rang on after the release";
        EXPECT_GT (std::distance (left.rbegin(), lastSounding), (long) rate) << label << ": and then reached exact silence";
    }
}

TEST (TidwelPlugin, MonoBufferChorusAndReverbMixes)
{
    // Mono: the chorus is skipped, so the output equals the dry voice.
    DirectTidwel dry (44100.0, 1), chorused (44100.0, 1);
    chorused.plugin->settings.chorusEnabled.store (true);
    for (auto* d : { &dry, &chorused })
    {
        d->midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        d->block();
        d->block();
    }
    // Exact equality: even a chorus mixed in at a negligible level would show.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (dry.buffer.getSample (0, i), chorused.buffer.getSample (0, i));

    // Reverb mix 0 passes the dry signal at full level.
    DirectTidwel plain, reverbed;
    reverbed.plugin->settings.reverbEnabled.store (true);
    reverbed.plugin->getParameterByID ("reverbMix")->setParameter (0.0f, juce::sendNotification);
    for (auto* d : { &plain, &reverbed })
    {
        d->midi.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        // Only the last of the ten blocks is compared, well after the note's onset and the change
        // of the mix from its default of 0.3.
        for (int i = 0; i < 10; ++i)
            d->block();
    }
    // Levels are compared instead of samples, with 2 % of the plain level allowed.
    EXPECT_NEAR (reverbed.buffer.getRMSLevel (0, 0, 512), plain.buffer.getRMSLevel (0, 0, 512), 0.02 * plain.buffer.getRMSLevel (0, 0, 512));
}

TEST (TidwelPlugin, RenderingDoesNotAllocateAfterWarmUp)
{
    TidwelEdit e;
    e.synth->getParameterByID ("lfoDepth")->setParameter (0.5f, juce::sendNotification);
    e.synth->setSettingValue ("chorusEnabled", 1);
    e.synth->setSettingValue ("reverbEnabled", 1);
    e.synth->setSettingValue ("osc1Unison", 4);
    // Sixty seconds is far more than is used: the 2051 blocks below, of at most 64 samples, stay
    // under 131300 samples, so the renderer never reaches its end while being checked.
    OfflineRenderer renderer (*e.edit, renderOptions (60.0));
    juce::AudioBuffer<float> out (2, 64);
    // Twenty held notes on sixteen voices, so stealing already happens during the warm-up.
    for (int n = 0; n < 20; ++n)
        e.note (40 + n);
    for (int i = 0; i < 50; ++i)
        renderer.renderNextBlock (out, 0);

    std::uint64_t allocations = 0;
    for (int i = 0; i < 2000; ++i)
    {
        // Every hundredth block six keys are released and six pressed, with the starting key
        // moving up by one each time. The events are injected before the check begins, so only the
        // rendering is counted.
        if (i % 100 == 0)
            for (int n = 0; n < 6; ++n)
            {
                e.track->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, 40 + (i / 100 + n) % 20));
                e.note (40 + (i / 100 + n + 3) % 20);
            }
        // Counts within this scope only, so the total has to be added up before the loop body
        // ends.
        const orvel::test::ScopedRealtimeCheck check;
        renderer.renderNextBlock (out, 0);
        allocations += check.allocations();
    }
    // A late block carries many events at once: a few hundred note-ons and note-offs.
    for (int n = 0; n < 300; ++n)
    {
        // Together 600 messages wait for one block, so a queue or list sized for ordinary traffic
        // would have to grow while rendering.
        e.track->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, 40 + n % 20));
        e.note (40 + (n + 7) % 20);
    }
    {
        const orvel::test::ScopedRealtimeCheck check;
        renderer.renderNextBlock (out, 0);
        allocations += check.allocations();
    }

    // The engine's own render loop may lock; the plug-in's own rendering is checked for locks in
    // RendersWithoutTakingAnyLock.
    EXPECT_EQ (allocations, 0u);
}

TEST (TidwelPlugin, RendersWithoutTakingAnyLock)
{
    // The plug-in's block, driven directly: notes beyond the sixteen voices (stealing), pitch bend,
    // pressure, sustain and sostenuto, note-offs and all-notes-off, with chorus, reverb and the LFO.
    DirectTidwel d;
    d.plugin->getParameterByID ("lfoDepth")->setParameter (0.5f, juce::sendNotification);
    d.plugin->setSettingValue ("chorusEnabled", 1);
    d.plugin->setSettingValue ("reverbEnabled", 1);
    d.plugin->setSettingValue ("osc1Unison", 4);
    d.plugin->setModulationOffset ("osc1Morph", 0.3f);
    // Adds the events of step i, computed from i alone so that each run is the same. The latest,
    // at 0.007 s, falls at about sample 309 of 512, so all of them land inside the block.
    const auto events = [&d] (int i)
    {
        // Successive steps use successive channels and keys seven apart. As 7 and 48 have no
        // common factor, all 48 keys from 36 to 83 come up before one repeats.
        const int channel = 1 + i % 16, key = 36 + (i * 7) % 48;
        d.midi.addMidiMessage (juce::MidiMessage::noteOn (channel, key, (juce::uint8) 100), 0.001 * (i % 5));
        d.midi.addMidiMessage (juce::MidiMessage::pitchWheel (channel, (i * 977) % 16384), 0.002);
        d.midi.addMidiMessage (juce::MidiMessage::channelPressureChange (channel, i % 128), 0.003);
        // A channel returns after 16 steps, when i % 3 has moved on by one, so its pedal is
        // pressed and let go in turn: channel 1 has it down at step 0, up at 16 and 32, and down
        // again at 48.
        d.midi.addMidiMessage (juce::MidiMessage::controllerEvent (channel, 64, i % 3 == 0 ? 127 : 0), 0.004);
        d.midi.addMidiMessage (juce::MidiMessage::controllerEvent (channel, 66, i % 4 == 0 ? 127 : 0), 0.005);
        d.midi.addMidiMessage (juce::MidiMessage::noteOff (1 + (i + 5) % 16, 36 + ((i - 3) * 7) % 48), 0.006);
        if (i % 50 == 49)
            d.midi.addMidiMessage (juce::MidiMessage::allNotesOff (channel), 0.007);
    };
    // A hundred steps without counting, in which anything made on first use may be made.
    for (int i = 0; i < 100; ++i)
    {
        events (i);
        d.block();
    }

    std::uint64_t allocations = 0, locks = 0;
    float peak = 0.0f;
    for (int i = 100; i < 400; ++i)
    {
        // Filled in before the check starts, so the cost of building the messages is not charged
        // to the plug-in.
        events (i);
        orvel::test::ScopedRealtimeCheck check;
        d.block();
        // Ends the counting before the results are read and the peak is measured.
        check.stop();
        allocations += check.allocations();
        locks += check.locks();
        peak = juce::jmax (peak, d.buffer.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 0.01f) << "it played";
    EXPECT_EQ (allocations, 0u);
    // Locks cannot be counted in every build; where they are not, a count of zero would prove
    // nothing, so the expectation is left out.
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (locks, 0u);
    }
}

TEST (TidwelPlugin, AVoiceSustainingAtZeroStaysHeldAndKeepsItsClocks)
{
    // Two synths alike but for the sustain: exactly 0 (the voices settle silent) and a level too
    // small to hear (they keep rendering). A sample-and-hold LFO on the filter and a slow filter
    // envelope keep moving through the silence; retriggered keys and fresh notes must then sound
    // the same from both.
    DirectTidwel silent, faint;
    for (auto* d : { &silent, &faint })
    {
        d->plugin->setSettingValue ("ampAttack", 0.0);
        d->plugin->setSettingValue ("ampDecay", 0.02);
        d->plugin->setSettingValue ("ampRelease", 0.05);
        // 0.6 s is 26460 samples, while the keys are struck again at block 40, after 20480. The
        // filter envelope is therefore still rising at that moment, and one that had stood still
        // in the silence would give a different tone.
        d->plugin->setSettingValue ("filtAttack", 0.6);
        d->plugin->setSettingValue ("filterReso", 0.6);
        d->plugin->setSettingValue ("lfoWave", 4);
        d->plugin->setSettingValue ("lfoDest", 3);
        d->plugin->setSettingValue ("lfoRate", 23.0);
        d->plugin->setSettingValue ("lfoDepth", 0.5);
        d->plugin->setSettingValue ("osc1Unison", 3);
        d->plugin->setSettingValue ("osc1Detune", 0.4);
        d->bindingPassOnly();
    }
    silent.plugin->setSettingValue ("ampSustain", 0.0);
    // Small enough to vanish beside any audible sample, yet not zero, so these voices serve as the
    // reference that never goes idle.
    faint.plugin->setSettingValue ("ampSustain", 1.0e-30);

    // Gives both synths the same action, so that the sustain stays the one difference between
    // them.
    const auto both = [&] (auto&& action) { action (silent); action (faint); };
    both ([] (DirectTidwel& d) {
        // The notes start 37 samples apart, so each voice's LFO and envelopes stand at a different
        // point.
        for (int n = 0; n < 6; ++n)
            d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 45 + 7 * n, (juce::uint8) 100), n * 37 / 44100.0);
    });

    double worst = 0.0, loudness = 0.0;
    int silentBlocks = 0;
    for (int b = 0; b < 120; ++b)
    {
        if (b == 40) // retrigger three held keys, release the others and start two new notes
            both ([] (DirectTidwel& d) {
                // Keys 45, 52 and 59 are struck again while still held, whereas 66, 73 and 80 are
                // released. The new notes 50 and 83 then have to sound alike whichever voices they
                // are given.
                for (int n = 0; n < 3; ++n)
                    d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 45 + 7 * n, (juce::uint8) 90), n * 101 / 44100.0);
                for (int n = 3; n < 6; ++n)
                    d.midi.addMidiMessage (juce::MidiMessage::noteOff (1, 45 + 7 * n), 5 / 44100.0);
                d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 127), 300 / 44100.0);
                d.midi.addMidiMessage (juce::MidiMessage::noteOn (1, 83, (juce::uint8) 127), 400 / 44100.0);
            });
        both ([] (DirectTidwel& d) { d.block(); });

        // Block 10 begins at 5120 samples, about 0.116 s, well past the 0.02 s decay of the last
        // note; block 40 brings the new events.
        if (b >= 10 && b < 40)
        {
            // Settled: nothing sounds, yet every note still holds its voice.
            EXPECT_EQ (silent.buffer.getMagnitude (0, 512), 0.0f) << "block " << b;
            int held = 0;
            const auto& synth = silent.plugin->getSynthesiser();
            for (int i = 0; i < synth.getNumVoices(); ++i)
                held += synth.getVoice (i)->isActive() ? 1 : 0;
            // A voice silent at sustain 0 must not count as finished: its key is down, and freeing
            // it would lose the note's place.
            EXPECT_EQ (held, 6) << "block " << b;
            ++silentBlocks;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                worst = juce::jmax (worst, (double) std::abs (silent.buffer.getSample (ch, i) - faint.buffer.getSample (ch, i)));
                if (b >= 40)
                    loudness = juce::jmax (loudness, (double) std::abs (silent.buffer.getSample (ch, i)));
            }
    }
    // Blocks 10 to 39, which shows that the checks on the settled stretch did run.
    EXPECT_EQ (silentBlocks, 30);
    EXPECT_GT (loudness, 0.05) << "the retriggered and new notes sound";
    // Covers both channels over the whole run. A voice that had stopped its clocks would come back
    // with another filter cutoff and differ by far more.
    EXPECT_LE (worst, 1.0e-5) << "the silent voices kept their LFO and filter envelope clocks";
}

} // namespace tidwelPluginTest

//==============================================================================
// The synthesizers' chorus through a long silence: the output afterwards is exactly that of a
// chorus that never idled (fed a signal far below the resolution of the tone instead of silence),
// and the silence itself comes out as exact silence.

namespace stereoChorusTest
{
using namespace orvel;

// Guards a shortcut for silent input: whatever moves with time in the chorus has to advance
// through the silence as if it were still processing, or the returning tone would meet a different
// modulation.
TEST (StereoChorus, AfterALongSilenceTheToneIsExactlyThatOfAChorusThatNeverIdled)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    StereoChorus idling, busy;
    idling.prepare (rate);
    busy.prepare (rate);

    // Blocks of a tone, then of silence (two seconds, far past the lines' length), then the tone.
    const auto toneBlocks = 40, silentBlocks = 375;
    juce::AudioBuffer<float> a (2, block), b (2, block);
    // Keeps counting through the silence, so the tone comes back at the phase it would have had
    // without the gap.
    long long sample = 0;
    bool silenceCameOutSilent = true;
    float largestAfter = 0.0f, peakAfter = 0.0f;
    for (int n = 0; n < toneBlocks + silentBlocks + toneBlocks; ++n)
    {
        // Blocks 0 to 39 carry the tone, 40 to 414 the silence and 415 to 454 the tone again. 375
        // blocks of 256 samples are 96000, two seconds at 48 kHz.
        const bool silent = n >= toneBlocks && n < toneBlocks + silentBlocks;
        for (int i = 0; i < block; ++i, ++sample)
            for (int ch = 0; ch < 2; ++ch)
            {
                // 0.05 radians per sample is about 382 Hz. The second channel runs one radian
                // ahead, so swapped or merged channels would not go unnoticed.
                const float tone = 0.5f * (float) std::sin (0.05 * (double) sample + ch);
                a.setSample (ch, i, silent ? 0.0f : tone);
                // Not zero, so this chorus cannot take its input for silence, but so small that
                // adding it to a sample of the tone is lost in float rounding. That is what allows
                // an exact comparison.
                b.setSample (ch, i, silent ? 1.0e-30f : tone);
            }
        // Both instances get the same settings in every block, so only the input during the gap
        // differs.
        idling.process (a, 0, block, 0.7f, 0.8f, 0.5f);
        busy.process (b, 0, block, 0.7f, 0.8f, 0.5f);
        // Once the lines have played out the tone's tail (a line's length of silence in).
        if (silent && (n - toneBlocks) * block >= StereoChorus::lineSize)
            silenceCameOutSilent = silenceCameOutSilent && a.getMagnitude (0, block) == 0.0f;
        else if (n >= toneBlocks + silentBlocks)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    largestAfter = std::max (largestAfter, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                    peakAfter = std::max (peakAfter, std::abs (a.getSample (ch, i)));
                }
    }
    EXPECT_TRUE (silenceCameOutSilent);
    EXPECT_EQ (largestAfter, 0.0f);
    EXPECT_GT (peakAfter, 0.3f) << "the tone came back through the chorus";
}

} // namespace stereoChorusTest
