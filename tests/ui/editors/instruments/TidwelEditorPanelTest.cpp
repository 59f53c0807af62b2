/*
 * Drives a synth editor panel with simulated mouse and keyboard input and checks what reaches the
 * plug-in, the node's saved patch and the panel's change reports. A shared table gives one move
 * for each control with the exact changes it must cause, and two tests walk through it, once with
 * a complete plug-in and once with a parameter left out. Other tests cover binding order, presets,
 * layout, odd stored or typed values, a replaced plug-in and modulation. Plug-in values are set
 * before the panel opens where a test checks what opening shows, and records are cleared between
 * moves because the tests compare whole lists.
 */
#include "ui/editors/instruments/TidwelEditorTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "ui/modulation/MatrixModulationView.h"

#include <gtest/gtest.h>

namespace orvel::test::tidwelEditorPanelTest
{

using Changes = std::vector<std::string>;

// Adds the expected-change helpers and the table of control moves to the shared fixture.
// GoogleTest makes a new fixture for each test, so no node, panel or record carries over from one
// test to the next.
struct TidwelEditor : TidwelEditorFixture
{
    double nowMs = 0.0;
    /** What moving a parameter's control changes: the parameter, one notification, and its key
        in the node's saved patch. */
    Changes parameterChange (const std::string& id) const
    {
        // For "osc2Pan" this gives a node entry ending in "/osc2Pan", then "notified osc2Pan x1"
        // and "plugin osc2Pan". The x1 is part of the compared text, so a control that notified
        // twice for one move would fail.
        return { "node " + patchPath() + "/" + id, "notified " + id + " x1", "plugin " + id };
    }

    /** What changing a plain stored setting changes: its key in the node's saved patch. */
    Changes settingChange (const std::string& key) const { return { "node " + patchPath() + "/" + key }; }

    // One control, how to move it, and what must follow. The lambda in move refers to the panel's
    // own controls, so a row may only be used while that panel exists.
    struct Row
    {
        std::string what;
        std::function<void()> move;
        Changes expected;
        // The number of change reports one move must cause. It is counted apart from the changed
        // fields, because one move can report more than once while a single value changes.
        size_t reports = 1;
    };

