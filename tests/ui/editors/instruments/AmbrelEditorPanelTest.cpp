/*
 * Drives the editor panel of the four-oscillator synth and checks both directions of its data
 * flow: a moved control must reach the plug-in and the node's saved patch, and a value set on the
 * plug-in must reach the control. Tests that show the panel first ask displayAvailable(), then
 * call openPanel() and act through helpers such as nudgeSlider, stepList and dragHandle. What an
 * action did is read from two places: PluginChangeWatch lists the changed fields, and reports()
 * holds one bool per reported edit, true when it asks for a snapshot. The place where a watch is
 * created matters, since it only sees what happens after that point.
 */
#include "ui/editors/instruments/AmbrelEditorTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include "core/project/InternalPluginHelpers.h"
#include "engine/plugins/PluginCache.h"

#include <gtest/gtest.h>

namespace orvel::test::ambrelEditorPanelTest
{

using engine::FourOscPlugin;
using Changes = std::vector<std::string>;

// Builds the change lists that the tests compare with PluginChangeWatch::changes(). The comparison
// is exact, so one extra field touched by a control fails a test just as a missing one does.
struct AmbrelEditor : AmbrelEditorFixture
{
    /** What moving one parameter's control changes: the parameter, one notification, and its
        key in the node's saved patch. */
    Changes parameterChange (const std::string& id, const std::string& patchKey) const
    {
        // Sorted because the vectors are compared element by element. For "osc1Level" and
        // "Osc[0]/level" the list is the node entry ending in "/Osc[0]/level", then "notified
        // osc1Level x1", then "plugin osc1Level".
        Changes c { "node " + patchPath() + "/" + patchKey, "notified " + id + " x1", "plugin " + id };
        std::sort (c.begin(), c.end());
        return c;
    }

