/*
 * Runs a generation from template to summary and holds the templates, the length fitting and the
 * crossfade rules it uses. generate works on its own copy of the section list, which is fitted to
 * the duration, reduced to its distinct types as roles, and then written row by row into the
 * SongArrangement. A role's index picks both the state its sources play and the scene slot it is
 * captured in, which ties variation, scenes and rows together. The order of the steps matters,
 * since they share one random engine and later steps read levels and states that earlier ones set.
 */
#include "song/arrangement/ArrangementGenerator.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Generator.h"
#include "song/SongArrangement.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
using AG = ArrangementGenerator;

/** Scene slots a generation may fill (the scene manager's sixteen). */
constexpr int sceneSlots = 16;

/** Crossfade into a row: none for the first row or a Drop straight after a Buildup. */
double crossfadeBeatsFor (int type, int previousType, bool first)
{
    // This test must come before the switch, which would otherwise give a Drop after a Buildup its
    // usual 2 beats.
    if (first || (type == AG::drop && previousType == AG::buildup))
        return 0.0;
    switch (type)
    {
        case AG::chorus:
        case AG::drop: return 2.0;
        case AG::breakdown:
        case AG::breakSection: return 6.0;
        case AG::outro: return 8.0;
        default: return 4.0;
    }
}

juce::String rootName (int root)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return root >= 0 && root < 12 ? juce::String (names[root]) : juce::String();
}

juce::String summaryOf (const juce::String& templateName, int sectionCount, int roleCount, int sceneCount,
                        int created, const std::vector<AG::Element>& elements, const SongArrangement& arrangement,
                        int beatsPerBar, double tempo, const juce::String& scaleName, int root)
{
    juce::String text;
    text << "Generated \"" << templateName << "\" arrangement:\n";
    text << sectionCount << " sections, " << roleCount << " unique roles\n";
    text << sceneCount << " scenes captured\n";
    if (created > 0)
        text << created << " elements auto-created (bass/pad)\n";
    text << "\nElements:\n";
    for (const auto& element : elements)
    {
        text << "  " << AG::elementKindName (element.kind) << ": ";
        if (element.source != nullptr)
            text << element.source->name;
        if (element.instrument != nullptr)
            text << " -> " << element.instrument->name;
        text << "\n";
    }

    const double seconds = arrangement.getTotalSeconds (beatsPerBar, tempo);
    // Converting a non-finite double to an integer is undefined, so such a duration is shown as
    // 0:00.
    const auto whole = std::isfinite (seconds) && seconds > 0.0 ? (std::int64_t) seconds : std::int64_t { 0 };
    // Seconds are padded to two digits: 125 seconds read as 2:05.
    text << (juce::int64) arrangement.getTotalBars() << " bars total (" << (juce::int64) (whole / 60) << ":"
         << juce::String ((int) (whole % 60)).paddedLeft ('0', 2) << ")\n";
    text << "Key: " << scaleName << " " << rootName (root) << "\n";
    return text;
}
} // namespace

const juce::String ArrangementGenerator::invalidTemplateText ("Invalid template index.");
const juce::String ArrangementGenerator::emptyTemplateText ("Template has no parts.");
const juce::String ArrangementGenerator::noSourcesText ("No Pattern or Rhythm nodes found.");

// Each row gives type, base bars, longest bars and energy. A row whose two lengths are equal, like
// the Pop pre-chorus at 4 and 4, cannot grow. Rows of the same type share one role, so AABA has
// four rows but only two roles and two scenes.
std::vector<ArrangementGenerator::Template> ArrangementGenerator::getTemplates()
{
    return {
        { "Pop Verse-Chorus",
          { { intro, 4, 8, 0.3f }, { verse, 8, 16, 0.5f }, { preChorus, 4, 4, 0.65f }, { chorus, 8, 16, 0.9f },
            { verse, 8, 16, 0.5f }, { preChorus, 4, 4, 0.65f }, { chorus, 8, 16, 0.9f }, { bridge, 4, 8, 0.6f },
            { chorus, 8, 16, 0.9f }, { outro, 4, 8, 0.2f } } },
        { "EDM Build-Drop",
          { { intro, 8, 16, 0.3f }, { buildup, 8, 16, 0.6f }, { drop, 16, 32, 1.0f }, { breakdown, 4, 8, 0.3f },
            { buildup, 8, 16, 0.7f }, { drop, 16, 32, 1.0f }, { outro, 4, 8, 0.2f } } },
        { "Progressive",
          { { a, 16, 32, 0.4f }, { b, 16, 32, 0.6f }, { c, 16, 32, 0.9f }, { b, 16, 32, 0.6f }, { a, 16, 32, 0.4f } } },
        { "AABA", { { a, 8, 16, 0.6f }, { a, 8, 16, 0.6f }, { b, 8, 16, 0.7f }, { a, 8, 16, 0.6f } } },
        { "Through-Composed",
          { { a, 8, 16, 0.4f }, { b, 8, 16, 0.5f }, { c, 8, 16, 0.7f }, { d, 8, 16, 0.8f }, { e, 8, 16, 0.6f } } },
        { "Rondo",
          { { a, 8, 16, 0.6f }, { b, 8, 16, 0.7f }, { a, 8, 16, 0.6f }, { c, 8, 16, 0.8f }, { a, 8, 16, 0.6f } } },
        { "Minimal Techno",
          { { intro, 4, 8, 0.2f }, { loop, 16, 32, 0.6f }, { variation, 8, 16, 0.7f }, { loop, 8, 16, 0.6f },
            { breakdown, 4, 8, 0.3f }, { buildup, 4, 8, 0.7f }, { loop, 16, 32, 0.6f }, { outro, 4, 8, 0.2f } } },
        { "Ambient",
          { { intro, 8, 16, 0.15f }, { a, 16, 32, 0.3f }, { b, 16, 32, 0.45f }, { a, 16, 32, 0.3f },
            { outro, 8, 16, 0.1f } } },
        { "Hip-Hop",
          { { intro, 4, 8, 0.3f }, { verse, 8, 16, 0.6f }, { chorus, 4, 8, 0.8f }, { verse, 8, 16, 0.6f },
            { chorus, 4, 8, 0.8f }, { bridge, 4, 8, 0.5f }, { chorus, 4, 8, 0.8f }, { outro, 4, 8, 0.2f } } },
        { "Drum & Bass",
          { { intro, 8, 16, 0.3f }, { buildup, 4, 8, 0.6f }, { drop, 16, 32, 1.0f }, { breakdown, 8, 16, 0.3f },
            { buildup, 4, 8, 0.7f }, { drop, 16, 32, 1.0f }, { outro, 4, 8, 0.2f } } },
    };
}