    // Builds the rows without moving anything; the moves happen when a test calls them in turn.
    // All rows act on the same panel, so each one starts from the values the earlier rows left
    // behind.
    std::vector<Row> controlRows (TidwelEditorPanel& p)
    {
        std::vector<Row> rows;
        for (int i = 0; i < TidwelEditorPanel::numOscillators; ++i)
        {
            // The reference names an element of the panel itself, so the lambdas that capture it
            // still point at the right oscillator after this loop pass has ended.
            auto& o = p.osc[(size_t) i];
            // Indices start at 0 while the saved keys start at 1: i = 1 gives "osc2", and so keys
            // such as "osc2Tune".
            const auto n = "osc" + std::to_string (i + 1);
            rows.push_back ({ n + " wavetable", [this, &o] { stepList (o.wavetable); }, settingChange (n + "Wavetable") });
            rows.push_back ({ n + " morph", [&o] { nudgeSlider (o.morph.slider); }, parameterChange (n + "Morph") });
            rows.push_back ({ n + " tune", [&o] { nudgeSlider (o.tune.slider); }, settingChange (n + "Tune") });
            rows.push_back ({ n + " fine", [&o] { nudgeSlider (o.fine.slider); }, settingChange (n + "Fine") });
            rows.push_back ({ n + " level", [&o] { nudgeSlider (o.level.slider); }, parameterChange (n + "Level") });
            // Four steps over the knob's whole travel: a longer drag moves it one.
            rows.push_back ({ n + " unison", [&o] { dragSlider (o.unison.slider, -120.0f); }, settingChange (n + "Unison") });
            rows.push_back ({ n + " detune", [&o] { nudgeSlider (o.detune.slider); }, parameterChange (n + "Detune") });
            rows.push_back ({ n + " pan", [&o] { nudgeSlider (o.pan.slider); }, parameterChange (n + "Pan") });
        }
        rows.push_back ({ "filter type", [this, &p] { stepList (p.filterType); }, settingChange ("filterType") });
        rows.push_back ({ "cutoff", [&p] { nudgeSlider (p.cutoffKnob.slider); }, parameterChange ("filterFreq") });
        rows.push_back ({ "resonance", [&p] { nudgeSlider (p.resonanceKnob.slider); }, parameterChange ("filterReso") });
        rows.push_back ({ "env amount", [&p] { nudgeSlider (p.envAmountKnob.slider); }, parameterChange ("filterEnvAmount") });

        const std::pair<AdsrShapeEditor*, std::string> envelopes[] = { { &p.ampEnvelope, "amp" }, { &p.filterEnvelope, "filt" } };
        for (const auto& [envelope, prefix] : envelopes)
        {
            // The loop's names refer to the local array, which is gone when the rows run. Copying
            // the pointer lets each lambda keep the envelope's address by value.
            auto* e = envelope;
            rows.push_back ({ prefix + " attack", [e] { dragHandle (*e, AdsrShapeEditor::attackHandle, { 10.0f, 0.0f }); },
                              settingChange (prefix + "Attack") });
            rows.push_back ({ prefix + " sustain", [e] { dragHandle (*e, AdsrShapeEditor::sustainHandle, { 0.0f, 8.0f }); },
                              settingChange (prefix + "Sustain") });
            rows.push_back ({ prefix + " release", [e] { dragHandle (*e, AdsrShapeEditor::releaseHandle, { 10.0f, 0.0f }); },
                              settingChange (prefix + "Release") });
            // The decay handle reports its decay and then its sustain: two edits, only the decay moved.
            rows.push_back ({ prefix + " decay", [e] { dragHandle (*e, AdsrShapeEditor::decayHandle, { 10.0f, 0.0f }); },
                              settingChange (prefix + "Decay"), 2 });
        }

        rows.push_back ({ "lfo wave", [this, &p] { stepList (p.lfoWave); }, settingChange ("lfoWave") });
        rows.push_back ({ "lfo destination", [this, &p] { stepList (p.lfoDest); }, settingChange ("lfoDest") });
        rows.push_back ({ "lfo rate", [&p] { nudgeSlider (p.lfoRateKnob.slider); }, parameterChange ("lfoRate") });
        rows.push_back ({ "lfo depth", [&p] { nudgeSlider (p.lfoDepthKnob.slider); }, parameterChange ("lfoDepth") });
        rows.push_back ({ "chorus switch", [&p] { click (p.chorusSwitch); }, settingChange ("chorusEnabled") });
        rows.push_back ({ "chorus speed", [&p] { nudgeSlider (p.chorusSpeedKnob.slider); }, settingChange ("chorusSpeed") });
        rows.push_back ({ "chorus depth", [&p] { nudgeSlider (p.chorusDepthKnob.slider); }, settingChange ("chorusDepth") });
        rows.push_back ({ "chorus mix", [&p] { nudgeSlider (p.chorusMixKnob.slider); }, parameterChange ("chorusMix") });
        rows.push_back ({ "reverb switch", [&p] { click (p.reverbSwitch); }, settingChange ("reverbEnabled") });
        rows.push_back ({ "reverb size", [&p] { nudgeSlider (p.reverbSizeKnob.slider); }, settingChange ("reverbSize") });
        rows.push_back ({ "reverb damp", [&p] { nudgeSlider (p.reverbDampKnob.slider); }, settingChange ("reverbDamping") });
        rows.push_back ({ "reverb mix", [&p] { nudgeSlider (p.reverbMixKnob.slider); }, parameterChange ("reverbMix") });
        rows.push_back ({ "voice mode", [this, &p] { stepList (p.voiceMode); }, settingChange ("voiceMode") });
        rows.push_back ({ "voices", [&p] { nudgeSlider (p.voicesKnob.slider); }, settingChange ("numVoices") });
        rows.push_back ({ "master level", [&p] { nudgeSlider (p.masterLevelKnob.slider); }, parameterChange ("masterLevel") });
        // The node's gain and pan are saved twice: as its own values and as its modulatable parameters.
        const auto parameters = InstrumentEditorFixture::patchPath ("Parameters");
        // These two rows expect two node entries and no parameter notification or plugin entry, so
        // they spell out their lists instead of using the helpers.
        rows.push_back ({ "node gain", [&p] { nudgeSlider (p.gainKnob.slider); }, { "node " + parameters + "/Param[0]/value", "node nodeGainDb" } });
        rows.push_back ({ "node pan", [&p] { nudgeSlider (p.panKnob.slider); }, { "node " + parameters + "/Param[1]/value", "node nodePan" } });
        return rows;
    }
};

// Every control, moved by the mouse or the keyboard, changes exactly its own field and reports
// one edit that does not ask for a snapshot.
TEST_F (TidwelEditor, EachControlChangesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_NE (synth, nullptr);
    auto& p = openPanel();
    // The watch starts after the panel has opened, so only what the moves change is compared here.
    PluginChangeWatch watch (*synth, node);

    for (const auto& row : controlRows (p))
    {
        SCOPED_TRACE (row.what);
        // Both records start empty for each row; otherwise the changes and reports of the previous
        // control would be counted for this one.
        watch.reset();
        recorder->clear();
        row.move();
        // The vectors are compared position by position, while the rows list their entries in
        // reading order. The copy is sorted because the row itself is const.
        auto expected = row.expected;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (watch.changes(), expected);
        // Makes row.reports entries that are all false, where false means that no snapshot is
        // asked for: 2 gives { false, false }. The round brackets matter, as braces would list two
        // values instead of a count and a value.
        EXPECT_EQ (reports(), std::vector<bool> (row.reports, false));
    }
}

// A build of the plug-in without "osc2Pan": its knob writes nothing (the stored setting is the
// binding's), every other control still reaches its field.
TEST_F (TidwelEditor, AParameterThePlugInLacksIsSkipped)
{
    ASSERT_TRUE (displayAvailable());
    // The plug-in is exchanged before the panel opens, so the panel binds to the one without the
    // parameter. replacePlugin also redirects synth, which the next lines rely on.
    replacePlugin (makeSynth ({ "osc2Pan" }));
    ASSERT_EQ (synth->getParameterByID ("osc2Pan"), nullptr);
    // 0.25 is exact in both float and double, so the stored setting and the slider can be compared
    // without a tolerance.
    synth->setSettingValue ("osc2Pan", 0.25);
    auto& p = openPanel();
    EXPECT_DOUBLE_EQ (p.osc[1].pan.slider.getValue(), 0.25) << "the knob shows the stored setting";

    PluginChangeWatch watch (*synth, node);
    for (const auto& row : controlRows (p))
    {
        SCOPED_TRACE (row.what);
        watch.reset();
        recorder->clear();
        row.move();
        // Only the expected changes become empty for this knob. Its row still expects one report,
        // since moving the knob counts as an edit even when no parameter takes the value.
        Changes expected = row.what == "osc2 pan" ? Changes {} : row.expected;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (watch.changes(), expected);
        EXPECT_EQ (reports(), std::vector<bool> (row.reports, false));
    }
    // The whole table has run by now, including the drag of the orphaned pan knob, and the stored
    // value must still be the one set at the start.
    EXPECT_FLOAT_EQ (synth->settings.osc2Pan.load(), 0.25f);

    p.randomize();
    EXPECT_FLOAT_EQ (synth->settings.osc2Pan.load(), 0.25f) << "Randomize sets it only through its parameter";
}

// Filling the controls from the plug-in must not look like an edit by the user. Values away from
// the starting preset are used, so that a control left at its old position would be noticed.
TEST_F (TidwelEditor, OpeningAndRebindingReportNothingAndShowThePlugin)
{
    ASSERT_TRUE (displayAvailable());
    synth->setSettingValue ("osc2Wavetable", 4);
    synth->setSettingValue ("lfoWave", 4);
    synth->setSettingValue ("voiceMode", 1);
    synth->getParameterByID ("filterFreq")->setParameter (2500.0f, juce::sendNotification);
    synth->setSettingValue ("ampRelease", 7.5);
    // Unlike in the tests that move controls, the watch is made before the panel opens, so a write
    // made during opening or rebinding would be caught.
    PluginChangeWatch watch (*synth, node);

    auto& p = openPanel();
    p.setNode (node);
    for (int frame = 0; frame < 20; ++frame)
        p.uiFrame();
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (watch.changes().empty());
    EXPECT_EQ (p.osc[1].wavetable.getText(), "Metallic");
    EXPECT_EQ (p.lfoWave.getText(), "S&H");
    EXPECT_EQ (p.voiceMode.getText(), "Legato");
    EXPECT_DOUBLE_EQ (p.cutoffKnob.slider.getValue(), 2500.0);
    EXPECT_FLOAT_EQ (p.ampEnvelope.release, 7.5f) << "release reaches up to 10 s";
    EXPECT_EQ (p.getSynth(), synth);
}

// The panel that records the order in which rebinding registers knobs and reads controls.
struct OrderRecordingPanel : TidwelEditorPanel
{
    using TidwelEditorPanel::TidwelEditorPanel;