    /** What changing one stored int changes: the setting and its key in the saved patch. */
    Changes settingChange (const std::string& setting, const std::string& patchKey) const
    {
        // There is no "notified" entry here: a stored int is a plain setting, not an automatable
        // parameter, so only the plug-in's field and the patch key are expected to change.
        Changes c { "node " + patchPath() + "/" + patchKey, "plugin " + setting };
        std::sort (c.begin(), c.end());
        return c;
    }
};

// Every control, moved by the mouse or the keyboard, changes exactly its own field and reports one
// edit that does not ask for a snapshot.
TEST_F (AmbrelEditor, EachControlChangesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_NE (synth, nullptr);
    auto& p = openPanel();
    PluginChangeWatch watch (*synth, node);

    // One control and the effect of moving it. The closures refer to the open panel and its rows,
    // so the whole table has to be run before the panel closes.
    struct Row
    {
        const char* what;
        std::function<void()> move;
        Changes expected;
        // The number of edits the move reports, counted apart from the changes, because a control
        // may report a value that stayed the same.
        size_t reports = 1;
    };
    // Each pair is the ending of the parameter id and its key in the patch. The order must match
    // the sliders array below, because one column index reads both: column 1 of the second
    // oscillator gives "osc2Tune" and "Osc[1]/tune".
    const std::pair<const char*, const char*> columns[] = { { "Level", "level" }, { "Tune", "tune" }, { "FineTune", "fineTune" },
                                                            { "PulseWidth", "pulseWidth" } };
    std::vector<Row> rows;
    for (int osc = 0; osc < 4; ++osc)
    {
        auto& row = p.oscRows[(size_t) osc];
        const juce::Slider* sliders[] = { &row.level, &row.tune, &row.fine, &row.pulseWidth };
        const auto prefix = "osc" + std::to_string (osc + 1);
        // Parameter ids count oscillators from 1 and the patch counts them from 0, so osc 2 gives
        // the prefix "osc3" and the patch path "Osc[2]/".
        const auto patch = "Osc[" + std::to_string (osc) + "]/";
        // Oscillator n moves column n, and oscillator 1 every column.
        for (int column = 0; column < 4; ++column)
            if (osc == 0 || column == osc)
            {
                // Seven slider rows come out of this loop: four for the first oscillator and one
                // for each of the other three. The closure copies the pointer, since the sliders
                // array ends with this pass while the move runs later.
                auto* slider = const_cast<juce::Slider*> (sliders[column]);
                rows.push_back ({ slider->getTitle().toRawUTF8(), [slider] { nudgeSlider (*slider); },
                                  parameterChange (prefix + columns[column].first, patch + columns[column].second) });
            }
        rows.push_back ({ row.waveform.getTitle().toRawUTF8(), [this, &row] { stepList (row.waveform); },
                          settingChange (prefix + "WaveShape", patch + "waveShape") });
    }
    rows.push_back ({ "Filter Type", [this, &p] { stepList (p.filterType); }, settingChange ("filterType", "filterType") });
    rows.push_back ({ "Cutoff", [&p] { nudgeSlider (p.cutoffKnob.slider); }, parameterChange ("filterFreq", "filterFreq") });
    // The id and the patch key differ here: the parameter is "filterResonance" but it is saved as
    // "filterReso". The two names are therefore passed separately everywhere.
    rows.push_back ({ "Resonance", [&p] { nudgeSlider (p.resonanceKnob.slider); }, parameterChange ("filterResonance", "filterReso") });
    rows.push_back ({ "Env amt", [&p] { nudgeSlider (p.envAmountKnob.slider); }, parameterChange ("filterAmount", "filterAmount") });
    rows.push_back ({ "Voice Mode", [this, &p] { stepList (p.voiceMode); }, settingChange ("voiceMode", "voiceMode") });
    // Voices is a slider like its neighbours but writes a stored int, so it expects a setting
    // change with no parameter notification.
    rows.push_back ({ "Voices", [&p] { nudgeSlider (p.voicesKnob.slider); }, settingChange ("voices", "voices") });
    rows.push_back ({ "Master Level", [&p] { nudgeSlider (p.masterLevelKnob.slider); }, parameterChange ("masterLevel", "masterLevel") });
    // The offset is (x, y). Attack, decay and release are dragged along x only and sustain along y
    // only, so that a drag moves a single stage of the envelope.
    rows.push_back ({ "amp attack", [&p] { dragHandle (p.ampEnvelope, AdsrShapeEditor::attackHandle, { 12.0f, 0.0f }); },
                      parameterChange ("ampAttack", "ampAttack") });
    rows.push_back ({ "amp sustain", [&p] { dragHandle (p.ampEnvelope, AdsrShapeEditor::sustainHandle, { 0.0f, 10.0f }); },
                      parameterChange ("ampSustain", "ampSustain") });
    rows.push_back ({ "amp release", [&p] { dragHandle (p.ampEnvelope, AdsrShapeEditor::releaseHandle, { 15.0f, 0.0f }); },
                      parameterChange ("ampRelease", "ampRelease") });
    // The decay handle reports its decay and then its sustain: two edits, of which only the decay moved.
    rows.push_back ({ "amp decay", [&p] { dragHandle (p.ampEnvelope, AdsrShapeEditor::decayHandle, { 12.0f, 0.0f }); },
                      parameterChange ("ampDecay", "ampDecay"), 2 });
    rows.push_back ({ "filter attack", [&p] { dragHandle (p.filterEnvelope, AdsrShapeEditor::attackHandle, { 12.0f, 0.0f }); },
                      parameterChange ("filterAttack", "filterAttack") });
    rows.push_back ({ "filter sustain", [&p] { dragHandle (p.filterEnvelope, AdsrShapeEditor::sustainHandle, { 0.0f, -10.0f }); },
                      parameterChange ("filterSustain", "filterSustain") });
    rows.push_back ({ "filter release", [&p] { dragHandle (p.filterEnvelope, AdsrShapeEditor::releaseHandle, { 15.0f, 0.0f }); },
                      parameterChange ("filterRelease", "filterRelease") });
    // The node's gain and pan are saved twice: as its own values and as its modulatable parameters.
    rows.push_back ({ "Node Gain", [&p] { nudgeSlider (p.gainKnob.slider); }, { "node Parameters[0]/Param[0]/value", "node nodeGainDb" } });
    // These two lists are written out by hand and must already be in sorted order: "node
    // Parameters" comes before "node nodePan" because capitals sort before small letters. They
    // hold no "plugin" entry, as gain and pan belong to the node and not to the synth.
    rows.push_back ({ "Node Pan", [&p] { nudgeSlider (p.panKnob.slider); }, { "node Parameters[0]/Param[1]/value", "node nodePan" } });

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Both records are emptied before each move. Otherwise the changes and reports of earlier
        // rows would be counted against this one.
        watch.reset();
        recorder->clear();
        row.move();
        EXPECT_EQ (watch.changes(), row.expected);
        // Builds a vector of row.reports entries, all false: { false } for most rows and { false,
        // false } for the amp decay.
        EXPECT_EQ (reports(), std::vector<bool> (row.reports, false));
    }
}