// Example: the Pop template has 60 bars and 52 bars of headroom. At 120 BPM in 4 beats a bar lasts
// 2 seconds, so 3 minutes ask for 30 more bars. The intro's share is 4 / 52 * 30 = 2.3, cut to 2,
// and a verse's is 4.6, cut to 4. That places 26 bars; the remaining 4 go to the intro, the first
// verse, the first chorus and the second verse, while the full pre-chorus is passed over. At 5
// minutes every section reaches its longest length.
void ArrangementGenerator::fitSectionLengths (std::vector<TemplateSection>& sections, float targetMinutes,
                                              int beatsPerBar, double tempo)
{
    if (beatsPerBar < 1 || ! (tempo > 0.0) || ! std::isfinite (tempo))
        return;

    const double barSeconds = 60.0 / tempo * beatsPerBar;
    const double target = (double) targetMinutes * 60.0;
    double current = 0.0;
    for (const auto& section : sections)
        current += section.bars * barSeconds;
    // Written as a negated comparison so that a target that is not a number also leaves the
    // sections alone.
    if (! (target > current))
        return;

    std::int64_t headroom = 0;
    for (const auto& section : sections)
        headroom += std::max (0, section.maxBars - section.bars);
    if (headroom < 1)
        return;

    // More bars than the headroom cannot be placed; the bound keeps a huge target finite.
    const auto toAdd = (std::int64_t) std::min (std::floor ((target - current) / barSeconds), (double) headroom);

    std::int64_t added = 0;
    for (auto& section : sections)
    {
        const int room = section.maxBars - section.bars;
        if (room <= 0)
            continue;
        const float share = (float) room / (float) headroom * (float) toAdd;
        const int grow = std::min (room, (int) share);
        section.bars += grow;
        added += grow;
    }

    // Cutting each share to whole bars loses less than one bar per section, so one pass of single
    // bars is enough to place the rest.
    for (auto& section : sections)
    {
        if (added >= toAdd)
            break;
        if (section.bars < section.maxBars)
        {
            ++section.bars;
            ++added;
        }
    }
}

