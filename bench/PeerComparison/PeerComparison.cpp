// Orvel's synthesizer and mastering chain beside the programs a Linux musician would use instead:
// installed LV2 plug-ins from Debian packages (mda-lv2, lsp-plugins-lv2, zynaddsubfx-lv2,
// padthv1-lv2, synthv1-lv2), hosted through the engine's own LV2 hosting, rendering the same work
// in one process. Each round renders Orvel's side and the peer's side one after the other (the
// order alternating between rounds), so that whatever else loads the machine weighs on both; pin
// the program to one core (taskset) for steadier figures. Times are CPU times, so other processes
// do not count: a peer's the whole process's (its helper threads count), Orvel's its rendering
// thread's (a peer's threads still running meanwhile are not Orvel's work).
//
// Prints one line per figure: "ratio NAME MEDIAN (MIN-MAX) n=N", each ratio Orvel's speed over the
// peer's on the same work (above 1 Orvel is cheaper), followed by the real-time factors the ratios
// come from. A figure whose peer is not installed is reported as missing and the program exits 1.
//
//   tidwel-per-voice-vs-jx10   Tidwel's default patch holding 16 notes, per voice, against mda JX10's
//                              default program holding 8 notes (its whole polyphony), per voice
//   tidwel-vs-zyn, -padthv1,   the 16-note chord on Tidwel's default patch against the same chord
//   -synthv1                   on each synthesizer's default patch
//   mastering-vs-lsp-classic-96k  the mastering chain with every module on, at its highest
//                              quality (8x), against the LSP chain: Parametric Equalizer x16 Stereo
//                              with 8 bells, Multiband Compressor Stereo x8 in Classic mode (splits at
//                              100, 1000 and 8000 Hz, 3:1 at -18 dB), Limiter Stereo with "Full
//                              x8(2L)" oversampling and 5 ms lookahead; 96 kHz
//   mastering-same-job-vs-lsp-classic-96k  the chain with only what the LSP chain does: EQ,
//                              Dynamics and Maximizer
//   mastering-eq-vs-lsp-eq     the mastering EQ stage with the same 8 bells against the LSP equaliser
//
//   orvel_peer_comparison [--rounds N] [--seconds S] [--only PART-OF-A-NAME]

#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/PluginRenderContext.h"
#include "mastering/MasteringChainEngine.h"
#include "mastering/stages/EQStage.h"

#include "BenchEngineSupport.h"
#include "MasteringBenchSupport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace orvel;

double secondsOf (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** The CPU time a side has used: for a peer the whole process's (its helper threads count), for
    Orvel this thread's (it renders on the calling thread alone, and a peer's threads that run
    meanwhile are not its work). */
double cpuSeconds (bool peer)
{
    return secondsOf (peer ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID);
}

/** One side of a comparison: renders its work once and returns the CPU seconds it took. */
using Work = std::function<double()>;

struct Figure
{
    std::string name;
    std::vector<double> ratios;
    double oursSeconds = 0.0, peerSeconds = 0.0, audioSeconds = 0.0;
    std::string missing;
};

//==============================================================================
/** An engine with the program's own plug-in types and an edit made for rendering (its hosted
    plug-ins are created at once). */
struct Host
{
    Host()
    {
        registerOwnPluginTypes (engine.getPluginManager());
    }

