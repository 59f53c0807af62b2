/*
 * Writes the changes that lead from one song section into the next. addTransitions walks the
 * sections in order with a running start beat, and the section's type selects gain fades, a filter
 * sweep or a drum fill. Fades and sweeps are two-point automation curves routed through the
 * project's modulation matrix, and their source ids go back to the caller with the mapping that
 * says how to read the values. Drum fills are written into a duplicated Rhythm state instead and
 * add nothing to that result. Sweeps and fills share one random stream, so the order of sections
 * and elements affects what is drawn.
 */
#include "song/arrangement/ArrangementGenerator.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Rhythm.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
float limitUnit (float value) { return value >= 0.0f ? std::min (value, 1.0f) : 0.0f; }   // NaN gives 0

// Callers check the matrix and the source for null first. The values are stored as given, so their
// meaning rests on the mapping the caller records: an offset for fades, a position in the range
// for sweeps.
void writeCurve (ModulationMatrix& matrix, AutomationSource& source, double startBeat, float startValue,
                 double endBeat, float endValue, const juce::String& targetId)
{
    source.addBreakpoint (startBeat, startValue);
    source.addBreakpoint (endBeat, endValue);
    source.setInterpolation (AutomationSource::smooth);
    matrix.addRoute (source.id, targetId, 1.0f);
}
} // namespace

// Hit positions are fractions of the fill's span, not beats: over a span of 4 beats, 0.875 lands
// 3.5 beats in. The energy is a matching key for addDrumFills and does not scale the velocities.
// The table is static, so the returned reference stays valid.
const std::vector<ArrangementGenerator::DrumFill>& ArrangementGenerator::getDrumFills()
{
    // These numbers index the notes table in laneRoleNote, so the two must change together.
    constexpr int snare = 0, tom = 1, kick = 2, hat = 3;
    static const std::vector<DrumFill> fills {
        { "Snare Ramp", 0.6f, { { 0.0, 0.7f, snare }, { 0.25, 0.75f, snare }, { 0.5, 0.8f, snare },
                                { 0.75, 0.85f, snare }, { 0.875, 0.9f, snare }, { 0.9375, 1.0f, snare } } },
        { "Syncopated", 0.45f, { { 0.0, 0.8f, snare }, { 0.375, 0.7f, snare }, { 0.625, 0.85f, snare },
                                 { 0.875, 0.9f, snare } } },
        { "Tom Cascade", 0.7f, { { 0.5, 0.7f, tom }, { 0.625, 0.75f, tom }, { 0.75, 0.85f, tom },
                                 { 0.875, 0.95f, tom }, { 0.9375, 1.0f, snare } } },
        { "Kick Roll", 0.9f, { { 0.5, 0.75f, kick }, { 0.625, 0.8f, kick }, { 0.75, 0.85f, kick },
                               { 0.8125, 0.9f, kick }, { 0.875, 0.95f, snare }, { 0.9375, 1.0f, snare } } },
        { "Dropout", 0.2f, { { 0.0, 0.9f, snare }, { 0.9375, 1.0f, snare } } },
        { "Stutter", 0.85f, { { 0.75, 0.7f, snare }, { 0.8125, 0.8f, snare }, { 0.875, 0.9f, snare },
                              { 0.90625, 0.95f, snare }, { 0.9375, 1.0f, snare } } },
        { "Hat Lift", 0.55f, { { 0.5, 0.5f, hat }, { 0.625, 0.6f, hat }, { 0.75, 0.7f, hat },
                               { 0.875, 0.85f, hat }, { 0.9375, 1.0f, snare } } },
    };
    return fills;
}

// Gives the General MIDI drum note for a role: snare 38, low tom 45, kick 36, closed hat 42. A
// role outside 0 to 3 is clamped, so 7 gives the hat note instead of reading past the table.
int ArrangementGenerator::laneRoleNote (int laneRole)
{
    static const int notes[] = { 38, 45, 36, 42 };
    return notes[juce::jlimit (0, 3, laneRole)];
}

// Returns the first lane carrying the note, or -1 when none does, which callers must test before
// indexing lanes.
int ArrangementGenerator::findLaneForNote (const Rhythm& rhythm, int note)
{
    for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        if (rhythm.getLaneNote (lane) == note)
            return lane;
    return -1;
}