    // Logs after the base call, so "bind" stands for a finished registration.
    void bindModulationTargets() override
    {
        TidwelEditorPanel::bindModulationTargets();
        log.push_back ("bind");
    }

    // Logs before the base call, so the count is the number of knobs already registered when the
    // controls are about to be read.
    void syncFromPlugin() override
    {
        log.push_back ("sync with " + std::to_string (getModulatedKnobTargets().size()) + " knobs");
        TidwelEditorPanel::syncFromPlugin();
    }

    std::vector<std::string> log;
};

// The order is visible in the log: reading the controls first would give "sync with 0 knobs" ahead
// of "bind".
TEST_F (TidwelEditor, RebindingRegistersTheSixteenKnobsBeforeReadingTheControls)
{
    // The constructor alone already registers the knobs. Virtual calls made while the base class
    // is being constructed do not reach the overrides above, so the logged order has to come from
    // a later setNode.
    OrderRecordingPanel p (node);
    const juce::StringArray expected { ":plugin:osc1Morph",  ":plugin:osc2Morph",  ":plugin:osc1Level",       ":plugin:osc2Level",
                                       ":plugin:osc1Detune", ":plugin:osc2Detune", ":plugin:osc1Pan",         ":plugin:osc2Pan",
                                       ":plugin:filterFreq", ":plugin:filterReso", ":plugin:filterEnvAmount", ":plugin:lfoRate",
                                       ":plugin:lfoDepth",   ":plugin:chorusMix",  ":plugin:reverbMix",       ":plugin:masterLevel" };
    EXPECT_EQ (p.getModulatedKnobTargets(), expected);
    EXPECT_EQ (p.findModulatedKnob (":plugin:osc2Detune"), &p.osc[1].detune);
    EXPECT_EQ (p.findModulatedKnob (":plugin:masterLevel"), &p.masterLevelKnob);

    // Emptying the list first makes the 16 prove that setNode registers the knobs again; otherwise
    // it could be left over from the constructor.
    p.clearModulatedKnobs();
    p.log.clear();
    p.setNode (node);
    EXPECT_EQ (p.log, (std::vector<std::string> { "bind", "sync with 16 knobs" }));
    EXPECT_EQ (p.getModulatedKnobTargets(), expected);

    // Without a wavetable synth no knob is registered.
    PluginNode bare;
    bare.internalType = "tidwel";
    p.setNode (&bare);
    EXPECT_TRUE (p.getModulatedKnobTargets().isEmpty());
    EXPECT_EQ (p.getSynth(), nullptr);
}

// Menu item ids are one higher than preset indices, since a popup menu returns 0 when nothing is
// chosen. Item 12 is therefore preset 11, the last one.
TEST_F (TidwelEditor, SubWobbleIsPresetElevenAndAsksForASnapshot)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    EXPECT_EQ (TidwelEditorPanel::presetNames().size(), numTidwelPresets);
    for (int i = 0; i < numTidwelPresets; ++i)
        EXPECT_EQ (TidwelEditorPanel::presetNames()[i], getTidwelPresetName (i)) << i;