    /** The installed LV2 plug-in whose URI ends with uriEnd, as a hosted engine plug-in. */
    engine::Plugin::Ptr hostedLv2 (const juce::String& uriEnd, juce::String& problem)
    {
        auto& manager = engine.getPluginManager();
        for (auto* format : manager.pluginFormatManager.getFormats())
        {
            if (format->getName() != "LV2")
                continue;
            if (installed.isEmpty())
                installed = format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true);
            for (const auto& id : installed)
            {
                if (! id.endsWith (uriEnd))
                    continue;
                juce::OwnedArray<juce::PluginDescription> found;
                format->findAllTypesForFile (found, id);
                if (found.isEmpty())
                    continue;
                manager.knownPluginList.addType (*found[0]);
                auto plugin = edit->getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, *found[0]);
                auto* hosted = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
                if (hosted == nullptr || hosted->getAudioPluginInstance() == nullptr)
                {
                    problem = "could not be loaded: " + (hosted != nullptr ? hosted->getLoadError() : juce::String());
                    return nullptr;
                }
                return plugin;
            }
        }
        problem = "is not installed";
        return nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray installed;
    engine::Engine engine { std::make_unique<bench::TempStorage>(), nullptr, std::make_unique<bench::NoDevices>() };
    std::unique_ptr<engine::Edit> edit = engine::Edit::createEdit ({ engine, {}, {}, engine::Edit::EditRole::forRendering });
};

/** Sets a hosted control by its name to a plain value or an enumeration label, and checks that the
    plug-in took it. */
bool setControl (engine::Plugin& plugin, const juce::String& name, const juce::String& text, juce::String& problem)
{
    auto* instance = dynamic_cast<engine::ExternalPlugin&> (plugin).getAudioPluginInstance();
    for (auto* parameter : instance->getParameters())
        if (parameter->getName (256) == name)
        {
            parameter->setValue (parameter->getValueForText (text));
            const auto shown = parameter->getText (parameter->getValue(), 256);
            const bool toggled = (text == "1" && shown == "On") || (text == "0" && shown == "Off");
            const bool took = shown == text || toggled || std::abs (shown.getDoubleValue() - text.getDoubleValue()) <= 0.01 * std::abs (text.getDoubleValue()) + 1.0e-6;
            if (! took)
                problem << plugin.getName() << ": '" << name << "' shows " << shown << " for " << text << "\n";
            return took;
        }
    problem << plugin.getName() << " has no control '" << name << "'\n";
    return false;
}

//==============================================================================
// Synthesizers: a held chord rendered in 256-sample blocks at 48 kHz.

constexpr double synthRate = 48000.0;
constexpr int synthBlock = 256;

struct HeldChord
{
    engine::Plugin::Ptr plugin;
    int notes = 16;
    double seconds = 5.0;
    bool peer = false;

    void prepare()
    {
        engine::PluginInitialisationInfo info;
        info.sampleRate = synthRate;
        info.blockSizeSamples = synthBlock;
        plugin->initialise (info);
    }

    int noteNumber (int n) const { return 48 + n * 48 / notes; }

    void render (double forSeconds, bool on, bool off)
    {
        juce::AudioBuffer<float> audio (2, synthBlock);
        engine::MidiMessageArray midi;
        midi.reserve (64);
        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = synthBlock;
        rc.bufferForMidiMessages = &midi;
        const int blocks = (int) (forSeconds * synthRate / synthBlock);
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b == 0)
                for (int n = 0; n < notes; ++n)
                {
                    if (on)
                        midi.addMidiMessage (juce::MidiMessage::noteOn (1, noteNumber (n), (juce::uint8) 100), 0.0);
                    if (off)
                        midi.addMidiMessage (juce::MidiMessage::noteOff (1, noteNumber (n)), 0.0);
                }
            audio.clear();
            plugin->applyToBuffer (rc);
            lastPeak = std::max (lastPeak, audio.getMagnitude (0, synthBlock));
        }
    }

    /** Holds a chord until the synthesizer sounds, for at most ten seconds of wall time: some build
        their tables on a thread of their own after they start. */
    void warmUp()
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 10000;
        render (0.1, true, false);
        lastPeak = 0.0f;
        while (lastPeak < 1.0e-4f && juce::Time::getMillisecondCounter() < giveUp)
        {
            juce::Thread::sleep (20);
            render (0.02, false, false);
        }
        render (0.1, false, true);
        render (4.0, false, false);
    }

    /** The notes start and settle untimed, then `seconds` of the held chord are timed, then the notes
        end and their release runs out untimed. */
    double timed()
    {
        render (0.5, true, false);
        lastPeak = 0.0f;
        const double start = cpuSeconds (peer);
        render (seconds, false, false);
        const double took = cpuSeconds (peer) - start;
        heldPeak = lastPeak;
        render (0.1, false, true);
        render (4.0, false, false);
        return took;
    }

    float lastPeak = 0.0f, heldPeak = 0.0f;
};