juce::String ArrangementGenerator::generate (ArrangementProject& project, const Options& options,
                                             ArrangementRandom::SystemSeedSource systemSeed,
                                             std::vector<song::ArrangementTransition>* transitionSources)
{
    const auto templates = getTemplates();
    if (options.templateIndex < 0 || options.templateIndex >= (int) templates.size())
        return invalidTemplateText;

    // A reference into the local template list, which lives until the summary reads the name. The
    // sections are copied because fitting changes their lengths.
    const auto& chosen = templates[(size_t) options.templateIndex];
    auto sections = chosen.sections;
    if (sections.empty())
        return emptyTemplateText;

    project.stopTransport();
    ArrangementRandom random (options.seed, systemSeed);

    auto analysis = analyseProject (project);
    if (analysis.elements.empty())
        return noSourcesText;

    // The overrides go in before the missing parts are built, so the new bass line and pad follow
    // the requested key and not the analysed one.
    if (options.scaleName.isNotEmpty())
        analysis.scaleName = options.scaleName;
    if (options.rootNote >= 0 && options.rootNote <= 11)
        analysis.rootNote = options.rootNote;

    int created = 0;
    if (options.autoCreateMissing)
        created = createMissingElements (project, analysis, random).created;

    const int beatsPerBar = project.getBeatsPerBar();
    const double tempo = project.getTempo();
    fitSectionLengths (sections, options.targetMinutes, beatsPerBar, tempo);

    // Distinct section types in order of first appearance. The Pop template gives intro 0, verse
    // 1, pre-chorus 2, chorus 3, bridge 4 and outro 5; these positions become the state and scene
    // indices below.
    std::vector<int> roles;
    for (const auto& section : sections)
        if (std::find (roles.begin(), roles.end(), section.type) == roles.end())
            roles.push_back (section.type);

    // The first Generator in project order serves the variation step; without one the pointer
    // stays null and is passed on as such.
    Generator* generator = nullptr;
    for (auto* node : project.getNodes())
        if (node != nullptr && node->getNodeType() == (int) NodeType::generator)
        {
            generator = static_cast<Generator*> (node);
            break;
        }

    // Bound after the missing parts were appended, so they are varied, captured and summarised
    // like the user's own. The list must not grow from here on, because baseGains is matched to it
    // by index.
    const auto& elements = analysis.elements;
    varySources (elements, roles, generator, analysis.rootNote, analysis.scaleName, random);

    // Taken before the scene loop, which overwrites the live gains. Reading them inside the loop
    // would build each role's level on the previous role's.
    std::vector<float> baseGains;
    baseGains.reserve (elements.size());
    for (const auto& element : elements)
        baseGains.push_back (element.output != nullptr ? element.output->getGainDb() : 0.0f);

    const int sceneCount = std::min ((int) roles.size(), sceneSlots);
    std::map<int, int> sceneOfType;
    for (int role = 0; role < sceneCount; ++role)
    {
        const int type = roles[(size_t) role];
        const auto weights = getRoleWeights (type);
        for (size_t i = 0; i < elements.size(); ++i)
        {
            const auto& element = elements[i];
            // A source with fewer states than there are roles stays on its last one: with 4
            // states, roles 3 and above all play state 3. The inner max keeps the index at 0 for a
            // source that reports no states.
            if (element.source != nullptr)
                element.source->setActiveState (std::min (role, std::max (0, element.source->getNumStates() - 1)));
            if (element.output != nullptr)
            {
                // An element kind missing from the table counts as weight 0. The gain starts from
                // the stored base level, so the roles do not influence each other.
                const auto weight = weights.find (element.kind);
                element.output->setGainDb (weightToGainDb (weight != weights.end() ? weight->second : 0.0f, baseGains[i]));
            }
        }
        // Comes after the element loop, so that every source state and output gain of this role is
        // set when the scene is taken.
        project.captureScene (role, sectionTypeName (type));
        sceneOfType[type] = role;
    }

    auto* arrangement = project.getSongArrangement();
    if (arrangement != nullptr)
    {
        // Rows already in the arrangement are dropped; a generation replaces them and does not
        // append.
        arrangement->clear();
        for (size_t row = 0; row < sections.size(); ++row)
        {
            const auto& fitted = sections[row];
            SongArrangement::Section section;
            section.id = juce::Uuid();
            section.name = sectionTypeName (fitted.type);
            section.startBar = 0;
            section.lengthBars = fitted.bars;
            const auto scene = sceneOfType.find (fitted.type);
            // A type beyond the captured scenes has no entry and gets -1 in place of a slot.
            section.sceneIndex = scene != sceneOfType.end() ? scene->second : -1;
            // The first row has no predecessor, so -1, which matches no section type, stands in
            // for its type.
            section.crossfadeBeats = crossfadeBeatsFor (fitted.type, row > 0 ? sections[row - 1].type : -1, row == 0);
            // One draw per row, made only when the project has an arrangement. The transitions
            // draw from the same engine afterwards, so adding or removing a draw here changes
            // their random choices for a given seed.
            section.randomSeed = (std::int64_t) random.raw();
            section.energy = fitted.energy;
            section.roleId = fitted.type;
            section.repeats = 1;
            section.muted = false;
            section.followMode = 0;
            section.followTarget = juce::Uuid::null();
            section.followChance = 1.0f;
            arrangement->addSection (std::move (section));
        }
        arrangement->setEnabled (true);
        project.updateArrangementEndBeat();
    }

    // Uses the fitted lengths, so it has to follow fitSectionLengths; the base lengths of the
    // template would put section boundaries on other bars.
    const auto transitions = addTransitions (project, elements, sections, random);
    if (transitionSources != nullptr)
        *transitionSources = transitions;

    // The scene loop leaves the sources on the state of the last captured role. State 0 is the one
    // the first scene was captured with.
    for (const auto& element : elements)
    {
        if (element.source != nullptr)
            element.source->setActiveState (0);
        if (element.output != nullptr)
            element.output->setGainDb (0.0f);
    }

    SongArrangement none;
    return summaryOf (chosen.name, (int) sections.size(), (int) roles.size(), sceneCount, created, elements,
                      arrangement != nullptr ? *arrangement : none, beatsPerBar, tempo, analysis.scaleName,
                      analysis.rootNote);
}

} // namespace orvel