    const auto menu = InstrumentEditorPanel::buildPresetMenu (TidwelEditorPanel::presetNames());
    // The second argument makes the iterator enter submenus too, so the item is found wherever the
    // menu nests it.
    juce::PopupMenu::MenuItemIterator it (menu, true);
    juce::String twelfth;
    while (it.next())
        if (it.getItem().itemID == 12)
            twelfth = it.getItem().text;
    EXPECT_EQ (twelfth, "Sub Wobble");

    // A second synth gets the preset directly, without the panel. Comparing the two patch trees
    // shows that the menu route ends in the same sound, with no table of values to keep up to date
    // here.
    auto reference = makeSynth();
    applyTidwelPreset (reference.get(), 11);
    const auto* expected = dynamic_cast<TidwelPlugin*> (reference.get());

    InstrumentEditorPanel::handlePresetMenuResult (juce::Component::SafePointer<InstrumentEditorPanel> (&p), 12,
                                                   numTidwelPresets, [&p] (int i) { p.applyBuiltInPreset (i); });
    EXPECT_EQ (reports(), std::vector<bool> { true });
    EXPECT_TRUE (synth->createPatchTree().isEquivalentTo (expected->createPatchTree()));
    EXPECT_NEAR (p.cutoffKnob.slider.getValue(), expected->getParameterByID ("filterFreq")->getCurrentExplicitValue(), 0.5);
    EXPECT_EQ (p.osc[0].wavetable.getSelectedItemIndex(), expected->settings.osc1Wavetable.load());

