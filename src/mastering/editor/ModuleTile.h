#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::mastering
{

/** One tile of the chain of modules: its place in the chain as two digits, "ON" or "OFF", a
    padlock when the module is protected from proposals, and the module's name. The toggle state
    marks the selected module. The editor writes the four members at every refresh. */
class ModuleTile : public juce::Button
{
public:
    ModuleTile();

    int module = 0;     ///< module index 0..6
    bool on = true;     ///< enabled in the shown settings
    bool locked = false; ///< protected from proposals
    int position = 0;   ///< place in the chain, 0..6

    /** The place as shown: "01" for position 0 up to "07". */
    juce::String positionText() const;

    /** The tile's inner area (bounds inset by 3 + 9 at the sides, 1 + 6 at top and bottom) and the
        padlock's centre, in the tile's coordinates. */
    juce::Rectangle<float> innerArea() const;
    juce::Point<float> padlockCentre() const;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleTile)
};

} // namespace orvel::mastering