TEST_F (AmbrelEditor, OpeningAndRebindingReportNothingAndShowThePlugin)
{
    ASSERT_TRUE (displayAvailable());
    // The synth gets its values before the watch exists, so these writes are not recorded and the
    // watch must stay empty through opening and rebinding.
    synth->filterFreq->setParameter (50.0f, juce::sendNotification);
    synth->setWaveShape (1, FourOscPlugin::waveTriangle);
    synth->setVoiceMode (FourOscPlugin::voiceLegato);
    PluginChangeWatch watch (*synth, node);

    auto& p = openPanel();
    // Binds the node that is already shown a second time. Filling the controls again must not be
    // taken for a user's edit.
    p.setNode (node);
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (watch.changes().empty());
    EXPECT_DOUBLE_EQ (p.cutoffKnob.slider.getValue(), 50.0);
    EXPECT_EQ (p.oscRows[1].waveform.getText(), "Triangle");
    EXPECT_EQ (p.voiceMode.getText(), "Legato");
    EXPECT_EQ (p.getPlugin(), synth);
}

TEST_F (AmbrelEditor, SparkAppliesPresetNineAndAsksForASnapshot)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    EXPECT_EQ (AmbrelEditorPanel::presetNames()[9], "Spark");
    const auto menu = InstrumentEditorPanel::buildPresetMenu (AmbrelEditorPanel::presetNames());
    // The second argument makes the iterator go into submenus, so the item is found wherever the
    // menu places it. Item ids are the preset index plus one, since JUCE keeps 0 for a menu closed
    // without a choice; preset 9 is therefore id 10.
    juce::PopupMenu::MenuItemIterator it (menu, true);
    juce::String tenth;
    while (it.next())
        if (it.getItem().itemID == 10)
            tenth = it.getItem().text;
    EXPECT_EQ (tenth, "Spark");

    // What preset 9 makes of a fresh synth.
    auto reference = edit().getPluginCache().createNewPlugin ("4osc", {});
    // Applied straight to a second synth without any panel, which gives the values that the menu's
    // path through the panel has to reproduce.
    applyAmbrelPreset (reference.get(), 9);

    // Goes in where a finished menu would: result 10 has to arrive at applyBuiltInPreset as index
    // 9.
    InstrumentEditorPanel::handlePresetMenuResult (juce::Component::SafePointer<InstrumentEditorPanel> (&p), 10, 10, [&p] (int i) { p.applyBuiltInPreset (i); });
    EXPECT_EQ (reports(), std::vector<bool> { true });
    auto* expected = dynamic_cast<FourOscPlugin*> (reference.get());
    EXPECT_FLOAT_EQ (synth->filterFreq->getCurrentExplicitValue(), expected->filterFreq->getCurrentExplicitValue());
    EXPECT_EQ (synth->getWaveShape (0), expected->getWaveShape (0));
    EXPECT_EQ (p.filterType.getSelectedItemIndex(), expected->getFilterType());
    // The knob moves in steps of 0.1, so the value it shows can differ from the stored one by half
    // a step, 0.05.
    EXPECT_NEAR (p.cutoffKnob.slider.getValue(), expected->filterFreq->getCurrentExplicitValue(), 0.05);

    for (int outside : { -1, 10, 99 })
        p.applyBuiltInPreset (outside);
    // The record was not cleared after Spark, so a count of 1 is that first report and the three
    // calls above added none.
    EXPECT_EQ (reports().size(), 1u) << "indices outside 0..9 are ignored";
}

