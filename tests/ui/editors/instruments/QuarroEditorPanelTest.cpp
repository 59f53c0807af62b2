/*
 * Drives the drum editor panel with simulated clicks, drags and direct calls, and compares what
 * reaches the plug-in, the node and the recorder of reported edits. The fixture loads the node and
 * its plug-in; the tests open the panel on it, change one side and read the other. Tests clear the
 * recorder right before the step they check, because an earlier click may already have reported an
 * edit. In reports(), each entry is one edit: true asks for a snapshot, false does not. The
 * DrumShape tests need no panel and check the preview's text and geometry alone.
 */
#include "audio/quarro/QuarroPlugin.h"
#include "core/project/InternalPluginHelpers.h"
#include "ui/editors/instruments/InstrumentEditorTestKit.h"
#include "ui/editors/instruments/QuarroEditorPanel.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::test::quarroEditorPanelTest
{

using Changes = std::vector<std::string>;
using Shape = QuarroEditorPanel::DrumShape;

struct QuarroEditor : InstrumentEditorFixture<QuarroEditorPanel>
{
    // A failed load or a plug-in of another type leaves drums null instead of failing here, since
    // a constructor cannot use the fatal assertions; the first test checks it.
    QuarroEditor()
    {
        node = project->loadInternalPluginAsNode ("quarro");
        drums = node != nullptr ? dynamic_cast<QuarroPlugin*> (node->getPlugin()) : nullptr;
    }

    // The default size is the widest layout at its preferred height. Pass a node in shown to open
    // the panel on something other than the fixture's own node.
    QuarroEditorPanel& openPanel (int width = 1100, int height = 464, CompositionNode* shown = nullptr)
    {
        return showPanel (width, height, shown);
    }

    // Channels count from 0 in the tree but from 1 in parameter IDs: channelPath (1) ends in
    // "/Channel[1]/" and belongs with "ch2Tune".
    std::string channelPath (int channel) const
    {
        return "node " + patchPath ("QuarroPatch") + "/Channel[" + std::to_string (channel) + "]/";
    }

    // A plain setting is expected to change one tree property and nothing else, so a parameter
    // notification would fail the comparison.
    Changes settingChange (int channel, const std::string& key) const { return { channelPath (channel) + key }; }

    // A parameter is expected to leave three traces: the tree property, a single notification and
    // the plug-in entry. For channel 1 and "ch2Tune" the last two read "notified ch2Tune x1" and
    // "plugin ch2Tune".
    Changes parameterChange (int channel, const std::string& key, const std::string& id) const
    {
        return { channelPath (channel) + key, "notified " + id + " x1", "plugin " + id };
    }

    /** Every stored value of the plug-in, parameters included, as one tree. */
    juce::ValueTree everything() const
    {
        auto tree = drums->createPatchTree();
        // Parameters go onto the root under a "parameter " prefix, so one isEquivalentTo covers
        // settings and parameters together. The randomize test filters by this prefix, so the two
        // must stay in step.
        for (auto* parameter : drums->getAutomatableParameters())
            tree.setProperty ("parameter " + parameter->getParameterID(), parameter->getCurrentExplicitValue(), nullptr);
        return tree;
    }

    // Does not own the plug-in. A test that swaps the plug-in must point this at the new one, or
    // everything() would read the old.
    QuarroPlugin* drums = nullptr;
};

// On every channel each control, moved by the mouse or the keyboard, changes exactly its own
// field of that channel and reports one edit that does not ask for a snapshot.
TEST_F (QuarroEditor, EachControlChangesExactlyItsOwnFieldOnEveryChannel)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_NE (drums, nullptr);
    auto& p = openPanel();
    PluginChangeWatch watch (*drums, node);

    for (int channel = 0; channel < QuarroPlugin::numChannels; ++channel)
    {
        click (p.channelButtons[(size_t) channel]);
        ASSERT_EQ (p.getSelectedChannel(), channel);
        const auto n = "ch" + std::to_string (channel + 1);
        struct Row
        {
            const char* what;
            std::function<void()> move;
            Changes expected;
        };
        // Built again for each channel because the expected paths and IDs carry its number. Only
        // tune, level and pan are parameters of a channel. The master level sits outside the
        // Channel children and is moved on each pass too, which shows that the selected channel
        // does not redirect it.
        const Row rows[] = {
            { "waveform", [&] { stepList (p.waveform); }, settingChange (channel, "waveShape") },
            { "tune", [&] { nudgeSlider (p.tuneKnob.slider); }, parameterChange (channel, "tune", n + "Tune") },
            // Near its minimum the skewed sweep needs a longer drag to move one step.
            { "sweep", [&] { dragSlider (p.sweepKnob.slider, p.sweepKnob.slider.valueToProportionOfLength (p.sweepKnob.slider.getValue()) < 0.5 ? -90.0f : 90.0f); },
              settingChange (channel, "pitchDecay") },
            { "noise level", [&] { nudgeSlider (p.noiseLevelKnob.slider); }, settingChange (channel, "noiseLevel") },
            { "color", [&] { nudgeSlider (p.colorKnob.slider); }, settingChange (channel, "noiseColor") },
            { "attack", [&] { nudgeSlider (p.attackKnob.slider); }, settingChange (channel, "attack") },
            { "hold", [&] { nudgeSlider (p.holdKnob.slider); }, settingChange (channel, "hold") },
            { "decay", [&] { nudgeSlider (p.decayKnob.slider); }, settingChange (channel, "decay") },
            { "cutoff", [&] { nudgeSlider (p.cutoffKnob.slider); }, settingChange (channel, "filterCutoff") },
            { "reso", [&] { nudgeSlider (p.resoKnob.slider); }, settingChange (channel, "filterReso") },
            { "drive", [&] { nudgeSlider (p.driveKnob.slider); }, settingChange (channel, "drive") },
            { "level", [&] { nudgeSlider (p.levelKnob.slider); }, parameterChange (channel, "level", n + "Level") },
            { "pan", [&] { nudgeSlider (p.panKnobChannel.slider); }, parameterChange (channel, "pan", n + "Pan") },
            { "master", [&] { nudgeSlider (p.masterKnob.slider); },
              { "node " + patchPath ("QuarroPatch") + "/masterLevel", "notified masterLevel x1", "plugin masterLevel" } },
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE (channel);
            SCOPED_TRACE (row.what);
            // Clearing comes after the channel click and before the gesture, so that only the
            // gesture's own effects are compared.
            watch.reset();
            recorder->clear();
            row.move();
            // The vectors are compared position by position, so the expected list is sorted here
            // and the rows above can list their entries in any order.
            auto expected = row.expected;
            std::sort (expected.begin(), expected.end());
            EXPECT_EQ (watch.changes(), expected);
            EXPECT_EQ (reports(), std::vector<bool> { false });
        }
    }

    // Gain and pan belong to the node, not to a channel, so they run once outside the loop. Each
    // is expected in the node's parameter tree and in the node's own property, with no plug-in
    // notification. These lists are not sorted first, so they must be written in the order
    // changes() gives.
    const auto parameters = patchPath ("Parameters");
    const std::pair<ParamKnob*, Changes> outputs[] = {
        { &p.gainKnob, { "node " + parameters + "/Param[0]/value", "node nodeGainDb" } },
        { &p.panKnob, { "node " + parameters + "/Param[1]/value", "node nodePan" } },
    };
    for (const auto& [knob, expected] : outputs)
    {
        watch.reset();
        recorder->clear();
        nudgeSlider (knob->slider);
        EXPECT_EQ (watch.changes(), expected);
        EXPECT_EQ (reports(), std::vector<bool> { false });
    }
}

