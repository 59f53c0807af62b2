#pragma once

#include "ui/editors/instruments/InstrumentControlRows.h"
#include "ui/editors/instruments/InstrumentControlValues.h"

#include <array>

namespace orvel::instrumentControls
{

/** The chorus, reverb and master rows the wavetable synth's and the voice's editors share: the
    same controls over the same settings of their plug-ins ("chorusEnabled" ... "numVoices"),
    the mixes and the master level through their parameters. The controls are the editors' own
    members; this names them. Message thread only. */
struct EffectRows
{
    juce::ToggleButton& chorusSwitch;
    ParamKnob &chorusSpeed, &chorusDepth, &chorusMix;
    juce::ToggleButton& reverbSwitch;
    ParamKnob &reverbSize, &reverbDamp, &reverbMix;
    juce::ComboBox& voiceMode;
    ParamKnob &voices, &masterLevel;

    /** The knobs' table rows, chorus speed first, master level last. */
    std::array<KnobSpec, 8> knobSpecs() const;

    /** Writes the rows into the plug-in: the switches as 1 or 0, the rest as the setting access
        writes them. */
    template <typename Instrument>
    void write (Instrument& instrument, const SettingAccess<Instrument>& settings) const
    {
        instrument.setSettingValue ("chorusEnabled", chorusSwitch.getToggleState() ? 1.0 : 0.0);
        settings.writeFloatSetting ("chorusSpeed", chorusSpeed.slider);
        settings.writeFloatSetting ("chorusDepth", chorusDepth.slider);
        settings.writeParameterSetting ("chorusMix", chorusMix.slider);

        instrument.setSettingValue ("reverbEnabled", reverbSwitch.getToggleState() ? 1.0 : 0.0);
        settings.writeFloatSetting ("reverbSize", reverbSize.slider);
        settings.writeFloatSetting ("reverbDamping", reverbDamp.slider);
        settings.writeParameterSetting ("reverbMix", reverbMix.slider);

        settings.writeParameterSetting ("masterLevel", masterLevel.slider);
        settings.writeListSetting ("voiceMode", voiceMode);
        settings.writeWholeSetting ("numVoices", voices.slider);
    }

    /** Shows the plug-in's values on the rows, without notification. */
    template <typename Instrument>
    void show (const Instrument& instrument, const SettingAccess<Instrument>& settings) const
    {
        chorusSwitch.setToggleState (instrument.getSettingValue ("chorusEnabled") != 0.0, juce::dontSendNotification);
        showValue (chorusSpeed.slider, instrument.getSettingValue ("chorusSpeed"));
        showValue (chorusDepth.slider, instrument.getSettingValue ("chorusDepth"));
        showValue (chorusMix.slider, settings.readParameterSetting ("chorusMix"));

        reverbSwitch.setToggleState (instrument.getSettingValue ("reverbEnabled") != 0.0, juce::dontSendNotification);
        showValue (reverbSize.slider, instrument.getSettingValue ("reverbSize"));
        showValue (reverbDamp.slider, instrument.getSettingValue ("reverbDamping"));
        showValue (reverbMix.slider, settings.readParameterSetting ("reverbMix"));

        showValue (masterLevel.slider, settings.readParameterSetting ("masterLevel"));
        selectIndex (voiceMode, (int) instrument.getSettingValue ("voiceMode"));
        showValue (voices.slider, instrument.getSettingValue ("numVoices"));
    }

    /** In each box the switch (the voice mode list in the master box) 26 px below its top and
        24 high, the knobs 50 px below its top and 70 high, each the given width, 4 px apart. */
    void layOut (const juce::Component& chorusBox, const juce::Component& reverbBox, const juce::Component& masterBox,
                 int chorusKnobWidth, int reverbKnobWidth, int masterKnobWidth) const;
};

} // namespace orvel::instrumentControls
