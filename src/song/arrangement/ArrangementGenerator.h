#pragma once

#include "composition/sources/PatternNote.h"
#include "song/arrangement/ArrangementProject.h"
#include "song/arrangement/ArrangementRandom.h"
#include "song/model/ArrangementTransition.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace orvel
{

class CompositionNode;
class Generator;
class MixerNode;
class Pattern;
class PluginNode;
class Rhythm;

/** Turns the nodes a user has built into a whole song: fits one of ten section templates to a
    duration, reads the project into musical elements and a key, adds a missing bass line and pad,
    gives every source one varied state per section role, captures one scene per role, writes the
    scene-based section arrangement and joins the sections with fades, filter sweeps and drum
    fills. Free operations only; each draws from the generation's one random engine, in call order.
    Message thread. */
class ArrangementGenerator
{
public:
    ArrangementGenerator() = delete;

    //==============================================================================
    // Section types (stored as plain integers)
    enum SectionType : int
    {
        intro = 0, verse, preChorus, chorus, bridge, breakdown, buildup, drop, outro,
        a, b, c, d, e, loop, variation, breakSection
    };
    /** "Intro" … "Break"; "Unknown" outside 0..16. */
    static juce::String sectionTypeName (int type);

    /** One row of a template: a section type, its base length, the longest length fitting may
        give it, and its intensity (0..1). */
    struct TemplateSection
    {
        int type = intro;
        int bars = 4;
        int maxBars = 8;
        float energy = 0.5f;
    };

    struct Template
    {
        juce::String name;
        std::vector<TemplateSection> sections;   // in playing order
    };

    /** The ten templates, "Pop Verse-Chorus" to "Drum & Bass", built anew on every call. */
    static std::vector<Template> getTemplates();

    /** Grows the sections (never shrinks them) toward the target duration: bars are shared out in
        proportion to each section's headroom up to its maxBars, then one more bar each in order
        until the rest is used. Nothing changes for a metre below 1 beat or a tempo that is not
        positive. */
    static void fitSectionLengths (std::vector<TemplateSection>& sections, float targetMinutes, int beatsPerBar,
                                   double tempo);

    /** What the song structure dialog asks for. */
    struct Options
    {
        int templateIndex = 0;
        float targetMinutes = 5.0f;
        float variationIntensity = 1.0f;   // carried from the dialog; no step reads it yet
        std::uint64_t seed = 0;            // 0: one value from the system's random device
        bool autoCreateMissing = true;
        juce::String scaleName;            // overrides the analysed scale when not empty
        int rootNote = -1;                 // 0..11 overrides the analysed root
    };

    static const juce::String invalidTemplateText;   // "Invalid template index."
    static const juce::String emptyTemplateText;     // "Template has no parts."
    static const juce::String noSourcesText;         // "No Pattern or Rhythm nodes found."

    /** Generates the whole arrangement into the project and returns its summary, or one of the
        three texts above. An invalid or empty template changes nothing; a project without sources
        only has its transport stopped. The Song document is left to the caller to convert; the
        Automation sources the transitions were written as are listed in `transitionSources`
        when it is given, so that the song can take them over as its own automation. */
    static juce::String generate (ArrangementProject& project, const Options& options,
                                  ArrangementRandom::SystemSeedSource systemSeed = &ArrangementRandom::readSystemSeed,
                                  std::vector<song::ArrangementTransition>* transitionSources = nullptr);

    //==============================================================================
    // Elements and analysis
    enum ElementKind : int { drums = 0, bass, pad, melody, lead };
    /** "Drums", "Bass", "Pad", "Melody", "Lead"; "Unknown" for any other value. */
    static juce::String elementKindName (int kind);

    struct Element
    {
        int kind = melody;
        CompositionNode* source = nullptr;       // Pattern or Rhythm (not owned)
        PluginNode* instrument = nullptr;        // first instrument reached from the source
        std::vector<PluginNode*> effects;        // every effect reached, in walk order
        PluginNode* output = nullptr;            // last effect, else the instrument, else none
    };

    struct ProjectAnalysis
    {
        std::vector<Element> elements;
        int rootNote = 0;
        juce::String scaleName { "Major" };
    };

    /** The project's Pattern and Rhythm nodes as elements with their chains, and the key: the
        master key when it is on, otherwise the key detected from the non-drum Pattern notes. */
    static ProjectAnalysis analyseProject (ArrangementProject& project);
    /** Fills the element's instrument, effects and output by walking its outgoing cables. */
    static void collectChain (ArrangementProject& project, Element& element);
    /** The kind of a Pattern element from its instrument and the notes of its active state. */
    static int classifyPattern (const Pattern& pattern, const PluginNode* instrument);

    //==============================================================================
    // Auto-created bass line and pad
    /** What createMissingElements did. */
    struct CreationResult
    {
        int created = 0;          // chains appended: 0, 1 or 2
        int unconnected = 0;      // chains left off the Mixer (no Mixer, or all its inputs taken)
        juce::String message;     // one line per chain that was left unconnected
    };

    static CreationResult createMissingElements (ArrangementProject& project, ProjectAnalysis& analysis,
                                                 ArrangementRandom& random);
    static Pattern* createBassPattern (ArrangementProject& project, const Element& reference, int root,
                                       const juce::String& scaleName, ArrangementRandom& random);
    static Pattern* createPadPattern (ArrangementProject& project, const Element& reference, int root,
                                      const juce::String& scaleName, ArrangementRandom& random);
    /** The instrument, its effects and the Mixer input of a new source; the instrument node, or
        null when it could not be loaded. */
    static PluginNode* createInstrumentChain (ArrangementProject& project, CompositionNode& source,
                                              const juce::String& instrumentId, const juce::StringArray& effectIds,
                                              float rowY, Element& element);
    /** Cables the chain output to the Mixer by the project's channel rule. */
    static ArrangementProject::MixerInput connectToMixer (ArrangementProject& project, PluginNode& output, MixerNode& mixer);
    /** The base, a space and one more than the number of nodes whose name starts with the base. */
    static juce::String makeUniqueNodeName (const ArrangementProject& project, const juce::String& base);

    //==============================================================================
    // Roles and variation
    /** Level weight per element kind for a section type (the last row for unknown types). */
    static std::map<int, float> getRoleWeights (int sectionType);
    static float weightToGainDb (float weight, float baseGainDb);

    static void varySources (const std::vector<Element>& elements, const std::vector<int>& roles, Generator* generator,
                             int root, const juce::String& scaleName, ArrangementRandom& random);
    static void varyPatternStates (Pattern& pattern, int kind, const std::vector<int>& roles, Generator* generator,
                                   int root, const juce::String& scaleName, ArrangementRandom& random);
    static void varyRhythmStates (Rhythm& rhythm, const std::vector<int>& roles, Generator* generator,
                                  ArrangementRandom& random);
    static void applySectionRuleTweaks (Generator& generator, int sectionType);
    /** A varied copy of the notes for a section type and element kind. */
    static std::vector<PatternNote> varyNotes (const std::vector<PatternNote>& notes, int sectionType, int kind,
                                               int root, const juce::String& scaleName, ArrangementRandom& random);

    //==============================================================================
    // Transitions
    enum class LaneRole : int { snare = 0, tom, kick, hiHat };

    struct DrumFillHit
    {
        double position = 0.0;   // 0..1 of the fill span
        float velocity = 1.0f;
        int laneRole = 0;        // 0 snare, 1 tom, 2 kick, 3 hi-hat (others count as the nearest)
    };

    struct DrumFill
    {
        juce::String name;
        float energy = 0.5f;
        std::vector<DrumFillHit> hits;
    };

    /** The fill library, built once. */
    static const std::vector<DrumFill>& getDrumFills();
    /** The MIDI note of a lane role: snare 38, tom 45, kick 36, hi-hat 42. */
    static int laneRoleNote (int laneRole);

    /** The transitions; returns the Automation sources written for fades and sweeps. */
    static std::vector<song::ArrangementTransition> addTransitions (ArrangementProject& project,
                                                                    const std::vector<Element>& elements,
                                                                    const std::vector<TemplateSection>& sections,
                                                                    ArrangementRandom& random);
    /** One fade per chain output, an offset from the section's level; returns the sources written. */
    static std::vector<song::ArrangementTransition> addFades (ArrangementProject& project, const std::vector<Element>& elements,
                                                              bool fadeIn, double startBeat, double endBeat);
    /** A sweep through the filter's range; returns the source written, none when none was. */
    static std::optional<song::ArrangementTransition> addFilterSweep (ArrangementProject& project,
                                                                      const std::vector<Element>& elements, bool up,
                                                                      ArrangementRandom& random, double startBeat,
                                                                      double endBeat);
    static PluginNode* findSweepTarget (const std::vector<Element>& elements);
    static void addDrumFills (const std::vector<Element>& elements, int fillBars, int beatsPerBar,
                              ArrangementRandom& random, float energy);
    /** The first lane 0..7 of the active state playing the note, or -1. */
    static int findLaneForNote (const Rhythm& rhythm, int note);
};

} // namespace orvel