// Button and setting indices count from 0, so channel two is index 1 and channel five is index 4.
TEST_F (QuarroEditor, ChoosingChannelFiveOnChannelTwoCommitsChannelTwoOnceThenShowsFive)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    click (p.channelButtons[1]);
    // Channel 5 is changed behind the panel while channel 2 is shown, so its knobs can show -3.5
    // and 1.25 only if selecting a channel reads the plug-in again.
    drums->getParameterByID ("ch5Tune")->setParameter (-3.5f, juce::sendNotification);
    drums->setChannelSetting (4, "decay", 1.25);
    // A value the channel 2 controls hold but have not written yet.
    p.driveKnob.slider.setValue (0.42, juce::dontSendNotification);

    recorder->clear();
    click (p.channelButtons[4]);
    EXPECT_EQ (reports(), std::vector<bool> { false }) << "channel 2 is committed once";
    // The expected value is the float 0.42f, about 0.41999999, because the setting comes back with
    // float precision; the double 0.42 would be too far off for this comparison.
    EXPECT_DOUBLE_EQ (drums->getChannelSetting (1, "drive"), 0.42f);
    EXPECT_EQ (p.getSelectedChannel(), 4);
    for (int i = 0; i < QuarroPlugin::numChannels; ++i)
        EXPECT_EQ (p.channelButtons[(size_t) i].getToggleState(), i == 4) << i;
    EXPECT_DOUBLE_EQ (p.tuneKnob.slider.getValue(), -3.5);
    EXPECT_DOUBLE_EQ (p.decayKnob.slider.getValue(), 1.25);
    // Selecting a channel renames the targets of its three parameter knobs, while masterLevel
    // keeps its name. The lookups below must return the same knob objects under the new names.
    EXPECT_EQ (p.getModulatedKnobTargets(), (juce::StringArray { ":plugin:ch5Tune", ":plugin:ch5Level", ":plugin:ch5Pan", ":plugin:masterLevel" }));
    EXPECT_EQ (p.findModulatedKnob (":plugin:ch5Tune"), &p.tuneKnob);
    EXPECT_EQ (p.findModulatedKnob (":plugin:ch5Level"), &p.levelKnob);
    EXPECT_EQ (p.findModulatedKnob (":plugin:ch5Pan"), &p.panKnobChannel);
    // c carries the decay in the envelope preview. No uiFrame() has been called here, so the
    // selection itself has to update the preview.
    EXPECT_FLOAT_EQ (p.envelopePreview.c, 1.25f);

    recorder->clear();
    // -1 and 8 are the nearest indices outside the eight channels. An ignored selection must not
    // commit the current channel either, hence the empty report list.
    for (int outside : { -1, 8, 99 })
        p.selectChannel (outside);
    EXPECT_TRUE (reports().empty());
    EXPECT_EQ (p.getSelectedChannel(), 4);
}

