/*
 * Checks the panel that edits the built-in effects by working its knobs, toggles, mode list,
 * buttons and preset results, then comparing what it shows with the plug-in's values, its stored
 * state and the node. Two tables give the expected titles, captions, ranges and targets, and the
 * EffectEditor fixture turns a table row into the value and the change list to expect. A typical
 * test opens an effect, attaches a change watch, clears the watch and the recorder, acts once, and
 * compares both. In the reports, false goes with an edit of one control and true with a preset or
 * a randomize.
 */
#include "ui/editors/effects/InternalEffectEditorTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include "core/project/InternalEffectPresets.h"
#include "engine/model/Edit.h"
#include "engine/model/EngineIDs.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"

#include "support/SeededRandom.h"
#include "ui/editors/InstrumentEditorPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::internalEffectEditorPanelTest
{

using Changes = std::vector<std::string>;

// Expected titles and description for one kind of effect; the kind text is also what opens the
// effect and what selects its knob rows.
struct KindRow
{
    const char* kind;
    const char* section1;
    const char* section2;
    const char* description;
};

// The equaliser's section titles are empty because it shows four band boxes instead, and its first
// section is expected to be hidden.
const KindRow kindRows[] = {
    { "reverb", "Space", "Balance", "Shape a space around the sound" },
    { "delay", "Echo", "Balance", "Set the time and the length of the echo trail" },
    { "eq", "", "", "Four bands / low shelf, two peak filters and high shelf" },
    { "compressor", "Compression", "Timing & makeup", "Control dynamics, then shape the movement" },
    { "chorus", "Movement", "Stereo & blend", "Add movement and stereo depth" },
    { "phaser", "Sweep", "Resonance", "Sweep the tone with a resonant phase effect" },
    { "filter", "Tone", "Filter mode", "Choose the frequency range to retain" },
    { "utility", "Stereo image", "Channel operations", "Trim level, adjust the image and manage polarity" },
};

/** A knob as the control tables give it. "drives" is a parameter id, or "setting:" and the
    stored setting's name. */
struct KnobRow
{
    const char* kind;
    const char* caption;
    std::string drives;
    // Given in the units the slider shows, not as a 0 to 1 proportion. The Ratio row's step is
    // checked by snapping a value, since its slider does not get the interval check.
    double minimum, maximum, step, defaultValue;
    const char* suffix;
    // The value expected at half of the slider's travel. Zero stands for a linear slider, whose
    // middle is the mean of its two limits.
    double skewMid;
    const char* tooltip;
};

// Builds the full table afresh on each call. The equaliser rows point into a static list of
// strings that the next call clears, so rows from one call must be used up before knobRows() or
// rowsOf() runs again.
std::vector<KnobRow> knobRows()
{
    // Within a kind the order matters: the tests pair these rows with the panel's knobs by index.
    std::vector<KnobRow> rows {
        { "reverb", "Room Size", "room size", 0, 1, 0.01, 0.5, "", 0, "Size of the simulated space" },
        { "reverb", "Damp", "damping", 0, 1, 0.01, 0.5, "", 0, "High-frequency damping of the reverb tail" },
        { "reverb", "Wet", "wet level", 0, 1, 0.01, 0.33, "", 0, "Reverb level" },
        { "reverb", "Dry", "dry level", 0, 1, 0.01, 1, "", 0, "Direct signal level" },
        { "reverb", "Width", "width", 0, 1, 0.01, 1, "", 0, "Stereo width of the reverb" },
        { "delay", "Feedback", "feedback", -30, 0, 0.1, -12, " dB", 0, "Regeneration - how long echoes repeat" },
        { "delay", "Mix", "mix proportion", 0, 1, 0.01, 0.3, "", 0, "Dry/wet balance" },
        { "delay", "Length", "setting:length", 1, 2000, 1, 250, " ms", 200, "Delay time in milliseconds" },
        { "compressor", "Threshold", "threshold", 0.01, 1, 0.01, 1, "", 0, "Level where compression starts" },
        { "compressor", "Ratio", "ratio", 0, 0.95, 0.001, 0.5, "", 0, "Compression amount above the threshold" },
        { "compressor", "Attack", "attack", 0.3, 200, 0.1, 10, " ms", 20, "How fast compression engages" },
        { "compressor", "Release", "release", 10, 1000, 1, 100, " ms", 100, "How fast compression lets go" },
        { "compressor", "Output", "output gain", -20, 20, 0.1, 0, " dB", 0, "Makeup gain after compression" },
        { "chorus", "Depth", "setting:depthMs", 0, 20, 0.1, 3, " ms", 0, "Modulation depth" },
        { "chorus", "Width", "setting:width", 0, 1, 0.01, 0.5, "", 0, "Stereo width" },
        { "chorus", "Speed", "setting:speedHz", 0.1, 10, 0.01, 1, " Hz", 0, "Modulation rate" },
        { "chorus", "Mix", "setting:mixProportion", 0, 1, 0.01, 0.3, "", 0, "Dry/wet balance" },
        { "phaser", "Depth", "setting:depth", 0, 1, 0.01, 0.5, "", 0, "Sweep depth" },
        { "phaser", "Rate", "setting:rate", 0.1, 10, 0.01, 1, " Hz", 0, "Sweep rate" },
        { "phaser", "Feedback", "setting:feedback", 0, 0.95, 0.01, 0.5, "", 0, "Resonance of the sweep" },
        { "filter", "Frequency", "frequency", 10, 22000, 1, 22000, " Hz", 2000, "Cutoff frequency" },
        { "utility", "Gain", "utilGain", -24, 24, 0.1, 0, " dB", 0, "Level trim" },
        { "utility", "Width", "utilWidth", 0, 2, 0.01, 1, "", 0, "Stereo width (1 = unchanged, 0 = mono)" },
        { "utility", "Balance", "utilBalance", -1, 1, 0.01, 0, "", 0, "Attenuates the opposite side" },
    };
    // One line per band: the short name goes into captions, the long name into tooltips, then come
    // three parameter ids and the default frequency. The ids must match the plug-in's exactly,
    // even where they say low-pass and the panel titles the band a low shelf.
    const std::tuple<const char*, const char*, const char*, const char*, const char*, double> bands[] = {
        { "Lo", "Low", "Low-pass freq", "Low-pass gain", "Low-pass Q", 80 },
        { "M1", "Mid 1", "Mid freq 1", "Mid gain 1", "Mid Q 1", 500 },
        { "M2", "Mid 2", "Mid freq 2", "Mid gain 2", "Mid Q 2", 2000 },
        { "Hi", "High", "High-pass freq", "High-pass gain", "High-pass Q", 8000 },
    };
    // The captions and tooltips are built from the band names, so they live as long as the table.
    static std::vector<std::string> texts;
    texts.clear();
    // Four bands times three knobs times two texts makes 24. Reserving them up front keeps the
    // vector from reallocating, which would move short strings along with their characters and
    // leave the pointers handed out earlier dangling.
    texts.reserve (24);
    for (const auto& [shortName, longName, freq, gain, q, defaultFreq] : bands)
    {
        // Stores the text first and returns a pointer into the stored copy; a pointer into the
        // argument would die with the call.
        auto keep = [] (std::string s) { texts.push_back (std::move (s)); return texts.back().c_str(); };
        const std::string s (shortName), l (longName);
        // For the first band this gives the caption "Lo Freq", the tooltip "Low band frequency"
        // and a default of 80 Hz, with 1000 Hz at the middle of the travel.
        rows.push_back ({ "eq", keep (s + " Freq"), freq, 20, 20000, 1, defaultFreq, " Hz", 1000, keep (l + " band frequency") });
        rows.push_back ({ "eq", keep (s + " Gain"), gain, -20, 20, 0.1, 0, " dB", 0, keep (l + " band boost/cut") });
        rows.push_back ({ "eq", keep (s + " Q"), q, 0.1, 4, 0.01, 0.7, "", 0, keep (l + " band width (higher = narrower)") });
    }
    return rows;
}

struct EffectEditor : InternalEffectEditorFixture
{
    // Picks one kind's rows in table order. The comparison is between a std::string and a C
    // string, so it goes by content and not by address.
    std::vector<KnobRow> rowsOf (const std::string& kind) const
    {
        std::vector<KnobRow> out;
        for (const auto& row : knobRows())
            if (kind == row.kind)
                out.push_back (row);
        return out;
    }

    /** The value the plug-in holds for what a knob drives. */
    double pluginValue (const std::string& drives) const
    {
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test. The prefix has 8 characters, so "setting:length" leaves "length".
        if (drives.rfind ("setting:", 0) == 0)
        {
            const juce::String name (drives.substr (8));
            // The delay is asked for its length through its own getter. That ignores the name,
            // which works because length is the one delay setting in the table.
            if (auto* delay = dynamic_cast<engine::DelayPlugin*> (&plugin()))
                return delay->getLengthMs();
            // The other settings are read straight from the stored state. A property that is
            // absent comes back as a void value and converts to 0.
            return (double) plugin().state.getProperty (juce::Identifier (name));
        }
        return parameter (drives).getCurrentValue();
    }

    /** What moving a knob changes: for a parameter its bound property, one notification and its
        key in the node's saved patch; for a setting its stored property. */
    Changes changeOf (const std::string& drives) const
    {
        // A setting is no automatable parameter, so it gives a single line: no notification and no
        // entry in the saved patch.
        if (drives.rfind ("setting:", 0) == 0)
            return { "plugin " + drives.substr (8) };
        auto& p = parameter (drives);
        // Spaces in the id become underscores in the patch key, so "room size" ends in
        // "/room_size". The "x1" makes a second notification for the same move a failure.
        Changes c { "node " + patchPath() + "/" + juce::String (drives).replace (" ", "_").toStdString(),
                    "notified " + drives + " x1", "plugin " + p.getBoundPropertyName().toStdString() };
        // The lines are compared as a sorted list, so the order in which the three effects of a
        // move arrive does not matter.
        std::sort (c.begin(), c.end());
        return c;
    }
};

// Walks both tables and compares the freshly opened panel with them, down to ranges, snapping,
// mid-travel values and modulation targets.
TEST_F (EffectEditor, EachKindShowsItsSectionsDescriptionAndKnobsAsTabled)
{
    // Without a display the test fails here; it is not skipped.
    ASSERT_TRUE (displayAvailable());
    for (const auto& kind : kindRows)
    {
        SCOPED_TRACE (kind.kind);
        auto& p = openEffect (kind.kind);
        EXPECT_EQ (p.section1.getTitleText(), juce::String (kind.section1));
        EXPECT_EQ (p.section2.getTitleText(), juce::String (kind.section2));
        EXPECT_EQ (p.descriptionLabel.getText(), juce::String (kind.description));

        const auto rows = rowsOf (kind.kind);
        // The counts must agree before the loop below indexes both lists with the same number.
        ASSERT_EQ (p.getKnobs().size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            SCOPED_TRACE (row.caption);
            const auto& bound = p.getKnobs()[i];
            auto& s = bound.knob->slider;
            EXPECT_EQ (bound.caption, juce::String (row.caption));
            EXPECT_EQ (bound.knob->captionLabel.getText(), juce::String (row.caption));
            EXPECT_EQ (s.getTitle(), juce::String (row.caption));
            EXPECT_EQ (s.getTooltip(), juce::String (row.tooltip));
            EXPECT_DOUBLE_EQ (s.getMinimum(), row.minimum);
            EXPECT_DOUBLE_EQ (s.getMaximum(), row.maximum);
            if (juce::String (row.caption) == "Ratio")
            {
                // Its reversed range snaps to thousandths itself.
                const double before = s.getValue();
                s.setValue (0.12345, juce::dontSendNotification);
                EXPECT_NEAR (s.getValue(), 0.123, 1.0e-12);
                s.setValue (before, juce::dontSendNotification);
            }
            else
            {
                EXPECT_DOUBLE_EQ (s.getInterval(), row.step);
            }
            EXPECT_NEAR (s.getDoubleClickReturnValue(), row.defaultValue, 1.0e-9);
            EXPECT_EQ (s.getTextValueSuffix(), juce::String (row.suffix));
            // The delay's Length has its middle at 200 ms although the mean of its limits is
            // 1000.5. A row without a skew, such as Feedback from -30 to 0, must have it at -15.
            const double middle = row.skewMid > 0 ? row.skewMid : 0.5 * (row.minimum + row.maximum);
            // The tolerance grows with the size of the value: at 2000 Hz it is 0.002, and for
            // middles of 1 or below it stays at one millionth.
            EXPECT_NEAR (s.proportionOfLengthToValue (0.5), middle, 1.0e-6 * std::max (1.0, middle));
            const bool isSetting = row.drives.rfind ("setting:", 0) == 0;
            // A knob that drives a stored setting has no parameter behind it, so the pointer is
            // null and must not be followed.
            EXPECT_EQ (bound.parameter == nullptr, isSetting);
            if (! isSetting)
            {
                EXPECT_EQ (bound.parameter->getParameterID(), juce::String (row.drives));
            }
            // Parameters hold floats while the slider holds doubles, so exact equality would fail
            // for values such as 0.33.
            EXPECT_NEAR (s.getValue(), pluginValue (row.drives), 1.0e-4) << "the knob starts at the plug-in's value";
            // Modulation targets are named by ":plugin:" and the parameter id. Knobs that drive
            // settings must not be found this way.
            EXPECT_EQ (p.findModulatedKnob (":plugin:" + juce::String (row.drives)) != nullptr, ! isSetting);
        }
        EXPECT_TRUE (reports().empty()) << "opening reports nothing";
    }
}

// Compares the entire change list after each nudge, so a knob that also touches a neighbouring
// field fails just as one that writes nothing does.
TEST_F (EffectEditor, EachKnobDraggedChangesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    for (const auto& kind : kindRows)
    {
        SCOPED_TRACE (kind.kind);
        auto& p = openEffect (kind.kind);
        PluginChangeWatch watch (plugin(), node);
        for (const auto& row : rowsOf (kind.kind))
        {
            SCOPED_TRACE (row.caption);
            auto* knob = p.findKnob (row.caption);
            ASSERT_NE (knob, nullptr);
            // Both are emptied right before the nudge so that the lists hold the effects of this
            // knob alone and not those of the one before.
            watch.reset();
            recorder->clear();
            nudgeSlider (knob->slider);
            EXPECT_EQ (watch.changes(), changeOf (row.drives));
            EXPECT_EQ (reports(), std::vector<bool> { false });
            EXPECT_NEAR (knob->slider.getValue(), pluginValue (row.drives), 1.0e-4);
        }
    }

    // The delay's length is stored in whole milliseconds.
    auto& delay = openEffect ("delay");
    auto* length = delay.findKnob ("Length");
    dragSlider (length->slider, -7.0f);
    // Sliders deliver doubles, so this checks the type of the stored property and not just that
    // its value is whole.
    EXPECT_TRUE (plugin().state.getProperty ("length").isInt());
}

// Gain and pan belong to the node and not to the effect. The expected lists therefore hold node
// lines alone, and a line starting with "plugin" or "notified" would fail the test.
TEST_F (EffectEditor, TheOutputRowEditsTheNodesGainAndPan)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("phaser");
    const auto parameters = InstrumentEditorFixture::patchPath ("Parameters");
    const std::pair<ParamKnob*, Changes> rows[] = {
        { &p.gainKnob, { "node " + parameters + "/Param[0]/value", "node nodeGainDb" } },
        { &p.panKnob, { "node " + parameters + "/Param[1]/value", "node nodePan" } },
    };
    PluginChangeWatch watch (plugin(), node);
    for (const auto& [knob, expected] : rows)
    {
        watch.reset();
        recorder->clear();
        nudgeSlider (knob->slider);
        // The table entries are const, so a copy is sorted to match the order of the watch's list.
        auto sorted = expected;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (watch.changes(), sorted);
        EXPECT_EQ (reports(), std::vector<bool> { false });
    }
    EXPECT_FLOAT_EQ (node->getGainDb(), (float) p.gainKnob.slider.getValue());
    EXPECT_FLOAT_EQ (node->getPan(), (float) p.panKnob.slider.getValue());
    EXPECT_EQ (p.gainKnob.slider.getTitle(), "Gain");
    EXPECT_EQ (p.panKnob.slider.getTitle(), "Pan");
    EXPECT_EQ (p.gainKnob.slider.getTextValueSuffix(), " dB");
    EXPECT_DOUBLE_EQ (p.gainKnob.slider.getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ (p.gainKnob.slider.getMaximum(), 6.0);
}

TEST_F (EffectEditor, DoubleClickingWetReturnsItToItsDefault)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("reverb");
    // Moves the parameter first and then syncs the panel, so the knob starts away from its default
    // and the reset has something to do.
    parameter ("wet level").setParameter (0.8f, juce::sendNotificationSync);
    p.syncFromPlugin();
    auto& wet = p.findKnob ("Wet")->slider;
    // As a float 0.8 is slightly more than 0.8. The exact match holds because the slider snaps to
    // its step of 0.01.
    ASSERT_DOUBLE_EQ (wet.getValue(), 0.8);

    startNewClickSequence();
    const auto centre = wet.getLocalBounds().toFloat().getCentre();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // An event with no button held puts the pointer over the knob before the two press and release
    // pairs that make up the double click.
    sendMouseEvent (wet, centre, {});
    for (int click = 0; click < 2; ++click)
    {
        sendMouseEvent (wet, centre, left);
        sendMouseEvent (wet, centre, {});
    }
    // The slider must return to the tabled default, and the parameter must follow; a reset that
    // changed just the display would fail the second check.
    EXPECT_NEAR (wet.getValue(), 0.33, 1.0e-9);
    EXPECT_NEAR (parameter ("wet level").getCurrentValue(), 0.33f, 1.0e-6);
}

