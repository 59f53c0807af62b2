// The wavetable synthesizer's render cost: notes held for ten seconds at 48 kHz in 256-sample
// blocks, one core, through the plug-in as the engine drives it. The "realTime" counter is seconds
// of audio rendered per second of wall time (the real-time factor).
//
//   tidwelDefaultPatch/N   the default patch with N held notes (1, 4, 8, 16): cost per voice
//   tidwelPreset/P         factory preset P with 16 held notes
//   tidwelSettledSilent/P/S  factory preset P with its amplitude envelope sustaining at 0 (S = 0),
//                          timed once it has settled: after at least six untimed seconds, the
//                          last half second of them with its output below the reverb's idle
//                          threshold (every envelope has settled and the effects' tails have died
//                          away; "settleSeconds" is how long that took from the notes' start), against
//                          the same preset sustaining at full level (S = 1) after six seconds; silent
//                          held notes should cost under 3 % of sounding ones for every preset
//   tidwelSettledSilentShare/P  both cases of preset P alternating, their CPU times' ratio
//   fourOscSixteenVoices   the engine's four-oscillator synth, 16 voices, 16 held notes

#include "audio/IdlingReverb.h"
#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"

#include "BenchEngineSupport.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace
{
using namespace orvel;

using bench::NoDevices;
using bench::TempStorage;

constexpr double tidwelRate = 48000.0;
constexpr int tidwelBlockSize = 256;
constexpr double heldSeconds = 10.0;
/** The latest a chord waiting to fall silent may take, from its notes' start. */
constexpr double maxSettleSeconds = 30.0;
/** How long the output stays below the reverb's idle threshold before a chord counts as settled:
    longer than the reverb waits before it idles. */
constexpr double silentSeconds = 0.5;

struct HeldChord
{
    const char* typeName = TidwelPlugin::xmlTypeName;
    int notes = 16;
    /** Seconds rendered after the notes start and before timing begins. */
    double untimedLead = 0.0;
    /** Whether timing waits, beyond the lead, until the output has fallen silent. */
    bool waitForSilence = false;
    std::function<void (engine::Plugin&)> prepare;
};

/** One synth driven as the engine drives it, holding a chord: the notes start, an untimed lead
    renders, then the held stretch that is measured, then the release (untimed too). */
class HeldChordRender
{
public:
    explicit HeldChordRender (const HeldChord& c) : chord (c)
    {
        registerOwnPluginTypes (engine.getPluginManager());
        synth = edit->getPluginCache().createNewPlugin (chord.typeName);
        if (chord.prepare)
            chord.prepare (*synth);

        engine::PluginInitialisationInfo info;
        info.sampleRate = tidwelRate;
        info.blockSizeSamples = tidwelBlockSize;
        synth->initialise (info);

        midi.reserve (64);
        rc.destBuffer = &audio;
        rc.bufferNumSamples = tidwelBlockSize;
        rc.bufferForMidiMessages = &midi;
    }

    ~HeldChordRender() { synth->deinitialise(); }

    /** Starts the notes and renders the untimed lead and, for a chord waiting for silence, on
        until its output has stayed below the reverb's idle threshold for the last silentSeconds.
        The seconds rendered; none when the chord did not fall silent within maxSettleSeconds. */
    std::optional<double> startNotes()
    {
        midi.clear();
        for (int n = 0; n < chord.notes; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOn (1, note (n), (juce::uint8) 100), 0.0);
        const juce::ScopedNoDenormals noDenormals;
        const int leadBlocks = (int) (chord.untimedLead * tidwelRate / tidwelBlockSize);
        const int quietNeeded = chord.waitForSilence ? (int) std::ceil (silentSeconds * tidwelRate / tidwelBlockSize) : 0;
        const int maxBlocks = (int) (maxSettleSeconds * tidwelRate / tidwelBlockSize);
        int blocks = 0;
        for (int quietBlocks = 0; blocks < leadBlocks || quietBlocks < quietNeeded; ++blocks)
        {
            if (blocks >= maxBlocks)
                return std::nullopt;
            renderBlock();
            quietBlocks = peak() < IdlingReverb::idleThreshold ? quietBlocks + 1 : 0;
        }
        return blocks * tidwelBlockSize / tidwelRate;
    }

    void holdNotes() { renderSeconds (heldSeconds); }

    void releaseNotes()
    {
        for (int n = 0; n < chord.notes; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOff (1, note (n)), 0.0);
        renderSeconds (4.0); // the longest factory release ends well inside this
    }

    /** The thread's CPU seconds while the held stretch renders. */
    double holdNotesCpuSeconds()
    {
        const auto before = threadCpuSeconds();
        holdNotes();
        return threadCpuSeconds() - before;
    }

private:
    static double threadCpuSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    int note (int n) const noexcept { return 48 + n * 48 / juce::jmax (1, chord.notes); }

    void renderSeconds (double seconds)
    {
        // The engine's rendering threads flush denormals to zero; so does this one.
        const juce::ScopedNoDenormals noDenormals;
        for (int b = 0, count = (int) (seconds * tidwelRate / tidwelBlockSize); b < count; ++b)
            renderBlock();
    }

    void renderBlock()
    {
        synth->applyToBuffer (rc);
        midi.clear();
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }

    float peak() const noexcept { return juce::jmax (audio.getMagnitude (0, 0, tidwelBlockSize), audio.getMagnitude (1, 0, tidwelBlockSize)); }

    HeldChord chord;
    juce::ScopedJuceInitialiser_GUI juce;
    engine::Engine engine { std::make_unique<TempStorage>(), nullptr, std::make_unique<NoDevices>() };
    std::unique_ptr<engine::Edit> edit = engine::Edit::createEdit ({ engine });
    engine::Plugin::Ptr synth;
    juce::AudioBuffer<float> audio { 2, tidwelBlockSize };
    engine::MidiMessageArray midi;
    engine::PluginRenderContext rc;
};

void renderHeldChord (benchmark::State& state, const HeldChord& chord)
{
    HeldChordRender render (chord);
    double settle = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto lead = render.startNotes();
        if (! lead)
        {
            state.SkipWithError ("the chord did not fall silent");
            return;
        }
        settle = std::max (settle, *lead);
        state.ResumeTiming();

        render.holdNotes();

        state.PauseTiming();
        render.releaseNotes();
        state.ResumeTiming();
    }
    state.counters["realTime"] = benchmark::Counter (heldSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    if (chord.waitForSilence)
        state.counters["settleSeconds"] = settle;
}

void tidwelDefaultPatch (benchmark::State& state)
{
    renderHeldChord (state, { TidwelPlugin::xmlTypeName, (int) state.range (0), 0.0, false, {} });
}
BENCHMARK (tidwelDefaultPatch)->Arg (1)->Arg (4)->Arg (8)->Arg (16)->Unit (benchmark::kMillisecond)->UseRealTime();

void tidwelPreset (benchmark::State& state)
{
    const int preset = (int) state.range (0);
    state.SetLabel (getTidwelPresetName (preset).toStdString());
    renderHeldChord (state, { TidwelPlugin::xmlTypeName, 16, 0.0, false, [preset] (engine::Plugin& p) { applyTidwelPreset (&p, preset); } });
}
BENCHMARK (tidwelPreset)->DenseRange (0, numTidwelPresets - 1)->Unit (benchmark::kMillisecond)->UseRealTime();

void tidwelSettledSilent (benchmark::State& state)
{
    const int preset = (int) state.range (0);
    const bool sounding = state.range (1) != 0;
    state.SetLabel (getTidwelPresetName (preset).toStdString() + (sounding ? ", sustaining at full level" : ", sustaining at 0"));
    renderHeldChord (state, { TidwelPlugin::xmlTypeName, 16, 6.0, ! sounding, [preset, sounding] (engine::Plugin& p) {
                                 applyTidwelPreset (&p, preset);
                                 dynamic_cast<TidwelPlugin&> (p).setSettingValue ("ampSustain", sounding ? 1.0 : 0.0);
                             } });
}
BENCHMARK (tidwelSettledSilent)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, numTidwelPresets - 1, 1), { 0, 1 } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

