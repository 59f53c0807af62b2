/*
 * Reads a project's Pattern and Rhythm nodes into elements and settles the key the generated parts
 * will use. analyseProject visits the nodes in project order, has collectChain follow each
 * source's cables to its instrument and effects, and only then classifies a Pattern, because
 * classifyPattern looks at the instrument before the notes. Non-drum notes gather in one pool,
 * from which analyseNotes reads a key when the master key is off. With neither a master key nor
 * pooled notes, the defaults of ProjectAnalysis stand: root 0 and Major.
 */
#include "song/arrangement/ArrangementGenerator.h"

#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Pattern.h"
#include "composition/theory/StyleAnalysis.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvel
{

namespace
{
bool isType (const CompositionNode* node, NodeType type)
{
    return node != nullptr && node->getNodeType() == (int) type;
}

// Depth-first walk along outgoing cables. Transformers are passed through without being recorded,
// plug-ins are recorded and passed through, and the walk stops at other node types. The visited
// set ends it on feedback loops and keeps an effect reached over two paths from being listed
// twice.
void walkChain (ArrangementProject& project, CompositionNode& node, std::set<juce::Uuid>& visited,
                ArrangementGenerator::Element& element)
{
    for (const auto& connection : node.getOutputs())
    {
        auto* target = project.findNode (connection.targetId);
        if (target == nullptr || ! visited.insert (target->getId()).second)
            continue;

        if (isType (target, NodeType::transformer))
        {
            walkChain (project, *target, visited, element);
        }
        else if (isType (target, NodeType::plugin))
        {
            auto* plugin = static_cast<PluginNode*> (target);
            // The first instrument met wins. A further instrument is not recorded, yet the walk
            // goes on behind it, so its effects still join the list.
            if (plugin->effect)
                element.effects.push_back (plugin);
            else if (element.instrument == nullptr)
                element.instrument = plugin;
            walkChain (project, *target, visited, element);
        }
    }
}
} // namespace

juce::String ArrangementGenerator::sectionTypeName (int type)
{
    static const char* const names[] = { "Intro", "Verse", "PreChorus", "Chorus", "Bridge", "Breakdown",
                                         "Buildup", "Drop", "Outro", "A", "B", "C", "D", "E", "Loop",
                                         "Variation", "Break" };
    if (type < 0 || type >= (int) std::size (names))
        return "Unknown";
    return names[type];
}

juce::String ArrangementGenerator::elementKindName (int kind)
{
    static const char* const names[] = { "Drums", "Bass", "Pad", "Melody", "Lead" };
    if (kind < 0 || kind >= (int) std::size (names))
        return "Unknown";
    return names[kind];
}

void ArrangementGenerator::collectChain (ArrangementProject& project, Element& element)
{
    element.instrument = nullptr;
    element.effects.clear();
    element.output = nullptr;
    if (element.source == nullptr)
        return;

    std::set<juce::Uuid> visited { element.source->getId() };
    walkChain (project, *element.source, visited, element);
    // With branching cables this is the effect visited last, so the order of the cables can decide
    // which effect counts as the output.
    element.output = ! element.effects.empty() ? element.effects.back() : element.instrument;
}

int ArrangementGenerator::classifyPattern (const Pattern& pattern, const PluginNode* instrument)
{
    if (instrument != nullptr)
    {
        const auto id = instrument->internalType.toLowerCase();
        if (id == "pettor" || id == "quarro")
            return drums;
    }

    const auto notes = pattern.copyNotes (pattern.getActiveState());
    if (notes.empty())
        return melody;

    const double count = (double) notes.size();
    double pitchSum = 0.0, durationSum = 0.0;
    int lowest = notes.front().pitch, highest = notes.front().pitch;
    for (const auto& note : notes)
    {
        pitchSum += note.pitch;
        durationSum += note.duration;
        lowest = std::min (lowest, (int) note.pitch);
        highest = std::max (highest, (int) note.pitch);
    }

    const double meanPitch = pitchSum / count;
    const double meanDuration = durationSum / count;   // not a number when a duration is not: no Pad then
    const double span = (double) highest - (double) lowest;
    const double length = pattern.states[(size_t) pattern.getActiveState()].length;
    // Notes per beat: 16 notes in a 4-beat state give 4.0, above the lead limit of 3.0. A zero or
    // non-finite length gives 0, which rules lead out.
    const double density = std::isfinite (length) && length > 0.0 ? count / length : 0.0;

    // The first matching test wins, so a sustained, wide part with a mean pitch of 47 is bass and
    // never reaches the pad test.
    if (meanPitch < 48.0)
        return bass;
    if (meanDuration >= 2.0 && span > 11.0)
        return pad;
    if (meanPitch > 72.0 && density > 3.0)
        return lead;
    return melody;
}

ArrangementGenerator::ProjectAnalysis ArrangementGenerator::analyseProject (ArrangementProject& project)
{
    ProjectAnalysis analysis;
    const auto key = project.getMasterKey();
    if (key.enabled)
    {
        // The second modulo keeps a negative root within 0..11: -1 becomes 11.
        analysis.rootNote = ((key.root % 12) + 12) % 12;
        analysis.scaleName = key.scale;
    }

    std::vector<PatternNote> pool;
    for (auto* node : project.getNodes())
    {
        const bool rhythm = isType (node, NodeType::rhythm);
        if (! rhythm && ! isType (node, NodeType::pattern))
            continue;

        Element element;
        element.source = node;
        collectChain (project, element);

        if (rhythm)
        {
            element.kind = drums;
        }
        else
        {
            const auto& pattern = static_cast<const Pattern&> (*node);
            element.kind = classifyPattern (pattern, element.instrument);
            // Drum pitches pick sounds rather than tones, so pooling them would skew the detected
            // key.
            if (element.kind != drums)
            {
                const auto notes = pattern.copyNotes (pattern.getActiveState());
                pool.insert (pool.end(), notes.begin(), notes.end());
            }
        }
        analysis.elements.push_back (std::move (element));
    }

    if (! key.enabled && ! pool.empty())
    {
        const auto style = analyseNotes (pool);
        analysis.rootNote = style.detectedRoot;
        analysis.scaleName = style.detectedScale;
    }
    return analysis;
}

} // namespace orvel