    nudgeSlider (p.resonanceKnob.slider);
    // The recorder is not cleared in between, so the list holds both edits in order: the preset
    // with a snapshot, then the knob without one.
    EXPECT_EQ (reports(), (std::vector<bool> { true, false })) << "a knob only marks the project changed";

    for (int outside : { -1, 12, 99 })
        p.applyBuiltInPreset (outside);
    EXPECT_EQ (reports().size(), 2u) << "indices outside 0..11 are ignored";
}

// "Save as Preset..." and "Browse All..." go to the panel's own functions.
TEST_F (TidwelEditor, SaveAndBrowseGoThroughThePresetDispatch)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    int saved = 0, browsed = 0;
    p.onSavePreset = [&] { ++saved; };
    p.onBrowsePresets = [&] { ++browsed; };
    const juce::Component::SafePointer<InstrumentEditorPanel> weak (&p);
    // No function for applying presets is passed, so the save and browse ids must be told apart
    // from preset numbers before one would be needed.
    InstrumentEditorPanel::handlePresetMenuResult (weak, InstrumentEditorPanel::saveItemId, numTidwelPresets, {});
    InstrumentEditorPanel::handlePresetMenuResult (weak, InstrumentEditorPanel::browseItemId, numTidwelPresets, {});
    EXPECT_EQ (saved, 1);
    EXPECT_EQ (browsed, 1);
    EXPECT_TRUE (reports().empty());
}

// The height depends on the width in three steps, changing at 800 and at 1100, and a visible
// portrait adds 4. With the portrait, a width of 1100 gives 572 + 4 = 576, the default height of
// openPanel.
TEST_F (TidwelEditor, PreferredHeightFollowsTheWidthAndThePortrait)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    p.removeFromDesktop(); // sized freely, without a window around it
    // The pairs 799 and 800, and 1099 and 1100, sit on either side of each step, so a limit that
    // is off by one fails.
    const std::pair<int, int> cases[] = { { 1, 1220 }, { 799, 1220 }, { 800, 844 }, { 1099, 844 }, { 1100, 572 }, { 1600, 572 } };
    for (const auto& [width, height] : cases)
    {
        p.setSize (width, 600);
        const int portrait = p.portrait.shouldBeVisible() ? 4 : 0;
        EXPECT_EQ (portrait, width >= InstrumentPortrait::minimumParentWidth ? 4 : 0) << width;
        EXPECT_EQ (p.getPreferredHeight(), height + portrait) << width;
        EXPECT_EQ (p.getMinimumHeight(), height + portrait) << width;
    }
    // A panel without a width yet answers with the height of the widest layout, not with the 1220
    // that a width of 1 gives.
    p.setSize (0, 600);
    EXPECT_EQ (p.getPreferredHeight(), 572);

    // At its preferred height every box fits inside the panel, below the header.
    for (int width : { 700, 900, 1100, 1400 })
    {
        // The width has to be set first because the preferred height is worked out from it; the
        // second call then applies that height.
        p.setSize (width, 0);
        p.setSize (width, p.getPreferredHeight());
        for (auto* box : { &p.osc1Box, &p.osc2Box, &p.filterBox, &p.ampEnvelopeBox, &p.lfoBox, &p.filterEnvelopeBox, &p.chorusBox,
                           &p.reverbBox, &p.masterBox, &p.outputBox })
        {
            SCOPED_TRACE (width);
            SCOPED_TRACE (box->getTitleText());
            EXPECT_TRUE (p.getLocalBounds().contains (box->getBounds()));
            EXPECT_GT (box->getHeight(), SectionBlock::headerHeight);
            EXPECT_GE (box->getY(), NodeEditorPanel::headerHeight);
        }
        EXPECT_GT (p.osc[1].display.getWidth(), 0) << width;
        // getBounds is relative to the parent component, so this comparison relies on the knob and
        // the box sharing one parent.
        EXPECT_TRUE (p.osc1Box.getBounds().contains (p.osc[0].pan.getBounds())) << width;
    }
}