//==============================================================================
// Mastering: a dense stereo programme at 96 kHz in 512-sample blocks.

constexpr double masteringRate = 96000.0;
constexpr int masteringBlock = 512;

struct Programme
{
    std::vector<float> left, right;

    explicit Programme (double seconds)
    {
        const auto frames = (size_t) (seconds * masteringRate) / masteringBlock * masteringBlock;
        auto noise = bench::stereoNoise (frames, frames, 1.0f, 23);
        left.resize (frames);
        right.resize (frames);
        float stateLeft = 0.0f, stateRight = 0.0f;
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / masteringRate;
            stateLeft = 0.6f * stateLeft + 0.4f * noise.left[i];
            stateRight = 0.6f * stateRight + 0.4f * noise.right[i];
            const auto kick = (float) (0.8 * std::exp (-std::fmod (t, 0.5) * 16.0) * std::sin (2.0 * M_PI * 55.0 * t));
            left[i] = std::clamp (kick + 0.3f * stateLeft + 0.2f * (float) std::sin (2.0 * M_PI * 220.0 * t), -1.0f, 1.0f);
            right[i] = std::clamp (kick + 0.25f * stateRight - 0.2f * (float) std::sin (2.0 * M_PI * 330.0 * t), -1.0f, 1.0f);
        }
    }

    size_t frames() const { return left.size(); }
};

float eqBellFrequency (int k) { return bench::busyEqFrequency (k); }
constexpr float eqBellGainDb (int k) { return (k % 2 == 0) ? 3.0f : -3.0f; }

void setEightBells (mastering::MasteringState& s)
{
    for (int k = 0; k < mastering::numEQBands; ++k)
    {
        auto& b = s.eqBands[(size_t) k];
        b.enabled = true;
        b.type = mastering::eqBell;
        b.frequency = eqBellFrequency (k);
        b.gain = eqBellGainDb (k);
        b.q = 0.70710677f;
    }
}

mastering::MasteringState masteringSettings (bool everyModule)
{
    auto s = mastering::defaultState();
    s.quality = mastering::qualityFinalize;
    s.enabled = { true, everyModule, everyModule, true, everyModule, everyModule, true };
    setEightBells (s);
    s.multiband = true;
    s.dynamicsCrossover = { 100.0f, 1000.0f, 8000.0f };
    for (auto& band : s.dynamicsBands)
    {
        band.ratio = 3.0f;
        band.threshold = -18.0f;
    }
    s.clean.amount = 0.5f;
    s.bass.weight = 0.5f;
    s.bass.punch = 0.5f;
    s.color.drive = 3.0f;
    s.width = { 1.0f, 1.1f, 1.2f, 1.3f };
    s.maximizer.drive = 3.0f;
    return s;
}

double renderChain (mastering::MasteringChainEngine& chain, const Programme& programme)
{
    std::vector<float> left (masteringBlock), right (masteringBlock);
    const double start = cpuSeconds (false);
    for (size_t at = 0; at < programme.frames(); at += masteringBlock)
    {
        std::copy_n (programme.left.data() + at, masteringBlock, left.data());
        std::copy_n (programme.right.data() + at, masteringBlock, right.data());
        float* channels[2] = { left.data(), right.data() };
        chain.process (channels, 2, masteringBlock);
    }
    return cpuSeconds (false) - start;
}

