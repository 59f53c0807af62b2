/*
 * Converts between beats and seconds over a map of tempo points held in a ValueTree. Setters
 * validate their input, then write to the tree; the tree's callbacks run readFromState, which
 * rebuilds the sections with their start times and slopes and hands them to publish. Conversions
 * read only the published snapshot, find the section by binary search and apply a closed formula
 * inside it. replaceTempos holds the callbacks back and reads the tree once itself. The time
 * signature lives in two separate atomics outside the snapshot.
 */
#include "engine/model/TempoSequence.h"

#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine
{

namespace
{
bool isValidDenominator (int d)
{
    return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32;
}

/** Points closer than this in beats are the same point. */
constexpr double samePointBeats = 1.0e-9;

/** Below this many BPM per beat a ramp is treated as a constant tempo. */
constexpr double flatSlope = 1.0e-12;

// Used for tempos and for the beats of points after the first, so beat 0 is refused there: it
// belongs to the first point.
bool isUsableTempoValue (double v) noexcept
{
    return std::isfinite (v) && v > 0.0;
}

/** Seconds taken by `beats` beats from a point at `bpm` changing by `slope` BPM per beat:
    the integral of 60 / (bpm + slope x) dx over 0..beats. */
double secondsForBeats (double bpm, double slope, double beats) noexcept
{
    // The formula below divides by slope, so a constant tempo needs its own case: 4 beats at 120
    // BPM take 60 * 4 / 120 = 2 s.
    if (std::abs (slope) < flatSlope)
        return 60.0 * beats / bpm;
    // From 120 to 60 BPM over 4 beats the slope is -15, so this is -4 * log1p (-0.5), about 2.77
    // s. log1p keeps precision when the tempo change is small.
    return 60.0 / slope * std::log1p (slope * beats / bpm);
}

/** The inverse of secondsForBeats. */
double beatsForSeconds (double bpm, double slope, double seconds) noexcept
{
    if (std::abs (slope) < flatSlope)
        return seconds * bpm / 60.0;
    // With the same ramp, 2.77 s gives -8 * expm1 (-0.693), which is about 4 beats again.
    return bpm / slope * std::expm1 (slope * seconds / 60.0);
}
} // namespace

TempoSequence::TempoSequence (Edit& e, const juce::ValueTree& v) : state (v), edit (e)
{
    if (! state.getChildWithName (IDs::TEMPO).isValid())
        state.appendChild (juce::ValueTree (IDs::TEMPO, { { IDs::startBeat, 0.0 }, { IDs::bpm, defaultBpm }, { IDs::curve, 1.0 } }),
                           nullptr);

    timeSig = state.getChildWithName (IDs::TIMESIG);
    if (! timeSig.isValid())
    {
        timeSig = juce::ValueTree (IDs::TIMESIG, { { IDs::numerator, 4 }, { IDs::denominator, 4 } });
        state.appendChild (timeSig, nullptr);
    }

    // snapshot() dereferences live unchecked, so a snapshot has to exist before the constructor
    // returns; the defaults added above are read here because the listener is not attached yet.
    readFromState();
    state.addListener (this);
}

TempoSequence::~TempoSequence()
{
    state.removeListener (this);
    live.store (nullptr);
}

//==============================================================================
int TempoSequence::getNumTempos() const noexcept
{
    return (int) snapshot().sections.size();
}

TempoSequence::TempoPoint TempoSequence::getTempo (int index) const noexcept
{
    const auto& sections = snapshot().sections;
    const auto& s = sections[index >= 0 && index < (int) sections.size() ? (size_t) index : 0];
    return { s.beat, s.bpm, s.curve };
}

juce::ValueTree TempoSequence::getTempoTree (int index) const
{
    int n = 0;
    // The counter advances only on TEMPO children, so index counts tempo points in tree order,
    // including damaged ones that a snapshot leaves out.
    for (const auto& child : state)
        if (child.hasType (IDs::TEMPO) && n++ == index)
            return child;
    return {};
}

juce::ValueTree TempoSequence::getFirstTempoTree()
{
    auto first = getTempoTree (0);
    if (! first.isValid())
    {
        // Every point was taken out of the tree by hand: the default point comes back.
        first = juce::ValueTree (IDs::TEMPO, { { IDs::startBeat, 0.0 }, { IDs::bpm, defaultBpm }, { IDs::curve, 1.0 } });
        state.addChild (first, 0, nullptr);
    }
    return first;
}

int TempoSequence::insertTempo (double beat, double bpm, float curve)
{
    if (! isUsableTempoValue (beat) || ! isUsableTempoValue (bpm) || ! std::isfinite (curve))
        return -1;

    // The new point goes after every point with an earlier beat, in the snapshot and the tree.
    const auto& sections = snapshot().sections;
    // index ends as the number of points before the new beat: with points at 0, 4 and 8, beat 6
    // gives 2.
    int index = 0;
    for (const auto& s : sections)
    {
        if (std::abs (s.beat - beat) < samePointBeats)
            return -1;
        if (s.beat < beat)
            ++index;
    }

    // TEMPO children share the tree with TIMESIG, so the index is turned into a child position:
    // treeIndex ends on the last tempo child that stays in front, or -1 if there is none.
    int treeIndex = -1, n = 0;
    for (int i = 0; i < state.getNumChildren(); ++i)
        if (state.getChild (i).hasType (IDs::TEMPO) && n++ < index)
            treeIndex = i;

    juce::ValueTree point (IDs::TEMPO, { { IDs::startBeat, beat },
                                          { IDs::bpm, juce::jlimit (minBpm, maxBpm, bpm) },
                                          { IDs::curve, juce::jlimit (0.0f, 1.0f, curve) } });
    state.addChild (point, treeIndex + 1, &edit.getUndoManager());
    return index;
}

bool TempoSequence::removeTempo (int index)
{
    if (index < 1 || index >= getNumTempos())
        return false;
    // Points the snapshot skipped (damaged values) are not counted by its indices.
    const auto& s = snapshot().sections[(size_t) index];
    // The search goes by beat; the exact comparison works because the snapshot took its beat
    // unchanged from the same property. It starts at 1 so that the first point is never removed.
    for (int i = 1;; ++i)
    {
        auto child = getTempoTree (i);
        if (! child.isValid())
            return false;
        if ((double) child[IDs::startBeat] == s.beat)
        {
            state.removeChild (child, &edit.getUndoManager());
            return true;
        }
    }
}

int TempoSequence::replaceTempos (const std::vector<TempoPoint>& points)
{
    if (points.empty())
        return 0;

    auto& undo = edit.getUndoManager();
    int kept = 0;
    {
        // The scope ends before readFromState below, so the callbacks of all these edits are
        // skipped and readers go straight from the old map to the new one.
        const juce::ScopedValueSetter<bool> batch (batching, true);

        auto first = getFirstTempoTree();
        // From the end, so that each removal moves nothing behind it.
        for (int i = state.getNumChildren(); --i >= 0;)
            if (const auto child = state.getChild (i); child.hasType (IDs::TEMPO) && child != first)
                state.removeChild (i, &undo);

        // The given startBeat of this point is ignored, and an unusable tempo or curve leaves the
        // existing value in place.
        const auto& start = points.front();
        if (isUsableTempoValue (start.bpm))
            first.setProperty (IDs::bpm, juce::jlimit (minBpm, maxBpm, start.bpm), &undo);
        if (std::isfinite (start.curve))
            first.setProperty (IDs::curve, juce::jlimit (0.0f, 1.0f, start.curve), &undo);

        std::vector<TempoPoint> rest (points.begin() + 1, points.end());
        // The stable sort lets the first of several points at one beat win: beats 4 (100 BPM), 2
        // (90) and 4 (140) become 2 (90) and 4 (100), and 2 is returned.
        std::stable_sort (rest.begin(), rest.end(), [] (const TempoPoint& a, const TempoPoint& b) { return a.startBeat < b.startBeat; });

        int insertAt = state.indexOf (first) + 1;
        double lastBeat = 0.0;
        for (const auto& p : rest)
        {
            if (! isUsableTempoValue (p.startBeat) || ! isUsableTempoValue (p.bpm) || ! std::isfinite (p.curve)
                || std::abs (p.startBeat - lastBeat) < samePointBeats)
                continue;
            state.addChild (juce::ValueTree (IDs::TEMPO, { { IDs::startBeat, p.startBeat },
                                                           { IDs::bpm, juce::jlimit (minBpm, maxBpm, p.bpm) },
                                                           { IDs::curve, juce::jlimit (0.0f, 1.0f, p.curve) } }),
                            insertAt++, &undo);
            lastBeat = p.startBeat;
            ++kept;
        }
    }

    readFromState();
    edit.markChanged();
    return kept;
}

bool TempoSequence::setStartBpm (double bpm)
{
    if (! isUsableTempoValue (bpm))
        return false;
    getFirstTempoTree().setProperty (IDs::bpm, juce::jlimit (minBpm, maxBpm, bpm), &edit.getUndoManager());
    return true;
}

bool TempoSequence::setStartCurve (float curve)
{
    if (! std::isfinite (curve))
        return false;
    getFirstTempoTree().setProperty (IDs::curve, juce::jlimit (0.0f, 1.0f, curve), &edit.getUndoManager());
    return true;
}

bool TempoSequence::setTimeSignature (int numerator, int denominator)
{
    if (numerator < 1 || numerator > 32 || ! isValidDenominator (denominator))
        return false;
    // Each changed property triggers its own read, so going from 4/4 to 6/8 passes through 6/4.
    timeSig.setProperty (IDs::numerator, numerator, &edit.getUndoManager());
    timeSig.setProperty (IDs::denominator, denominator, &edit.getUndoManager());
    return true;
}

//==============================================================================
double TempoSequence::toTime (double beats) const noexcept
{
    const auto& sections = snapshot().sections;
    if (beats < 0.0)
        return secondsForBeats (sections.front().bpm, 0.0, beats);
    // Finds the first section starting after the beat; the one before it holds the beat. With 120
    // BPM at 0 and a step to 60 at 4, beat 6 falls in the second section: 2 + 60 * 2 / 60 = 4 s.
    auto next = std::upper_bound (sections.begin(), sections.end(), beats,
                                  [] (double b, const Section& s) { return b < s.beat; });
    const auto& s = *std::prev (next == sections.begin() ? std::next (next) : next);
    return s.time + secondsForBeats (s.bpm, s.slope, beats - s.beat);
}

double TempoSequence::toBeats (double seconds) const noexcept
{
    const auto& sections = snapshot().sections;
    if (seconds < 0.0)
        return beatsForSeconds (sections.front().bpm, 0.0, seconds);
    // Section times never fall along the map because tempos are positive, so the search works on
    // time too: 4 s in the same map gives 4 + 2 * 60 / 60 = 6 beats.
    auto next = std::upper_bound (sections.begin(), sections.end(), seconds,
                                  [] (double t, const Section& s) { return t < s.time; });
    const auto& s = *std::prev (next == sections.begin() ? std::next (next) : next);
    return s.beat + beatsForSeconds (s.bpm, s.slope, seconds - s.time);
}

double TempoSequence::getBpmAtBeat (double beats) const noexcept
{
    const auto& sections = snapshot().sections;
    if (beats < 0.0)
        return sections.front().bpm;
    auto next = std::upper_bound (sections.begin(), sections.end(), beats,
                                  [] (double b, const Section& s) { return b < s.beat; });
    const auto& s = *std::prev (next == sections.begin() ? std::next (next) : next);
    if (s.slope == 0.0 || next == sections.end())
        return s.bpm;
    // Limited to the section, so rounding never overshoots the next point's tempo.
    return s.bpm + s.slope * juce::jlimit (0.0, next->beat - s.beat, beats - s.beat);
}

//==============================================================================
void TempoSequence::readFromState()
{
    // Values from a damaged file are read as the nearest usable ones, and unusable further points
    // are left out; the tree is left as it is.
    auto next = std::make_unique<Snapshot>();
    auto& sections = next->sections;
    for (const auto& child : state)
    {
        if (! child.hasType (IDs::TEMPO))
            continue;
        const bool first = sections.empty();
        // The first TEMPO child stands at beat 0 whatever its startBeat says.
        const double beat = first ? 0.0 : (double) child[IDs::startBeat];
        double bpm = child[IDs::bpm];
        if (! isUsableTempoValue (bpm))
        {
            if (! first)
                continue;
            bpm = defaultBpm;
        }
        if (! first && ! isUsableTempoValue (beat))
            continue;
        const float curve = child.hasProperty (IDs::curve) ? (float) child[IDs::curve] : 1.0f;
        sections.push_back ({ beat, 0.0, juce::jlimit (minBpm, maxBpm, bpm), 0.0,
                              std::isfinite (curve) ? juce::jlimit (0.0f, 1.0f, curve) : 1.0f });
    }
    if (sections.empty())
        sections.push_back ({ 0.0, 0.0, defaultBpm, 0.0, 1.0f });
    // The first point stays out of the sort; the others lie above beat 0, so the whole list is
    // ascending.
    std::stable_sort (sections.begin() + 1, sections.end(),
                      [] (const Section& a, const Section& b) { return a.beat < b.beat; });

    for (size_t i = 0; i + 1 < sections.size(); ++i)
    {
        auto& s = sections[i];
        const auto& after = sections[i + 1];
        const double length = after.beat - s.beat;
        // The curve acts as a switch at 0.5: 0.3 ramps all the way and 0.7 is a step. The length
        // check avoids dividing by zero when two points share a beat. The last section is not
        // visited and keeps slope 0.
        s.slope = s.curve < 0.5f && length > 0.0 ? (after.bpm - s.bpm) / length : 0.0;
        sections[i + 1].time = s.time + secondsForBeats (s.bpm, s.slope, length);
    }
    publish (std::move (next));

    const int num = timeSig[IDs::numerator];
    const int den = timeSig[IDs::denominator];
    numeratorLive = num >= 1 && num <= 32 ? num : 4;
    denominatorLive = isValidDenominator (den) ? den : 4;
}

void TempoSequence::publish (std::unique_ptr<Snapshot> next)
{
    snapshotCount.fetch_add (1, std::memory_order_relaxed);
    // The new snapshot goes live before the old one is retired, so a thread loading live
    // afterwards does not pick up the retired one; release pairs with the acquire in snapshot().
    live.store (next.get(), std::memory_order_release);
    retired.retire (std::move (current));
    current = std::move (next);
}

void TempoSequence::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    if (batching)
        return;
    readFromState();
    edit.markChanged();
}

void TempoSequence::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    if (batching)
        return;
    if (parent != state)
        return;
    readFromState();
    edit.markChanged();
}

void TempoSequence::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int)
{
    if (batching)
        return;
    if (parent != state)
        return;
    readFromState();
    edit.markChanged();
}

void TempoSequence::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (batching)
        return;
    // Order matters because the first TEMPO child is the one placed at beat 0.
    if (parent == state)
        readFromState();
}

} // namespace orvel::engine