TEST_F (EffectEditor, TheFilterModeListShowsAndWritesTheModeText)
{
    ASSERT_TRUE (displayAvailable());
    openEffect ("filter");
    // The mode is set before the panel is shown again, so the list has to pick up the stored text
    // when it is built.
    ASSERT_TRUE (dynamic_cast<engine::LowPassPlugin&> (plugin()).setMode ("bandpass"));
    auto& p = showPanel (1000, 400, nullptr);
    auto* list = p.getModeList();
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getText(), "Band Pass");
    EXPECT_EQ (list->getTitle(), "Filter Mode");
    EXPECT_EQ (list->getTooltip(), "Filter type");
    ASSERT_NE (p.getModeLabel(), nullptr);
    EXPECT_EQ (p.getModeLabel()->getText(), "Mode");

    PluginChangeWatch watch (plugin(), node);
    stepList (*list); // from the last item, up one
    EXPECT_EQ (list->getText(), "High Pass");
    EXPECT_EQ (plugin().state.getProperty ("mode").toString(), "highpass");
    // The mode is a stored text, so a new choice changes one property and causes no parameter
    // notification.
    EXPECT_EQ (watch.changes(), Changes { "plugin mode" });
    EXPECT_EQ (reports(), std::vector<bool> { false });

    // A text the filter does not know shows no choice and stays as it is.
    plugin().state.setProperty ("mode", "notch", nullptr);
    p.syncFromPlugin();
    // A selected id of 0 is how a JUCE combo box says that nothing is chosen. Syncing must not
    // replace the stored text with one of the known modes.
    EXPECT_EQ (list->getSelectedId(), 0);
    EXPECT_EQ (plugin().state.getProperty ("mode").toString(), "notch");
}

