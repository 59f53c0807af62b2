/*
 * Builds the bass line and pad that a project lacks, from notes through to the Mixer.
 * createMissingElements picks one existing Pattern as reference, and the two pattern builders
 * reduce it to one pitch class per 4-beat bar and write a new part over those. Each new Pattern is
 * added to the project first, then createInstrumentChain gives it an instrument and effect, and
 * connectToMixer takes the end of that chain. The finished element joins the analysis even when
 * its chain could not be connected, so the later steps treat it like any other source.
 */
#include "song/arrangement/ArrangementGenerator.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/theory/ChordProgressions.h"
#include "composition/theory/RhythmPattern.h"
#include "composition/theory/ScaleLibrary.h"
#include "base/Logger.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel
{

namespace
{
/** Bars of the reference read for the new parts; longer references repeat no further. */
constexpr int maxReferenceBars = 1024;

// id and engineType are handed to makeTrackEffect, and displayName is the base of the node's name.
// The two keys can differ, as for "eq" and "filter", so neither can replace the other.
struct ChainEffect
{
    const char* id;
    const char* engineType;
    const char* displayName;
};

const ChainEffect chainEffects[] = {
    { "reverb", "reverb", "Reverb" },     { "delay", "delay", "Delay" },
    { "compressor", "compressor", "Compressor" }, { "chorus", "chorus", "Chorus" },
    { "phaser", "phaser", "Phaser" },     { "eq", "4bandEq", "EQ" },
    { "filter", "lowpass", "Multimode Filter" },
};

// Null for an unknown id, which createInstrumentChain answers by leaving that effect out of the
// chain.
const ChainEffect* findChainEffect (const juce::String& id)
{
    for (const auto& entry : chainEffects)
        if (id == entry.id)
            return &entry;
    return nullptr;
}

/** The reference's notes and state length, when it is a Pattern holding notes. */
bool readReference (const ArrangementGenerator::Element& reference, std::vector<PatternNote>& notes, double& length)
{
    if (reference.source == nullptr || reference.source->getNodeType() != (int) NodeType::pattern)
        return false;
    const auto& pattern = static_cast<const Pattern&> (*reference.source);
    notes = pattern.copyNotes (pattern.getActiveState());
    length = pattern.states[(size_t) pattern.getActiveState()].length;
    return ! notes.empty();
}

// Whole 4-beat bars, at least one: a length of 18 gives 4 bars, and a length of 3 or a non-finite
// one gives 1. The upper bound is applied before the conversion, so a huge length cannot overflow
// the int.
int barCountFor (double length)
{
    if (! std::isfinite (length) || length < 4.0)
        return 1;
    return (int) std::min ((double) maxReferenceBars, std::floor (length / 4.0));
}

/** The most weighted pitch class (duration x velocity) of each 4-beat bar, the root where none. */
std::vector<int> barPitchClasses (const std::vector<PatternNote>& notes, int bars, int root)
{
    std::vector<int> classes ((size_t) bars, root);
    for (int i = 0; i < bars; ++i)
    {
        std::array<double, 12> weights {};
        double total = 0.0;
        const double from = 4.0 * i, to = from + 4.0;
        for (const auto& note : notes)
        {
            // A note counts only in the bar where it starts, even if it sounds into the next. The
            // negated test also drops a start that is not a number.
            if (! (note.start >= from && note.start < to))
                continue;
            // A C held for 2 beats at velocity 0.5 weighs 1.0 and beats a G of 1 beat at 0.8. On a
            // tie max_element returns the first, so the lower pitch class wins.
            const double weight = note.duration * (double) note.velocity;
            if (! std::isfinite (weight))
                continue;
            weights[(size_t) (((note.pitch % 12) + 12) % 12)] += weight;
            total += weight;
        }
        // Without any weight the bar keeps the root it was initialised with, so silent bars still
        // get a bass note and a chord.
        if (total > 0.0)
            classes[(size_t) i] = (int) (std::max_element (weights.begin(), weights.end()) - weights.begin());
    }
    return classes;
}

/** What a new part reads of its reference: the length, the scale and each bar's pitch class. */
struct ReferenceBars
{
    double length = 0.0;
    // Points at the scale table returned by getScaleIntervals and is not owned. It is null until
    // readReferenceBars succeeds, so the builders dereference it only after that check.
    const std::vector<int>* intervals = nullptr;
    int bars = 1;
    std::vector<int> classes;
};

/** False when the reference is no Pattern holding notes. */
bool readReferenceBars (const ArrangementGenerator::Element& reference, int root, const juce::String& scaleName,
                        ReferenceBars& out)
{
    std::vector<PatternNote> referenceNotes;
    if (! readReference (reference, referenceNotes, out.length))
        return false;
    out.intervals = &getScaleIntervals (scaleName);
    out.bars = barCountFor (out.length);
    out.classes = barPitchClasses (referenceNotes, out.bars, root);
    return true;
}

Pattern* addPatternNode (ArrangementProject& project, std::vector<PatternNote> notes, double length,
                         const juce::String& base, float x, float y)
{
    // Stable, so notes that start together, such as those of a pad chord, keep the order they were
    // written in.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const PatternNote& l, const PatternNote& r) { return l.start < r.start; });

    auto pattern = std::make_unique<Pattern>();
    // The new part keeps the reference's length even when that is no whole number of bars: a
    // length of 10 gives 2 bars of notes and 2 empty beats. A non-finite length becomes 4 beats,
    // matching the single bar of barCountFor.
    pattern->states[0].length = std::isfinite (length) ? std::max (1.0 / 16.0, length) : 4.0;
    // The pattern is not in the project yet and does not count itself, so the first one is
    // numbered 1.
    pattern->name = ArrangementGenerator::makeUniqueNodeName (project, base);
    pattern->posX = x;
    pattern->posY = y;
    for (const auto& note : notes)
        pattern->addNote (note);

    // The project takes ownership here; callers get a plain pointer to the node.
    return static_cast<Pattern*> (project.addNode (std::move (pattern)));
}

PatternNote makeNote (double start, double duration, int pitch, float velocity)
{
    PatternNote note;
    note.start = start;
    note.duration = duration;
    note.pitch = pitch;
    note.velocity = velocity;
    note.channel = 1;
    return note;
}

// Both ends have to hold the connection. The chain walk in collectChain, for one, follows the
// outputs only.
void connectInModel (CompositionNode& source, CompositionNode& target)
{
    const NodeConnection connection { source.getId(), target.getId(), 0, 0 };
    source.addOutputConnection (connection);
    target.addInputConnection (connection);
}
} // namespace

juce::String ArrangementGenerator::makeUniqueNodeName (const ArrangementProject& project, const juce::String& base)
{
    int count = 0;
    for (const auto* node : project.getNodes())
        if (node != nullptr && node->name.startsWith (base))
            ++count;
    return base + " " + juce::String (count + 1);
}

Pattern* ArrangementGenerator::createBassPattern (ArrangementProject& project, const Element& reference, int root,
                                                  const juce::String& scaleName, ArrangementRandom& random)
{
    ReferenceBars ref;
    // Leaves before the first random draw, so a reference without notes does not shift the draws
    // of later steps.
    if (! readReferenceBars (reference, root, scaleName, ref))
        return nullptr;
    const auto& intervals = *ref.intervals;
    const int bars = ref.bars;
    const auto& classes = ref.classes;

    // One rhythm of 4 to 8 hits on 16 steps is drawn for the whole part and repeated in each bar;
    // only pitch and velocity vary from bar to bar.
    const int hits = random.uniformInt (4, 8);
    const auto rhythm = makeEuclideanRhythmPattern (hits, 16, 0);
    std::vector<double> onsets;
    for (int i = 0; i < rhythm.size(); ++i)
    {
        // Only the first 4 beats are used. Stopping here, and not skipping, relies on the onsets
        // being in ascending order.
        if (rhythm.onsets[(size_t) i] >= 4.0)
            break;
        const bool weighted = i < (int) rhythm.velocities.size();
        // Soft hits below 0.5 are dropped, and a hit without a velocity of its own is kept.
        if (! weighted || rhythm.velocities[(size_t) i] >= 0.5f)
            onsets.push_back (rhythm.onsets[(size_t) i]);
    }

    std::vector<PatternNote> notes;
    for (int bar = 0; bar < bars; ++bar)
    {
        const int pitchClass = classes[(size_t) bar];
        for (const double onset : onsets)
        {
            // One draw picks the interval: 15 % a fifth above the bar's low root, 10 % a fourth,
            // the rest the root itself. Pitch class 9 gives 45 for the root, with 52 and 50 as the
            // fifth and fourth before they are fitted to the scale. Each note takes this draw and
            // then one for velocity; swapping them changes the result for a given seed.
            const float u = random.uniformReal (0.0f, 1.0f);
            int pitch = pitchClass + 36;
            if (u < 0.15f)
                pitch = quantizeToScale (intervals, pitchClass + 43, root);
            else if (u < 0.25f)
                pitch = quantizeToScale (intervals, pitchClass + 41, root);
            pitch = juce::jlimit (24, 60, pitch);
            const float velocity = random.uniformReal (0.7f, 0.95f);
            notes.push_back (makeNote (4.0 * bar + onset, 0.5, pitch, velocity));
        }
    }

    return addPatternNode (project, std::move (notes), ref.length, "Bass Pattern", 100.0f, 750.0f);
}

Pattern* ArrangementGenerator::createPadPattern (ArrangementProject& project, const Element& reference, int root,
                                                 const juce::String& scaleName, ArrangementRandom& random)
{
    ReferenceBars ref;
    if (! readReferenceBars (reference, root, scaleName, ref))
        return nullptr;
    const auto& intervals = *ref.intervals;
    const int bars = ref.bars;
    const auto& classes = ref.classes;

    std::vector<PatternNote> notes;
    std::vector<int> previous;
    for (int bar = 0; bar < bars; ++bar)
    {
        const int c = classes[(size_t) bar];
        // The chord starts as root, major third and fifth, 4 and 7 semitones up, and the upper two
        // are then fitted to the scale. For pitch class 2 in C major the notes are 62, 66 and 69;
        // 66 is outside the scale, so the third has to move.
        const int chordRoot = c + 60;
        const int third = quantizeToScale (intervals, c + 64, root);
        const int fifth = quantizeToScale (intervals, c + 67, root);
        std::vector<int> chord { chordRoot, third, fifth };

        // The first bar has no chord to lead from and stays in root position. Later bars are
        // voiced from the previous chord within 55..78, and the root position remains as the
        // fallback when no voicing is returned.
        if (bar > 0)
        {
            // The intervals are measured from the chord root after fitting to the scale, so voice
            // leading works on the adjusted third and fifth.
            const ChordSpec triad { "triad", { 0, third - chordRoot, fifth - chordRoot } };
            auto led = voiceLeadChord (previous, chordRoot, triad, 55, 78);
            if (! led.empty())
                chord = std::move (led);
        }
        // Stored before the notes are limited to 48..84, so the next chord is led from the voicing
        // itself.
        previous = chord;

        for (const int pitch : chord)
        {
            const float velocity = random.uniformReal (0.45f, 0.65f);
            notes.push_back (makeNote (4.0 * bar, 4.0, juce::jlimit (48, 84, pitch), velocity));
        }
    }

    return addPatternNode (project, std::move (notes), ref.length, "Pad Pattern", 100.0f, 1050.0f);
}

PluginNode* ArrangementGenerator::createInstrumentChain (ArrangementProject& project, CompositionNode& source,
                                                         const juce::String& instrumentId,
                                                         const juce::StringArray& effectIds, float rowY,
                                                         Element& element)
{
    auto* instrument = project.loadInternalInstrument (instrumentId);
    // The source stays in the project without a chain. The element's output remains null, which
    // createMissingElements reports as a missing instrument.
    if (instrument == nullptr)
    {
        ORVEL_LOG_WARN ("Arrangement: instrument %s could not be loaded for %s", instrumentId.toRawUTF8(),
                        source.name.toRawUTF8());
        return nullptr;
    }

    // The instrument is already in the project, so it counts itself: the first is numbered 2.
    instrument->name = makeUniqueNodeName (project, instrument->name);
    instrument->posX = 550.0f;
    instrument->posY = rowY;
    element.instrument = instrument;

    // The model connection alone does not link the instrument; the project wires the source to it
    // as a separate step.
    connectInModel (source, *instrument);
    project.wireConnection (source, *instrument);

    CompositionNode* previous = instrument;
    // Effects are created on the instrument's track, so without a track the chain ends at the
    // instrument.
    if (instrument->getTrack() != nullptr)
    {
        float x = 750.0f;
        for (const auto& effectId : effectIds)
        {
            const auto* entry = findChainEffect (effectId);
            if (entry == nullptr)
                continue;

            // An effect that cannot be made or added is passed over. previous and x move on only
            // after a success, so the next effect is joined to the last working node and the row
            // shows no gap.
            auto effect = project.makeTrackEffect (*instrument, entry->id, entry->engineType);
            if (effect == nullptr)
                continue;
            // The walk in collectChain tells effects from instruments by this flag alone.
            effect->effect = true;
            effect->name = makeUniqueNodeName (project, entry->displayName);
            effect->posX = x;
            effect->posY = rowY;

            auto* added = static_cast<PluginNode*> (project.addNode (std::move (effect)));
            if (added == nullptr)
                continue;
            x += 200.0f;
            element.effects.push_back (added);
            connectInModel (*previous, *added);   // the plug-in already sits on the instrument's track
            previous = added;
        }
    }

    // The track stays muted until the Mixer takes the chain (the Mixer rule unmutes it), so a chain
    // left off a full Mixer is not heard past it.
    element.output = ! element.effects.empty() ? element.effects.back() : instrument;
    return instrument;
}

ArrangementProject::MixerInput ArrangementGenerator::connectToMixer (ArrangementProject& project, PluginNode& output,
                                                                     MixerNode& mixer)
{
    return project.connectToMixer (mixer, output);
}

ArrangementGenerator::CreationResult ArrangementGenerator::createMissingElements (ArrangementProject& project,
                                                                                  ProjectAnalysis& analysis,
                                                                                  ArrangementRandom& random)
{
    CreationResult result;
    if (analysis.elements.empty())
        return result;

    // A melody or lead is preferred, in list order; failing that, any non-drum Pattern will do, so
    // a project holding only a bass line can still get a pad. A Pattern without notes counts as
    // melody and may be chosen, in which case both builders return null and nothing is created.
    const Element* reference = nullptr;
    for (const auto& element : analysis.elements)
        if (element.kind == melody || element.kind == lead)
        {
            reference = &element;
            break;
        }
    if (reference == nullptr)
        for (const auto& element : analysis.elements)
            if (element.kind != drums && element.source != nullptr
                && element.source->getNodeType() == (int) NodeType::pattern)
            {
                reference = &element;
                break;
            }
    if (reference == nullptr)
        return result;
    // push_back may reallocate the list and leave the pointer dangling before the pad is built, so
    // the element is copied.
    const Element referenceCopy = *reference;   // the list grows below

    auto hasKind = [&analysis] (int kind)
    {
        return std::any_of (analysis.elements.begin(), analysis.elements.end(),
                            [kind] (const Element& e) { return e.kind == kind; });
    };

    // Turns a new Pattern into a finished element. A null source, from a reference without notes,
    // is neither counted nor reported.
    auto buildChain = [&] (Pattern* source, int kind, const char* instrumentId, const char* effectId, float rowY)
    {
        if (source == nullptr)
            return;
        Element element;
        element.kind = kind;
        element.source = source;
        createInstrumentChain (project, *source, instrumentId, juce::StringArray { effectId }, rowY, element);

        MixerNode* mixer = nullptr;
        for (auto* node : project.getNodes())
            if (node != nullptr && node->getNodeType() == (int) NodeType::mixer)
            {
                mixer = static_cast<MixerNode*> (node);
                break;
            }

        bool connected = false;
        if (mixer != nullptr && element.output != nullptr)
            connected = connectToMixer (project, *element.output, *mixer).connected;

        // The causes are checked in the order they block the connection: without an output there
        // is nothing to connect, and without a Mixer nothing to connect to. Only when both exist
        // is a refused connection put down to full inputs.
        if (! connected)
        {
            ++result.unconnected;
            const auto why = element.output == nullptr ? juce::String ("it has no instrument")
                           : mixer == nullptr          ? juce::String ("the project has no Mixer")
                                                       : juce::String ("every Mixer input is taken");
            result.message << source->name << " is not connected to the Mixer: " << why << "\n";
            ORVEL_LOG_WARN ("Arrangement: %s left off the Mixer (%s)", source->name.toRawUTF8(), why.toRawUTF8());
        }

        // Appended and counted whether or not the Mixer took it, so created can be 2 while
        // unconnected is also 2.
        analysis.elements.push_back (std::move (element));
        ++result.created;
    };

    // The bass comes first and the pad second, which fixes the order of their random draws. The
    // row positions repeat the y values the two builders give their Patterns, so each chain lines
    // up with its source.
    if (! hasKind (bass))
        buildChain (createBassPattern (project, referenceCopy, analysis.rootNote, analysis.scaleName, random), bass,
                    "ambrel", "compressor", 750.0f);
    if (! hasKind (pad))
        buildChain (createPadPattern (project, referenceCopy, analysis.rootNote, analysis.scaleName, random), pad,
                    "tidwel", "reverb", 1050.0f);
    return result;
}

} // namespace orvel