TEST_F (AmbrelEditor, ListsWithoutAnItemKeepTheirStoredValue)
{
    ASSERT_TRUE (displayAvailable());
    struct Case
    {
        // Stored values for which the lists have no item of their own.
        int wave, filter, mode;
        const char* waveText;
        // The id is the stored value plus one, so 7 gives 8. For -3 that would be negative, and 0
        // is expected instead, the id JUCE uses for no selection, while the text still shows the
        // value.
        int waveId;
    };
    const Case cases[] = {
        { 7, 9, 5, "Unknown (7)", 8 },
        { -3, -1, -2, "Unknown (-3)", 0 },
        { 1000000, 1000000, 1000000, "Unknown (1000000)", 1000001 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.waveText);
        synth->setWaveShape (0, c.wave);
        synth->setFilterType (c.filter);
        synth->setVoiceMode (c.mode);
        auto& p = openPanel();
        EXPECT_EQ (p.oscRows[0].waveform.getText(), c.waveText);
        EXPECT_EQ (p.oscRows[0].waveform.getSelectedId(), c.waveId);
        EXPECT_EQ (p.filterType.getSelectedId(), 0);
        EXPECT_EQ (p.voiceMode.getSelectedId(), 0);

        // Moves a control that has nothing to do with the lists. The stored numbers must survive
        // it, which would fail if an edit wrote the state of every control back to the synth.
        nudgeSlider (p.cutoffKnob.slider);
        ASSERT_EQ (reports().size(), 1u);
        EXPECT_EQ (synth->getWaveShape (0), c.wave);
        EXPECT_EQ (synth->getFilterType(), c.filter);
        EXPECT_EQ (synth->getVoiceMode(), c.mode);

        // A later known value takes the place of the unknown item.
        synth->setWaveShape (0, FourOscPlugin::waveSaw);
        p.syncFromPlugin();
        EXPECT_EQ (p.oscRows[0].waveform.getText(), "Saw");
        // Six items are left, so the "Unknown" one was removed and not kept beside "Saw".
        EXPECT_EQ (p.oscRows[0].waveform.getNumItems(), 6);
    }
}

TEST_F (AmbrelEditor, CutoffReadsInHertzThenKilohertz)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // The knob holds a note number and the text shows 440 * 2^((note - 69) / 12). Note 69 gives
    // 440 Hz, 0 gives 8.18 and reads "8 Hz", 83.2 gives 999.2, and 83.3 gives 1005.03, which
    // rounds to "1.01 kHz".
    const std::pair<double, const char*> cases[] = { { 69.0, "440 Hz" }, { 135.076232, "20.00 kHz" }, { 0.0, "8 Hz" },
                                                     { 83.2, "999 Hz" }, { 83.3, "1.01 kHz" } };
    for (const auto& [note, text] : cases)
    {
        EXPECT_EQ (AmbrelEditorPanel::formatCutoff (note), text) << note;
        EXPECT_EQ (p.cutoffKnob.slider.getTextFromValue (note), text) << note;
    }
    // The first value of the knob's grid that reaches 1000 Hz is the first to read kHz.
    auto& s = p.cutoffKnob.slider;
    // Walks the grid from 0.0 to 135.0 and stops at the first hit. 1000 Hz lies near note 83.21,
    // so the result is 83.3, and 83.2 is the last value to read in Hz.
    double first = -1.0;
    for (int step = 0; step <= 1350 && first < 0.0; ++step)
        if (440.0 * std::pow (2.0, (step / 10.0 - 69.0) / 12.0) >= 1000.0)
            first = step / 10.0;
    EXPECT_TRUE (s.getTextFromValue (first).endsWith (" kHz"));
    EXPECT_TRUE (s.getTextFromValue (first - 0.1).endsWith (" Hz"));
    EXPECT_FALSE (s.getTextFromValue (first - 0.1).endsWith (" kHz"));

    synth->filterFreq->setParameter (69.0f, juce::sendNotification);
    p.syncFromPlugin();
    p.panelTimerTick();
    p.panelTimerTick();
    EXPECT_EQ (p.cutoffKnob.valueLabel.getText(), "440 Hz");
}

