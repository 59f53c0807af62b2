/*
 * Checks the chorus, reverb and master controls that instrument editors share, using a fake
 * instrument that keeps its settings in a map. Values travel from the settings into the controls
 * with show and back with write, which stores a knob only if it was moved. The knob table has to
 * be applied and the voice list filled before show, since a slider holds values to its range and a
 * list can select only items it has. The last test checks where the controls land inside their
 * three boxes.
 */
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/instruments/InstrumentEffectRows.h"

#include <gtest/gtest.h>

#include <map>

namespace orvel::test::instrumentEffectRowsTest
{

using instrumentControls::EffectRows;

/** Stored settings without parameters: every value goes through the settings. */
struct FakeInstrument
{
    engine::AutomatableParameter* getParameterByID (const juce::String&) const { return nullptr; }
    // A key that was never stored reads as 0, and looking it up does not add it to the map.
    double getSettingValue (const juce::String& key) const
    {
        const auto found = values.find (key);
        return found != values.end() ? found->second : 0.0;
    }
    // The log keeps the order of writes and repeated keys, so a comparison with the whole list
    // also catches a setting stored twice.
    void setSettingValue (const juce::String& key, double value)
    {
        values[key] = value;
        written.add (key);
    }
    std::map<juce::String, double> values;
    juce::StringArray written;
};

// Members are built in the order they are declared, so the controls exist by the time "rows"
// receives them, and they outlive it on destruction.
struct Rows
{
    Rows()
    {
        instrumentControls::fillList (voiceMode, { "Mono", "Legato", "Poly" });
        // The action is empty because the tests call write themselves.
        instrumentControls::setUpKnobs (panel, rows.knobSpecs(), instrumentControls::TitleTooltip::keep, [] {});
    }