TEST_F (QuarroEditor, AKitRenamesTheButtonsKeepsTheChannelAndAsksForASnapshot)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    EXPECT_EQ (QuarroEditorPanel::kitNames().size(), numQuarroKits);
    for (int i = 0; i < numQuarroKits; ++i)
        EXPECT_EQ (QuarroEditorPanel::kitNames()[i], getQuarroKitName (i)) << i;
    click (p.channelButtons[2]);

    // A second plug-in gets the kit directly, without a panel, and serves as the model for what
    // applying it through the menu must produce. The reference pointer keeps it alive; expected is
    // only a typed view of it.
    auto reference = edit().getPluginCache().createNewPlugin (QuarroPlugin::xmlTypeName, {});
    applyQuarroKitPreset (reference.get(), 1);
    const auto* expected = dynamic_cast<QuarroPlugin*> (reference.get());

    recorder->clear();
    // Menu results count from 1, because a dismissed JUCE menu returns 0. Result 2 therefore
    // applies kit 1, the one given to the reference.
    InstrumentEditorPanel::handlePresetMenuResult (juce::Component::SafePointer<InstrumentEditorPanel> (&p), 2, numQuarroKits,
                                                   [&p] (int i) { p.applyKit (i); });
    EXPECT_EQ (reports(), std::vector<bool> { true });
    EXPECT_EQ (p.getSelectedChannel(), 2);
    for (int i = 0; i < QuarroPlugin::numChannels; ++i)
        EXPECT_EQ (p.channelButtons[(size_t) i].getButtonText(), expected->getChannelName (i)) << i;
    EXPECT_TRUE (drums->createPatchTree().isEquivalentTo (expected->createPatchTree()));
    // The tolerance leaves room for the knob rounding the stored value to its step.
    EXPECT_NEAR (p.decayKnob.slider.getValue(), expected->getChannelSetting (2, "decay"), 0.005);

    // The recorder is not cleared after the menu choice, so the one report counted below is still
    // that of the valid kit.
    for (int outside : { -1, 8 })
        p.applyKit (outside);
    EXPECT_EQ (reports().size(), 1u) << "kits outside 0..7 are ignored";
}