// Accessible value entry goes through the slider's own text parsing: nonsense never reaches a
// parameter as a value that is not finite.
TEST_F (TidwelEditor, TypedNonsenseNeverReachesAParameter)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // JUCE gives a component a handler only while it sits in a window, which is why this test
    // needs the panel on the desktop.
    auto* handler = p.osc[0].morph.slider.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    auto* morph = synth->getParameterByID ("osc1Morph");
    // 1e400 is beyond the range of a double and can turn into infinity when parsed. The valid
    // "0.4" comes last, so the check after the loop proves that typed text does reach the
    // parameter.
    for (const char* typed : { "nan", "inf", "-inf", "1e400", "-1e400", "0.4" })
    {
        SCOPED_TRACE (typed);
        handler->getValueInterface()->setValueAsString (typed);
        EXPECT_TRUE (std::isfinite (morph->getCurrentExplicitValue()));
        EXPECT_GE (morph->getCurrentExplicitValue(), 0.0f);
        EXPECT_LE (morph->getCurrentExplicitValue(), 1.0f);
        EXPECT_TRUE (std::isfinite (synth->getSettingValue ("osc1Tune")));
    }
    EXPECT_FLOAT_EQ (morph->getCurrentExplicitValue(), 0.4f);
}

// A stored number that a list has no item for must survive both opening the panel and editing
// something else. The list shows nothing selected, which is id 0 in a JUCE ComboBox.
TEST_F (TidwelEditor, ListsWithoutAnItemKeepTheirStoredValue)
{
    ASSERT_TRUE (displayAvailable());
    for (int stored : { -1, 9, 99 })
    {
        SCOPED_TRACE (stored);
        for (const char* key : { "osc1Wavetable", "filterType", "lfoWave", "lfoDest", "voiceMode" })
            synth->setSettingValue (key, stored);
        auto& p = openPanel();
        for (auto* list : { &p.osc[0].wavetable, &p.filterType, &p.lfoWave, &p.lfoDest, &p.voiceMode })
            EXPECT_EQ (list->getSelectedId(), 0);

        // Moves an unrelated knob. A panel that wrote back all its controls on any edit would
        // overwrite the stored numbers with the empty selections here.
        nudgeSlider (p.resonanceKnob.slider);
        ASSERT_EQ (reports().size(), 1u);
        for (const char* key : { "osc1Wavetable", "filterType", "lfoWave", "lfoDest", "voiceMode" })
            EXPECT_EQ (synth->getSettingValue (key), stored) << key;
    }
}

// The controls still move when the node has no synth, so each kind of input is tried, along with
// Randomize and a preset, to show that none of them reports an edit.
TEST_F (TidwelEditor, WithoutAWavetableSynthNothingIsWrittenOrReported)
{
    ASSERT_TRUE (displayAvailable());
    PluginNode bare;
    bare.internalType = "tidwel";
    auto& p = openPanel (1100, 576, &bare);
    EXPECT_EQ (p.getSynth(), nullptr);
    EXPECT_TRUE (p.getModulatedKnobTargets().isEmpty());

    nudgeSlider (p.cutoffKnob.slider);
    nudgeSlider (p.osc[0].morph.slider);
    dragHandle (p.ampEnvelope, AdsrShapeEditor::attackHandle, { 12.0f, 0.0f });
    click (p.chorusSwitch);
    p.randomize();
    p.applyBuiltInPreset (11);
    p.uiFrame();
    EXPECT_TRUE (reports().empty());
    EXPECT_EQ (p.osc[0].display.banks, nullptr) << "the displays show only their background";
}