double renderEq (mastering::EQStage& eq, const Programme& programme)
{
    std::vector<float> left (masteringBlock), right (masteringBlock);
    mastering::ParameterSmoother enable;
    enable.current = enable.target = 1.0f;
    float reduction = 0.0f;
    const double start = cpuSeconds (false);
    for (size_t at = 0; at < programme.frames(); at += masteringBlock)
    {
        std::copy_n (programme.left.data() + at, masteringBlock, left.data());
        std::copy_n (programme.right.data() + at, masteringBlock, right.data());
        eq.processBlock (left.data(), right.data(), masteringBlock, enable, reduction);
    }
    return cpuSeconds (false) - start;
}

double renderHosted (const std::vector<engine::Plugin::Ptr>& chain, const Programme& programme)
{
    juce::AudioBuffer<float> audio (2, masteringBlock);
    engine::PluginRenderContext rc;
    rc.destBuffer = &audio;
    rc.bufferNumSamples = masteringBlock;
    const double start = cpuSeconds (true);
    for (size_t at = 0; at < programme.frames(); at += masteringBlock)
    {
        audio.copyFrom (0, 0, programme.left.data() + at, masteringBlock);
        audio.copyFrom (1, 0, programme.right.data() + at, masteringBlock);
        for (auto& plugin : chain)
            plugin->applyToBuffer (rc);
    }
    return cpuSeconds (true) - start;
}

void prepareHosted (engine::Plugin& plugin, double rate, int block)
{
    engine::PluginInitialisationInfo info;
    info.sampleRate = rate;
    info.blockSizeSamples = block;
    plugin.initialise (info);
}

/** The LSP chain of the comparison, or the reason it cannot be built. */
std::vector<engine::Plugin::Ptr> lspChain (Host& host, bool equaliserOnly, juce::String& problem)
{
    std::vector<engine::Plugin::Ptr> chain;
    const char* uris[] = { "/para_equalizer_x16_stereo", "/mb_compressor_stereo", "/limiter_stereo" };
    for (const char* uri : uris)
    {
        juce::String why;
        auto plugin = host.hostedLv2 (uri, why);
        if (plugin == nullptr)
        {
            problem = juce::String ("LSP plug-in ") + (uri + 1) + " " + why + " (Debian package lsp-plugins-lv2)";
            return {};
        }
        chain.push_back (plugin);
        if (equaliserOnly)
            break;
    }

    bool ok = true;
    auto& eq = *chain[0];
    for (int k = 0; k < mastering::numEQBands; ++k)
    {
        const auto n = juce::String (k);
        ok = setControl (eq, "Filter type " + n, "Bell", problem) && ok;
        ok = setControl (eq, "Frequency " + n, juce::String (eqBellFrequency (k), 2), problem) && ok;
        ok = setControl (eq, "Gain " + n, juce::String (std::pow (10.0f, eqBellGainDb (k) / 20.0f), 4), problem) && ok;
        ok = setControl (eq, "Quality factor " + n, "0.7071", problem) && ok;
    }
    if (! equaliserOnly)
    {
        auto& bands = *chain[1];
        ok = setControl (bands, "Compressor mode", "Classic", problem) && ok;
        const char* splitHz[] = { "100", "1000", "8000" };
        for (int i = 1; i <= 7; ++i)
        {
            ok = setControl (bands, "Compression band enable " + juce::String (i), i <= 3 ? "1" : "0", problem) && ok;
            if (i <= 3)
                ok = setControl (bands, "Split frequency " + juce::String (i), splitHz[i - 1], problem) && ok;
        }
        for (int b = 0; b <= 3; ++b)
        {
            ok = setControl (bands, "Ratio " + juce::String (b), "3", problem) && ok;
            ok = setControl (bands, "Attack threshold " + juce::String (b), juce::String (std::pow (10.0, -18.0 / 20.0), 4), problem) && ok;
        }
        auto& limiter = *chain[2];
        ok = setControl (limiter, "Oversampling", "Full x8(2L)", problem) && ok;
        ok = setControl (limiter, "Lookahead", "5", problem) && ok;
        ok = setControl (limiter, "Threshold", juce::String (std::pow (10.0, -1.0 / 20.0), 4), problem) && ok;
        ok = setControl (limiter, "Input gain", juce::String (std::pow (10.0, 3.0 / 20.0), 4), problem) && ok;
    }
    if (! ok)
        return {};
    for (auto& plugin : chain)
        prepareHosted (*plugin, masteringRate, masteringBlock);
    return chain;
}

