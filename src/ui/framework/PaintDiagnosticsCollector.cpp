/*
 * Gathers paint timings from tracked components into one running set of statistics. Tracking
 * registers the collector as a listener, paint callbacks add to the totals, and takeStats() hands
 * them over and starts again from zero.
 */
#include "ui/framework/PaintDiagnosticsCollector.h"

namespace orvel
{

PaintDiagnosticsCollector::~PaintDiagnosticsCollector()
{
    // Components that outlive the collector must not keep calling it, so both registrations are
    // undone here.
    for (auto* component : tracked)
    {
        if (component == nullptr)
            continue;
        component->removeComponentListener (this);
        if (auto* source = dynamic_cast<PaintTimingSource*> (component))
            source->removePaintListener (this);
    }
}

void PaintDiagnosticsCollector::track (juce::Component* component)
{
    if (component == nullptr || tracked.contains (component))
        return;

    component->addComponentListener (this);
    // Components that are not a PaintTimingSource are still tracked, but add no timings.
    if (auto* source = dynamic_cast<PaintTimingSource*> (component))
        source->addPaintListener (this);
    tracked.add (component);
}

PaintDiagnosticsCollector::PaintStats PaintDiagnosticsCollector::takeStats()
{
    const auto taken = stats;
    stats = {};
    return taken;
}

void PaintDiagnosticsCollector::componentPainted (juce::Component& component, double seconds)
{
    ++stats.paintCount;
    const double microseconds = seconds * 1.0e6;
    stats.totalPaintMicroseconds += microseconds;
    // Strictly greater, so among equally slow paints the first one keeps its place.
    if (microseconds > stats.longestPaintMicroseconds)
    {
        stats.longestPaintMicroseconds = microseconds;
        stats.slowestComponent = &component;
    }
}

void PaintDiagnosticsCollector::componentBeingDeleted (juce::Component& component)
{
    // The component's own listener lists are going away with it: nothing to unregister.
    tracked.removeAllInstancesOf (&component);
    // The longest time stays in the statistics; only the pointer to the vanishing component is
    // dropped.
    if (stats.slowestComponent == &component)
        stats.slowestComponent = nullptr;
}

} // namespace orvel