// The main window rebinds the editor after a preset load or a scene recall: what was restored
// behind the panel stays, and nothing is reported.
TEST_F (QuarroEditor, RebindingReReadsWithoutCommittingOverWhatWasRestored)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    click (p.channelButtons[2]);

    struct Case
    {
        const char* what;
        std::function<void()> restore;
    };
    // Both cases write straight to the plug-in, so the panel's controls still hold the old values
    // of channel 3 (index 2) when the node is set again.
    const Case cases[] = {
        { "scene recall",
          [this]
          {
              drums->setChannelSetting (2, "decay", 1.9);
              drums->setChannelSetting (2, "waveShape", 3);
              drums->getParameterByID ("ch3Tune")->setParameter (6.0f, juce::sendNotification);
              drums->getParameterByID ("ch3Level")->setParameter (0.2f, juce::sendNotification);
          } },
        { "kit preset", [this] { applyQuarroKitPreset (drums, 5); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Channel 3 has to be selected before the restore: a panel that committed its controls on
        // rebinding would then overwrite exactly the values just restored.
        click (p.channelButtons[2]);
        c.restore();
        // Taken after the restore and before setNode, so any difference found later was written by
        // the panel.
        const auto restored = everything();
        recorder->clear();

        p.setNode (node);
        EXPECT_TRUE (reports().empty());
        EXPECT_TRUE (everything().isEquivalentTo (restored)) << everything().toXmlString() << restored.toXmlString();
        EXPECT_EQ (p.getSelectedChannel(), 0) << "channel 1 is selected again";
        EXPECT_NEAR (p.decayKnob.slider.getValue(), drums->getChannelSetting (0, "decay"), 0.005);

        // Going back to channel 3 shows what was restored.
        click (p.channelButtons[2]);
        // The click has just left channel 1, so this also shows that untouched knobs do not write
        // rounded values back into the channel being left.
        EXPECT_TRUE (everything().isEquivalentTo (restored));
        EXPECT_NEAR (p.decayKnob.slider.getValue(), drums->getChannelSetting (2, "decay"), 0.005);
        EXPECT_NEAR (p.tuneKnob.slider.getValue(), drums->getParameterByID ("ch3Tune")->getCurrentExplicitValue(), 0.05);
    }
}

// A scene recall or an undo that puts another plug-in in the node's place: at its next frame the
// panel reads the new one, keeps its channel and writes nothing into it.
TEST_F (QuarroEditor, APlugInReplacedUnderThePanelIsReadNotWritten)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    click (p.channelButtons[3]);
    p.decayKnob.slider.setValue (2.5, juce::dontSendNotification); // held by the controls, never written
    // This reference keeps the replaced plug-in alive after it leaves the track, so that its
    // reference count can still be read below.
    engine::Plugin::Ptr old (drums);

    auto fresh = edit().getPluginCache().createNewPlugin (QuarroPlugin::xmlTypeName, {});
    auto* freshDrums = dynamic_cast<QuarroPlugin*> (fresh.get());
    applyQuarroKitPreset (freshDrums, 4);
    old->deleteFromParent();
    node->getTrack()->getPluginList().insertPlugin (fresh, 0, nullptr);
    node->setPlugin (fresh);
    // From here on everything() reads the new plug-in, so the snapshot on the next line is that of
    // kit 4 before the panel has seen it.
    drums = freshDrums;
    const auto restored = everything();
    // Counted after the track and the node have moved to the new plug-in, so the drop by one
    // during uiFrame() can be put down to the panel.
    const int heldBefore = old->getReferenceCount();
    recorder->clear();

    // The frame is run by hand, so the swap is noticed at a known point. The held decay of 2.5
    // must be dropped here, not committed to either plug-in.
    p.uiFrame();
    EXPECT_EQ (p.getDrums(), freshDrums);
    EXPECT_EQ (old->getReferenceCount(), heldBefore - 1) << "the panel let go of the replaced plug-in";
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (everything().isEquivalentTo (restored));
    EXPECT_EQ (p.getSelectedChannel(), 3);
    EXPECT_NEAR (p.decayKnob.slider.getValue(), freshDrums->getChannelSetting (3, "decay"), 0.005);
    for (int i = 0; i < QuarroPlugin::numChannels; ++i)
        EXPECT_EQ (p.channelButtons[(size_t) i].getButtonText(), freshDrums->getChannelName (i)) << i;
}