// Clicks each toggle twice and expects 1 and then 0, which also requires that the four start
// switched off.
TEST_F (EffectEditor, UtilityTogglesWriteOneAndZero)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("utility");
    const std::tuple<const char*, const char*, const char*> rows[] = {
        { "Mono", "utilMono", "Sum both channels to mono" },
        { "Swap", "utilSwap", "Swap left and right channels" },
        { "\xc3\x98 L", "utilInvertL", "Invert left channel polarity" },
        { "\xc3\x98 R", "utilInvertR", "Invert right channel polarity" },
    };
    ASSERT_EQ (p.getToggles().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& [caption, id, tooltip] = rows[i];
        SCOPED_TRACE (id);
        auto& button = *p.getToggles()[i].button;
        const juce::String text = juce::CharPointer_UTF8 (caption);
        EXPECT_EQ (button.getButtonText(), text);
        EXPECT_EQ (button.getTitle(), text);
        EXPECT_EQ (button.getTooltip(), juce::String (tooltip));
        PluginChangeWatch watch (plugin(), node);
        for (float expected : { 1.0f, 0.0f })
        {
            recorder->clear();
            watch.reset();
            click (button);
            EXPECT_EQ (parameter (id).getCurrentValue(), expected);
            // A toggle drives an ordinary parameter, so it must leave the same three lines as a
            // knob: patch key, one notification and bound property.
            EXPECT_EQ (watch.changes(), changeOf (id));
            EXPECT_EQ (reports(), std::vector<bool> { false });
        }
    }
}

