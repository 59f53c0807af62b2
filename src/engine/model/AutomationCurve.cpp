/*
 * Keeps automation points in a state tree and turns them into immutable snapshots that another
 * thread can evaluate without locks. Edits change the tree, the tree callbacks call publish, and
 * publish gathers the valid points, sorts them and swaps an atomic pointer, retiring the previous
 * snapshot instead of deleting it at once. No new snapshot goes live for a curve that is bypassed,
 * empty or outside a parent tree. PointRewrite avoids the callbacks per point: it takes the tree
 * out, rewrites it, puts it back and publishes its own list once.
 */
#include "engine/model/AutomationCurve.h"

#include "engine/model/TempoSequence.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel::engine
{

namespace
{
const juce::Identifier pointType ("POINT"), paramIDProp ("paramID"), timeBaseProp ("timeBase"), bypassProp ("bypass"),
    tProp ("t"), vProp ("v"), cProp ("c");
} // namespace

const juce::Identifier AutomationCurve::treeType ("AUTOMATIONCURVE");

// Needs a non-empty list sorted by time. Where points inside the curve share a time, the last of
// them takes over from that time on, which makes a step.
float AutomationCurve::Snapshot::valueAt (double time) const noexcept
{
    if (time <= points.front().time)
        return points.front().value;
    if (time >= points.back().time)
        return points.back().value;

    // The last point at or before the time.
    const auto next = std::upper_bound (points.begin(), points.end(), time,
                                        [] (double t, const Point& p) { return t < p.time; });
    // The returns above leave only times strictly between the first and last point, so next is
    // neither begin nor end.
    const auto& a = *(next - 1);
    const auto& b = *next;
    const double span = b.time - a.time;
    double frac = span > 0.0 ? (time - a.time) / span : 1.0;
    // Half way from value 0 to 1, a bend of 1 gives 0.5 to the power of 4 = 0.0625, a bend of -1
    // gives 1 - 0.0625 = 0.9375, and no bend gives 0.5.
    if (a.curve > 0.0f)
        frac = std::pow (frac, 1.0 + 3.0 * a.curve);
    else if (a.curve < 0.0f)
        frac = 1.0 - std::pow (1.0 - frac, 1.0 - 3.0 * a.curve);
    return (float) (a.value + (b.value - a.value) * frac);
}

AutomationCurve::AutomationCurve (const juce::ValueTree& parentTree, const juce::String& id, juce::UndoManager* um)
    : parent (parentTree), paramID (id), undoManager (um)
{
    for (const auto& child : parent)
        if (child.hasType (treeType) && child[paramIDProp].toString() == paramID)
        {
            state = child;
            break;
        }

    if (! state.isValid())
    {
        // The new tree stays outside the parent until ensureAttached, so a curve without content
        // adds nothing to it.
        state = juce::ValueTree (treeType);
        state.setProperty (paramIDProp, paramID, nullptr);
    }

    bypass.referTo (state, bypassProp, undoManager, false);
    state.addListener (this);
    // Points found in an existing tree cause no callback, so the first snapshot is published by
    // hand.
    publish();
}

AutomationCurve::~AutomationCurve()
{
    state.removeListener (this);
    live = nullptr;
}

void AutomationCurve::ensureAttached()
{
    // After detachFromParent the flag keeps later edits from putting the tree back.
    if (! detached && ! state.getParent().isValid() && parent.isValid())
        parent.appendChild (state, undoManager);
}

int AutomationCurve::getNumPoints() const
{
    int n = 0;
    for (const auto& child : state)
        n += child.hasType (pointType) ? 1 : 0;
    return n;
}

AutomationCurve::Point AutomationCurve::getPoint (int index) const
{
    int n = 0;
    for (const auto& child : state)
        if (child.hasType (pointType) && n++ == index)
            return { (double) child[tProp], (float) child[vProp], (float) child[cProp] };
    return {};
}

void AutomationCurve::addPoint (double time, float value, float curve)
{
    if (! std::isfinite (time) || std::isnan (value))
        return;
    ensureAttached();

    juce::ValueTree point (pointType);
    // No undo for these: adding the finished point is the one undoable step.
    point.setProperty (tProp, time, nullptr);
    point.setProperty (vProp, value, nullptr);
    point.setProperty (cProp, std::isfinite (curve) ? juce::jlimit (-1.0f, 1.0f, curve) : 0.0f, nullptr);

    // The index counts children of every type, because addChild expects that position. A point
    // goes after those with an equal time: adding t = 2 to points at 0, 2 and 4 gives index 2.
    int index = 0;
    for (const auto& child : state)
    {
        if (child.hasType (pointType) && (double) child[tProp] > time)
            break;
        ++index;
    }
    state.addChild (point, index, undoManager);
}

void AutomationCurve::clear()
{
    // Backwards, so that a removal does not shift the children still to be visited.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (pointType))
            state.removeChild (i, nullptr);
}

void AutomationCurve::replacePoints (const std::vector<Point>& points)
{
    PointRewrite rewrite (*this, points);
    rewrite.write();
    rewrite.finish();
}

AutomationCurve::PointRewrite::PointRewrite (AutomationCurve& c, const std::vector<Point>& points) : curve (&c)
{
    kept.reserve (points.size());
    for (const auto& p : points)
        if (std::isfinite (p.time) && ! std::isnan (p.value))
            kept.push_back ({ p.time, p.value, std::isfinite (p.curve) ? juce::jlimit (-1.0f, 1.0f, p.curve) : 0.0f });

    // The tree is rewritten while out of the plug-in state and without its own listeners, so the
    // parent's listeners hear of one removal and one addition, no message goes out per point and
    // the curve publishes once.
    curve->batching = true;
    holder = curve->state.getParent();
    index = holder.isValid() ? holder.indexOf (curve->state) : -1;
    // This calls valueTreeParentChanged, but batching already blocks publish, so the old snapshot
    // keeps playing until finish.
    if (holder.isValid())
        holder.removeChild (curve->state, nullptr);
    curve->state.removeListener (curve);
    juce::ValueTree none;
    // Pointing the cached value at an invalid tree takes its own listener off the curve's tree, so
    // write does not call it from another thread.
    curve->bypass.referTo (none, bypassProp, nullptr, false);
}

// The source is left without a curve, so the finish in its destructor does nothing.
AutomationCurve::PointRewrite::PointRewrite (PointRewrite&& other) noexcept
    : curve (std::exchange (other.curve, nullptr)), kept (std::move (other.kept)), holder (std::move (other.holder)),
      index (other.index), written (other.written)
{
}

AutomationCurve::PointRewrite::~PointRewrite() { finish(); }

void AutomationCurve::PointRewrite::write()
{
    if (curve == nullptr || written)
        return;
    written = true;
    // The POINT children are rewritten in place and only the difference in count is added or
    // removed, so that a long curve allocates little.
    auto& state = curve->state;
    size_t next = 0;
    for (int i = 0; i < state.getNumChildren();)
    {
        auto child = state.getChild (i);
        if (! child.hasType (pointType))
        {
            ++i;
            continue;
        }
        if (next == kept.size())
        {
            // The next child moves into this slot, so i stays put. With 5 points in the tree and 3
            // kept, the last two are removed here.
            state.removeChild (i, nullptr);
            continue;
        }
        const auto& p = kept[next++];
        child.setProperty (tProp, p.time, nullptr).setProperty (vProp, p.value, nullptr).setProperty (cProp, p.curve, nullptr);
        ++i;
    }
    for (; next < kept.size(); ++next)
    {
        const auto& p = kept[next];
        state.appendChild (juce::ValueTree (pointType, { { tProp, p.time }, { vProp, p.value }, { cProp, p.curve } }), nullptr);
    }
}

void AutomationCurve::PointRewrite::finish()
{
    if (curve == nullptr)
        return;
    write();
    // Cleared up front, so a second finish, or the destructor after it, returns at once.
    auto& c = *std::exchange (curve, nullptr);
    // The bypass must be bound again before publish, which reads it.
    c.bypass.referTo (c.state, bypassProp, c.undoManager, false);
    c.state.addListener (&c);
    // Of two neighbours at 2 and 3, the second is taken out at index 2, as the first has already
    // gone. Putting the second back first and then the first restores the order; the other way
    // round swaps them.
    if (holder.isValid())
        holder.addChild (c.state, index, nullptr);
    else if (! kept.empty())
        c.ensureAttached();
    c.batching = false;
    c.publish (std::move (kept));
}

AutomationCurve::TimeBase AutomationCurve::getTimeBase() const
{
    // Any other text, or no property at all, means seconds.
    return state[timeBaseProp].toString() == "beats" ? TimeBase::beats : TimeBase::seconds;
}

void AutomationCurve::setTimeBase (TimeBase base)
{
    ensureAttached();
    // Only the unit changes, not the stored times: a point at 4 seconds becomes a point at beat 4.
    state.setProperty (timeBaseProp, base == TimeBase::beats ? "beats" : "seconds", undoManager);
}

void AutomationCurve::setBypass (bool shouldBypass)
{
    ensureAttached();
    bypass = shouldBypass;
}

void AutomationCurve::detachFromParent()
{
    detached = true;
    if (auto p = state.getParent(); p.isValid())
        p.removeChild (state, undoManager);
    publish();
}

bool AutomationCurve::evaluate (double editSeconds, const TempoSequence& tempo, float& valueOut) const noexcept
{
    // Loaded once, so the whole evaluation uses one snapshot even if another is published
    // meanwhile. Acquire pairs with the release in publish and makes the points visible.
    const auto* s = live.load (std::memory_order_acquire);
    if (s == nullptr)
        return false;
    valueOut = s->valueAt (s->beats ? tempo.toBeats (editSeconds) : editSeconds);
    return true;
}

void AutomationCurve::publish()
{
    if (batching)
        return;
    std::vector<Point> points;
    if (! bypass.get() && state.getParent().isValid())
        for (const auto& child : state)
        {
            if (! child.hasType (pointType))
                continue;
            const double t = child[tProp];
            const float v = child[vProp];
            if (std::isfinite (t) && ! std::isnan (v))
                points.push_back ({ t, v, juce::jlimit (-1.0f, 1.0f, (float) child[cProp]) });
        }
    publish (std::move (points));
}

void AutomationCurve::publish (std::vector<Point> points)
{
    std::unique_ptr<Snapshot> next;
    // Tested here too, because PointRewrite::finish calls this overload directly.
    if (! bypass.get() && state.getParent().isValid() && ! points.empty())
    {
        next = std::make_unique<Snapshot>();
        next->beats = getTimeBase() == TimeBase::beats;
        next->points = std::move (points);
        const auto earlier = [] (const Point& a, const Point& b) { return a.time < b.time; };
        // A stable sort keeps points with equal times in their given order, which decides the
        // value valueAt steps to.
        if (! std::is_sorted (next->points.begin(), next->points.end(), earlier))
            std::stable_sort (next->points.begin(), next->points.end(), earlier);
    }

    const bool wasActive = current != nullptr;
    // The pointer is swapped before the old snapshot is retired, so a reader that arrives later
    // cannot pick up the retired one.
    live.store (next.get(), std::memory_order_release);
    retired.retire (std::move (current));
    current = std::move (next);

    // Both pointers are settled by now, so a callback already sees the new snapshot. Going
    // backwards lets a listener remove itself.
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i])
            l->curveChanged (*this);
    if (wasActive != (current != nullptr) && onActivityChanged)
        onActivityChanged();
}

void AutomationCurve::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The cached value's own listener may run after this one, and publish would then read the old
    // bypass.
    if (property == bypassProp)
        bypass.forceUpdateOfCachedValue();
    publish();
}

void AutomationCurve::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { publish(); }
void AutomationCurve::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { publish(); }
// Gaining or losing a parent, by undo as well, switches the snapshot on or off.
void AutomationCurve::valueTreeParentChanged (juce::ValueTree&) { publish(); }

} // namespace orvel::engine