TEST_F (AmbrelEditor, PreferredHeightFollowsTheWidth)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    p.removeFromDesktop(); // sized freely, without a window around it
    // Both sides of each limit are covered: 1 to 799 gives 886, 800 to 899 gives 758, and 900
    // upwards gives 558. Width 0, a panel not yet laid out, counts as wide.
    const std::pair<int, int> cases[] = { { 799, 886 }, { 1, 886 }, { 800, 758 }, { 899, 758 }, { 900, 558 }, { 0, 558 }, { 1400, 558 } };
    for (const auto& [width, height] : cases)
    {
        p.setSize (width, 600);
        EXPECT_EQ (p.getPreferredHeight(), height) << width;
        EXPECT_EQ (p.getMinimumHeight(), height) << width;
    }

    // At its preferred height every box fits inside the panel.
    for (int width : { 760, 850, 1000 })
    {
        // The width has to be set first, because getPreferredHeight() works from the panel's
        // current width. The second call then applies the height found for it.
        p.setSize (width, 0);
        p.setSize (width, p.getPreferredHeight());
        for (auto* box : { &p.oscillatorsBox, &p.filterBox, &p.ampEnvelopeBox, &p.filterEnvelopeBox, &p.masterBox, &p.outputBox })
        {
            EXPECT_TRUE (p.getLocalBounds().contains (box->getBounds())) << width << " " << box->getTitleText();
            // A box no taller than its header would lie inside the panel and still have no room
            // for its controls.
            EXPECT_GT (box->getHeight(), SectionBlock::headerHeight) << width << " " << box->getTitleText();
        }
    }
}

TEST_F (AmbrelEditor, TypedNonsenseIsClampedNeverNonFinite)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    auto& level = p.oscRows[0].level;
    auto* box = findChild<juce::Label> (level, [] (juce::Label&) { return true; });
    ASSERT_NE (box, nullptr);
    // "1e400" is too large for a double and "12" is an ordinary number above the slider's top of
    // 0, so overflow and plain clamping are covered along with the words for non-finite values.
    for (const char* typed : { "nan", "inf", "-inf", "1e400", "-1e400", "12" })
    {
        SCOPED_TRACE (typed);
        box->setText (typed, juce::sendNotificationSync);
        const float value = synth->oscLevel[0]->getCurrentExplicitValue();
        EXPECT_TRUE (std::isfinite (value));
        EXPECT_GE (value, -100.0f);
        EXPECT_LE (value, 0.0f);
        EXPECT_TRUE (std::isfinite (level.getValue()));
    }

    // Pairs of stored count and shown value. The knob spans 1 to 16, so 1000 shows as 16, and 0
    // and -5 show as 1.
    const std::pair<int, double> voices[] = { { 1000, 16.0 }, { -5, 1.0 }, { 0, 1.0 } };
    for (const auto& [stored, shown] : voices)
    {
        synth->setNumVoices (stored);
        p.syncFromPlugin();
        EXPECT_DOUBLE_EQ (p.voicesKnob.slider.getValue(), shown) << stored;
    }
}

TEST_F (AmbrelEditor, WithoutAFourOscillatorPlugInNothingIsWrittenOrReported)
{
    ASSERT_TRUE (displayAvailable());
    // A node with a type name but no plug-in, so the panel opens with nothing to edit and
    // getSynth() returns null.
    PluginNode bare;
    bare.internalType = "ambrel";
    auto& p = openPanel (1000, 558, &bare);
    EXPECT_EQ (p.getSynth(), nullptr);

    nudgeSlider (p.cutoffKnob.slider);
    dragHandle (p.ampEnvelope, AdsrShapeEditor::attackHandle, { 12.0f, 0.0f });
    p.randomize();
    p.applyBuiltInPreset (9);
    EXPECT_TRUE (reports().empty());
    // The panel is bound to the local node above, so it has to close before that node goes out of
    // scope.
    closePanel();
}