TEST_F (EffectEditor, HeaderButtonsAsTheHeaderOfEveryEditor)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("reverb");
    EXPECT_EQ (p.randomizeButton.getName(), "!!!");
    EXPECT_EQ (p.randomizeButton.getButtonText(), "Randomize");
    EXPECT_EQ (p.randomizeButton.getTooltip(), "Randomize parameters");
    EXPECT_EQ (p.randomizeButton.getTitle(), "Randomize");
    EXPECT_EQ ((int) p.randomizeButton.getProperties()["orvelButtonRole"], 2);
    EXPECT_EQ (p.randomizeButton.findColour (juce::TextButton::buttonColourId),
               ThemePalette::getAccentColour().withAlpha (0.3f));

    EXPECT_EQ (p.presetsButton.getButtonText(), "Presets");
    EXPECT_EQ (p.presetsButton.getTooltip(), "Save or load presets");
    EXPECT_EQ (p.presetsButton.getTitle(), "Presets");
    EXPECT_EQ ((int) p.presetsButton.getProperties()["orvelButtonRole"], 0);
    const auto surface = ThemePalette::getSurfaceColour();
    const auto lifted = p.presetsButton.findColour (juce::TextButton::buttonColourId);
    // Pairs the plain surface colour with the button's colour, channel by channel; alpha comes
    // last because it follows another rule.
    const std::pair<int, int> channels[] = { { surface.getRed(), lifted.getRed() }, { surface.getGreen(), lifted.getGreen() },
                                             { surface.getBlue(), lifted.getBlue() }, { surface.getAlpha(), lifted.getAlpha() } };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR (channels[i].second, 255.0 - (255.0 - channels[i].first) / 1.15, 0.5) << i;
    EXPECT_EQ (channels[3].second, channels[3].first);

    // The right end of the header row: Randomize at most 88 wide, 8 px, then Presets at most 76.
    EXPECT_EQ (p.randomizeButton.getRight(), p.getWidth() - 12);
    EXPECT_EQ (p.randomizeButton.getWidth(), 88);
    // With the 12 px margin, the 88 px button and the 8 px gap, Presets ends 108 px from the
    // panel's right edge and starts 184 px from it.
    EXPECT_EQ (p.presetsButton.getRight(), p.randomizeButton.getX() - 8);
    EXPECT_EQ (p.presetsButton.getWidth(), 76);
    EXPECT_EQ (p.descriptionLabel.getFont().getHeight(), 14.0f);
}

