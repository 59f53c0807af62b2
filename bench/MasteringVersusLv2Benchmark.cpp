// The mastering chain against a chain of installed LSP LV2 plug-ins (Debian lsp-plugins-lv2) doing
// the same job, measured side by side in one run: stereo noise at 96 kHz in 512-sample blocks,
// one core. The LSP chain is an eight-band parametric EQ (para_equalizer_x16_stereo, eight bands
// on), a glue compressor (compressor_stereo, ratio 2), a four-band compressor
// (mb_compressor_stereo, splits at 100 Hz, 1 kHz and 8 kHz) and a look-ahead limiter
// (limiter_stereo).
//
//   versusLsp/0   our EQ, Dynamics (glue and four bands) and Maximizer: the modules the LSP
//                 chain matches
//   versusLsp/1   our chain with every module on (Clean, Bass, Color and Imager as well)
//
// The counters give each chain's real-time factor and "speedRatio", our speed over LSP's
// (at least 1 is the target). Without the LSP plug-ins installed the case is skipped.

#include "MasteringBenchSupport.h"
#include "mastering/MasteringChainEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace orvel::mastering;
using namespace orvel::bench;

constexpr double versusRate = 96000.0;
constexpr int versusBlock = 512;
constexpr double versusSeconds = 4.0;

MasteringState oursFor (bool everyModule)
{
    auto s = defaultState();
    s.enabled = { true, everyModule, everyModule, true, everyModule, everyModule, true };
    setBusyEqBands (s);
    setBusyDynamics (s);
    s.dynamicsCrossover = { 100.0f, 1000.0f, 8000.0f };
    s.bass.weight = 0.5f;
    s.bass.punch = 0.5f;
    s.color.drive = 3.0f;
    s.width = { 1.0f, 1.1f, 1.2f, 1.3f };
    s.maximizer.drive = 3.0f;
    return s;
}

/** Sets an LV2 control by its name to a plain value (or an enumeration label). */
bool setControl (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256) == name)
        {
            parameter->setValue (parameter->getValueForText (text));
            return true;
        }
    return false;
}

std::unique_ptr<juce::AudioPluginInstance> loadLsp (juce::AudioPluginFormat& format, const juce::String& uriEnd)
{
    for (const auto& uri : format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true))
    {
        if (! uri.endsWith (uriEnd))
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, uri);
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], versusRate, versusBlock, error);
        if (instance != nullptr)
            instance->prepareToPlay (versusRate, versusBlock);
        return instance;
    }
    return nullptr;
}

/** The LSP chain, each plug-in set up for the job; empty when one is missing or a control is unknown. */
std::vector<std::unique_ptr<juce::AudioPluginInstance>> lspChain (juce::AudioPluginFormat& format)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    for (const char* uri : { "/para_equalizer_x16_stereo", "/compressor_stereo", "/mb_compressor_stereo", "/limiter_stereo" })
    {
        auto plugin = loadLsp (format, uri);
        if (plugin == nullptr)
            return {};
        chain.push_back (std::move (plugin));
    }

    bool ok = true;
    auto& eq = *chain[0];
    const char* lspTypes[] = { "Hi-pass", "Lo-shelf", "Bell", "Bell", "Bell", "Bell", "Hi-shelf", "Lo-pass" };
    for (int k = 0; k < numEQBands; ++k)
    {
        const auto n = juce::String (k);
        ok = ok && setControl (eq, "Filter type " + n, lspTypes[k]);
        ok = ok && setControl (eq, "Frequency " + n, juce::String (busyEqFrequency (k)));
        ok = ok && setControl (eq, "Gain " + n, juce::String (std::pow (10.0f, busyEqGainDb (k) / 20.0f)));
        ok = ok && setControl (eq, "Quality factor " + n, "0.7071");
    }
    ok = ok && setControl (*chain[1], "Ratio", "2");
    auto& bands = *chain[2];
    const int splits[] = { 2, 4, 6 };
    const char* splitHz[] = { "100", "1000", "8000" };
    for (int i = 1; i <= 7; ++i)
        ok = ok && setControl (bands, "Compression band enable " + juce::String (i), "0");
    for (int i = 0; i < 3; ++i)
    {
        ok = ok && setControl (bands, "Compression band enable " + juce::String (splits[i]), "1");
        ok = ok && setControl (bands, "Split frequency " + juce::String (splits[i]), splitHz[i]);
    }
    if (! ok)
        return {};
    return chain;
}

void versusLsp (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool everyModule = state.range (0) != 0;
    state.SetLabel (everyModule ? "every module on" : "EQ, Dynamics and Maximizer");

    juce::LV2PluginFormat format;
    auto chain = lspChain (format);
    if (chain.empty())
    {
        state.SkipWithError ("the LSP LV2 plug-ins are not installed (Debian package lsp-plugins-lv2)");
        return;
    }

    const auto frames = (size_t) (versusSeconds * versusRate) / versusBlock * versusBlock;
    const auto noise = stereoNoise (frames, frames, 0.2f, 9);
    const auto& left = noise.left;
    const auto& right = noise.right;

    MasteringChainEngine ours;
    ours.prepare ({ versusRate, versusBlock, 2, qualityPerformance }, oursFor (everyModule));
    juce::AudioBuffer<float> buffer (2, versusBlock);
    juce::MidiBuffer midi;

    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, lspSeconds = 0.0;
    for (auto _ : state)
    {
        // Each chain over the same signal, one after the other, in every iteration.
        auto start = Clock::now();
        for (size_t at = 0; at < frames; at += versusBlock)
        {
            buffer.copyFrom (0, 0, left.data() + at, versusBlock);
            buffer.copyFrom (1, 0, right.data() + at, versusBlock);
            ours.process (buffer.getArrayOfWritePointers(), 2, versusBlock);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        auto middle = Clock::now();
        for (size_t at = 0; at < frames; at += versusBlock)
        {
            buffer.copyFrom (0, 0, left.data() + at, versusBlock);
            buffer.copyFrom (1, 0, right.data() + at, versusBlock);
            for (auto& plugin : chain)
                plugin->processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        auto end = Clock::now();
        oursSeconds += std::chrono::duration<double> (middle - start).count();
        lspSeconds += std::chrono::duration<double> (end - middle).count();
    }

    const double audioSeconds = (double) frames / versusRate * (double) state.iterations();
    state.counters["oursRealTime"] = audioSeconds / oursSeconds;
    state.counters["lspRealTime"] = audioSeconds / lspSeconds;
    state.counters["speedRatio"] = lspSeconds / oursSeconds;

    for (auto& plugin : chain)
        plugin->releaseResources();
}

BENCHMARK (versusLsp)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace
