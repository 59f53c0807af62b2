// A Pattern playing into an Ambrel cabled into the Mixer, rendered offline: dragging the editor's
// Cutoff down with the mouse darkens what the project plays.

#include "ui/editors/instruments/AmbrelEditorTestSupport.h"

#include "composition/sources/Pattern.h"
#include "composition/sources/PatternTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace orvel::test::ambrelEditorSoundTest
{

using engine::FourOscPlugin;

/** The spectral centroid (Hz) of the left channel: the magnitude-weighted mean frequency of the
    summed spectra of Hann-windowed 4096-sample frames. */
double spectralCentroid (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // An order of 12 gives 4096-sample frames; at 48000 Hz one bin then covers 48000 / 4096, about
    // 11.7 Hz.
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> magnitudes (size / 2, 0.0);
    // The transform works in place and needs room for twice the frame size: samples go into the
    // first half, and the magnitudes come back over them.
    std::vector<float> frame ((size_t) size * 2);
    // Frames overlap by half, and a tail shorter than a frame is left out. Audio under 4096
    // samples gives no frame at all, so the result is 0.
    for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2)
    {
        // The last pass left magnitudes here, so the whole buffer is cleared before new samples
        // fill its first half.
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy_n (audio.getReadPointer (0, start), size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int bin = 0; bin < size / 2; ++bin)
            magnitudes[(size_t) bin] += frame[(size_t) bin];
    }
    double weighted = 0.0, total = 0.0;
    // Bin 0 is skipped: at 0 Hz it would add only to the total, so a constant offset would pull
    // the mean down.
    for (int bin = 1; bin < size / 2; ++bin)
    {
        weighted += bin * sampleRate / size * magnitudes[(size_t) bin];
        total += magnitudes[(size_t) bin];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

// Both renders of a test come from the one project built here, so a change in the spectrum can be
// put down to what the test did in between.
struct AmbrelSound : AmbrelEditorFixture
{
    AmbrelSound()
    {
        driveClockFrom (*project, nowMs);
        // A beat lasts 0.5 s at this tempo, so notes on beats 0 to 3 start at 0, 0.5, 1 and 1.5 s.
        project->setTempo (120.0);
        pattern = add<Pattern> ("Pat");
        for (int beat = 0; beat < 4; ++beat)
            pattern->addNote (makeNote (beat, 0.75, 48, 1.0f));
        mixer = addMixer();
        using R = OrvelProject::ConnectionResult;
        EXPECT_EQ (project->addConnection (pattern, 0, node, 0), R::connected);
        EXPECT_EQ (project->addConnection (node, 0, mixer, 0), R::connected);

        // One bright saw through the low pass, which stands open at 440 Hz.
        synth->setWaveShape (0, FourOscPlugin::waveSaw);
        synth->oscLevel[0]->setParameter (-6.0f, juce::sendNotification);
        // The fixture has already applied a preset, so whatever else could colour the spectrum is
        // set explicitly, starting with the other three oscillators.
        for (int osc = 1; osc < 4; ++osc)
            synth->setWaveShape (osc, FourOscPlugin::waveOff);
        synth->setFilterType (FourOscPlugin::filterLowPass);
        synth->filterFreq->setParameter (69.0f, juce::sendNotification);
        synth->filterResonance->setParameter (0.0f, juce::sendNotification);
        synth->filterAmount->setParameter (0.0f, juce::sendNotification);
        synth->ampAttack->setParameter (0.005f, juce::sendNotification);
        synth->ampSustain->setParameter (100.0f, juce::sendNotification);
    }

    juce::AudioBuffer<float> play() { return renderPlaying (*project, nowMs, 2.0, rate, 256); }

    static constexpr double rate = 48000.0;
    double nowMs = 0.0;
    Pattern* pattern = nullptr;
    MixerNode* mixer = nullptr;
};

TEST_F (AmbrelSound, DraggingCutoffFrom69To40LowersTheSpectralCentroid)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_NE (synth, nullptr);
    auto& p = openPanel();
    // The drag length below is worked out from 69, so a knob standing elsewhere would land on
    // another value.
    ASSERT_DOUBLE_EQ (p.cutoffKnob.slider.getValue(), 69.0);
    EXPECT_EQ (p.filterType.getText(), "Low Pass");

    const auto open = play();
    ASSERT_GT (open.getMagnitude (0, 0, open.getNumSamples()), 0.01f) << "the project plays";
    const double openCentroid = spectralCentroid (open, rate);

    // One drag down, as far as the knob's own mapping puts 40 below 69.
    auto& s = p.cutoffKnob.slider;
    // A drag moves the knob by pixels divided by sensitivity, as a share of its travel. A share of
    // 0.2 at a sensitivity of 250, for example, needs 50 pixels; the positive result means
    // downwards.
    const double pixels = (s.valueToProportionOfLength (69.0) - s.valueToProportionOfLength (40.0)) * s.getMouseDragSensitivity();
    dragSlider (s, (float) pixels);
    EXPECT_NEAR (s.getValue(), 40.0, 0.25);
    EXPECT_NEAR (synth->filterFreq->getCurrentExplicitValue(), 40.0f, 0.25f);
    EXPECT_EQ (reports(), std::vector<bool> { false });

    const auto closed = play();
    // Silence has a centroid of 0 and would pass the comparison below, so the darker render must
    // still be audible.
    ASSERT_GT (closed.getMagnitude (0, 0, closed.getNumSamples()), 0.001f);
    const double closedCentroid = spectralCentroid (closed, rate);
    EXPECT_LT (closedCentroid, openCentroid * 0.7) << openCentroid << " Hz before, " << closedCentroid << " Hz after";
}

} // namespace orvel::test::ambrelEditorSoundTest
