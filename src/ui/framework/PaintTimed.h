#pragma once

#include "ui/framework/PaintTimingSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

/** A component whose paints are timed. Subclasses draw in timedPaint (not paint); by default it
    draws what Base draws, so PaintTimed<juce::Slider> times a plain slider. */
template <typename Base>
class PaintTimed : public Base, public PaintTimingSource
{
public:
    using Base::Base;

    void paint (juce::Graphics& g) final
    {
        const auto start = juce::Time::getHighResolutionTicks();
        timedPaint (g);
        const auto ticks = juce::Time::getHighResolutionTicks() - start;
        reportPaint (*this, juce::Time::highResolutionTicksToSeconds (ticks));
    }

protected:
    virtual void timedPaint (juce::Graphics& g) { Base::paint (g); }
};

} // namespace orvel
