#pragma once

#include "ui/framework/PaintTimingSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** Counts how often tracked components paint and how long their paints take.

    Paint durations arrive from components deriving from PaintTimed<Base>; other tracked
    components are followed only for their deletion. A tracked component may be deleted at any
    time: it leaves the list and, if it was the slowest, the statistics. Message thread only. */
class PaintDiagnosticsCollector : public juce::ComponentListener, public PaintTimingSource::Listener
{
public:
    struct PaintStats
    {
        int paintCount = 0;
        double longestPaintMicroseconds = 0.0;
        double totalPaintMicroseconds = 0.0;
        juce::Component* slowestComponent = nullptr;
    };

    PaintDiagnosticsCollector() = default;
    ~PaintDiagnosticsCollector() override;

    /** Follows a component; tracking it again changes nothing. */
    void track (juce::Component* component);

    /** The statistics since the last call; counting starts again from zero. */
    PaintStats takeStats();

    /** The components followed now, in the order they were tracked. */
    const juce::Array<juce::Component*>& getTrackedComponents() const noexcept { return tracked; }

    void componentPainted (juce::Component& component, double seconds) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    juce::Array<juce::Component*> tracked;
    PaintStats stats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaintDiagnosticsCollector)
};

} // namespace orvel