std::vector<song::ArrangementTransition> ArrangementGenerator::addFades (ArrangementProject& project,
                                                                        const std::vector<Element>& elements, bool fadeIn,
                                                                        double startBeat, double endBeat)
{
    std::vector<song::ArrangementTransition> written;
    auto* matrix = project.getModulationMatrix();
    if (matrix == nullptr)
        return written;

    for (const auto& element : elements)
    {
        if (element.output == nullptr)
            continue;
        auto* source = matrix->addAutomationSource ((fadeIn ? "Fade In " : "Fade Out ") + elementKindName (element.kind));
        if (source == nullptr)
            continue;
        // The values are offsets from the gain's own setting, where 0 leaves it as it is. A fade
        // in therefore ends, and a fade out begins, at the level already set for the element.
        writeCurve (*matrix, *source, startBeat, fadeIn ? -1.0f : 0.0f, endBeat, fadeIn ? 0.0f : -1.0f,
                    element.output->getIdText() + ":gain");
        written.push_back ({ source->id, song::ArrangementTransition::Mapping::offsetFromSetting });
    }
    return written;
}

// The first pass over the whole list lets a "tidwel" instrument win even when another with a
// filterFreq parameter comes earlier. Null means there is nothing to sweep.
PluginNode* ArrangementGenerator::findSweepTarget (const std::vector<Element>& elements)
{
    for (const auto& element : elements)
        if (element.instrument != nullptr && element.instrument->internalType == "tidwel")
            return element.instrument;
    for (const auto& element : elements)
        if (element.instrument != nullptr && element.instrument->findParameter ("filterFreq") != nullptr)
            return element.instrument;
    return nullptr;
}

std::optional<song::ArrangementTransition> ArrangementGenerator::addFilterSweep (ArrangementProject& project,
                                                                                 const std::vector<Element>& elements,
                                                                                 bool up, ArrangementRandom& random,
                                                                                 double startBeat, double endBeat)
{
    auto* target = findSweepTarget (elements);
    auto* matrix = project.getModulationMatrix();
    if (target == nullptr || matrix == nullptr)
        return std::nullopt;

    auto* source = matrix->addAutomationSource (up ? "Filter Sweep Up" : "Filter Sweep Down");
    if (source == nullptr)
        return std::nullopt;

    // One draw keeps the sweep off both ends of the range by the same amount: with d = 0.05, up
    // runs from 0.05 to 0.95 and down from 0.95 to 0.05. It comes after the null checks, so an
    // abandoned sweep uses no random number.
    const float d = random.uniformReal (0.0f, 0.08f);
    writeCurve (*matrix, *source, startBeat, up ? d : 1.0f - d, endBeat, up ? 1.0f - d : d,
                target->getIdText() + ":filterFreq");
    return song::ArrangementTransition { source->id, song::ArrangementTransition::Mapping::positionInRange };
}