// The node's plug-in is replaced while the panel shows it: after its next frame the panel and
// its displays read the new one and let go of the old.
TEST_F (TidwelEditor, APlugInReplacedUnderThePanelIsLetGoAndTheNewOneShown)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // This reference keeps the replaced plug-in alive after the node drops it, so its address and
    // reference count can still be read below.
    engine::Plugin::Ptr old (synth);

    auto fresh = makeSynth();
    auto* freshSynth = dynamic_cast<TidwelPlugin*> (fresh.get());
    applyTidwelPreset (freshSynth, 4);
    freshSynth->setSettingValue ("osc1Wavetable", 6);
    // The morph is set as a stored setting and as a parameter, because a bound setting follows its
    // parameter only when a block is processed, and none is processed here.
    freshSynth->setSettingValue ("osc1Morph", 0.8);
    freshSynth->getParameterByID ("osc1Morph")->setParameter (0.8f, juce::sendNotification);
    replacePlugin (fresh);
    fresh = nullptr;
    EXPECT_EQ (p.getPlugin(), old.get()) << "until its next frame the panel holds the replaced plug-in";
    // Only the difference across the next frame is tested, so it does not matter how many other
    // holders the old plug-in has.
    const int heldBefore = old->getReferenceCount();

    p.uiFrame();
    EXPECT_EQ (old->getReferenceCount(), heldBefore - 1) << "the panel let go of the replaced plug-in";
    EXPECT_EQ (p.getSynth(), freshSynth);
    EXPECT_EQ (p.osc[0].display.wavetableIndex, 6);
    EXPECT_FLOAT_EQ (p.osc[0].display.morph, 0.8f);
    EXPECT_EQ (p.osc[0].display.banks, &freshSynth->getBanks());
    EXPECT_EQ (p.osc[0].wavetable.getText(), "Ethereal");
    // Gives up the test's own hold before painting, so the snapshot below is not taken with the
    // old plug-in kept alive by this test.
    old = nullptr;

    // The display paints what the new plug-in selects.
    const auto image = p.osc[0].display.createComponentSnapshot (p.osc[0].display.getLocalBounds());
    EXPECT_FALSE (image.isNull());

    // This watch is given no node, so the expected list has no node entry, only the notification
    // and the plug-in's own value.
    PluginChangeWatch watch (*freshSynth);
    nudgeSlider (p.resonanceKnob.slider);
    EXPECT_EQ (watch.changes(), (Changes { "notified filterReso x1", "plugin filterReso" }));
}

// With an LFO on the cutoff, a drag of the knob sets the cutoff the node plays, saves and puts
// in a preset; the LFO goes on riding on the new value, and the knob shows that.
TEST_F (TidwelEditor, AModulatedKnobCanStillBeTurned)
{
    ASSERT_TRUE (displayAvailable());
    // From here the test moves the clock itself with advanceByMilliseconds, so the LFO's position
    // at each check does not depend on how fast the test runs.
    driveClockFrom (*project, nowMs);
    auto cutoff = synth->getParameterByID ("filterFreq");
    ASSERT_NE (cutoff, nullptr);
    cutoff->setParameter (2000.0f, juce::sendNotification);

    auto& matrix = project->getModulationMatrix();
    auto* lfo = matrix.addLFOSource ("LFO");
    lfo->setWaveform (LFOSource::sine);
    // At 0.5 Hz a cycle lasts 2000 ms, so the 500 ms advance below ends a quarter of the way
    // through it, where a sine is at its peak.
    lfo->setFrequency (0.5f);
    ASSERT_FALSE (matrix.addRoute (lfo->id, node->getIdText() + ":plugin:filterFreq", 0.05f).isNull());

    auto& p = openPanel();
    MatrixModulationView view (matrix);
    p.modulation = &view;
    // openPanel bound the knobs before the view was attached; binding the node again lets the
    // panel work with the view in place.
    p.setNode (node);

    // A second in: the LFO stands at its top, +0.05 of the range (999 Hz) above the set value.
    project->callbackTimerTick();
    project->startPlayback();
    project->getClock().advanceByMilliseconds (500.0);
    const float swing = 0.05f * (20000.0f - 20.0f);
    ASSERT_NEAR (cutoff->getCurrentValue(), 2000.0f + swing, 1.0f);
    p.panelTimerTick();
    EXPECT_NEAR (p.cutoffKnob.slider.getValue(), 2000.0f + swing, 1.0f) << "the knob shows the modulated cutoff";

    dragSlider (p.cutoffKnob.slider, 40.0f);
    // The value on the knob becomes the new set value with no swing taken off. If the drag ends at
    // 2500 Hz, the cutoff is set to 2500 and the knob then shows about 3500 with the LFO near its
    // top.
    const float dragged = (float) p.cutoffKnob.slider.getValue();
    // The limit is about 2899 Hz, 100 below the modulated value, so rounding alone cannot pass for
    // a drag.
    ASSERT_LT (dragged, 2000.0f + swing - 100.0f) << "the drag moved the knob down";

    // The project's pass and the next clock steps run: the dragged value stays the set one.
    for (int tick = 0; tick < 3; ++tick)
    {
        project->callbackTimerTick();
        project->getClock().advanceByMilliseconds (8.0);
    }
    // Runs the start of a block before the checks, so they also cover the step in which the bound
    // settings take their parameters' values.
    processOneBlock (*synth);
    EXPECT_NEAR (cutoff->getCurrentExplicitValue(), dragged, 1.0e-3f) << "the node keeps the dragged cutoff";
    // The sum is capped at the top of the range: a set value of 19500 with an offset of 996 would
    // play at 20000, not 20496.
    EXPECT_NEAR (cutoff->getCurrentValue(), juce::jmin (20000.0f, dragged + cutoff->getModulationOffset()), 1.0e-3f);
    // The three steps add 24 ms, which leaves the sine at about 0.997 of its peak. The offset is
    // then near 996 Hz, well above the limit of about 899.
    EXPECT_GT (cutoff->getModulationOffset(), 0.9f * swing) << "the LFO rides on it";
    p.panelTimerTick();
    EXPECT_NEAR (p.cutoffKnob.slider.getValue(), cutoff->getCurrentValue(), 1.0f) << "the knob shows the new value, modulated";

    // The saved plug-in, the node's saved tree (what "Save as Preset" writes) and the node agree.
    const juce::Identifier key ("filterFreq");
    EXPECT_NEAR ((float) synth->state[key], dragged, 1.0e-3f);
    // The saved tree must hold the set value and not the modulated one, or a preset saved while
    // the LFO runs would depend on the moment of saving.
    const auto patch = node->saveState().getChildWithName ("TidwelPatch");
    ASSERT_TRUE (patch.isValid());
    EXPECT_NEAR ((float) patch[key], dragged, 1.0e-3f);
    project->stopPlayback();
}