// Value labels take their decimals from the step; while a knob is dragged the status line names it.
TEST_F (EffectEditor, ValueLabelsAndStatusReadouts)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("delay");
    parameter ("feedback").setParameter (-12.0f, juce::sendNotificationSync);
    parameter ("mix proportion").setParameter (0.3f, juce::sendNotificationSync);
    dynamic_cast<engine::DelayPlugin&> (plugin()).setLengthMs (250);
    p.syncFromPlugin();
    // A step of 0.1 gives one decimal, 0.01 gives two and 1 gives none. Known values are set first
    // so that the texts can be compared exactly.
    const std::pair<const char*, const char*> labels[] = { { "Feedback", "-12.0 dB" }, { "Mix", "0.30" }, { "Length", "250 ms" } };
    for (const auto& [caption, text] : labels)
    {
        auto* knob = p.findKnob (caption);
        knob->updateValueLabel();
        EXPECT_EQ (knob->valueLabel.getText(), juce::String (text)) << caption;
    }

    juce::StringArray status;
    p.onStatusMessage = [&status] (const juce::String& text) { status.add (text); };
    dragSlider (p.findKnob ("Feedback")->slider, -20.0f);
    // The checks read the last two messages, the final reading and the empty text that follows it,
    // so there must be at least two.
    ASSERT_GE (status.size(), 2);
    EXPECT_TRUE (status[status.size() - 2].startsWith ("Feedback: -")) << status[status.size() - 2];
    EXPECT_TRUE (status[status.size() - 2].endsWith (" dB"));
    // After the decimal point of a text such as "Feedback: -8.00 dB" come "00 dB", five
    // characters. The status line thus shows one decimal more than the knob's own label.
    EXPECT_EQ (status[status.size() - 2].fromFirstOccurrenceOf (".", false, false).length(), 5) << "two decimals and the suffix";
    EXPECT_EQ (status[status.size() - 1], "") << "the line clears when the drag ends";

    auto& compressor = openEffect ("compressor");
    status.clear();
    // The compressor's panel gets its own callback; the one set above belonged to the delay's
    // panel.
    compressor.onStatusMessage = [&status] (const juce::String& text) { status.add (text); };
    dragSlider (compressor.findKnob ("Ratio")->slider, -20.0f);
    ASSERT_GE (status.size(), 2);
    EXPECT_TRUE (status[status.size() - 2].startsWith ("Ratio: ")) << status[status.size() - 2];
    // The ratio has no unit suffix in the table; its ending comes from the ratio wording, and the
    // status line has to use that as well.
    EXPECT_TRUE (status[status.size() - 2].endsWith (":1"));
}

//==============================================================================
TEST_F (EffectEditor, RatioTextAndReader)
{
    // The knob's value is the inverse of the ratio shown: 0.25 reads as 1 / 0.25 = 4.00:1. Zero
    // has no inverse and reads as INF, and so does the tiny value 0.001.
    const std::pair<double, const char*> texts[] = { { 0.5, "2.00:1" }, { 0.0, "INF:1" }, { 0.05, "20.00:1" }, { 0.25, "4.00:1" },
                                                     { 0.001, "INF:1" } };
    for (const auto& [value, text] : texts)
        EXPECT_EQ (InternalEffectEditorPanel::ratioText (value), juce::String (text)) << value;

    // Reading inverts the number again and keeps the result within 0 to 0.95. "0.5" would give 2
    // and is held at 0.95, while zero, negative numbers and the infinity texts give 0.
    const std::pair<const char*, double> readings[] = { { "4", 0.25 }, { "INF", 0.0 }, { "inf", 0.0 }, { "Inf:1", 0.0 },
                                                        { "\xe2\x88\x9e", 0.0 }, { "0.5", 0.95 }, { "-2", 0.0 }, { "0", 0.0 },
                                                        { "2:1", 0.5 } };
    for (const auto& [text, value] : readings)
        EXPECT_DOUBLE_EQ (InternalEffectEditorPanel::ratioFromText (juce::CharPointer_UTF8 (text)), value) << text;
    // Texts that are not numbers, or whose numbers overflow or underflow a double, must still give
    // a usable value. A NaN result fails both comparisons, so the range check catches it too.
    for (const char* bad : { "nan", "NaN", "1e-400", "-nan", "1e400", "", "abc" })
    {
        const double v = InternalEffectEditorPanel::ratioFromText (bad);
        EXPECT_TRUE (v >= 0.0 && v <= 0.95) << bad << " gave " << v;
    }
}

TEST_F (EffectEditor, TheRatioKnobReadsReversedAndTurnsTowardsMoreCompression)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("compressor");
    parameter ("ratio").setParameter (0.5f, juce::sendNotificationSync);
    p.syncFromPlugin();
    auto* ratio = p.findKnob ("Ratio");
    ASSERT_NE (ratio, nullptr);
    ratio->updateValueLabel();
    EXPECT_EQ (ratio->valueLabel.getText(), "2.00:1");
    EXPECT_EQ (ratio->slider.getTextFromValue (0.0), "INF:1");
    EXPECT_DOUBLE_EQ (ratio->slider.getValueFromText ("4"), 0.25);
    // The travel runs backwards: the left end holds 0.95, the weakest setting's opposite number to
    // 0 at the right end, which reads INF:1.
    EXPECT_DOUBLE_EQ (ratio->slider.valueToProportionOfLength (0.95), 0.0);
    EXPECT_DOUBLE_EQ (ratio->slider.valueToProportionOfLength (0.0), 1.0);

    // Dragging up moves the knob towards the right end, so the stored value falls from 0.5 while
    // the ratio shown rises above 2:1.
    dragSlider (ratio->slider, -30.0f); // clockwise
    EXPECT_LT (parameter ("ratio").getCurrentValue(), 0.5f);
    const double v = ratio->slider.getValue();
    // Multiplied by 1000, a value in whole thousandths is an integer; 0.437 becomes 437. The small
    // tolerance allows for floating-point error.
    EXPECT_NEAR (v * 1000.0, std::round (v * 1000.0), 1.0e-6) << "thousandths";
}

