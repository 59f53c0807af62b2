/*
 * Gives the shared chorus, reverb and master controls their ranges and their places, so editors
 * that use them differ only in the boxes and knob widths they pass in.
 */
#include "ui/editors/instruments/InstrumentEffectRows.h"

namespace orvel::instrumentControls
{

std::array<KnobSpec, 8> EffectRows::knobSpecs() const
{
    // The numbers follow KnobSpec's field order: minimum, maximum, step, default, skew midpoint.
    // The voices row steps by 1 and reads out no decimals because write stores it as a whole
    // number.
    return { {
        { &chorusSpeed, 0.1, 5.0, 0.01, 1.0, 0.0, " Hz", "Chorus Speed", "Chorus Speed", " Hz", 2 },
        { &chorusDepth, 0.0, 1.0, 0.01, 0.3, 0.0, {}, "Chorus Depth", "Chorus Depth", {}, 2 },
        { &chorusMix, 0.0, 1.0, 0.01, 0.3, 0.0, {}, "Chorus Mix", "Chorus Mix", {}, 2 },
        { &reverbSize, 0.0, 1.0, 0.01, 0.5, 0.0, {}, "Reverb Size", "Reverb Size", {}, 2 },
        { &reverbDamp, 0.0, 1.0, 0.01, 0.5, 0.0, {}, "Reverb Damp", "Reverb Damp", {}, 2 },
        { &reverbMix, 0.0, 1.0, 0.01, 0.3, 0.0, {}, "Reverb Mix", "Reverb Mix", {}, 2 },
        { &voices, 1.0, 16.0, 1.0, 4.0, 0.0, {}, "Voices", "Voices", {}, 0 },
        { &masterLevel, 0.0, 1.0, 0.01, 0.7, 0.0, {}, "Master Level", "Master Level", {}, 2 },
    } };
}

void EffectRows::layOut (const juce::Component& chorusBox, const juce::Component& reverbBox, const juce::Component& masterBox,
                         int chorusKnobWidth, int reverbKnobWidth, int masterKnobWidth) const
{
    chorusSwitch.setBounds (innerFrom (chorusBox, 26, 24));
    // The knobs start at 50, right where the switch above them ends (26 + 24).
    placeKnobs (innerFrom (chorusBox, 50, 70), { &chorusSpeed, &chorusDepth, &chorusMix }, chorusKnobWidth, 4);
    reverbSwitch.setBounds (innerFrom (reverbBox, 26, 24));
    placeKnobs (innerFrom (reverbBox, 50, 70), { &reverbSize, &reverbDamp, &reverbMix }, reverbKnobWidth, 4);
    voiceMode.setBounds (innerFrom (masterBox, 26, 24));
    placeKnobs (innerFrom (masterBox, 50, 70), { &voices, &masterLevel }, masterKnobWidth, 4);
}

} // namespace orvel::instrumentControls
