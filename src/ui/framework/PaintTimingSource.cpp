#include "ui/framework/PaintTimingSource.h"

namespace orvel
{

void PaintTimingSource::addPaintListener (Listener* listener)
{
    if (listener != nullptr)
        paintListeners.addIfNotAlreadyThere (listener);
}

void PaintTimingSource::removePaintListener (Listener* listener)
{
    paintListeners.removeAllInstancesOf (listener);
}

void PaintTimingSource::reportPaint (juce::Component& component, double seconds)
{
    // Backwards and re-checked, so a listener may remove itself or others while being told.
    for (int i = paintListeners.size(); --i >= 0;)
        if (i < paintListeners.size())
            paintListeners.getUnchecked (i)->componentPainted (component, seconds);
}

} // namespace orvel