TEST_F (QuarroEditor, RandomizeChangesOnlyTheSelectedChannel)
{
    ASSERT_TRUE (displayAvailable());
    // Gain and pan get values of their own so that a randomize that reset or redrew them would
    // show.
    node->setGainDb (-2.0f);
    node->setPan (-0.4f);
    auto& p = openPanel();
    click (p.channelButtons[3]);
    // Captured by reference below: the loop counter is this variable, so each randomize() call
    // gets a generator seeded for its own pass.
    int seed = 0;
    // Seeds spread over the generator's state: small neighbouring seeds share their first draws.
    p.makeRandom = [&seed] { return juce::Random ((juce::int64) seed * 2654435761LL); };

    // Collects the waveforms over all seeds. The final comparison is with the exact set, so a
    // waveform that never comes up fails as well as one outside 0 to 3.
    std::set<int> waves;
    for (seed = 1; seed <= 500; ++seed)
    {
        SCOPED_TRACE (seed);
        auto before = everything();
        recorder->clear();
        p.randomize();
        ASSERT_EQ (reports(), std::vector<bool> { true });
        auto after = everything();
        // The first children of the patch tree are the channels in order; index 3 is the selected
        // one and may change.
        for (int channel = 0; channel < QuarroPlugin::numChannels; ++channel)
        {
            if (channel != 3)
            {
                EXPECT_TRUE (after.getChild (channel).isEquivalentTo (before.getChild (channel))) << channel;
            }
        }
        // The root holds the parameters added by everything() beside the patch's own properties.
        // Only names starting with "parameter ch4", the selected channel counted from 1, may
        // differ.
        for (int i = 0; i < after.getNumProperties(); ++i)
        {
            const auto name = after.getPropertyName (i).toString();
            if (! name.startsWith ("parameter ch4"))
            {
                EXPECT_EQ (after[after.getPropertyName (i)], before[after.getPropertyName (i)]) << name;
            }
        }
        EXPECT_FLOAT_EQ (node->getGainDb(), -2.0f);
        EXPECT_FLOAT_EQ (node->getPan(), -0.4f);
        waves.insert ((int) after.getChild (3)["waveShape"]);
        EXPECT_NEAR (p.decayKnob.slider.getValue(), drums->getChannelSetting (3, "decay"), 0.005);
        // The drawn level has a lower bound: it must be at least 0.4 for each of the 500 seeds.
        EXPECT_GE (drums->getParameterByID ("ch4Level")->getCurrentExplicitValue(), 0.4f);
    }
    EXPECT_EQ (waves, (std::set<int> { 0, 1, 2, 3 })) << "the waveform is drawn from the four";
}