// The node's plug-in is replaced while the panel shows it, as an undo or a scene recall does: the
// panel keeps the old one alive until its next frame, then shows the new one.
TEST_F (AmbrelEditor, APlugInReplacedUnderThePanelIsLetGoAndTheNewOneShown)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // This reference keeps the replaced plug-in alive to the end of the checks, so that its
    // address and reference count can still be read after it has left the track.
    engine::Plugin::Ptr old (synth);

    auto fresh = edit().getPluginCache().createNewPlugin ("4osc", {});
    auto* freshSynth = dynamic_cast<FourOscPlugin*> (fresh.get());
    ASSERT_NE (freshSynth, nullptr);
    applyAmbrelPreset (freshSynth, 3); // restored with every setting, as an undo restores it
    freshSynth->filterFreq->setParameter (33.0f, juce::sendNotification);
    freshSynth->setWaveShape (0, FourOscPlugin::waveSquare);
    freshSynth->oscTune[0]->setParameter (-12.0f, juce::sendNotification);

    old->deleteFromParent();
    node->getTrack()->getPluginList().insertPlugin (fresh, 0, nullptr);
    node->setPlugin (fresh);
    // Drops the test's own reference, leaving the project to own the new plug-in. The raw
    // freshSynth pointer is used from here on, as synth is not reassigned in this test.
    fresh = nullptr;
    EXPECT_EQ (p.getPlugin(), old.get()) << "until its next frame the panel holds the replaced plug-in";
    // Counted after the swap, when the track and the node have already changed over. The only drop
    // expected during the frames below is then the panel's own reference.
    const int heldBefore = old->getReferenceCount();

    for (int frame = 0; frame < 30; ++frame)
        p.uiFrame();

    EXPECT_EQ (old->getReferenceCount(), heldBefore - 1) << "the panel let go of the replaced plug-in";
    EXPECT_EQ (p.getPlugin(), freshSynth);
    EXPECT_DOUBLE_EQ (p.cutoffKnob.slider.getValue(), 33.0);
    EXPECT_EQ (p.oscRows[0].waveform.getText(), "Square");
    EXPECT_DOUBLE_EQ (p.oscRows[0].tune.getValue(), -12.0);
    old = nullptr;

    // Edits now reach the new plug-in.
    PluginChangeWatch watch (*freshSynth);
    // This watch was given no node, so the expected list has no "node" entry for the patch.
    nudgeSlider (p.resonanceKnob.slider);
    EXPECT_NE (freshSynth->filterResonance->getCurrentExplicitValue(), 0.0f);
    EXPECT_EQ (watch.changes(), (Changes { "notified filterResonance x1", "plugin filterResonance" }));
}

TEST_F (AmbrelEditor, FramesFollowChangesMadeElsewhere)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    synth->oscLevel[2]->setParameter (-24.0f, juce::sendNotification);
    synth->filterResonance->setParameter (42.0f, juce::sendNotification);
    synth->masterLevel->setParameter (-9.0f, juce::sendNotification);
    // A single frame has to be enough to pick up all three values, and following them must not
    // count as an edit.
    p.uiFrame();
    EXPECT_DOUBLE_EQ (p.oscRows[2].level.getValue(), -24.0);
    EXPECT_DOUBLE_EQ (p.resonanceKnob.slider.getValue(), 42.0);
    EXPECT_DOUBLE_EQ (p.masterLevelKnob.slider.getValue(), -9.0);
    EXPECT_TRUE (reports().empty());
}

TEST_F (AmbrelEditor, TheProgramMakesThisEditorForAmbrelNodes)
{
    // Needs no display, because the panel is created but not shown.
    EXPECT_EQ (NodeEditorPanel::editorClassNameFor (node), "AmbrelEditorPanel");
    auto made = NodeEditorPanel::createForNode (node);
    auto* ambrel = dynamic_cast<AmbrelEditorPanel*> (made.get());
    ASSERT_NE (ambrel, nullptr);
    EXPECT_EQ (ambrel->getSynth(), synth);
    EXPECT_TRUE (ambrel->ampEnvelope.useFullWidth);
    EXPECT_EQ (ambrel->ampEnvelope.colour, ThemePalette::getAccentColour());
    EXPECT_EQ (ambrel->oscRows[1].tune.getTooltip(), "Osc 2 tune (semitones)");
    EXPECT_EQ (ambrel->oscRows[3].pulseWidth.getTitle(), "Osc 4 Pulse Width");
}

TEST_F (AmbrelEditor, Screenshots)
{
    ASSERT_TRUE (displayAvailable());
    applyAmbrelPreset (synth, 1);
    synth->setWaveShape (1, FourOscPlugin::waveSquare);
    synth->setFilterType (FourOscPlugin::filterLowPass);
    node->displayName = "Velvet Pad";
    // The heights are the preferred ones for these widths, 558 from 900 upwards and 886 below 800,
    // so the pictures show both layouts at full size.
    const std::tuple<int, int, const char*> shots[] = { { 1000, 558, "ambrel-editor" }, { 760, 886, "ambrel-editor-narrow" } };
    for (const auto& [width, height, name] : shots)
    {
        auto& p = openPanel (width, height);
        p.setNode (node);
        p.panelTimerTick();
        p.panelTimerTick();
        const auto file = saveScreenshot (p, name);
        ASSERT_TRUE (file.existsAsFile());
        // Reads the saved file back, so the size is checked on the written image: one pixel for
        // each unit of the panel.
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), height);
    }
}

} // namespace orvel::test::ambrelEditorPanelTest
