#pragma once

// Exports of projects whose controls move under modulation: a project with a fake clock, a
// Pattern holding one long note into an instrument and the Mixer, free sine LFOs routed to a
// target, exports with and without the message loop turning between render slices, byte
// comparisons of two files and the correlation of a measured series with the LFO.

#include "core/export/ExportTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "support/PostedMessages.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "core/export/ProjectAudioExport.h"

#include <cmath>
#include <functional>
#include <vector>

namespace orvel::test
{

/** Whether two files hold the same bytes (and more than a header). */
inline bool sameExportedBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock first, second;
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first.getSize() > 1000 && first == second;
}

/** Where two exported files first differ, for a failure message. */
inline juce::String firstExportDifference (const juce::File& a, const juce::File& b)
{
    const auto x = readExportedAudio (a), y = readExportedAudio (b);
    if (x.getNumSamples() != y.getNumSamples())
        return "lengths " + juce::String (x.getNumSamples()) + " and " + juce::String (y.getNumSamples());
    for (int i = 0; i < x.getNumSamples(); ++i)
        for (int ch = 0; ch < std::min (x.getNumChannels(), y.getNumChannels()); ++ch)
            if (x.getSample (ch, i) != y.getSample (ch, i))
                return "first at sample " + juce::String (i) + ": " + juce::String (x.getSample (ch, i)) + " vs "
                       + juce::String (y.getSample (ch, i));
    return {};
}

/** The correlation of a series measured per window with a sine of the given frequency, from the
    window `skip` on (an attack is left out); each window's time is its centre. */
inline double correlationWithSine (const std::vector<double>& series, double windowSeconds, double hz, size_t skip = 2)
{
    std::vector<double> a, b;
    for (size_t w = skip; w < series.size(); ++w)
    {
        a.push_back (series[w]);
        b.push_back (std::sin (juce::MathConstants<double>::twoPi * hz * ((double) w + 0.5) * windowSeconds));
    }
    if (a.size() < 2)
        return 0.0;
    const auto mean = [] (const std::vector<double>& v)
    {
        double s = 0.0;
        for (double x : v)
            s += x;
        return s / (double) v.size();
    };
    const double ma = mean (a), mb = mean (b);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

/** A measurement of each window of a buffer, from its first sample on. */
inline std::vector<double> perWindow (const juce::AudioBuffer<float>& audio, int window,
                                      const std::function<double (const juce::AudioBuffer<float>&, int, int)>& measure)
{
    std::vector<double> series;
    for (int start = 0; start + window <= audio.getNumSamples(); start += window)
        series.push_back (measure (audio, start, window));
    return series;
}

struct ModulatedExportTest : ConnectionTest
{
    using Export = ProjectAudioExport;
    static constexpr double rate = 48000.0;
    static constexpr double lfoHz = 0.5;
    static constexpr int bars = 8; // 16 s at 120 BPM: eight periods of the LFO

    ModulatedExportTest() { prepare(); }

    /** Starts again with a new, empty project. */
    void startNewProject()
    {
        project = std::make_unique<OrvelProject> (env.engine);
        prepare();
    }

    void prepare()
    {
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        project->ensureMasterTrack();
    }

    /** A Pattern holding one note through the whole export into the instrument, into the Mixer. */
    void playOneLongNoteInto (PluginNode& instrument, int pitch = 45)
    {
        auto* pattern = add<Pattern> ("Pat");
        pattern->states[0].length = 4.0 * bars;
        pattern->addNote (makeNote (0.0, 4.0 * bars, pitch, 0.9f));
        auto* mixer = addMixer();
        using R = OrvelProject::ConnectionResult;
        EXPECT_EQ (project->addConnection (pattern, 0, &instrument, 0), R::connected);
        EXPECT_EQ (project->addConnection (&instrument, 0, mixer, 0), R::connected);
    }

    /** A free 0.5 Hz sine LFO routed to the target. */
    juce::Uuid routeLfo (const juce::String& targetId, float depth)
    {
        auto& matrix = project->getModulationMatrix();
        auto* lfo = matrix.addLFOSource ("LFO");
        lfo->setWaveform (LFOSource::sine);
        lfo->setFrequency ((float) lfoHz);
        return matrix.addRoute (lfo->id, targetId, depth);
    }

    Export::Options options (const juce::String& name) const
    {
        Export::Options o;
        o.range = Export::Range::bars;
        o.bars = bars;
        o.sampleRate = rate;
        o.format = Export::Format::wav32f;
        o.tailSeconds = 0.0;
        o.destination = folder / name;
        return o;
    }

    /** Exports as the window does, a short slice at a time, running the project's message-thread
        pass and the posted messages between slices, so they land wherever the render has got to. */
    juce::Result exportWithTheMessageLoopTurning (const juce::String& name)
    {
        Export exporter (*project, options (name));
        while (exporter.renderSlice (1.0))
        {
            project->callbackTimerTick();
            pumpPostedMessages();
        }
        return exporter.getState() == Export::State::finished ? juce::Result::ok() : juce::Result::fail (exporter.getError());
    }

    juce::Result exportAtOnce (const juce::String& name) { return Export::run (*project, options (name)); }

    /** Exports twice, once with the message loop turning and once without, checks that the two
        are the same bytes and returns the first. */
    juce::AudioBuffer<float> exportTwiceTheSame()
    {
        EXPECT_TRUE (exportWithTheMessageLoopTurning ("turning.wav").wasOk());
        EXPECT_TRUE (exportAtOnce ("atOnce.wav").wasOk());
        EXPECT_TRUE (sameExportedBytes (folder / "turning.wav", folder / "atOnce.wav"))
            << "two exports of one project differ, " << firstExportDifference (folder / "turning.wav", folder / "atOnce.wav");
        auto audio = readExportedAudio (folder / "turning.wav");
        EXPECT_EQ (audio.getNumSamples(), (int) (bars * 2.0 * rate));
        return audio;
    }

    TempFolder folder;
    double nowMs = 0.0;
};

} // namespace orvel::test
