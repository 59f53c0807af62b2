#include "engine/model/AutomationCurve.h"

#include "engine/model/TempoSequence.h"

#include <algorithm>
#include <cmath>

namespace orvel::engine
{

namespace
{
const juce::Identifier pointType ("POINT"), paramIDProp ("paramID"), timeBaseProp ("timeBase"), bypassProp ("bypass"),
    tProp ("t"), vProp ("v"), cProp ("c");
} // namespace

const juce::Identifier AutomationCurve::treeType ("AUTOMATIONCURVE");

float AutomationCurve::Snapshot::valueAt (double time) const noexcept
{
    if (time <= points.front().time)
        return points.front().value;
    if (time >= points.back().time)
        return points.back().value;

    // The last point at or before the time.
    const auto next = std::upper_bound (points.begin(), points.end(), time,
                                        [] (double t, const Point& p) { return t < p.time; });
    const auto& a = *(next - 1);
    const auto& b = *next;
    const double span = b.time - a.time;
    double frac = span > 0.0 ? (time - a.time) / span : 1.0;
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
        state = juce::ValueTree (treeType);
        state.setProperty (paramIDProp, paramID, nullptr);
    }

    bypass.referTo (state, bypassProp, undoManager, false);
    state.addListener (this);
    publish();
}

AutomationCurve::~AutomationCurve()
{
    state.removeListener (this);
    live = nullptr;
}

void AutomationCurve::ensureAttached()
{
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
    point.setProperty (tProp, time, nullptr);
    point.setProperty (vProp, value, nullptr);
    point.setProperty (cProp, std::isfinite (curve) ? juce::jlimit (-1.0f, 1.0f, curve) : 0.0f, nullptr);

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
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (pointType))
            state.removeChild (i, nullptr);
}

void AutomationCurve::replacePoints (const std::vector<Point>& points)
{
    // A fresh tree takes the place of the old one: the old points go with it at once, without a
    // message for each, and the new ones are added where nothing listens.
    juce::ValueTree fresh (treeType);
    fresh.copyPropertiesFrom (state, nullptr);
    for (const auto& child : state)
        if (! child.hasType (pointType))
            fresh.appendChild (child.createCopy(), nullptr);
    for (const auto& p : points)
        if (std::isfinite (p.time) && ! std::isnan (p.value))
            fresh.appendChild (juce::ValueTree (pointType, { { tProp, p.time },
                                                             { vProp, p.value },
                                                             { cProp, std::isfinite (p.curve) ? juce::jlimit (-1.0f, 1.0f, p.curve) : 0.0f } }),
                               nullptr);

    {
        const juce::ScopedValueSetter<bool> quiet (batching, true);
        auto holder = state.getParent();
        const int index = holder.isValid() ? holder.indexOf (state) : -1;
        if (holder.isValid())
            holder.removeChild (state, nullptr);
        state.removeListener (this);
        state = fresh;
        bypass.referTo (state, bypassProp, undoManager, false);
        state.addListener (this);
        if (holder.isValid())
            holder.addChild (state, index, nullptr);
        else if (! points.empty())
            ensureAttached();
    }
    publish();
}

AutomationCurve::TimeBase AutomationCurve::getTimeBase() const
{
    return state[timeBaseProp].toString() == "beats" ? TimeBase::beats : TimeBase::seconds;
}

void AutomationCurve::setTimeBase (TimeBase base)
{
    ensureAttached();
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
    std::unique_ptr<Snapshot> next;
    const bool playing = ! bypass.get() && state.getParent().isValid();
    if (playing)
    {
        next = std::make_unique<Snapshot>();
        next->beats = getTimeBase() == TimeBase::beats;
        for (const auto& child : state)
        {
            if (! child.hasType (pointType))
                continue;
            const double t = child[tProp];
            const float v = child[vProp];
            if (std::isfinite (t) && ! std::isnan (v))
                next->points.push_back ({ t, v, juce::jlimit (-1.0f, 1.0f, (float) child[cProp]) });
        }
        std::stable_sort (next->points.begin(), next->points.end(),
                          [] (const Point& a, const Point& b) { return a.time < b.time; });
        if (next->points.empty())
            next.reset();
    }

    const bool wasActive = current != nullptr;
    live.store (next.get(), std::memory_order_release);
    retired.retire (std::move (current));
    current = std::move (next);

    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i])
            l->curveChanged (*this);
    if (wasActive != (current != nullptr) && onActivityChanged)
        onActivityChanged();
}

void AutomationCurve::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == bypassProp)
        bypass.forceUpdateOfCachedValue();
    publish();
}

void AutomationCurve::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { publish(); }
void AutomationCurve::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { publish(); }
void AutomationCurve::valueTreeParentChanged (juce::ValueTree&) { publish(); }

} // namespace orvel::engine
