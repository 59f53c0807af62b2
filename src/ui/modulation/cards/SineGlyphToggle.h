#pragma once

#include "ui/modulation/GlyphToggle.h"

namespace orvel::sourceCardKinds
{

/** The Random card's "Smooth" mode toggle: its label is a small sine wave, drawn, since the
    interface font has no wave character. */
class SineGlyphToggle : public GlyphToggle
{
public:
    void paint (juce::Graphics& g) override;
};

} // namespace orvel::sourceCardKinds
