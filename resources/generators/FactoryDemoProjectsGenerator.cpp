// Builds the factory demo projects ("demo_projects", <CamelCaseName>.ovi): small patches made
// headlessly with the project API, the way the canvas makes them (built-in instruments and effects
// loaded as nodes, cables through addConnection, the Mixer last in every chain), and written by the
// project's own save. Each demo sounds from its first beat. Presets are chosen by name rather than at
// random and the saved ids are renumbered, so every build writes the same files.
// Usage: orvel_factory_demo_projects <output folder>

#include "audio/OwnPluginTypes.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/OrvelProject.h"
#include "base/DurableFile.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/devices/NullAudioIODeviceType.h"
#include "engine/model/AudioTrack.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace orvel;

/** Keeps the engine's settings out of the user's folders. */
class DemoPropertyStorage : public engine::PropertyStorage
{
public:
    explicit DemoPropertyStorage (juce::File f) : PropertyStorage ("OrvelFactoryDemos"), folder (std::move (f)) {}
    juce::File getAppPrefsFolder() override { return folder; }

private:
    juce::File folder;
};

/** No audio devices: the projects are only built and saved. */
class DemoOfflineBehaviour : public engine::EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
    void addExtraAudioIODeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new engine::NullAudioIODeviceType());
    }
};

/** Lays out one demo on the canvas and records whether every step worked. */
class DemoBuilder
{
public:
    explicit DemoBuilder (OrvelProject& p) : project (p)
    {
        auto node = std::make_unique<MixerNode>();
        node->name = "Mixer";
        node->posX = 1100.0f;
        node->posY = 250.0f;
        mixer = static_cast<MixerNode*> (project.addNode (std::move (node)));
    }

    /** A Pattern holding the notes (start, length, pitch, velocity) in a loop of `beats`. */
    Pattern* pattern (const juce::String& name, double beats, const std::vector<PatternNote>& notes, float x, float y)
    {
        auto node = std::make_unique<Pattern>();
        node->name = name;
        node->states[0].length = beats;
        for (const auto& n : notes)
            node->addNote (n);
        return place (std::move (node), x, y);
    }

    /** A Rhythm whose lanes (in the default drum notes: kick, snare, closed hat, open hat, clap,
        low tom, crash, ride) take hits from step texts of sixteenths: "X" accent, "x" normal,
        "o" soft, "g" ghost. Every second sixteenth comes `swing` of a sixteenth late. */
    Rhythm* rhythm (const juce::String& name, int bars, const std::map<int, const char*>& lanes, double swing, float x, float y)
    {
        auto node = std::make_unique<Rhythm>();
        node->name = name;
        node->states[0].length = bars * 4.0;
        for (const auto& [lane, steps] : lanes)
        {
            const juce::String text (steps);
            if (text.length() != bars * 16)
                fail (name + ": a lane of " + juce::String (text.length()) + " steps");
            for (int i = 0; i < text.length(); ++i)
            {
                const float velocity = text[i] == 'X' ? 1.0f : text[i] == 'x' ? 0.8f : text[i] == 'o' ? 0.55f : text[i] == 'g' ? 0.3f : 0.0f;
                if (velocity > 0.0f)
                    node->setHit (lane, i * 0.25 + (i % 2 == 1 ? swing * 0.25 : 0.0), velocity);
            }
        }
        return place (std::move (node), x, y);
    }

    Generator* generator (const juce::String& name, const ScaleRule& scale, float density, float x, float y)
    {
        auto node = std::make_unique<Generator>();
        node->name = name;
        node->setScaleRule (scale);
        node->setParameterValue ("density", density);
        return place (std::move (node), x, y);
    }

    /** A Transformer of that kind with parameter values; wired before the clock can see it. */
    Transformer* transformer (const juce::String& kind, const std::map<juce::String, float>& values, float x, float y)
    {
        auto node = createTransformerOfType (kind);
        if (node == nullptr)
        {
            fail ("no transformer kind " + kind);
            return nullptr;
        }
        for (const auto& [id, value] : values)
            node->setParameterValue (id, value);
        project.wireUpTransformer (node.get());
        return place (std::move (node), x, y);
    }

