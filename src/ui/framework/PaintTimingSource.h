#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** The paint-timing notification the framework does not offer: components deriving from
    PaintTimed<Base> report, after each paint, themselves and how long the paint took. */
class PaintTimingSource
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A paint of the component ended; it took the given seconds. */
        virtual void componentPainted (juce::Component& component, double seconds) = 0;
    };

    virtual ~PaintTimingSource() = default;

    void addPaintListener (Listener* listener);
    void removePaintListener (Listener* listener);

protected:
    /** Tells every listener that a paint of the component took the given seconds. */
    void reportPaint (juce::Component& component, double seconds);

private:
    juce::Array<Listener*> paintListeners;
};

} // namespace orvel