TEST_F (QuarroEditor, AStoredWaveformOutsideTheListSelectsNothingAndIsKept)
{
    ASSERT_TRUE (displayAvailable());
    // The waveform list has four entries, so none of these stored values matches one, and the
    // combo box returns ID 0, which in JUCE means no selection.
    for (int stored : { 7, -1, 999 })
    {
        SCOPED_TRACE (stored);
        drums->setChannelSetting (0, "waveShape", stored);
        auto& p = openPanel();
        EXPECT_EQ (p.waveform.getSelectedId(), 0);
        // Moving another knob makes the panel write while the combo box is empty. Storing the
        // empty selection at that moment would lose the unknown value.
        nudgeSlider (p.driveKnob.slider);
        ASSERT_EQ (reports().size(), 1u);
        EXPECT_EQ ((int) drums->getChannelSetting (0, "waveShape"), stored);
        click (p.channelButtons[1]);
        EXPECT_EQ ((int) drums->getChannelSetting (0, "waveShape"), stored) << "leaving the channel keeps it too";
    }
}

TEST_F (QuarroEditor, TypedNonsenseNeverReachesAParameter)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    auto* handler = p.tuneKnob.slider.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    auto* tune = drums->getParameterByID ("ch1Tune");
    // 1e400 is beyond the range of a double, which ends near 1.8e308. The valid -7.5 comes last
    // and must arrive, which proves that this route does reach the parameter and the earlier
    // entries were not just lost on the way.
    for (const char* typed : { "nan", "inf", "-inf", "1e400", "-7.5" })
    {
        SCOPED_TRACE (typed);
        handler->getValueInterface()->setValueAsString (typed);
        // Whether an entry is ignored or clamped is left open; the parameter only has to stay
        // finite and within -24 to 24.
        EXPECT_TRUE (std::isfinite (tune->getCurrentExplicitValue()));
        EXPECT_GE (tune->getCurrentExplicitValue(), -24.0f);
        EXPECT_LE (tune->getCurrentExplicitValue(), 24.0f);
    }
    EXPECT_FLOAT_EQ (tune->getCurrentExplicitValue(), -7.5f);
}

TEST_F (QuarroEditor, WithoutADrumSynthNothingIsWrittenOrReported)
{
    ASSERT_TRUE (displayAvailable());
    // This node has the type name but no plug-in, so the panel opens with getDrums() null.
    PluginNode bare;
    bare.internalType = "quarro";
    auto& p = openPanel (1100, 464, &bare);
    EXPECT_EQ (p.getDrums(), nullptr);
    for (int i = 0; i < QuarroPlugin::numChannels; ++i)
        EXPECT_EQ (p.channelButtons[(size_t) i].getButtonText(), "Ch " + juce::String (i + 1));
    // Both previews still hold their starting times. The pitch preview shows the envelope's 301 ms
    // because its pitchMode is still false.
    EXPECT_EQ (p.envelopePreview.getTimeText(), "301 ms");
    EXPECT_EQ (p.pitchPreview.getTimeText(), "301 ms");
    EXPECT_FALSE (p.pitchPreview.pitchMode);
    EXPECT_EQ (p.getModulatedKnobTargets().size(), 4) << "the knobs are registered all the same";

    nudgeSlider (p.decayKnob.slider);
    nudgeSlider (p.masterKnob.slider);
    // Selection works without a plug-in: index 5 becomes current and the targets are renamed to
    // ch6, as the last check shows.
    click (p.channelButtons[5]);
    p.randomize();
    p.applyKit (1);
    p.uiFrame();
    EXPECT_TRUE (reports().empty());
    EXPECT_EQ (p.getModulatedKnobTargets()[0], ":plugin:ch6Tune");
}