    /** A built-in instrument ("tidwel", "ambrel", "quarro") with the named preset or kit. */
    PluginNode* instrument (const juce::String& id, const juce::String& preset, const juce::String& name, float x, float y)
    {
        auto* node = project.loadInternalPluginAsNode (id);
        if (node == nullptr)
        {
            fail ("the built-in instrument " + id + " could not be made");
            return nullptr;
        }
        if (! applyPresetByName (id, node->getPlugin(), preset))
            fail (id + " has no preset " + preset);
        return named (node, name, x, y);
    }

    PluginNode* effect (const juce::String& id, const juce::String& name, float x, float y)
    {
        auto* node = project.loadInternalEffectAsNode (id);
        if (node == nullptr)
            fail ("the built-in effect " + id + " could not be made");
        return named (node, name, x, y);
    }

    void cable (CompositionNode* source, CompositionNode* target, int targetPort = 0)
    {
        if (source == nullptr || target == nullptr
            || project.addConnection (source, 0, target, targetPort) != OrvelProject::ConnectionResult::connected)
            fail ("a cable could not be made");
    }

    /** Cables the node into the Mixer's next channel, named after the node, at that level. */
    void toMixer (PluginNode* node, float volumeDb)
    {
        if (node == nullptr)
            return;
        const int port = nextMixerPort++;
        cable (node, mixer, port);
        mixer->setChannelName (port, node->name);
        mixer->setChannelVolume (port, volumeDb);
    }

    void fail (const juce::String& what)
    {
        std::fprintf (stderr, "%s\n", what.toRawUTF8());
        ok = false;
    }

    bool ok = true;

private:
    template <typename NodeClass>
    NodeClass* place (std::unique_ptr<NodeClass> node, float x, float y)
    {
        node->posX = x;
        node->posY = y;
        return static_cast<NodeClass*> (project.addNode (std::move (node)));
    }

    PluginNode* named (PluginNode* node, const juce::String& name, float x, float y)
    {
        if (node == nullptr)
            return nullptr;
        node->name = name;
        node->posX = x;
        node->posY = y;
        if (auto* track = node->getTrack())
            track->setName (name);
        return node;
    }

    static bool applyPresetByName (const juce::String& id, engine::Plugin* plugin, const juce::String& preset)
    {
        const auto find = [&preset] (int count, juce::String (*nameOf) (int))
        {
            for (int i = 0; i < count; ++i)
                if (nameOf (i) == preset)
                    return i;
            return -1;
        };
        int index = -1;
        if (id == "tidwel" && (index = find (numTidwelPresets, getTidwelPresetName)) >= 0)
            applyTidwelPreset (plugin, index);
        else if (id == "ambrel" && (index = find (numAmbrelPresets, getAmbrelPresetName)) >= 0)
            applyAmbrelPreset (plugin, index);
        else if (id == "quarro" && (index = find (numQuarroKits, getQuarroKitName)) >= 0)
            applyQuarroKitPreset (plugin, index);
        return index >= 0;
    }

    OrvelProject& project;
    MixerNode* mixer = nullptr;
    int nextMixerPort = 0;
};