//==============================================================================
void runRounds (Figure& figure, int rounds, Work ours, Work peer, double audioSecondsPerRound)
{
    for (int round = 0; round < rounds; ++round)
    {
        double oursTook, peerTook;
        if (round % 2 == 0)
        {
            oursTook = ours();
            peerTook = peer();
        }
        else
        {
            peerTook = peer();
            oursTook = ours();
        }
        figure.ratios.push_back (peerTook / oursTook);
        figure.oursSeconds += oursTook;
        figure.peerSeconds += peerTook;
        figure.audioSeconds += audioSecondsPerRound;
    }
}

void print (std::FILE* out, const Figure& figure)
{
    if (! figure.missing.empty())
    {
        std::fprintf (out, "ratio %s missing: %s\n", figure.name.c_str(), figure.missing.c_str());
        return;
    }
    auto sorted = figure.ratios;
    std::sort (sorted.begin(), sorted.end());
    const auto n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    std::fprintf (out, "ratio %s %.2f (%.2f-%.2f) n=%d\n", figure.name.c_str(), median, sorted.front(), sorted.back(), (int) n);
}

void printRealTime (std::FILE* out, const Figure& figure)
{
    if (figure.missing.empty())
        std::fprintf (out, "  %s: Orvel %.1fx real time, peer %.1fx real time\n", figure.name.c_str(),
                     figure.audioSeconds / figure.oursSeconds, figure.audioSeconds / figure.peerSeconds);
}
} // namespace

