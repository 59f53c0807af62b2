#pragma once

#include "composition/livecode/SnippetLibrary.h"
#include "composition/midi/FactoryMidiLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvel
{

class CompositionNode;
class Generator;
class MixerNode;
class OrvelProject;
class PluginNode;

/** Fills an emptied project with a playable random graph: one to three melodic chains (a note
    source, optional transformers, a built-in instrument and insert effects), usually a drum
    chain, sometimes bus effects fed by Mixer sends and sometimes LFOs on plug-in parameters,
    every instrument cabled to the Mixer through MixerChannelConnector. Every choice comes from
    the generator it is given, so a seeded generator rebuilds the same project. Message thread. */
class ProjectRandomizer
{
public:
    /** The factory content the sources draw from; tests pass empty lists. */
    struct Libraries
    {
        juce::StringArray scaleNames;
        std::vector<PatternMidiEntry> patterns;
        std::vector<Snippet> snippets;
        std::vector<DrumMidiEntry> drumGrooves;

        /** The program's own scale, pattern, snippet and groove libraries. */
        static Libraries fromFactory();
    };

    /** What was built, for the caller's views and tests. */
    struct Outcome
    {
        MixerNode* mixer = nullptr;
        int chains = 0;
        double tempo = 120.0;
        int keyRoot = 0;
        juce::String scale;
        std::vector<PluginNode*> instruments;   // melodic chains first, then the drum instrument
        std::vector<PluginNode*> insertEffects;
        std::vector<PluginNode*> busEffects;
        int lfoSources = 0;
    };

    /** Chain row y and canvas x constants. */
    static constexpr float firstRowY = 130.0f, rowSpacing = 195.0f;
    static constexpr float sourceX = 100.0f, firstNodeX = 285.0f, afterFirstTransformerX = 440.0f;
    static constexpr float chainStep = 155.0f, effectStep = 190.0f;
    static constexpr float busX = 480.0f, busSpacing = 260.0f;

    ProjectRandomizer (OrvelProject& project, juce::Random& random, Libraries libraries);
    ~ProjectRandomizer();

    /** Builds into the project, which should hold no nodes; a missing Mixer is created. The name
        maker gives each node its name from a base name (the window's makes them unique). */
    Outcome build (std::function<juce::String (const juce::String&)> makeNodeName = {});

private:
    using Parameters = std::vector<std::pair<juce::String, float>>;

    void buildMelodicChain (int row, float chainGain, bool setGainAndPan);
    void buildDrumChain (int row);
    void addInsertEffects (PluginNode& instrument, int count, float x, float y);
    void addBusEffects (float y);
    void addModulation();

    /** Draws the scale, rhythm, contour, dynamics and (sometimes) harmony rules of the active
        state, the loop length and the phrase humanisation. */
    void drawGeneratorRules (Generator& generator);
    /** Sets the transformer's parameters, adds it at (x, y) and cables it from the previous node. */
    CompositionNode* placeTransformer (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                       const Parameters& parameters, CompositionNode& previous, float x, float y);
    CompositionNode* addChainNode (std::unique_ptr<CompositionNode> node, const juce::String& base, float x, float y);
    void cable (CompositionNode& source, int sourcePort, CompositionNode& target, int targetPort);
    bool connectToMixer (PluginNode& node);
    void applyRandomPreset (PluginNode& node);
    float uniform() { return random.nextFloat(); }
    int draw (int count) { return random.nextInt (count); }
    int drawBetween (int low, int high) { return low + random.nextInt (high - low + 1); }

    OrvelProject& project;
    juce::Random& random;
    Libraries libraries;
    std::function<juce::String (const juce::String&)> nameMaker;
    Outcome outcome;
};

} // namespace orvel
