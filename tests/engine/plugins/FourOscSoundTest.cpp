/*
 * Renders FourOscPlugin offline and measures the sound: pitch, level, silence and the number of
 * sounding voices. SynthEdit supplies an edit with the synth at the start of one track, and notes
 * are injected as live MIDI before the render that plays them. Tests of a single held note use
 * renderNote; tests that release notes midway keep one OfflineRenderer and advance it in steps, so
 * that voices carry on between the steps.
 */
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/FourOscPlugin.h"

#include <gtest/gtest.h>

namespace fourOscSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// The edit owns the track, so that pointer is valid only as long as edit. Members are destroyed in
// reverse order: the synth reference goes first, then the edit, then the engine.
struct SynthEdit
{
    SynthEdit()
    {
        track = edit->insertNewAudioTrack();
        synth = insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
    }

    // No note-off is sent, so the note is held to the end of the render and late samples show its
    // sustained sound.
    juce::AudioBuffer<float> renderNote (int note, int velocity, double seconds, double rate = 44100.0, int block = 64)
    {
        track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity));
        return OfflineRenderer::renderToBuffer (*edit, renderOptions (seconds, rate, block));
    }

    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<FourOscPlugin> synth;
};
} // namespace

TEST (FourOscSound, FundamentalFollowsNoteTuneAndWaveShape)
{
    // Tune counts semitones and fine tune counts cents: from note 69, tune 12 gives 880 Hz, and
    // fine 100 gives 440 * 2^(1/12), about 466.2 Hz.
    struct Case
    {
        int shape, note;
        float tune, fine;
        double rate, expectedHz;
    };
    const Case cases[] = {
        { FourOscPlugin::waveSaw, 69, 0, 0, 44100.0, 440.0 },
        { FourOscPlugin::waveSaw, 69, 0, 0, 48000.0, 440.0 },
        { FourOscPlugin::waveSaw, 69, 0, 0, 96000.0, 440.0 },
        { FourOscPlugin::waveSine, 57, 0, 0, 44100.0, 220.0 },
        { FourOscPlugin::waveSquare, 57, 0, 0, 44100.0, 220.0 },
        { FourOscPlugin::waveTriangle, 57, 0, 0, 44100.0, 220.0 },
        { FourOscPlugin::waveSaw, 69, 12, 0, 44100.0, 880.0 },
        { FourOscPlugin::waveSine, 69, -12, 0, 44100.0, 220.0 },
        { FourOscPlugin::waveSine, 69, 0, 100, 44100.0, 440.0 * std::pow (2.0, 1.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        // A new edit for each case keeps settings and sounding voices from leaking into the next
        // one.
        SynthEdit s;
        s.synth->setWaveShape (0, c.shape);
        s.synth->oscTune[0]->setParameter (c.tune, juce::dontSendNotification);
        s.synth->oscFineTune[0]->setParameter (c.fine, juce::dontSendNotification);
        const auto out = s.renderNote (c.note, 100, 1.0, c.rate);
        ASSERT_EQ (out.getNumSamples(), (int) c.rate);

        // Skips the first 0.2 s (8820 samples at 44100) so that the note's start does not disturb
        // the estimate.
        const auto hz = estimateFrequency (out.getReadPointer (0), (int) (0.2 * c.rate), out.getNumSamples(), c.rate);
        // Half a hertz is about 2 cents at 440 Hz, so even a small tuning error fails.
        EXPECT_NEAR (hz, c.expectedHz, 0.5) << "shape " << c.shape << " note " << c.note << " at " << c.rate;
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.05f);
    }
}

TEST (FourOscSound, VelocityScalesLevelAndOutOfListShapesAreSilent)
{
    SynthEdit loud, soft, off;
    const auto a = loud.renderNote (60, 127, 0.5);
    const auto b = soft.renderNote (60, 64, 0.5);
    // The second half of the 22050 samples rendered, away from the attack.
    const int from = 11025, num = 11025;
    // Level is linear in velocity: 127 / 64 is about 1.98.
    EXPECT_NEAR (rms (a, 0, from, num) / rms (b, 0, from, num), 127.0 / 64.0, 0.02);

    off.synth->setWaveShape (0, 17); // stored as is, plays as Off
    EXPECT_EQ (off.synth->getWaveShape (0), 17);
    const auto c = off.renderNote (60, 127, 0.25);
    EXPECT_EQ (c.getMagnitude (0, 0, c.getNumSamples()), 0.0f);
}

TEST (FourOscSound, EnvelopeReleasesOnNoteOffAndVoicesAreLimited)
{
    SynthEdit s;
    s.synth->setNumVoices (2);
    // Short enough for the voices to end well inside the 0.2 s rendered after the note-offs.
    s.synth->ampRelease->setParameter (0.01f, juce::dontSendNotification);

    OfflineRenderer renderer (*s.edit, renderOptions (1.0));
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    int pos = 0;
    // Advances the shared position by whole blocks, so it may pass end slightly. The steps
    // together must stay within the 1.0 s that the renderer and the buffer cover.
    auto renderFor = [&] (double seconds) {
        const int end = pos + (int) (seconds * 44100.0);
        while (pos < end)
            pos += renderer.renderNextBlock (out, pos);
    };

    for (int note : { 60, 64, 67 })
        s.track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
    renderFor (0.2);
    // Three notes are held, but the limit of two voices applies.
    EXPECT_EQ (s.synth->getNumActiveVoices(), 2);

    for (int note : { 60, 64, 67 })
        s.track->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, note));
    renderFor (0.2);
    EXPECT_EQ (s.synth->getNumActiveVoices(), 0);
    // These 8000 samples lie inside the first 0.2 s (8820 samples), while the notes are held.
    EXPECT_GT (out.getMagnitude (0, 0, 8000), 0.05f);
    // The last 4000 samples begin about 0.11 s after the note-offs, long after the release of
    // 0.01, so the output must be exactly zero.
    EXPECT_EQ (out.getMagnitude (0, pos - 4000, 4000), 0.0f);
}