TEST_F (QuarroEditor, PreferredHeightFollowsTheWidth)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    // Off the desktop, no native window can limit the sizes set below.
    p.removeFromDesktop();
    // There are three bands: below 800 the panel wants 856, from 800 to 1099 it wants 580, and
    // from 1100 it wants 464. Width 0, a panel not yet laid out, counts as the widest band.
    const std::pair<int, int> cases[] = { { 1, 856 }, { 799, 856 }, { 800, 580 }, { 1099, 580 }, { 1100, 464 }, { 0, 464 }, { 1500, 464 } };
    for (const auto& [width, height] : cases)
    {
        p.setSize (width, 400);
        EXPECT_EQ (p.getPreferredHeight(), height) << width;
    }
    // One width from each band, so each of the three layouts is checked for boxes that stick out
    // or collapse.
    for (int width : { 700, 900, 1100 })
    {
        // The width must be set first, because getPreferredHeight() answers for the current width.
        // Asked before this, it could return the height of the previous band.
        p.setSize (width, 0);
        p.setSize (width, p.getPreferredHeight());
        for (auto* box : { &p.pitchBox, &p.noiseBox, &p.amplitudeBox, &p.toneBox, &p.channelBox, &p.masterBox })
        {
            SCOPED_TRACE (width);
            SCOPED_TRACE (box->getTitleText());
            EXPECT_TRUE (p.getLocalBounds().contains (box->getBounds()));
            // A box no taller than its header would have no room for controls.
            EXPECT_GT (box->getHeight(), SectionBlock::headerHeight);
        }
        EXPECT_GT (p.channelButtons[7].getWidth(), 0);
        EXPECT_TRUE (p.getLocalBounds().contains (p.channelButtons[7].getBounds())) << width;
        EXPECT_TRUE (p.pitchBox.getBounds().contains (p.pitchPreview.getBounds())) << width;
    }
}

TEST (QuarroDrumShape, TimeTextHasOneDecimalBelowATenthOfASecond)
{
    struct Case
    {
        float a, b, c;
        bool pitch;
        const char* text;
    };
    // The envelope text is the sum of the three times: 0.02 + 0.1 + 1.5 s gives 1620 ms. The
    // decimal goes away at exactly 0.1 s, and shorter totals are raised to 1.0 ms, as 0.0004 s
    // shows.
    const Case cases[] = {
        { 0.001f, 0.0f, 0.3f, false, "301 ms" }, { 0.0f, 0.0f, 0.05f, true, "50.0 ms" }, { 0.0f, 0.0f, 0.1f, true, "100 ms" },
        { 0.0f, 0.0f, 0.0f, false, "1.0 ms" },   { 0.0f, 0.0f, 0.0004f, true, "1.0 ms" }, { 0.02f, 0.1f, 1.5f, false, "1620 ms" },
    };
    for (const auto& c : cases)
    {
        Shape shape;
        shape.a = c.a;
        shape.b = c.b;
        shape.c = c.c;
        shape.pitchMode = c.pitch;
        EXPECT_EQ (shape.getTimeText(), c.text);
    }
}

/** The points a path passes through, in order. */
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);
    // Curved segments and closing elements are left out, so a createCurve() that used them would
    // fail on the number of points.
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);
    return points;
}

TEST (QuarroDrumShape, CurvesRiseHoldAndFall)
{
    Shape shape;
    shape.setSize (300, 140);
    const auto plot = shape.getPlotArea();
    // Of the 300 by 140 area, 14 is kept free on each side and 12 at the top and bottom. The plot
    // ends at y 104, a gap of 8 follows, and the caption runs from 112 to 128.
    EXPECT_EQ (plot, juce::Rectangle<float> (14.0f, 12.0f, 272.0f, 92.0f));
    EXPECT_EQ (shape.getCaptionArea(), juce::Rectangle<float> (14.0f, 112.0f, 272.0f, 16.0f));

    struct Case
    {
        float a, b, c;
        bool pitch;
        std::vector<juce::Point<float>> points;
    };
    const auto l = plot.getX(), r = plot.getRight(), t = plot.getY(), bottom = plot.getBottom();
    // Time is spread over the whole width: with 0.1, 0.1 and 0.2 s, each 0.1 s takes a quarter of
    // 272, so the corners fall at 68 and 136. In pitch mode the line starts at the top, with no
    // rise or hold.
    const Case cases[] = {
        // Attack 0 and hold 0: straight up the left edge, then one line to the bottom-right corner.
        { 0.0f, 0.0f, 0.3f, false, { { l, bottom }, { l, t }, { l, t }, { r, bottom } } },
        { 0.1f, 0.1f, 0.2f, false, { { l, bottom }, { l + 68.0f, t }, { l + 136.0f, t }, { r, bottom } } },
        { 0.0f, 0.0f, 0.2f, true, { { l, t }, { r, bottom } } },
    };
    for (const auto& c : cases)
    {
        shape.a = c.a;
        shape.b = c.b;
        shape.c = c.c;
        shape.pitchMode = c.pitch;
        const auto points = pointsOf (shape.createCurve (plot));
        ASSERT_EQ (points.size(), c.points.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_NEAR (points[i].x, c.points[i].x, 1.0e-3f) << i;
            EXPECT_NEAR (points[i].y, c.points[i].y, 1.0e-3f) << i;
        }
    }

    // Too small to hold a plot: nothing is negative.
    shape.setSize (10, 10);
    // The side margins alone take 28, so a width of 10 would leave -18 if it were not limited to
    // zero.
    EXPECT_GE (shape.getPlotArea().getWidth(), 0.0f);
    EXPECT_GE (shape.getPlotArea().getHeight(), 0.0f);
}