    struct Panel : NodeEditorPanel
    {
        Panel() : NodeEditorPanel (nullptr) {}
        int getPreferredHeight() override { return 100; }
    } panel;
    juce::ToggleButton chorusSwitch, reverbSwitch;
    ParamKnob chorusSpeed { "Speed", {} }, chorusDepth { "Depth", {} }, chorusMix { "Mix", {} };
    ParamKnob reverbSize { "Size", {} }, reverbDamp { "Damp", {} }, reverbMix { "Mix", {} };
    juce::ComboBox voiceMode;
    ParamKnob voices { "Voices", {} }, masterLevel { "Level", {} };
    EffectRows rows { chorusSwitch, chorusSpeed, chorusDepth, chorusMix, reverbSwitch, reverbSize, reverbDamp, reverbMix,
                      voiceMode, voices, masterLevel };
};

TEST (InstrumentEffectRows, ShowsThePluginsSettingsAndWritesOnlyWhatMoved)
{
    Rows r;
    FakeInstrument instrument;
    FakeInstrument* pointer = &instrument;
    const instrumentControls::SettingAccess<FakeInstrument> settings { pointer };
    // Filling the map directly bypasses setSettingValue, so the log of writes is still empty when
    // write is first called.
    instrument.values = { { "chorusEnabled", 1.0 }, { "chorusSpeed", 2.5 }, { "chorusDepth", 0.4 }, { "chorusMix", 0.2 },
                          { "reverbEnabled", 0.0 }, { "reverbSize", 0.8 }, { "reverbDamping", 0.6 }, { "reverbMix", 0.35 },
                          { "masterLevel", 0.9 }, { "voiceMode", 2.0 }, { "numVoices", 8.0 } };

    r.rows.show (instrument, settings);
    EXPECT_TRUE (r.chorusSwitch.getToggleState());
    EXPECT_FALSE (r.reverbSwitch.getToggleState());
    const std::pair<ParamKnob*, double> shown[] = { { &r.chorusSpeed, 2.5 }, { &r.chorusDepth, 0.4 }, { &r.chorusMix, 0.2 },
                                                    { &r.reverbSize, 0.8 },  { &r.reverbDamp, 0.6 },  { &r.reverbMix, 0.35 },
                                                    { &r.masterLevel, 0.9 }, { &r.voices, 8.0 } };
    for (const auto& [knob, value] : shown)
        EXPECT_DOUBLE_EQ (knob->slider.getValue(), value) << knob->slider.getTitle();
    // The setting counts modes from 0 and the list's ids from 1: 2.0 selects id 3, "Poly", and
    // writing turns it back into 2.0.
    EXPECT_EQ (r.voiceMode.getSelectedId(), 3);

    // Written back unmoved: only the switches and the list are stored again, with their values.
    r.rows.write (instrument, settings);
    EXPECT_EQ (instrument.written, (juce::StringArray { "chorusEnabled", "reverbEnabled", "voiceMode" }));
    EXPECT_EQ (instrument.values["voiceMode"], 2.0);

    // Clearing the log makes the checks below see only the second write.
    instrument.written.clear();
    r.reverbSwitch.setToggleState (true, juce::dontSendNotification);
    r.reverbSize.slider.setValue (0.25, juce::dontSendNotification);
    r.voices.slider.setValue (5.0, juce::dontSendNotification);
    r.rows.write (instrument, settings);
    EXPECT_EQ (instrument.values["reverbEnabled"], 1.0);
    EXPECT_DOUBLE_EQ (instrument.values["reverbSize"], 0.25);
    EXPECT_EQ (instrument.values["numVoices"], 5.0);
    EXPECT_TRUE (instrument.written.contains ("reverbSize"));
    EXPECT_FALSE (instrument.written.contains ("chorusSpeed"));
}

TEST (InstrumentEffectRows, TheKnobTableCoversTheRowsInOrder)
{
    Rows r;
    const auto specs = r.rows.knobSpecs();
    const ParamKnob* order[] = { &r.chorusSpeed, &r.chorusDepth, &r.chorusMix, &r.reverbSize,
                                 &r.reverbDamp,  &r.reverbMix,   &r.voices,    &r.masterLevel };
    for (size_t i = 0; i < specs.size(); ++i)
        EXPECT_EQ (specs[i].knob, order[i]) << i;
    // These properties come from the Rows constructor, which passed the same table to setUpKnobs.
    EXPECT_EQ (r.chorusSpeed.slider.getTitle(), "Chorus Speed");
    EXPECT_EQ (r.voices.slider.getInterval(), 1.0);
    EXPECT_EQ (r.voices.slider.getMaximum(), 16.0);
    EXPECT_EQ (r.masterLevel.slider.getDoubleClickReturnValue(), 0.7);
}

TEST (InstrumentEffectRows, EachBoxHoldsItsSwitchAboveItsKnobs)
{
    Rows r;
    juce::Component chorusBox, reverbBox, masterBox;
    chorusBox.setBounds (0, 0, 300, 124);
    reverbBox.setBounds (312, 0, 300, 124);
    masterBox.setBounds (624, 0, 200, 124);
    // The last three numbers are the knob widths for chorus, reverb and master.
    r.rows.layOut (chorusBox, reverbBox, masterBox, 88, 80, 60);
    EXPECT_EQ (r.chorusSwitch.getBounds(), juce::Rectangle<int> (8, 26, 284, 24));
    // Knobs start below the switch, at 26 + 24 = 50, and end 4 pixels above the bottom of the box:
    // 124 - 50 - 4 = 70.
    EXPECT_EQ (r.chorusSpeed.getBounds(), juce::Rectangle<int> (8, 50, 88, 70));
    // Knobs stand 4 pixels apart, so the chorus step is 88 + 4 = 92; the third ends at 192 + 88 =
    // 280, within the inner edge at 292.
    EXPECT_EQ (r.chorusMix.getBounds(), juce::Rectangle<int> (8 + 2 * 92, 50, 88, 70));
    EXPECT_EQ (r.reverbSwitch.getBounds(), juce::Rectangle<int> (320, 26, 284, 24));
    EXPECT_EQ (r.reverbDamp.getBounds(), juce::Rectangle<int> (320 + 84, 50, 80, 70));
    // The master box has no switch; the voice list takes that row instead.
    EXPECT_EQ (r.voiceMode.getBounds(), juce::Rectangle<int> (632, 26, 184, 24));
    EXPECT_EQ (r.voices.getBounds(), juce::Rectangle<int> (632, 50, 60, 70));
    EXPECT_EQ (r.masterLevel.getBounds(), juce::Rectangle<int> (632 + 64, 50, 60, 70));
}

} // namespace orvel::test::instrumentEffectRowsTest