//==============================================================================
TEST_F (EffectEditor, PresetsFromThePanelWriteReadBackAndAskForASnapshot)
{
    ASSERT_TRUE (displayAvailable());
    auto& compressor = openEffect ("compressor");
    // Menu results for built-in presets count from 1. This one sets the ratio parameter to 0.05,
    // which the knob must then show as 1 / 0.05 = 20.00:1.
    InternalEffectEditorPanel::handlePresetMenuResult (&compressor, 5); // "Limiter"
    EXPECT_FLOAT_EQ (parameter ("ratio").getCurrentValue(), 0.05f);
    compressor.findKnob ("Ratio")->updateValueLabel();
    EXPECT_EQ (compressor.findKnob ("Ratio")->valueLabel.getText(), "20.00:1");
    // One preset gives one report, however many parameters it writes.
    EXPECT_EQ (reports(), std::vector<bool> { true });

    // The filter's tenth preset, "Mid Scoop", is its own, not the equaliser's.
    auto& filter = openEffect ("filter");
    InternalEffectEditorPanel::handlePresetMenuResult (&filter, 10);
    EXPECT_FLOAT_EQ (parameter ("frequency").getCurrentValue(), 3000.0f);
    // The preset sets a parameter and a stored mode, and both the knob and the list must show the
    // new values without a separate sync.
    EXPECT_EQ (filter.getModeList()->getText(), "Band Pass");
    EXPECT_EQ (filter.findKnob ("Frequency")->slider.getValue(), 3000.0);

    // "Quarter Note" at 500 ms already: the length is not written, feedback and mix are.
    openEffect ("delay");
    dynamic_cast<engine::DelayPlugin&> (plugin()).setLengthMs (500);
    // The panel is shown again after the length was set, so it starts from 500 ms.
    auto& delay = showPanel (1000, 400, nullptr);
    struct LengthWrites : juce::ValueTree::Listener
    {
        // The comparison adds 1 when the changed property is "length" and 0 for other names.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { count += id.toString() == "length"; }
        int count = 0;
    } lengthWrites;
    // Attached after the length was set up, so that change is not counted, and removed before the
    // local listener goes out of scope.
    plugin().state.addListener (&lengthWrites);
    InternalEffectEditorPanel::handlePresetMenuResult (&delay, 2);
    plugin().state.removeListener (&lengthWrites);
    EXPECT_EQ (lengthWrites.count, 0);
    EXPECT_FLOAT_EQ (parameter ("feedback").getCurrentValue(), -6.0f);
    EXPECT_FLOAT_EQ (parameter ("mix proportion").getCurrentValue(), 0.25f);
    EXPECT_EQ (delay.findKnob ("Feedback")->slider.getValue(), -6.0);
    EXPECT_EQ (reports(), std::vector<bool> { true });

    // Utility "Unity" after "Phase Flip L".
    auto& utility = openEffect ("utility");
    InternalEffectEditorPanel::handlePresetMenuResult (&utility, 8);
    // Index 2 is the left channel's polarity toggle. It must be on first, or the check that
    // "Unity" turns it off would prove nothing.
    ASSERT_TRUE (utility.getToggles()[2].button->getToggleState());
    InternalEffectEditorPanel::handlePresetMenuResult (&utility, 1);
    EXPECT_EQ (parameter ("utilInvertL").getCurrentValue(), 0.0f);
    EXPECT_FALSE (utility.getToggles()[2].button->getToggleState());
    // Two presets were applied since the utility was opened, so two reports are expected.
    EXPECT_EQ (reports(), (std::vector<bool> { true, true }));
}

TEST_F (EffectEditor, ADismissedMenuOrAnUnknownResultDoesNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("reverb");
    int asked = 0;
    p.onSavePreset = [&asked] { ++asked; };
    p.onBrowsePresets = [&asked] { ++asked; };
    PluginChangeWatch watch (plugin(), node);
    // Zero is what a dismissed menu returns. The others lie outside the ids in use: past the
    // presets, on either side of the two special ids 10000 and 10001, and below zero.
    for (int result : { 0, 101, 9999, 10002, -1 })
    {
        SCOPED_TRACE (result);
        InternalEffectEditorPanel::handlePresetMenuResult (&p, result);
    }
    EXPECT_TRUE (watch.changes().empty());
    EXPECT_TRUE (reports().empty());
    EXPECT_EQ (asked, 0);
    InternalEffectEditorPanel::handlePresetMenuResult (&p, 10000);
    // These two ids lead to the save and browse callbacks. Both share one counter, so the total of
    // 2 is what is checked.
    InternalEffectEditorPanel::handlePresetMenuResult (&p, 10001);
    EXPECT_EQ (asked, 2);
    // The result can arrive after its panel has gone, so a null panel has to be accepted.
    InternalEffectEditorPanel::handlePresetMenuResult (nullptr, 1);
}

// The Presets button opens the menu; dismissing it, or closing the panel while it is open, changes nothing.
TEST_F (EffectEditor, ThePresetsButtonOpensTheMenuAndADismissalDoesNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("chorus");
    PluginChangeWatch watch (plugin(), node);
    // The menu opens and closes through the message loop, so the test pumps messages until this
    // condition changes and does not expect it straight after a click.
    auto menuOpen = [] { return juce::Component::getCurrentlyModalComponent() != nullptr; };

    click (p.presetsButton);
    ASSERT_TRUE (dispatchUntil (menuOpen));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    ASSERT_TRUE (dispatchUntil ([&] { return ! menuOpen(); }));
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (watch.changes().empty());

    click (p.presetsButton);
    ASSERT_TRUE (dispatchUntil (menuOpen));
    // The panel goes while its menu is open: the menu's result is then 0 and reaches nothing.
    closePanel();
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (dispatchUntil ([&] { return ! menuOpen(); }));
    EXPECT_TRUE (watch.changes().empty());
}

TEST_F (EffectEditor, ThePresetMenuListsOnlyTheKindsOwnPresets)
{
    // The two kinds share the name "Mid Scoop" but not their lists, so the counts and one name
    // peculiar to each show that the lists were not mixed up.
    const std::pair<const char*, int> kinds[] = { { "eq", 8 }, { "filter", 10 } };
    for (const auto& [kind, count] : kinds)
    {
        SCOPED_TRACE (kind);
        const auto menu = InstrumentEditorPanel::buildPresetMenu (getInternalEffectPresetNames (kind));
        juce::PopupMenu::MenuItemIterator top (menu);
        ASSERT_TRUE (top.next());
        EXPECT_EQ (top.getItem().text, "Built-in Presets");
        ASSERT_NE (top.getItem().subMenu, nullptr);
        juce::StringArray names;
        // The presets sit one level down, and the first iterator does not descend by itself, so
        // the submenu gets its own. It reads from the menu, which has to stay alive meanwhile.
        juce::PopupMenu::MenuItemIterator sub (*top.getItem().subMenu);
        while (sub.next())
            names.add (sub.getItem().text);
        EXPECT_EQ (names.size(), count);
        EXPECT_EQ (names.contains ("Mid Scoop"), true);
        EXPECT_EQ (names.contains ("Vocal Focus"), juce::String (kind) == "filter");
        EXPECT_EQ (names.contains ("Telephone"), juce::String (kind) == "eq");
    }
}