TEST (FourOscSound, MonoModePlaysOneVoiceAndReturnsToTheHeldNote)
{
    SynthEdit s;
    s.synth->setVoiceMode (FourOscPlugin::voiceMono);
    // A sine has no harmonics that could mislead the pitch estimate.
    s.synth->setWaveShape (0, FourOscPlugin::waveSine);

    OfflineRenderer renderer (*s.edit, renderOptions (1.0));
    juce::AudioBuffer<float> out (2, (int) renderer.getTotalSamples());
    int pos = 0;
    auto renderFor = [&] (double seconds) {
        const int end = pos + (int) (seconds * 44100.0);
        while (pos < end)
            pos += renderer.renderNextBlock (out, pos);
    };

    // The order matters: 57 goes down first and stays held, then 69 takes over the single voice,
    // so 440 Hz is expected first.
    s.track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100));
    s.track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100));
    renderFor (0.3);
    EXPECT_EQ (s.synth->getNumActiveVoices(), 1);
    EXPECT_NEAR (estimateFrequency (out.getReadPointer (0), 4410, pos, 44100.0), 440.0, 0.5);

    s.track->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, 69));
    // Marks where the release takes effect; measuring starts 4410 samples (0.1 s) later, once the
    // voice is back on note 57 at 220 Hz.
    const int back = pos;
    renderFor (0.3);
    EXPECT_NEAR (estimateFrequency (out.getReadPointer (0), back + 4410, pos, 44100.0), 220.0, 0.5);
}

TEST (FourOscSound, FiltersShapeTheSpectrum)
{
    // A low-pass well below a saw's harmonics leaves much less energy than the open saw.
    SynthEdit open, lowPassed;
    lowPassed.synth->setFilterType (FourOscPlugin::filterLowPass);
    // The value is on the MIDI note scale: 45 is two octaves below the played note 69, so even the
    // 440 Hz fundamental is above the cutoff.
    lowPassed.synth->filterFreq->setParameter (45.0f, juce::dontSendNotification); // about 110 Hz
    const auto a = open.renderNote (69, 100, 0.5);
    const auto b = lowPassed.renderNote (69, 100, 0.5);
    EXPECT_LT (rms (b, 0, 11025, 11025), 0.3f * rms (a, 0, 11025, 11025));
    // Rules out a filter that passes the test above simply by muting the synth.
    EXPECT_GT (rms (b, 0, 11025, 11025), 0.0f);
}

} // namespace fourOscSoundTest