void ArrangementGenerator::addDrumFills (const std::vector<Element>& elements, int fillBars, int beatsPerBar,
                                         ArrangementRandom& random, float energy)
{
    const auto& fills = getDrumFills();
    for (const auto& element : elements)
    {
        // The node type test is what makes the static_cast below valid.
        if (element.kind != drums || element.source == nullptr
            || element.source->getNodeType() != (int) NodeType::rhythm)
            continue;

        auto& rhythm = static_cast<Rhythm&> (*element.source);
        // With 16 states already present there is no room for the duplicate.
        if (rhythm.getNumStates() > 15)
            continue;

        const int remembered = rhythm.getActiveState();
        const int fillState = rhythm.duplicateState (remembered);
        if (fillState < 0)
            continue;
        // From here the duplicate is active, so each way out of the loop body has to restore the
        // remembered state.
        rhythm.setActiveState (fillState);

        const int snareLane = findLaneForNote (rhythm, laneRoleNote (0));
        if (snareLane < 0)
        {
            rhythm.setActiveState (remembered);   // the duplicate stays, unchanged
            continue;
        }
        // A role whose note has no lane plays on the snare lane, known to exist by now. A kit
        // without toms still gets all of Tom Cascade, on the snare.
        auto laneFor = [&] (int role)
        {
            const int lane = findLaneForNote (rhythm, laneRoleNote (role));
            return lane >= 0 ? lane : snareLane;
        };

        // The shift lets equal energies choose different fills: 0.78 can become anything from
        // 0.70, nearest Tom Cascade, to about 0.86, nearest Stutter.
        const float target = limitUnit (energy + random.uniformReal (-0.08f, 0.08f));
        const DrumFill* chosen = &fills.front();
        // The strict comparison keeps the earlier table entry on a tie.
        for (const auto& fill : fills)
            if (std::abs (fill.energy - target) < std::abs (chosen->energy - target))
                chosen = &fill;

        const double length = rhythm.states[(size_t) fillState].length;
        // The fill takes the last bars of the state: length 16 with one bar of 4 beats starts at
        // 12. A state shorter than the fill gives 0, and the hits are squeezed into its whole
        // length.
        const double spanStart = std::max (0.0, length - (double) fillBars * (double) beatsPerBar);

        // Several roles can end up on the snare lane, so lanes are collected, each once, rather
        // than roles. Lanes the fill does not play keep their hits.
        std::vector<int> lanesUsed;
        for (const auto& hit : chosen->hits)
        {
            const int lane = laneFor (juce::jlimit (0, 3, hit.laneRole));
            if (std::find (lanesUsed.begin(), lanesUsed.end(), lane) == lanesUsed.end())
                lanesUsed.push_back (lane);
        }
        {
            // The lock covers the direct edit of the hit vectors and is released before the setHit
            // calls below.
            const CompositionNode::GraphLock lock (rhythm.nodeMutex);
            for (const int lane : lanesUsed)
            {
                auto& hits = rhythm.states[(size_t) fillState].lanes[(size_t) lane].hits;
                hits.erase (std::remove_if (hits.begin(), hits.end(), [&] (const DrumHit& hit)
                                            { return hit.start >= spanStart && hit.start < length; }),
                            hits.end());
            }
        }

        for (const auto& hit : chosen->hits)
        {
            const double position = spanStart + hit.position * (length - spanStart);
            // Written as a negation so that NaN is skipped too, as is a state of length 0, where
            // position equals length.
            if (! (position < length))
                continue;
            const float w = random.uniformReal (0.92f, 1.0f);
            rhythm.setHit (laneFor (juce::jlimit (0, 3, hit.laneRole)), position, limitUnit (hit.velocity * w));
        }

        rhythm.setActiveState (remembered);
    }
}

std::vector<song::ArrangementTransition> ArrangementGenerator::addTransitions (ArrangementProject& project,
                                                                              const std::vector<Element>& elements,
                                                                              const std::vector<TemplateSection>& sections,
                                                                              ArrangementRandom& random)
{
    std::vector<song::ArrangementTransition> written;
    if (sections.size() < 2)
        return written;
    const auto keep = [&written] (const std::vector<song::ArrangementTransition>& fades)
    { written.insert (written.end(), fades.begin(), fades.end()); };
    const auto keepOne = [&written] (const std::optional<song::ArrangementTransition>& sweep)
    {
        if (sweep.has_value())
            written.push_back (*sweep);
    };

    const int beatsPerBar = project.getBeatsPerBar() >= 1 ? project.getBeatsPerBar() : 4;
    double start = 0.0;
    for (size_t j = 0; j < sections.size(); ++j)
    {
        const auto& section = sections[j];
        // A negative bar count becomes 0, so start cannot move backwards.
        const int bars = std::max (0, section.bars);
        const double end = start + (double) bars * beatsPerBar;

        switch (section.type)
        {
            case intro:     keep (addFades (project, elements, true, start, end)); break;
            case outro:     keep (addFades (project, elements, false, start, end)); break;
            case breakdown:
            case breakSection: keepOne (addFilterSweep (project, elements, false, random, start, end)); break;
            case buildup:
            {
                keepOne (addFilterSweep (project, elements, true, random, start, end));
                // The fill leads into the next section, so that section's energy selects it; a
                // buildup that ends the song uses 0.9.
                const float energy = j + 1 < sections.size() ? sections[j + 1].energy : 0.9f;
                addDrumFills (elements, bars >= 8 ? 2 : 1, beatsPerBar, random, energy);
                break;
            }
            case chorus:
            case drop:
                // After a buildup the fill has already been added by that section, and the first
                // section has nothing to lead in from.
                if (j > 0 && sections[j - 1].type != buildup)
                    addDrumFills (elements, 1, beatsPerBar, random, section.energy);
                break;
            default: break;
        }
        start = end;
    }
    return written;
}

} // namespace orvel