PatternNote note (double start, double length, int pitch, float velocity)
{
    PatternNote n;
    n.start = start;
    n.duration = length;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

/** Chords held for `beats` each, from lists of pitches. */
std::vector<PatternNote> heldChords (const std::vector<std::vector<int>>& chords, double beats, double gate, float velocity)
{
    std::vector<PatternNote> notes;
    for (size_t i = 0; i < chords.size(); ++i)
        for (int pitch : chords[i])
            notes.push_back (note ((double) i * beats, beats * gate, pitch, velocity));
    return notes;
}

//==============================================================================
// The demos

/** A boom-bap beat on the drum synthesizer, a warm bass line and lo-fi keys, at 90 BPM in A minor. */
void basicBeat (DemoBuilder& d, OrvelProject& project)
{
    project.setTempo (90.0);
    auto* beat = d.rhythm ("Beat", 2,
                           { { 0, "X......X..X.....X.X......XX....." },
                             { 1, "....X.......X..g....X.......X..." },
                             { 2, "x.o.x.o.x.o.x.o.x.o.x.o.x.o.x.oo" } },
                           0.2, 100.0f, 120.0f);
    auto* drums = d.instrument ("quarro", "Default Kit", "Drums", 600.0f, 120.0f);
    d.cable (beat, drums);
    d.toMixer (drums, -2.0f);

    // A minor: A - F - C - G, root and fifth.
    auto* bass = d.pattern ("Bass", 16.0,
                            { note (0, 1.5, 45, 0.9f), note (1.75, 0.5, 45, 0.7f), note (2.5, 1.0, 52, 0.75f),
                              note (4, 1.5, 41, 0.9f), note (5.75, 0.5, 41, 0.7f), note (6.5, 1.0, 48, 0.75f),
                              note (8, 1.5, 48, 0.9f), note (9.75, 0.5, 48, 0.7f), note (10.5, 1.0, 43, 0.75f),
                              note (12, 1.5, 43, 0.9f), note (13.75, 0.5, 43, 0.7f), note (14.5, 1.0, 47, 0.75f) },
                            100.0f, 280.0f);
    auto* bassSynth = d.instrument ("tidwel", "Warm Bass", "Bass Synth", 600.0f, 280.0f);
    d.cable (bass, bassSynth);
    d.toMixer (bassSynth, -6.0f);

    auto* keys = d.pattern ("Keys", 16.0,
                            heldChords ({ { 57, 60, 64, 67 }, { 57, 60, 65, 69 }, { 55, 60, 64, 67 }, { 55, 59, 62, 67 } }, 4.0,
                                        0.7, 0.6f),
                            100.0f, 440.0f);
    auto* keysSynth = d.instrument ("ambrel", "Velvet", "Keys Synth", 600.0f, 440.0f);
    d.cable (keys, keysSynth);
    d.toMixer (keysSynth, -10.0f);
}

/** Slow pad chords through a reverb and a sparse bell line through a delay, at 70 BPM in D minor. */
void ambientDrift (DemoBuilder& d, OrvelProject& project)
{
    project.setTempo (70.0);
    // D minor: i - VI - III - VII, voice-led.
    auto* pad = d.pattern ("Pad", 16.0,
                           heldChords ({ { 50, 57, 62, 65 }, { 50, 58, 62, 65 }, { 48, 57, 60, 65 }, { 48, 55, 60, 64 } }, 4.0,
                                       0.98, 0.55f),
                           100.0f, 150.0f);
    auto* padSynth = d.instrument ("tidwel", "Ethereal Strings", "Pad Synth", 450.0f, 150.0f);
    auto* hall = d.effect ("reverb", "Hall", 780.0f, 150.0f);
    d.cable (pad, padSynth);
    d.cable (padSynth, hall);
    d.toMixer (hall, -6.0f);

    auto* bells = d.pattern ("Bells", 16.0,
                             { note (0.5, 1.0, 74, 0.6f), note (2.0, 0.5, 77, 0.5f), note (3.0, 1.0, 76, 0.55f),
                               note (6.5, 1.5, 72, 0.5f), note (9.0, 1.0, 69, 0.55f), note (10.5, 0.5, 72, 0.45f),
                               note (12.0, 2.0, 74, 0.6f) },
                             100.0f, 350.0f);
    auto* bellSynth = d.instrument ("tidwel", "Crystal Bell", "Bell Synth", 450.0f, 350.0f);
    auto* echo = d.effect ("delay", "Echo", 780.0f, 350.0f);
    d.cable (bells, bellSynth);
    d.cable (bellSynth, echo);
    d.toMixer (echo, -12.0f);
}

/** A Generator improvising in C major pentatonic through a note echo into glassy keys, over a soft
    pulse, at 104 BPM. */
void generativeKeys (DemoBuilder& d, OrvelProject& project)
{
    project.setTempo (104.0);
    ScaleRule scale;
    scale.scaleName = "Pentatonic Major";
    scale.rootNote = 60;
    scale.baseOctave = 4;
    scale.octaveRange = 2;
    auto* melody = d.generator ("Melody", scale, 0.9f, 100.0f, 150.0f);
    auto* echo = d.transformer ("Note Delay", { { "delay", 0.75f }, { "feedback", 0.45f } }, 350.0f, 150.0f);
    auto* keys = d.instrument ("ambrel", "Glass", "Glass Keys", 600.0f, 150.0f);
    auto* room = d.effect ("reverb", "Room", 850.0f, 150.0f);
    d.cable (melody, echo);
    d.cable (echo, keys);
    d.cable (keys, room);
    d.toMixer (room, -8.0f);

    auto* drone = d.pattern ("Drone", 8.0, { note (0, 7.9, 36, 0.6f), note (0, 7.9, 43, 0.5f) }, 100.0f, 330.0f);
    auto* bass = d.instrument ("tidwel", "Warm Bass", "Drone Synth", 600.0f, 330.0f);
    d.cable (drone, bass);
    d.toMixer (bass, -12.0f);

    auto* pulse = d.rhythm ("Pulse", 1, { { 0, "X.......x......." }, { 2, "..o...o...o...o." } }, 0.0, 100.0f, 480.0f);
    auto* drums = d.instrument ("quarro", "Minimal Techno", "Drums", 600.0f, 480.0f);
    d.cable (pulse, drums);
    d.toMixer (drums, -8.0f);
}

/** House at 124 BPM: four on the floor, an off-beat bass and held chords broken up by an
    Arpeggiator into a plucked synth through a delay. */
void nightPulse (DemoBuilder& d, OrvelProject& project)
{
    project.setTempo (124.0);
    auto* groove = d.rhythm ("Groove", 2,
                             { { 0, "X...X...X...X...X...X...X...X..." },
                               { 4, "....X.......X.......X.......X..." },
                               { 3, "..x...x...x...x...x...x...x...x." },
                               { 2, "xg.gxg.gxg.gxg.gxg.gxg.gxg.gxggg" } },
                             0.0, 100.0f, 120.0f);
    auto* drums = d.instrument ("quarro", "Electro", "Drums", 600.0f, 120.0f);
    d.cable (groove, drums);
    d.toMixer (drums, -3.0f);

    // G minor: i - VI, off-beat eighths.
    std::vector<PatternNote> bassNotes;
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            bassNotes.push_back (note (bar * 4 + beat + 0.5, 0.35, bar < 2 ? 43 : 39, beat == 3 ? 0.9f : 0.8f));
    auto* bass = d.pattern ("Bass", 16.0, bassNotes, 100.0f, 280.0f);
    auto* bassSynth = d.instrument ("tidwel", "Sub Wobble", "Bass Synth", 600.0f, 280.0f);
    d.cable (bass, bassSynth);
    d.toMixer (bassSynth, -8.0f);

    auto* chords = d.pattern ("Chords", 16.0,
                              heldChords ({ { 55, 58, 62 }, { 55, 58, 62 }, { 51, 55, 58 }, { 53, 57, 60 } }, 4.0, 0.95, 0.7f),
                              100.0f, 440.0f);
    auto* arp = d.transformer ("Arpeggiator", {}, 350.0f, 440.0f);
    auto* pluck = d.instrument ("tidwel", "Digital Pluck", "Pluck Synth", 600.0f, 440.0f);
    auto* echo = d.effect ("delay", "Echo", 850.0f, 440.0f);
    d.cable (chords, arp);
    d.cable (arp, pluck);
    d.cable (pluck, echo);
    d.toMixer (echo, -10.0f);
}

struct Demo
{
    const char* name;
    void (*build) (DemoBuilder&, OrvelProject&);
};

const Demo demos[] = {
    { "AmbientDrift", ambientDrift },
    { "BasicBeat", basicBeat },
    { "GenerativeKeys", generativeKeys },
    { "NightPulse", nightPulse },
};

/** Replaces every id that differs from run to run, so that the same demo always saves the same
    text: the random ids of nodes and channels (32 hex digits, with or without dashes) become ids
    made from the demo's name and the order of first appearance (unique to the demo, so nodes
    copied between demos keep distinct ids), and the edit's project item id is left out (a load
    gives the edit a fresh one). */
juce::String renumberIds (const juce::String& xml, const juce::String& demoName)
{
    const std::string in = xml.toStdString();
    std::string out;
    out.reserve (in.size());
    std::map<std::string, std::string> replacements;
    const auto isHex = [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto hexRun = [&] (size_t at)
    {
        size_t end = at;
        while (end < in.size() && (isHex (in[end]) || in[end] == '-'))
            ++end;
        return end;
    };

    size_t i = 0;
    while (i < in.size())
    {
        if (! isHex (in[i]) || (i > 0 && (isHex (in[i - 1]) || in[i - 1] == '-')))
        {
            out += in[i++];
            continue;
        }
        const size_t end = hexRun (i);
        const auto token = in.substr (i, end - i);
        const bool plain = token.size() == 32 && token.find ('-') == std::string::npos;
        const bool dashed = token.size() == 36 && token[8] == '-' && token[13] == '-' && token[18] == '-' && token[23] == '-'
                            && std::count (token.begin(), token.end(), '-') == 4;
        if (plain || dashed)
        {
            auto& replacement = replacements[token];
            if (replacement.empty())
            {
                const juce::MD5 digest ((demoName + ":" + juce::String ((juce::int64) replacements.size())).toUTF8());
                const juce::Uuid id (digest.getChecksumDataArray());
                replacement = (plain ? id.toString() : id.toDashedString()).toStdString();
            }
            out += replacement;
        }
        else
        {
            out += token;
        }
        i = end;
    }
    // The edit's project item id: written as ' projectID="<project>_<item>"'.
    const std::string key = " projectID=\"";
    if (const auto at = out.find (key); at != std::string::npos)
        if (const auto close = out.find ('"', at + key.size()); close != std::string::npos)
            out.erase (at, close + 1 - at);
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

bool buildDemo (engine::Engine& engine, const Demo& demo, const juce::File& folder, const juce::File& scratch)
{
    OrvelProject project (engine);
    project.ensureMasterTrack();
    DemoBuilder builder (project);
    demo.build (builder, project);
    project.setCanvasView (600.0f, 300.0f, 1.0f);
    if (! builder.ok)
        return false;

    // The project's own save, then the ids renumbered in the written text.
    const auto saved = scratch.getChildFile (juce::String (demo.name) + ".ovi");
    juce::String error;
    if (! project.saveToFile (saved, &error))
    {
        std::fprintf (stderr, "%s: %s\n", demo.name, error.toRawUTF8());
        return false;
    }
    const auto text = renumberIds (saved.loadFileAsString(), demo.name);
    const auto file = folder.getChildFile (saved.getFileName());
    if (! writeFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: orvel_factory_demo_projects <output folder>\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::TemporaryFile scratch;
    scratch.getFile().createDirectory();
    // The build's log lines go to the scratch folder, not to the user's log.
    setenv ("ORVEL_LOG_DIR", scratch.getFile().getFullPathName().toRawUTF8(), 1);

    int failures = 0;
    {
        engine::Engine engine (std::make_unique<DemoPropertyStorage> (scratch.getFile()), nullptr,
                               std::make_unique<DemoOfflineBehaviour>());
        registerOwnPluginTypes (engine.getPluginManager());
        for (const auto& demo : demos)
            if (! buildDemo (engine, demo, folder, scratch.getFile()))
            {
                std::fprintf (stderr, "could not make the demo project %s\n", demo.name);
                ++failures;
            }
    }
    scratch.getFile().deleteRecursively();
    return failures == 0 ? 0 : 1;
}