TEST_F (QuarroEditor, PreviewsFollowTheSelectedChannelAtTheNextFrame)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    EXPECT_FALSE (p.envelopePreview.pitchMode);
    EXPECT_TRUE (p.pitchPreview.pitchMode);
    EXPECT_FLOAT_EQ (p.pitchPreview.c, (float) drums->getChannelSetting (0, "pitchDecay"));

    // These writes go to the plug-in only. The previews must pick them up in uiFrame(), and
    // reading them must not count as an edit.
    drums->setChannelSetting (0, "pitchDecay", 0.05);
    drums->setChannelSetting (0, "attack", 0.0);
    drums->setChannelSetting (0, "hold", 0.0);
    drums->setChannelSetting (0, "decay", 0.1);
    p.uiFrame();
    EXPECT_EQ (p.pitchPreview.getTimeText(), "50.0 ms");
    EXPECT_EQ (p.envelopePreview.getTimeText(), "100 ms");
    EXPECT_TRUE (reports().empty());
}

TEST_F (QuarroEditor, TheProgramMakesThisEditorForQuarroNodes)
{
    EXPECT_EQ (NodeEditorPanel::editorClassNameFor (node), "QuarroEditorPanel");
    // The returned pointer owns the panel; quarro is a view of it and is valid only while made
    // lives.
    auto made = NodeEditorPanel::createForNode (node);
    auto* quarro = dynamic_cast<QuarroEditorPanel*> (made.get());
    ASSERT_NE (quarro, nullptr);
    EXPECT_EQ (quarro->getDrums(), drums);
    EXPECT_EQ (quarro->channelButtons[0].getButtonText(), drums->getChannelName (0));
    // The button shows the channel's name, which a kit can change, so the tooltip carries the
    // fixed number, counted from 1.
    EXPECT_EQ (quarro->channelButtons[6].getTooltip(), "Channel 7");
    EXPECT_EQ (quarro->sweepKnob.slider.getTooltip(), "Pitch Decay");
    EXPECT_EQ (quarro->waveform.getItemText (3), "Square");
    EXPECT_TRUE (quarro->channelButtons[0].getToggleState());
}

TEST_F (QuarroEditor, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    applyQuarroKitPreset (drums, 1);
    node->displayName = "808 Drums";
    // One wide and one narrow layout. Each height is the preferred one for its width, so the
    // picture shows the whole panel.
    const std::tuple<int, int, const char*> shots[] = { { 1100, 464, "quarro-editor" }, { 760, 856, "quarro-editor-narrow" } };
    for (const auto& [width, height, name] : shots)
    {
        auto& p = openPanel (width, height);
        // Setting the node selects channel 1 again, so the click on the second button has to come
        // after it.
        p.setNode (node);
        click (p.channelButtons[1]);
        // The ticks are run by hand so that the picture does not depend on when the timer fires.
        p.panelTimerTick();
        p.panelTimerTick();
        const auto file = saveScreenshot (p, name);
        ASSERT_TRUE (file.existsAsFile());
        const auto image = juce::ImageFileFormat::loadFrom (file);
        // The saved image must match the panel's size one to one, so a scaled capture fails here.
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), height);
    }
}

} // namespace orvel::test::quarroEditorPanelTest