TEST_F (EffectEditor, RandomizeStaysInRangeAndLeavesOutputLevelsAlone)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("compressor");
    // A fixed seed makes the twenty draws repeatable, so a failure can be reproduced.
    p.makeRandom = seededRandomFactory (11);
    // Values away from the defaults are chosen on purpose: both a random change and a reset to the
    // default would show up in the checks below.
    parameter ("output gain").setParameter (4.0f, juce::sendNotificationSync);
    node->setGainDb (-7.0f);
    node->setPan (0.3f);
    p.syncFromPlugin();
    for (int i = 0; i < 20; ++i)
    {
        recorder->clear();
        p.randomizeButton.triggerClick();
        // In JUCE triggerClick() posts the click as a message, so the loop must run before the
        // report can appear.
        ASSERT_TRUE (dispatchUntil ([this] { return ! reports().empty(); }));
        EXPECT_EQ (reports(), std::vector<bool> { true });
        const float ratio = parameter ("ratio").getCurrentValue();
        // Ratios from 1.5:1 to 12:1 are allowed. In the inverse form the parameter uses, 12:1 is
        // the lower limit, about 0.083, and 1.5:1 the upper, about 0.667.
        EXPECT_TRUE (ratio >= 1.0f / 12.0f - 1.0e-6f && ratio <= 1.0f / 1.5f + 1.0e-6f) << ratio;
        // The knob snaps to thousandths, so it may stand up to 0.0005 away from the parameter's
        // exact value.
        EXPECT_NEAR (p.findKnob ("Ratio")->slider.getValue(), ratio, 0.0006) << "the knob re-reads the plug-in";
        EXPECT_FLOAT_EQ (parameter ("output gain").getCurrentValue(), 4.0f);
        EXPECT_FLOAT_EQ (node->getGainDb(), -7.0f);
        EXPECT_FLOAT_EQ (node->getPan(), 0.3f);
    }
}

//==============================================================================
TEST_F (EffectEditor, FramesFollowAutomationAndModulationWithoutWriting)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openEffect ("reverb");
    auto& wet = parameter ("wet level");
    wet.setParameter (0.3f, juce::sendNotificationSync);
    node->setGainDb (-6.0f);
    p.syncFromPlugin();

    PluginChangeWatch watch (plugin(), node);
    ASSERT_NE (wet.getCurve(), nullptr);
    // With a single point of 0.75 the curve has that value at time 0.5 as well, so the current
    // value leaves the 0.3 that was set by hand.
    wet.getCurve()->addPoint (0.0, 0.75f);
    wet.updateFromAutomation (0.5, edit().getTempoSequence(), true);
    ASSERT_FLOAT_EQ (wet.getCurrentValue(), 0.75f);
    // Drops what the automation setup itself caused, so that anything listed afterwards comes from
    // the frame.
    watch.reset();

    node->setParameterModulation ("gain", -3.0f);
    p.uiFrame();
    EXPECT_NEAR (p.findKnob ("Wet")->slider.getValue(), 0.75, 1.0e-6);
    // The knob shows the base value plus the modulation, -6 + -3 = -9 dB, while the node's own
    // gain stays at -6.
    EXPECT_NEAR (p.gainKnob.slider.getValue(), -9.0, 1.0e-6);
    EXPECT_FLOAT_EQ (node->getGainDb(), -6.0f);
    // The explicit value is the one set by hand, kept apart from the automated current value. If
    // the frame wrote the knob's position back, it would become 0.75.
    EXPECT_FLOAT_EQ (wet.getCurrentExplicitValue(), 0.3f) << "the knob's move writes nothing back";
    EXPECT_TRUE (watch.changes().empty());
    EXPECT_TRUE (reports().empty());

    // A hidden panel skips its frames.
    p.setVisible (false);
    EXPECT_FALSE (p.wantsFrame());
}

TEST_F (EffectEditor, HeightsFollowTheWidthAndOpeningReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    for (const auto& kind : kindRows)
    {
        SCOPED_TRACE (kind.kind);
        const bool eq = juce::String (kind.kind) == "eq";
        const int border = eq ? 1000 : 760;
        // Tries one pixel below the border, the border itself and a generous width. The border
        // belongs to the wide layout: at 759 px a reverb needs 364, and at 760 it needs 248.
        const std::pair<int, int> cases[] = { { border - 1, eq ? 496 : 364 }, { border, eq ? 352 : 248 }, { 1600, eq ? 352 : 248 } };
        for (const auto& [width, height] : cases)
        {
            auto& p = openEffect (kind.kind, width, 600);
            PluginChangeWatch watch (plugin(), node);
            // Setting the same node again and running frames must count as neither an edit nor a
            // change.
            p.setNode (node);
            for (int frame = 0; frame < 5; ++frame)
                p.uiFrame();
            EXPECT_EQ (p.getPreferredHeight(), height) << width;
            EXPECT_EQ (p.getMinimumHeight(), height) << width;
            EXPECT_TRUE (reports().empty());
            EXPECT_TRUE (watch.changes().empty());
        }
    }

    // Equaliser bands: a 2 x 2 grid below 1000 px, one row from 1000.
    auto& narrow = openEffect ("eq", 999, 496);
    EXPECT_EQ (narrow.bandBoxes[0].getY(), narrow.bandBoxes[1].getY());
    // The second row of bands starts 144 px lower, which is also the difference between the narrow
    // and wide heights, 496 - 352.
    EXPECT_EQ (narrow.bandBoxes[2].getY(), narrow.bandBoxes[0].getY() + 144);
    EXPECT_FALSE (narrow.section1.isVisible());
    auto& wide = openEffect ("eq", 1000, 352);
    EXPECT_EQ (wide.bandBoxes[3].getY(), wide.bandBoxes[0].getY());
    EXPECT_LE (wide.outputBox.getBottom(), 352);
    EXPECT_EQ (wide.bandBoxes[0].getTitleText(), "Low shelf");
    EXPECT_EQ (wide.bandBoxes[3].getTitleText(), "High shelf");
}

