/*
 * Keeps a list of breakpoints sorted by beat, reads a value from it at the current position, and
 * fills it while recording. Most edits lock the matrix, change the list and raise listVersion,
 * which lets a thinning done outside the lock notice that its copy is out of date. A take runs
 * from startRecording, which makes room, through recordValue, which inserts without allocating, to
 * stopRecording, which thins the result. The sorted order is what both the insertion search and
 * the segment search in getValueAtBeat depend on.
 */
#include "composition/modulation/AutomationSource.h"

#include "base/Logger.h"
#include "base/TreeValues.h"

#include <algorithm>

namespace orvel
{

namespace
{
bool automationBeatLess (const AutomationSource::Breakpoint& a, const AutomationSource::Breakpoint& b) noexcept
{
    // Compares beats only, so points on the same beat count as equal whatever their values.
    return a.beat < b.beat;
}
} // namespace

AutomationSource::AutomationSource() : ModSource (automationKind)
{
}

AutomationSource::~AutomationSource()
{
    // Turns every weak reference to this source null before its members are destroyed.
    masterReference.clear();
}

void AutomationSource::advance (double deltaSeconds)
{
    // Seconds become beats: 0.5 s at a tempo of 120 moves the position by 1. A tempo of zero or
    // less holds it still.
    if (playbackTempo > 0.0)
        position += deltaSeconds * playbackTempo / 60.0;
}

void AutomationSource::syncToTransport (double newBeat, double newTempo) noexcept
{
    position = newBeat;
    playbackTempo = newTempo;
}

void AutomationSource::insertSorted (const Breakpoint& point)
{
    // upper_bound places the point after others on the same beat, so points sharing a beat stay in
    // the order they were inserted.
    breakpoints.insert (std::upper_bound (breakpoints.begin(), breakpoints.end(), point, automationBeatLess), point);
    ++listVersion;
}

void AutomationSource::sortBreakpoints()
{
    std::sort (breakpoints.begin(), breakpoints.end(), automationBeatLess);
    ++listVersion;
}

void AutomationSource::addBreakpoint (double pointBeat, float value)
{
    if (! std::isfinite (pointBeat) || ! std::isfinite (value))
        return;
    const ScopedMatrixLock lock (*this);
    insertSorted ({ pointBeat, juce::jlimit (-1.0f, 1.0f, value) });
}

void AutomationSource::removeBreakpoint (int index)
{
    const ScopedMatrixLock lock (*this);
    // Checked under the lock, because a running take can change the list up to that moment.
    if (! juce::isPositiveAndBelow (index, (int) breakpoints.size()))
        return;
    breakpoints.erase (breakpoints.begin() + index);
    ++listVersion;
}

// The point may end at another index, so callers must not go on using the old one: with beats 0, 1
// and 2, moving index 0 to beat 1.5 puts it at index 1.
void AutomationSource::moveBreakpoint (int index, double pointBeat, float value)
{
    if (! std::isfinite (pointBeat) || ! std::isfinite (value))
        return;
    const ScopedMatrixLock lock (*this);
    if (! juce::isPositiveAndBelow (index, (int) breakpoints.size()))
        return;
    // Out and back in at its new place: the list stays sorted without a full sort.
    breakpoints.erase (breakpoints.begin() + index);
    insertSorted ({ pointBeat, juce::jlimit (-1.0f, 1.0f, value) });
}

void AutomationSource::clearBreakpoints()
{
    const ScopedMatrixLock lock (*this);
    breakpoints.clear();
    ++listVersion;
}

std::vector<AutomationSource::Breakpoint> AutomationSource::getBreakpoints() const
{
    const ScopedMatrixLock lock (*this);
    return breakpoints;
}

int AutomationSource::getNumBreakpoints() const
{
    const ScopedMatrixLock lock (*this);
    return (int) breakpoints.size();
}

void AutomationSource::startRecording()
{
    // A second start during a take must not clear its flag or replace its room.
    if (isRecording())
        return;
    takeFull.store (false);
    // The room for the take is made here, so that recording on the clock thread inserts
    // without allocating; the take ends when the room is full.
    std::vector<Breakpoint> room;
    room.reserve (breakpoints.size() + (size_t) recordingReserve);
    {
        const ScopedMatrixLock lock (*this);
        // Copying into the reserved vector keeps its capacity, which copying the vector itself
        // would not. After the swap, room holds the old storage and frees it once the lock is
        // released.
        room.assign (breakpoints.begin(), breakpoints.end());
        breakpoints.swap (room);
        ++listVersion;
    }
    // Set last, so that recordValue accepts points only once the room is in place.
    recording.store (true);
}

void AutomationSource::stopRecording()
{
    // Cleared first so that no new points are accepted while the take is being finished. The
    // exchange then reads the limit flag and resets it in one step.
    recording.store (false);
    const bool stoppedAtLimit = takeFull.exchange (false);
    simplifyBreakpoints (recordingTolerance);
    if (stoppedAtLimit)
        ORVEL_LOG_WARN ("%s", takeLimitMessage().toRawUTF8());
}

juce::String AutomationSource::takeLimitMessage()
{
    return "Automation recording stopped: the take reached its limit of " + juce::String (recordingReserve)
         + " points. What was recorded is kept.";
}

void AutomationSource::recordValue (double pointBeat, float value)
{
    if (! isRecording() || ! std::isfinite (pointBeat) || ! std::isfinite (value))
        return;
    // An insert past the reserved room would allocate on the clock thread: the take ends here.
    if (breakpoints.size() >= breakpoints.capacity())
    {
        // Raised before recording is cleared, so whoever sees that the take has stopped can
        // already see why.
        takeFull.store (true);
        recording.store (false);
        return;
    }
    insertSorted ({ pointBeat, value });
}

void AutomationSource::simplifyPoints (std::vector<Breakpoint>& points, float tolerance)
{
    const int n = (int) points.size();
    if (n <= 2)
        return;
    std::sort (points.begin(), points.end(), automationBeatLess);

    // Points are marked rather than erased, so the indexes in the waiting ranges stay valid.
    std::vector<char> keep ((size_t) n, 0);
    keep.front() = keep.back() = 1;

    // Ranges still to look at; each range's outcome depends only on its own ends, so the order
    // in which they are taken does not change the result.
    std::vector<std::pair<int, int>> ranges { { 0, n - 1 } };
    while (! ranges.empty())
    {
        const auto [first, last] = ranges.back();
        ranges.pop_back();
        if (last - first < 2)
            continue;

        const auto& a = points[(size_t) first];
        const auto& b = points[(size_t) last];
        // The distance is measured at right angles to the line between the ends, with beats and
        // values taken as equal units. For ends (0, 0) and (4, 0) and a point (2, 0.5), it is |0 +
        // 0.5 * 4| / 4 = 0.5. When the ends nearly coincide there is no line to divide by, so the
        // difference in value is used.
        const double dx = b.beat - a.beat, dy = (double) b.value - (double) a.value;
        const double len = std::sqrt (dx * dx + dy * dy);

        float greatest = 0.0f;
        int candidate = -1;
        for (int i = first + 1; i < last; ++i)
        {
            const auto& p = points[(size_t) i];
            const float distance = len < 1e-10
                                       ? (float) std::abs ((double) p.value - (double) a.value)
                                       : (float) (std::abs ((a.beat - p.beat) * dy - ((double) a.value - (double) p.value) * dx) / len);
            if (distance > greatest)
            {
                greatest = distance;
                candidate = i;
            }
        }

        // No candidate means that every inner point lies exactly on the line. Otherwise the
        // furthest point is kept and becomes an end of both new ranges.
        if (candidate >= 0 && greatest > tolerance)
        {
            keep[(size_t) candidate] = 1;
            ranges.emplace_back (candidate, last);
            ranges.emplace_back (first, candidate);
        }
    }

    // Packs the kept points to the front in place; out never passes i, so no unread point is
    // overwritten. Shrinking leaves the capacity alone, which matters when this runs on the live
    // list during a take.
    size_t out = 0;
    for (size_t i = 0; i < (size_t) n; ++i)
        if (keep[i] != 0)
            points[out++] = points[i];
    points.resize (out);
}

void AutomationSource::simplifyBreakpoints (float tolerance)
{
    std::vector<Breakpoint> copy;
    std::uint64_t version = 0;
    {
        const ScopedMatrixLock lock (*this);
        if (breakpoints.size() <= 2)
            return;
        copy = breakpoints;
        // Taken under the same lock as the copy, so the two belong together.
        version = listVersion;
    }

    simplifyPoints (copy, tolerance);

    const ScopedMatrixLock lock (*this);
    if (listVersion == version)
    {
        // copy was declared before the lock, so the old list it now holds is freed after the lock
        // is released.
        breakpoints.swap (copy);
        ++listVersion;
        return;
    }
    // The list changed meanwhile (a take still recording): thin it as it is now.
    simplifyPoints (breakpoints, tolerance);
    ++listVersion;
}

float AutomationSource::getValueAtBeat (double x) const noexcept
{
    if (breakpoints.empty())
        return 0.0f;
    const auto& firstPoint = breakpoints.front();
    const auto& lastPoint = breakpoints.back();
    // The curve is flat outside its points: the first value holds before it and the last value
    // after it.
    if (breakpoints.size() == 1 || x <= firstPoint.beat)
        return firstPoint.value;
    if (x >= lastPoint.beat)
        return lastPoint.value;

    const int mode = getInterpolation();
    for (size_t i = 0; i + 1 < breakpoints.size(); ++i)
    {
        const auto& left = breakpoints[i];
        const auto& right = breakpoints[i + 1];
        // Segments include their left end but not their right. Two points on one beat form an
        // empty segment that never matches, so between the outer points the later of them applies
        // from that beat on, giving a clean jump.
        if (! (left.beat <= x && x < right.beat))
            continue;

        const double width = right.beat - left.beat;
        switch (mode)
        {
            case linear:
            case smooth:
            {
                if (! (width > 0.0))
                    return left.value;
                // With points (2, 0) and (4, 1), beat 2.5 gives t = 0.25, so linear returns 0.25
                // and smooth returns 0.0625 * 2.5, about 0.156.
                auto t = (float) ((x - left.beat) / width);
                if (mode == smooth)
                    t = t * t * (3.0f - 2.0f * t);
                return left.value + (right.value - left.value) * t;
            }
            case step:
                return left.value;
            default:
                break; // an unknown interpolation passes the segment over
        }
    }
    return lastPoint.value;
}

juce::ValueTree AutomationSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (automationKind), nullptr);
    tree.setProperty ("interpolation", getInterpolation(), nullptr);

    juce::ValueTree list ("Breakpoints");
    // Works on a copy, so the lock is not held while the tree is built.
    for (const auto& point : getBreakpoints())
    {
        juce::ValueTree bp ("BP");
        bp.setProperty ("beat", point.beat, nullptr);
        bp.setProperty ("value", (double) point.value, nullptr);
        list.appendChild (bp, nullptr);
    }
    tree.appendChild (list, nullptr);
    return tree;
}

void AutomationSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    setInterpolation (readTreeInt (tree, "interpolation", linear));

    // A beat or value that is not a finite number reads as 0, so the sort never sees a NaN.
    std::vector<Breakpoint> points;
    const auto list = tree.getChildWithName ("Breakpoints");
    points.reserve ((size_t) list.getNumChildren());
    // Values are not clamped, so recorded ones outside -1..1 survive loading.
    for (const auto& child : list)
        points.push_back ({ readTreeDouble (child, "beat", 0.0), readTreeFloat (child, "value", 0.0f) });
    std::sort (points.begin(), points.end(), automationBeatLess);

    const ScopedMatrixLock lock (*this);
    // The list is built and sorted before the lock is taken, and the old one is freed after it is
    // released.
    breakpoints.swap (points);
    ++listVersion;
}

} // namespace orvel
