/*
 * Fills a project with a randomly drawn piece: tempo and key, one to three melodic chains, and by
 * chance a drum chain, bus effects and LFO routes. Each chain runs from a note source through
 * optional transformers to an instrument, its insert effects and the mixer. The steps share the
 * outcome record, which carries the mixer, key and scale forward and collects what was created.
 * Their order matters: bus sends are chosen from the mixer inputs the chains have made, and
 * modulation targets come from the plug-ins loaded before. Every choice draws on the one random
 * generator, so adding or moving a draw changes all later choices for a given seed.
 */
#include "core/project/ProjectRandomizer.h"

#include "composition/livecode/SnippetLibrary.h"
#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/RhythmPattern.h"
#include "composition/theory/ScaleLibrary.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "core/project/InternalEffectPresets.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/MixerChannelConnector.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"

#include <array>

namespace orvel
{
namespace
{
constexpr std::array<double, 15> tempos { 78, 85, 90, 96, 100, 108, 112, 120, 124, 128, 132, 140, 150, 160, 170 };
// pick gives each entry the same chance, so a repeated value is a weight: 8 comes up half the
// time, 4 and 16 a quarter each. The arpeggiator rates favour 0.25 in the same way.
constexpr std::array<double, 4> loopLengths { 4, 8, 8, 16 };
constexpr std::array<double, 4> arpeggiatorRates { 0.125, 0.25, 0.25, 0.5 };
constexpr std::array<double, 4> noteDelayTimes { 0.25, 0.375, 0.5, 0.75 };
constexpr std::array<int, 5> lfoDivisions { 0, 1, 3, 6, 2 };
constexpr float maxDensityCurveShape = 0.9f;

// The id selects defaults and presets and becomes the node's internalType, engineType is what the
// plug-in cache is asked for, and name is the base of the node's name. The first two can differ,
// as for the filter, which is created as "lowpass".
struct EffectKind
{
    const char* id;
    const char* engineType;
    const char* name;
};

// The shuffle in addInsertEffects has the size of this table written into its bounds, so a change
// in the number of entries must be made there too.
constexpr std::array<EffectKind, 7> insertEffectKinds { { { "delay", "delay", "Delay" },
                                                          { "reverb", "reverb", "Reverb" },
                                                          { "chorus", "chorus", "Chorus" },
                                                          { "phaser", "phaser", "Phaser" },
                                                          { "filter", "lowpass", "Multimode Filter" },
                                                          { "compressor", "compressor", "Compressor" },
                                                          { "eq", "4bandEq", "EQ" } } };

// Parallel to the label table below: one drawn index reads both, so they must keep the same length
// and order. Reverb and delay each have two chances in five, phaser one.
constexpr std::array<const char*, 5> busEffectIds { "reverb", "reverb", "delay", "delay", "phaser" };
constexpr std::array<const char*, 5> busEffectLabels { "Reverb", "Reverb", "Delay", "Delay", "Phaser" };

// Returns a copy of the entry. The table must not be empty, since there is no valid index to draw
// from; callers with library tables check that first.
template <typename Table>
auto pick (juce::Random& random, const Table& table)
{
    return table[(size_t) random.nextInt ((int) table.size())];
}
} // namespace

ProjectRandomizer::Libraries ProjectRandomizer::Libraries::fromFactory()
{
    // The values are matched to the members of Libraries by position, so this order has to follow
    // the declaration.
    return { getScaleNames(), getPatternMidiLibrary(), getSnippetLibrary(), getDrumMidiLibrary() };
}

ProjectRandomizer::ProjectRandomizer (OrvelProject& p, juce::Random& r, Libraries l)
    : project (p), random (r), libraries (std::move (l))
{
}

ProjectRandomizer::~ProjectRandomizer() = default;

// Draws the whole project in one pass. The name maker may be empty, in which case nodes keep their
// plain base names.
ProjectRandomizer::Outcome ProjectRandomizer::build (std::function<juce::String (const juce::String&)> makeNodeName)
{
    nameMaker = std::move (makeNodeName);
    // Clears the results of an earlier call, including its mixer pointer, before the search below.
    outcome = {};

    // An existing mixer is reused. The loop does not stop at the first match, so with several
    // mixers the last one in the node list is taken.
    for (const auto& node : project.getNodes())
        if (auto* mixer = dynamic_cast<MixerNode*> (node.get()))
            outcome.mixer = mixer;

    if (outcome.mixer == nullptr)
    {
        auto mixer = std::make_unique<MixerNode>();
        mixer->name = "Mixer";
        mixer->posX = 1100.0f;
        mixer->posY = 250.0f;
        outcome.mixer = static_cast<MixerNode*> (project.addNode (std::move (mixer)));
    }

    outcome.tempo = pick (random, tempos);
    project.setTempo (outcome.tempo);

    // A pitch class from 0 to 11; the generator rules add their octaves to it.
    outcome.keyRoot = draw (12);
    outcome.scale = libraries.scaleNames.isEmpty() ? juce::String ("Major")
                                                   : libraries.scaleNames[draw (libraries.scaleNames.size())];
    project.setMasterKey (outcome.keyRoot, outcome.scale);

    // One chain a quarter of the time at default gains; two or three share the headroom.
    float chainGain = 0.0f;
    // The second draw is made only when the first fails, so the odds are 25% for one chain, 0.75 *
    // 0.60 = 45% for two and 30% for three. Two chains are set to -2 dB each, three to -4 dB.
    if (draw (100) < 25)
        outcome.chains = 1;
    else if (draw (100) <= 59)
        outcome.chains = 2, chainGain = -2.0f;
    else
        outcome.chains = 3, chainGain = -4.0f;

    for (int row = 0; row < outcome.chains; ++row)
        buildMelodicChain (row, chainGain, outcome.chains > 1);

    // Melodic chains use rows 0 to chains - 1, so the drums take the row after them. Bus effects
    // go one row further down even when no drums are drawn: with two chains, drums are in row 2
    // and buses in row 3.
    if (draw (100) < 85)
        buildDrumChain (outcome.chains);

    // The mixer is tested first because addBusEffects dereferences it unchecked.
    if (outcome.mixer != nullptr && draw (100) < 55)
        addBusEffects (firstRowY + rowSpacing * (float) (outcome.chains + 1));

    // Comes last because the routes can only aim at plug-in parameters the matrix already lists.
    if (draw (100) < 65)
        addModulation();

    return outcome;
}

//==============================================================================
CompositionNode* ProjectRandomizer::addChainNode (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                                  float x, float y)
{
    // Name, position and the transformer's wiring are set while the node is still owned here;
    // addNode then takes ownership and the raw pointer it returns is used from there on.
    node->name = nameMaker ? nameMaker (base) : base;
    node->posX = x;
    node->posY = y;
    if (auto* transformer = dynamic_cast<Transformer*> (node.get()))
        project.wireUpTransformer (transformer);
    return project.addNode (std::move (node));
}

CompositionNode* ProjectRandomizer::placeTransformer (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                                     const Parameters& parameters, CompositionNode& previous,
                                                     float x, float y)
{
    // The list repeats, under their parameter ids, values the caller has already set as fields. An
    // empty list leaves the node as the caller prepared it.
    for (const auto& [id, value] : parameters)
        node->setParameterValue (id, value);

    auto* added = addChainNode (std::move (node), base, x, y);
    // Appends to the chain: the returned node becomes the caller's new last node, from which the
    // next cable starts.
    cable (previous, 0, *added, 0);
    return added;
}

void ProjectRandomizer::cable (CompositionNode& source, int sourcePort, CompositionNode& target, int targetPort)
{
    // Both nodes store the same connection record, so taking a cable away means removing it from
    // both ends, as addInsertEffects does.
    const NodeConnection c { source.getId(), target.getId(), sourcePort, targetPort };
    source.addOutputConnection (c);
    target.addInputConnection (c);
    project.connectNodes (&source, &target, 0);
}

bool ProjectRandomizer::connectToMixer (PluginNode& node)
{
    // False when there is no mixer or the connector reports it full. The callers in the build
    // ignore the result, so a full mixer does not stop the remaining steps.
    return outcome.mixer != nullptr
           && MixerChannelConnector::connect (project, *outcome.mixer, node).result
                  != MixerChannelConnector::Result::full;
}

// Chooses by the node's internalType, which must therefore be set before the call. A type with no
// branch of its own and no preset table keeps its current settings, and no number is drawn for it.
void ProjectRandomizer::applyRandomPreset (PluginNode& node)
{
    auto* plugin = node.getPlugin();
    const auto& id = node.internalType;

    if (id == "ambrel")
        applyAmbrelPreset (plugin, draw (numAmbrelPresets));
    else if (id == "tidwel")
        applyTidwelPreset (plugin, draw (numTidwelPresets));
    else if (id == "lorvas")
        applyLorvasPreset (plugin, draw (numLorvasPresets), 0);
    else if (id == "quarro")
        applyQuarroKitPreset (plugin, draw (numQuarroKits));
    else if (const auto* table = findInternalEffectTable (id); table != nullptr && ! table->presets.empty())
        applyInternalEffectPreset (plugin, id, draw ((int) table->presets.size()));
}

void ProjectRandomizer::drawGeneratorRules (Generator& generator)
{
    generator.editActiveState ([this, &generator] (GeneratorState& state)
    {
        auto& scale = state.scale;
        scale.scaleName = outcome.scale;
        // Places the key in one of two octaves: a keyRoot of 9 gives 57 or 69.
        scale.rootNote = outcome.keyRoot + 48 + 12 * draw (2);
        scale.octaveRange = drawBetween (1, 3);
        scale.baseOctave = drawBetween (3, 5);
        // The offset keeps every degree possible: a uniform() of 0 still leaves a weight of 0.15.
        // The duration weights below have a floor of 0.1 for the same effect.
        for (auto& weight : scale.degreeWeights)
            weight = 0.15f + 0.85f * uniform();

        auto& rhythm = state.rhythm;
        rhythm.source = draw (4);
        rhythm.noteProbability = 0.55f + 0.4f * uniform();
        // Kept as the complement, so notes and rests add up to 1: a note probability of 0.75
        // leaves 0.25 for rests.
        rhythm.restProbability = 1.0f - rhythm.noteProbability;
        rhythm.lSystemIterations = drawBetween (2, 4);
        // Above 0.9 the density curve keeps only its first step of sixteen: one chance of a note
        // every sixteen beats, which too often leaves a one-chain project silent.
        rhythm.densityCurveShape = maxDensityCurveShape * uniform();
        rhythm.outerHits = drawBetween (2, 6);
        rhythm.outerSteps = 8;
        rhythm.innerHits = drawBetween (2, 4);
        rhythm.innerSteps = 4;
        for (auto& weight : rhythm.durationWeights)
            weight = 0.1f + 0.9f * uniform();

        auto& contour = state.contour;
        contour.shape = draw (7);
        contour.strength = 0.3f + 0.6f * uniform();
        contour.phraseLength = 8;
        contour.stepBias = 0.4f + 0.45f * uniform();
        contour.maxLeap = drawBetween (4, 8);

        auto& dynamics = state.dynamics;
        dynamics.baseVelocity = 0.6f + 0.3f * uniform();
        dynamics.velocityRange = 0.15f + 0.25f * uniform();
        dynamics.accentProbability = 0.05f + 0.2f * uniform();
        dynamics.accentAmount = 0.2f;
        // Equal minimum and maximum leave no range to vary in, so pressure, slide and pitch bend
        // stay at zero.
        dynamics.pressureMin = dynamics.pressureMax = 0.0f;
        dynamics.slideMin = dynamics.slideMax = 0.0f;
        dynamics.pitchBendMin = dynamics.pitchBendMax = 0.0f;

        // About a third of generators follow a chord progression; the others keep the harmony
        // settings they were constructed with.
        if (draw (100) < 35)
        {
            auto& harmony = state.harmony;
            harmony.useChordProgression = true;
            harmony.currentChordDegree = 1;
            harmony.minorMode = false;
            harmony.chordChangeProb = 0.15f + 0.35f * uniform();
            harmony.progressionMode = ProgressionMode::probabilistic;
            harmony.templateIndex = -1;
            harmony.chordToneBias = 0.3f + 0.6f * uniform();
            harmony.voiceLeadingStrength = 0.5f;
        }

        // Part of the generator itself and not of the edited state, but drawn here with the rest.
        // The smallest table entry is 4, so the floor of 0.25 changes nothing at present.
        generator.loopLength = juce::jmax (0.25, pick (random, loopLengths));
        state.humanization = juce::jlimit (0.0f, 1.0f, 0.35f * uniform());
    });
}

//==============================================================================
void ProjectRandomizer::buildMelodicChain (int row, float chainGain, bool setGainAndPan)
{
    const float y = firstRowY + rowSpacing * (float) row;

    CompositionNode* last = nullptr;
    bool sourceIsGenerator = false;
    // One draw decides the source: below 40 a Pattern (40%), 40 to 71 a Generator (32%), the rest
    // LiveCode (28%).
    const int sourceDraw = draw (100);

    if (sourceDraw < 40)
    {
        auto pattern = std::make_unique<Pattern>();
        bool loaded = false;
        if (! libraries.patterns.empty())
            loaded = loadPatternMidiEntry (pick (random, libraries.patterns), *pattern);
        // Reached both when the library is empty and when the drawn entry fails to load. The
        // active state then gets a length of four beats.
        if (! loaded)
            pattern->states[(size_t) pattern->getActiveState()].length = 4.0;
        last = addChainNode (std::move (pattern), "Pattern", sourceX, y);
    }
    else if (sourceDraw < 72)
    {
        auto generator = std::make_unique<Generator>();
        drawGeneratorRules (*generator);
        sourceIsGenerator = true;
        last = addChainNode (std::move (generator), "Generator", sourceX, y);
    }
    else
    {
        auto liveCode = std::make_unique<LiveCode>();
        if (! libraries.snippets.empty())
            liveCode->setText (pick (random, libraries.snippets).code);
        last = addChainNode (std::move (liveCode), "LiveCode", sourceX, y);
    }

    // x is where the next node goes. It moves on only when a node is placed, so a skipped stage
    // leaves no gap in the row.
    float x = firstNodeX;
    bool firstTransformer = false;

    // True for 0 to 54, so 55% of chains get a first transformer. The six kinds below are equally
    // likely, with default standing for the draw of 5.
    if (draw (100) <= 54)
    {
        firstTransformer = true;
        std::unique_ptr<CompositionNode> node;
        juce::String base;
        Parameters parameters;

        switch (draw (6))
        {
            case 0:
            {
                auto arp = std::make_unique<Arpeggiator>();
                arp->pattern = draw (6);
                arp->rate = juce::jmax (0.0625, pick (random, arpeggiatorRates));
                arp->octaveRange = drawBetween (1, 3);
                arp->gateLength = juce::jlimit (0.1f, 1.0f, 0.4f + 0.5f * uniform());
                // The same value is handed on as a parameter, so field and parameter agree; the
                // other cases do this for the fields they list.
                parameters.push_back ({ "rate", (float) arp->rate });
                node = std::move (arp);
                base = "Arpeggiator";
                break;
            }
            case 1:
            {
                auto chord = std::make_unique<ChordGenerator>();
                chord->chordType = draw (11);
                chord->inversion = draw (3);
                node = std::move (chord);
                base = "Chord Generator";
                break;
            }
            case 2:
            {
                auto strum = std::make_unique<Strum>();
                strum->spread = juce::jmin (1.0f, 0.05f + 0.25f * uniform());
                strum->direction = draw (3);
                parameters.push_back ({ "spread", (float) strum->spread });
                node = std::move (strum);
                base = "Strum";
                break;
            }
            case 3:
            {
                auto delay = std::make_unique<NoteDelay>();
                delay->delay = juce::jmin (8.0, pick (random, noteDelayTimes));
                delay->repeats = juce::jmin (16, drawBetween (2, 4));
                delay->feedback = juce::jlimit (0.0f, 1.0f, 0.3f + 0.4f * uniform());
                // Three in ten delays shift their pitch, by an octave up or down with equal
                // chance; the others use no offset. The direction is drawn only when there is a
                // shift.
                delay->pitchOffset = draw (100) < 30 ? (draw (2) == 0 ? 12 : -12) : 0;
                parameters.push_back ({ "delay", (float) delay->delay });
                parameters.push_back ({ "feedback", (float) delay->feedback });
                node = std::move (delay);
                base = "Note Delay";
                break;
            }
            case 4:
                node = std::make_unique<EuclideanRhythm>();
                base = "Euclidean Rhythm";
                break;
            default:
            {
                auto transpose = std::make_unique<RandomTranspose>();
                // The lower bound falls between -7 and 0 and the upper between 0 and 7, so minimum
                // and maximum cannot cross. Both can be 0.
                transpose->minSemitones = juce::jlimit (-24, 24, -draw (8));
                transpose->maxSemitones = juce::jlimit (-24, 24, draw (8));
                parameters.push_back ({ "minSemi", (float) transpose->minSemitones });
                parameters.push_back ({ "maxSemi", (float) transpose->maxSemitones });
                node = std::move (transpose);
                base = "Random Transpose";
                break;
            }
        }

        last = placeTransformer (std::move (node), base, parameters, *last, x, y);
        x = afterFirstTransformerX;
    }

    // A Generator already keeps to its scale; the others are quantized to the key.
    if (! sourceIsGenerator || firstTransformer || draw (100) < 25)
    {
        auto quantizer = std::make_unique<ScaleQuantizer>();
        quantizer->scaleName = outcome.scale;
        quantizer->rootNote = outcome.keyRoot;
        last = placeTransformer (std::move (quantizer), "Scale Quantizer", {}, *last, x, y);
        x += chainStep;
    }

    // This stage follows the quantizer, and the values set here concern timing, length, velocity
    // and probability, not pitch, so the quantized notes are not shifted again.
    if (draw (100) < 40)
    {
        std::unique_ptr<CompositionNode> node;
        juce::String base;
        Parameters parameters;

        switch (draw (4))
        {
            case 0:
            {
                auto humanize = std::make_unique<Humanize>();
                humanize->timingAmount = juce::jlimit (0.0f, 1.0f, 0.1f + 0.35f * uniform());
                humanize->velocityAmount = juce::jlimit (0.0f, 1.0f, 0.1f + 0.35f * uniform());
                parameters = { { "timing", (float) humanize->timingAmount }, { "velocity", (float) humanize->velocityAmount } };
                node = std::move (humanize);
                base = "Humanize";
                break;
            }
            case 1:
            {
                auto gate = std::make_unique<GateLength>();
                // Lies on both sides of 1: a uniform() of 0.25 gives 0.7 and one of 0.75 gives
                // 1.3.
                gate->amount = juce::jlimit (0.05f, 4.0f, 0.4f + 1.2f * uniform());
                parameters = { { "amount", (float) gate->amount } };
                node = std::move (gate);
                base = "Gate Length";
                break;
            }
            case 2:
            {
                auto scaler = std::make_unique<VelocityScaler>();
                scaler->scale = juce::jlimit (0.0f, 2.0f, 0.7f + 0.5f * uniform());
                scaler->curve = juce::jlimit (0.1f, 4.0f, 0.5f + 1.5f * uniform());
                parameters = { { "scale", (float) scaler->scale }, { "curve", (float) scaler->curve } };
                node = std::move (scaler);
                base = "Velocity Scaler";
                break;
            }
            default:
            {
                auto gate = std::make_unique<ProbabilityGate>();
                gate->probability = juce::jlimit (0.0f, 1.0f, 0.65f + 0.3f * uniform());
                parameters = { { "probability", (float) gate->probability } };
                node = std::move (gate);
                base = "Probability Gate";
                break;
            }
        }

        last = placeTransformer (std::move (node), base, parameters, *last, x, y);
        x += chainStep;
    }

    const int instrumentDraw = draw (100);
    // Ambrel and tidwel have 40% each, lorvas the remaining 20%.
    const juce::String id = instrumentDraw < 40 ? "ambrel" : instrumentDraw < 80 ? "tidwel" : "lorvas";
    auto* instrument = project.loadInternalPluginAsNode (id);
    if (instrument == nullptr)
        return; // the chain ends at the node before

    // The loaded node's own name serves as the base, so the name maker sees the instrument's name
    // and not its id.
    instrument->name = nameMaker ? nameMaker (instrument->name) : instrument->name;
    instrument->posX = x;
    instrument->posY = y;
    applyRandomPreset (*instrument);
    cable (*last, 0, *instrument, 0);
    // Has to come before the insert effects, which take this mixer cable over and move it to the
    // end of the chain.
    connectToMixer (*instrument);
    // A single chain keeps the instrument's default gain and pan. Otherwise the pan is spread
    // around the centre by up to 0.35: a uniform() of 0.5 gives 0, one of 0 gives -0.35.
    if (setGainAndPan)
    {
        instrument->setGainDb (chainGain);
        instrument->setPan (0.7f * uniform() - 0.35f);
    }
    outcome.instruments.push_back (instrument);

    // None, one or two effects with equal chance, placed to the right of the instrument.
    addInsertEffects (*instrument, draw (3), x + effectStep, y);
}

void ProjectRandomizer::buildDrumChain (int row)
{
    const float y = firstRowY + rowSpacing * (float) row;

    auto rhythm = std::make_unique<Rhythm>();
    bool loaded = false;
    // With a groove library, 70% of drum chains try an entry from it. The lanes below are written
    // when that draw fails, the library is empty or the entry does not load.
    if (! libraries.drumGrooves.empty() && draw (100) <= 69)
        loaded = loadDrumMidiEntry (pick (random, libraries.drumGrooves), *rhythm);

    if (! loaded)
    {
        auto& state = rhythm->states[(size_t) rhythm->getActiveState()];
        // Must agree with writeLane: 16 steps of 0.25 beats fill exactly these four beats.
        state.length = 4.0;

        // Replaces one lane's hits with an even spread of the given number over 16 steps, shifted
        // by rotation. An onset at step 6 lands on beat 1.5, and each hit gets its own level
        // between low and high.
        const auto writeLane = [&] (int lane, int hits, int rotation, float low, float high)
        {
            auto& hitsOut = state.lanes[(size_t) lane].hits;
            hitsOut.clear();
            const auto steps = makeEuclideanRhythmPattern (hits, 16, rotation);
            for (const auto onset : steps.onsets)
                hitsOut.push_back ({ 0.25 * onset, low + (high - low) * uniform() });
        };

        writeLane (0, drawBetween (2, 5), 0, 0.85f, 1.0f);
        // The one fixed rhythm: two hits shifted by four steps, with only their levels left to
        // chance.
        writeLane (1, 2, 4, 0.75f, 0.95f);
        writeLane (2, drawBetween (5, 13), draw (4), 0.4f, 0.8f);
        // Half of the written grooves get one more lane. Its number starts at 3, so it cannot
        // overwrite the three lanes above.
        if (draw (2) == 0)
        {
            const int lane = drawBetween (3, 5);
            const int hits = drawBetween (2, 5);
            writeLane (lane, hits, draw (16), 0.4f, 0.8f);
        }
    }

    CompositionNode* last = addChainNode (std::move (rhythm), "Rhythm", sourceX, y);
    float x = firstNodeX;

    if (draw (100) < 30)
    {
        auto humanize = std::make_unique<Humanize>();
        humanize->timingAmount = juce::jlimit (0.0f, 1.0f, 0.05f + 0.25f * uniform());
        humanize->velocityAmount = juce::jlimit (0.0f, 1.0f, 0.1f + 0.3f * uniform());
        const Parameters parameters { { "timing", (float) humanize->timingAmount },
                                      { "velocity", (float) humanize->velocityAmount } };
        last = placeTransformer (std::move (humanize), "Humanize", parameters, *last, x, y);
        x = afterFirstTransformerX;
    }

    // Only quarro has a preset branch by name in applyRandomPreset; pettor goes to the effect
    // table lookup there.
    auto* drums = project.loadInternalPluginAsNode (draw (2) == 0 ? "pettor" : "quarro");
    // The rhythm and its optional humanize node stay in the project without an instrument, and
    // nothing is recorded in the outcome.
    if (drums == nullptr)
        return;

    drums->name = nameMaker ? nameMaker (drums->name) : drums->name;
    drums->posX = x;
    drums->posY = y;
    applyRandomPreset (*drums);
    cable (*last, 0, *drums, 0);
    connectToMixer (*drums);
    outcome.instruments.push_back (drums);

    // 45% of drum chains have no insert effect; the count is drawn only for the others.
    const int count = draw (100) < 45 ? 0 : drawBetween (1, 2);
    addInsertEffects (*drums, count, x + effectStep, y);
}

void ProjectRandomizer::addInsertEffects (PluginNode& instrument, int count, float x, float y)
{
    // Shuffles a copy of the table from the end: the first step swaps entry 6 with one of 0 to 6,
    // the next entry 5 with one of 0 to 5. Taking the first count entries then gives effects of
    // different kinds, which separate draws would not ensure.
    auto kinds = insertEffectKinds;
    for (int i = 0; i < 6; ++i)
        std::swap (kinds[(size_t) (6 - i)], kinds[(size_t) draw (7 - i)]);

    auto* track = instrument.getTrack();
    auto* edit = project.getEdit();
    // The effects go into the instrument's own track, so without a track or an edit none can be
    // made. The shuffle has already used its draws by then.
    if (track == nullptr || edit == nullptr)
        return;

    PluginNode* previous = &instrument;
    for (int k = 0; k < count; ++k)
    {
        const auto& kind = kinds[(size_t) k];
        auto plugin = edit->getPluginCache().createNewPlugin (kind.engineType, {});
        // A kind that cannot be created is passed over without a replacement, so the chain may get
        // fewer effects than asked for. previous and x stay as they are, and the next effect
        // follows on directly.
        if (plugin == nullptr)
            continue;

        auto& list = track->getPluginList();
        list.insertPlugin (plugin, effectInsertIndex (list), nullptr);
        // Defaults come first and the random preset below second, so that the preset has the final
        // word on the values it sets.
        configureInternalEffectDefaults (plugin.get(), kind.id);

        auto node = std::make_unique<PluginNode>();
        node->setPlugin (plugin);
        node->setTrack (track);
        // Needed before applyRandomPreset, which finds the preset table by this id.
        node->internalType = kind.id;
        node->effect = true;
        auto* effect = static_cast<PluginNode*> (addChainNode (std::move (node), kind.name, x, y));
        applyRandomPreset (*effect);

        if (outcome.mixer != nullptr)
        {
            // Moves the mixer cable one node along: instrument to mixer becomes instrument to
            // effect to mixer, and a second effect is put between the first and the mixer in the
            // same way. If the old cable stayed, the previous node would also feed the mixer
            // directly, past the effect.
            previous->removeOutputConnectionsTo (outcome.mixer->getId());
            outcome.mixer->removeInputConnectionsFrom (previous->getId());
            cable (*previous, 0, *effect, 0);
            connectToMixer (*effect);
        }

        outcome.insertEffects.push_back (effect);
        previous = effect;
        x += effectStep;
    }
}

void ProjectRandomizer::addBusEffects (float y)
{
    auto& mixer = *outcome.mixer;
    // Three in ten projects that get bus effects have two buses, the others one.
    const int buses = draw (100) < 30 ? 2 : 1;

    for (int bus = 0; bus < buses; ++bus)
    {
        const int kind = draw ((int) busEffectIds.size());
        auto* effect = project.loadInternalEffectAsNode (busEffectIds[(size_t) kind]);
        // The bus number is not given to another effect: if bus 0 fails to load, bus 1 still uses
        // its own ports.
        if (effect == nullptr)
            continue;

        effect->name = nameMaker ? nameMaker (juce::String ("Bus ") + busEffectLabels[(size_t) kind])
                                 : juce::String ("Bus ") + busEffectLabels[(size_t) kind];
        effect->posX = busX + busSpacing * (float) bus;
        effect->posY = y;
        applyRandomPreset (*effect);

        cable (mixer, bus, *effect, 0);
        // Returns enter the mixer after its channel inputs: with 8 channels, bus 0 comes back on
        // port 8 and bus 1 on port 9.
        cable (*effect, 0, mixer, mixer.channelCount + bus);

        // Iterates over a copy, so changes to the mixer's inputs during the loop cannot invalidate
        // it.
        for (const auto& input : std::vector<NodeConnection> (mixer.getInputs()))
        {
            // Skips the bus returns, including the one cabled just above. Giving them a send would
            // feed a bus back into itself or into the other one.
            if (input.targetPort >= mixer.channelCount)
                continue;
            auto* source = project.findNode (input.sourceId);
            // Each channel is drawn separately for each bus and gets a send 65% of the time. The
            // source is the node cabled to the mixer, so the last insert effect where a chain has
            // one.
            if (source == nullptr || draw (100) >= 65)
                continue;
            const float level = 0.15f + 0.3f * uniform();
            // The same level goes to the mixer's channel and to the source's send, so the two
            // agree. A uniform() of 0.5 gives 0.3. The send plug-ins are inserted before the level
            // is set.
            mixer.setChannelSend (input.targetPort, bus, level);
            project.insertBusSendPlugins (source);
            project.setBusSendLevel (source, bus, level);
        }

        outcome.busEffects.push_back (effect);
    }
}

void ProjectRandomizer::addModulation()
{
    auto& matrix = project.getModulationMatrix();
    juce::StringArray targets;
    // Keeps the plug-in parameters only; other targets the matrix offers, such as the tempo, are
    // not modulated here.
    for (const auto& id : matrix.getTargetIds())
        if (id.contains (":plugin:"))
            targets.add (id);

    // The limit also covers an empty list: n is then 0, and the index draw in the loop is not
    // reached. Targets are not removed once used, so two LFOs can share one.
    const int n = juce::jmin (drawBetween (1, 3), targets.size());
    for (int i = 0; i < n; ++i)
    {
        auto lfo = std::make_unique<LFOSource>();
        lfo->setWaveform (draw (6));
        // Half of the LFOs get sync mode 1 and a drawn note division. The others run at a free
        // frequency from 0.05 up to about 2.5; a uniform() of 0.5 gives 1.275.
        if (draw (2) == 0)
        {
            lfo->setSyncMode (1);
            lfo->setNoteDivision (pick (random, lfoDivisions));
        }
        else
        {
            lfo->setFrequency (0.05f + 2.45f * uniform());
        }

        // The matrix takes ownership, so the route must use the id of the returned source. The
        // count below is of sources added, whatever addRoute does.
        auto* source = matrix.addSource (std::move (lfo));
        if (source == nullptr)
            continue;
        matrix.addRoute (source->id, targets[draw (targets.size())], 0.1f + 0.25f * uniform());
        ++outcome.lfoSources;
    }
}

} // namespace orvel