//==============================================================================
/** A reverb built without most of its parameters. */
struct PartialReverb : engine::Plugin
{
    // Adds two of the five parameters that have knobs in the reverb's table. Their ids match the
    // table, so the panel can bind these two.
    explicit PartialReverb (const engine::PluginCreationInfo& info) : Plugin (info)
    {
        addBoundParameter ("room size", "Room Size", { 0.0f, 1.0f }, 0.5f, "roomSize");
        addBoundParameter ("wet level", "Wet Level", { 0.0f, 1.0f }, 0.33f, "wet");
    }
    juce::String getName() const override { return "Partial reverb"; }
    // Reports the same type as the full reverb, so the panel takes it as the right kind and the
    // missing parameters are the one difference.
    juce::String getPluginType() override { return "reverb"; }
};

TEST_F (EffectEditor, BadInput)
{
    ASSERT_TRUE (displayAvailable());

    // A plug-in of another type: the header and the output row only.
    openEffect ("reverb");
    // The node was opened as a reverb and now holds a delay, so the kind the panel expects and the
    // plug-in's type disagree.
    replacePlugin (edit().getPluginCache().createNewPlugin ("delay", {}));
    auto& other = showPanel (1000, 400, nullptr);
    EXPECT_TRUE (other.getKnobs().empty());
    EXPECT_TRUE (other.getToggles().empty());
    EXPECT_EQ (other.getModeList(), nullptr);
    EXPECT_TRUE (other.gainKnob.isVisible() && other.panKnob.isVisible() && other.presetsButton.isVisible());
    EXPECT_FALSE (other.randomizeButton.isEnabled()) << "it would change nothing";
    {
        // The inner scope ends the watch before the plug-in it looks at is replaced further down.
        PluginChangeWatch watch (plugin(), node);
        other.randomize();
        other.applyFactoryPreset (0);
        EXPECT_TRUE (watch.changes().empty());
    }

    // Parameters the plug-in lacks get no knob.
    juce::ValueTree state (engine::IDs::PLUGIN);
    state.setProperty (engine::IDs::type, "reverb", nullptr);
    replacePlugin (new PartialReverb ({ edit(), state, true }));
    auto& partial = showPanel (1000, 400, nullptr);
    ASSERT_EQ (partial.getKnobs().size(), 2u);
    EXPECT_TRUE (partial.randomizeButton.isEnabled());
    EXPECT_EQ (partial.getKnobs()[0].caption, "Room Size");
    EXPECT_EQ (partial.getKnobs()[1].caption, "Wet");
    // Modulation targets are offered for the knobs that exist, in the order in which they are
    // shown.
    EXPECT_EQ (partial.getModulatedKnobTargets(), juce::StringArray ({ ":plugin:room size", ":plugin:wet level" }));
    partial.randomize();
    // Randomizing with parameters missing must still work on those present, and the wet level may
    // not drop below 0.15.
    EXPECT_GE (plugin().getAutomatableParameterByID ("wet level")->getCurrentValue(), 0.15f);

    // A node rebound to a new plug-in of its kind gets controls that drive the new one.
    auto fresh = edit().getPluginCache().createNewPlugin ("reverb", {});
    replacePlugin (fresh);
    // The node is the same as before but its plug-in is not, so the panel has to rebuild on the
    // plug-in's change: two knobs become five.
    partial.setNode (node);
    ASSERT_EQ (partial.getKnobs().size(), 5u);
    nudgeSlider (partial.findKnob ("Dry")->slider);
    EXPECT_EQ (partial.getPlugin(), fresh.get());
    // Read from the new plug-in directly, so a knob still tied to the replaced one would fail.
    EXPECT_NEAR (fresh->getAutomatableParameterByID ("dry level")->getCurrentValue(), partial.findKnob ("Dry")->slider.getValue(), 1.0e-6);

    // No node: header and output row, nothing read.
    InternalEffectEditorPanel unbound (nullptr);
    EXPECT_TRUE (unbound.getKnobs().empty());
    EXPECT_EQ (unbound.getPreferredHeight(), 248);
    // Both calls have to return quietly when there is neither a node nor a plug-in to act on.
    unbound.randomize();
    unbound.applyFactoryPreset (0);
}

TEST_F (EffectEditor, Screenshots)
{
    ASSERT_TRUE (displayAvailable());
    // The sizes are the heights expected for these widths, wide and narrow alike. The last number
    // is a preset index counted from 0.
    const std::tuple<const char*, int, int, const char*, int> shots[] = {
        { "eq", 1000, 352, "effect-editor-eq", 2 },
        { "compressor", 760, 248, "effect-editor-compressor", 1 },
        { "eq", 999, 496, "effect-editor-eq-narrow", 5 },
        { "utility", 760, 248, "effect-editor-utility", 7 },
        { "filter", 700, 364, "effect-editor-filter-narrow", 8 },
    };
    for (const auto& [kind, width, height, name, preset] : shots)
    {
        auto& p = openEffect (kind, width, height);
        // Menu results count from 1, so index 2 becomes result 3.
        InternalEffectEditorPanel::handlePresetMenuResult (&p, preset + 1);
        p.panelTimerTick();
        p.panelTimerTick();
        const auto file = saveScreenshot (p, name);
        ASSERT_TRUE (file.existsAsFile());
        const auto image = juce::ImageFileFormat::loadFrom (file);
        // The saved picture must match the panel pixel for pixel in size, with no display scaling
        // applied.
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), height);
    }
}

} // namespace orvel::test::internalEffectEditorPanelTest