// The same two cases of each preset alternating in one run, so that the machine's load falls on
// both alike: "silentShare" is the CPU time of the settled silent chord over that of the sounding
// one (the target is at most 0.03), the median of the rounds.
void tidwelSettledSilentShare (benchmark::State& state)
{
    const int preset = (int) state.range (0);
    state.SetLabel (getTidwelPresetName (preset).toStdString());
    const auto chordAt = [preset] (double sustain) {
        return HeldChord { TidwelPlugin::xmlTypeName, 16, 6.0, sustain == 0.0, [preset, sustain] (engine::Plugin& p) {
                              applyTidwelPreset (&p, preset);
                              dynamic_cast<TidwelPlugin&> (p).setSettingValue ("ampSustain", sustain);
                          } };
    };
    HeldChordRender silent (chordAt (0.0)), sounding (chordAt (1.0));
    std::vector<double> shares;
    double settle = 0.0;
    for (auto _ : state)
    {
        double cpu[2] = {};
        HeldChordRender* renders[2] = { &silent, &sounding };
        for (int k = 0; k < 2; ++k)
        {
            const auto lead = renders[k]->startNotes();
            if (! lead)
            {
                state.SkipWithError ("the silent chord did not fall silent");
                return;
            }
            if (k == 0)
                settle = std::max (settle, *lead);
            cpu[k] = renders[k]->holdNotesCpuSeconds();
            renders[k]->releaseNotes();
        }
        if (! (cpu[1] > 0.0))
        {
            state.SkipWithError ("the sounding chord took no CPU time");
            return;
        }
        shares.push_back (cpu[0] / cpu[1]);
    }
    std::sort (shares.begin(), shares.end());
    state.counters["silentShare"] = shares[shares.size() / 2];
    state.counters["settleSeconds"] = settle;
}
BENCHMARK (tidwelSettledSilentShare)->DenseRange (0, numTidwelPresets - 1)->Iterations (5)->Unit (benchmark::kMillisecond);

void fourOscSixteenVoices (benchmark::State& state)
{
    renderHeldChord (state, { engine::FourOscPlugin::xmlTypeName, 16, 0.0, false, [] (engine::Plugin& p) {
                                 if (auto* fourOsc = dynamic_cast<engine::FourOscPlugin*> (&p))
                                     fourOsc->setNumVoices (engine::FourOscPlugin::maxVoices);
                             } });
}
BENCHMARK (fourOscSixteenVoices)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