int main (int argc, char** argv)
{
    int rounds = 7;
    double seconds = 4.0;
    std::string only; // a part of the figures' names: only those run
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max (0.5, std::atof (argv[++i]));
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: orvel_peer_comparison [--rounds N] [--seconds S] [--only PART-OF-A-NAME]\n");
            return 2;
        }
    }

    // Peers built on Qt open no window here, and must not look for a display.
    setenv ("QT_QPA_PLATFORM", "offscreen", 0);

    // Some peers chatter on the standard output: it goes to the error stream, and the figures to
    // the standard output as it was.
    std::FILE* results = fdopen (dup (STDOUT_FILENO), "w");
    std::fflush (stdout);
    dup2 (STDERR_FILENO, STDOUT_FILENO);
    if (results == nullptr)
        return 2;

    // The engine's rendering threads flush denormals to zero; so does this one, for both sides.
    const juce::ScopedNoDenormals noDenormals;
    // The peers are never freed: padthv1 crashes in its own worker thread when freed in a process
    // without its user interface, so the program ends without tearing anything down.
    auto& host = *new Host;
    std::vector<engine::Plugin::Ptr> kept;
    std::vector<Figure> figures;

    // Synthesizers.
    HeldChord tidwel { host.edit->getPluginCache().createNewPlugin (TidwelPlugin::xmlTypeName), 16, seconds };
    tidwel.prepare();
    struct SynthPeer
    {
        const char* figure;
        const char* uriEnd;
        const char* package;
        int notes;
        bool perVoice;
    };
    const SynthPeer synths[] = { { "tidwel-per-voice-vs-jx10", "/mda/JX10", "mda-lv2", 8, true },
                                 { "tidwel-vs-zyn", "zynaddsubfx.sourceforge.net", "zynaddsubfx-lv2", 16, false },
                                 { "tidwel-vs-padthv1", "padthv1.sourceforge.net/lv2", "padthv1-lv2", 16, false },
                                 { "tidwel-vs-synthv1", "synthv1.sourceforge.net/lv2", "synthv1-lv2", 16, false } };
    const auto wanted = [&only] (const std::string& name) { return name.find (only) != std::string::npos; };
    for (const auto& s : synths)
    {
        if (! wanted (s.figure))
            continue;
        Figure figure { s.figure };
        juce::String why;
        auto plugin = host.hostedLv2 (s.uriEnd, why);
        if (plugin == nullptr)
        {
            figure.missing = (juce::String ("the peer ") + why + " (Debian package " + s.package + ")").toStdString();
            figures.push_back (figure);
            continue;
        }
        HeldChord peer { plugin, s.notes, seconds, true };
        peer.prepare();
        peer.warmUp();
        const double voiceShare = s.perVoice ? (double) tidwel.notes / (double) peer.notes : 1.0;
        runRounds (figure, rounds, [&] { return tidwel.timed(); }, [&] { return peer.timed() * voiceShare; }, seconds);
        if (peer.heldPeak < 1.0e-4f || tidwel.heldPeak < 1.0e-4f)
            figure.missing = "a side rendered silence (peaks: Orvel " + std::to_string (tidwel.heldPeak) + ", peer " + std::to_string (peer.heldPeak) + "), so the figure would prove nothing";
        figures.push_back (figure);
        plugin->deinitialise();
        kept.push_back (plugin);
    }
    tidwel.plugin->deinitialise();

    // Mastering.
    const Programme programme (seconds);
    const double programmeSeconds = (double) programme.frames() / masteringRate;
    juce::String problem;
    const bool chains = wanted ("mastering-vs-lsp-classic-96k") || wanted ("mastering-same-job-vs-lsp-classic-96k");
    auto lsp = chains ? lspChain (host, false, problem) : std::vector<engine::Plugin::Ptr> {};
    for (bool everyModule : { true, false })
    {
        Figure figure { everyModule ? "mastering-vs-lsp-classic-96k" : "mastering-same-job-vs-lsp-classic-96k" };
        if (! wanted (figure.name))
            continue;
        if (lsp.empty())
        {
            figure.missing = problem.trim().toStdString();
            figures.push_back (figure);
            continue;
        }
        mastering::MasteringChainEngine chain;
        chain.prepare ({ masteringRate, masteringBlock, 2, mastering::qualityFinalize }, masteringSettings (everyModule));
        runRounds (figure, rounds, [&] { return renderChain (chain, programme); }, [&] { return renderHosted (lsp, programme); },
                   programmeSeconds);
        figures.push_back (figure);
    }
    for (auto& plugin : lsp)
        plugin->deinitialise();
    kept.insert (kept.end(), lsp.begin(), lsp.end());

    if (wanted ("mastering-eq-vs-lsp-eq"))
    {
        Figure figure { "mastering-eq-vs-lsp-eq" };
        juce::String eqProblem;
        auto lspEq = lspChain (host, true, eqProblem);
        if (lspEq.empty())
            figure.missing = eqProblem.trim().toStdString();
        else
        {
            mastering::EQStage eq;
            eq.prepare (masteringRate, masteringBlock);
            eq.applySettings (masteringSettings (false), true);
            runRounds (figure, rounds, [&] { return renderEq (eq, programme); }, [&] { return renderHosted (lspEq, programme); },
                       programmeSeconds);
            lspEq[0]->deinitialise();
            kept.push_back (lspEq[0]);
        }
        figures.push_back (figure);
    }

    bool complete = true;
    for (const auto& figure : figures)
    {
        print (results, figure);
        complete = complete && figure.missing.empty();
    }
    std::fprintf (results, "real-time factors (seconds of audio per CPU second, over all rounds):\n");
    for (const auto& figure : figures)
        printRealTime (results, figure);
    std::fflush (results);
    std::fflush (stdout);
    std::_Exit (complete ? 0 : 1);
}