// Goes through the general factory instead of building the panel directly, so it covers the choice
// of editor by node as well as the labels and list items. The array index starts at 0, so osc[1]
// carries the "Osc 2" tooltips.
TEST_F (TidwelEditor, TheProgramMakesThisEditorForTidwelNodes)
{
    EXPECT_EQ (NodeEditorPanel::editorClassNameFor (node), "TidwelEditorPanel");
    auto made = NodeEditorPanel::createForNode (node);
    auto* tidwel = dynamic_cast<TidwelEditorPanel*> (made.get());
    ASSERT_NE (tidwel, nullptr);
    EXPECT_EQ (tidwel->getSynth(), synth);
    EXPECT_TRUE (tidwel->ampEnvelope.useFullWidth);
    EXPECT_EQ (tidwel->filterEnvelope.colour, ThemePalette::getAccentColour());
    EXPECT_EQ (tidwel->osc[1].tune.slider.getTooltip(), "Osc 2 Tune");
    EXPECT_EQ (tidwel->osc[0].unison.slider.getTooltip(), "Osc 1 Unison");
    EXPECT_EQ (tidwel->cutoffKnob.slider.getTooltip(), "Filter Frequency");
    EXPECT_EQ (tidwel->ampEnvelope.getTooltip(), "Amp envelope  -  drag the four points");
    EXPECT_EQ (tidwel->lfoWave.getItemText (4), "S&H");
    EXPECT_EQ (tidwel->osc[0].wavetable.getItemText (7), "Vocal");
    EXPECT_EQ (tidwel->chorusSwitch.getButtonText(), "On");
}

// Writes a picture of the wide and the narrow layout, then loads each file again. The size check
// ties one image pixel to one panel unit, so a scaled capture would fail.
TEST_F (TidwelEditor, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    applyTidwelPreset (synth, 11);
    synth->setSettingValue ("osc2Wavetable", 2);
    synth->setSettingValue ("osc2Morph", 0.35);
    synth->getParameterByID ("osc2Morph")->setParameter (0.35f, juce::sendNotification);
    synth->getParameterByID ("osc2Level")->setParameter (0.6f, juce::sendNotification);
    node->displayName = "Sub Wobble";
    const std::tuple<int, int, const char*> shots[] = { { 1100, 576, "tidwel-editor" }, { 760, 1220, "tidwel-editor-narrow" } };
    for (const auto& [width, height, name] : shots)
    {
        auto& p = openPanel (width, height);
        p.setNode (node);
        p.panelTimerTick();
        p.panelTimerTick();
        const auto file = saveScreenshot (p, name);
        ASSERT_TRUE (file.existsAsFile());
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), height);
    }
}

} // namespace orvel::test::tidwelEditorPanelTest
