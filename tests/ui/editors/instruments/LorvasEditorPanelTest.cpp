#include "ui/editors/instruments/LorvasEditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <atomic>

namespace orvel::test::lorvasEditorPanelTest
{

using Changes = std::vector<std::string>;

struct LorvasEditor : LorvasEditorFixture
{
    /** What moving a parameter's control changes: the parameter, one notification, and its key
        in the node's saved patch. */
    Changes parameterChange (const std::string& id) const
    {
        return { "node " + patchPath() + "/" + id, "notified " + id + " x1", "plugin " + id };
    }

    /** What changing a plain stored setting changes: its key in the node's saved patch. */
    Changes settingChange (const std::string& key) const { return { "node " + patchPath() + "/" + key }; }

    struct Row
    {
        std::string what;
        std::function<void()> move;
        Changes expected;
        size_t reports = 1;
    };

    std::vector<Row> controlRows (LorvasEditorPanel& p)
    {
        std::vector<Row> rows;
        // The voice type travels with the active lyric state, so the state's copy changes with it.
        auto voiceTypeChange = settingChange ("voiceType");
        voiceTypeChange.push_back ("node " + patchPath() + "/LyricStates[0]/State[0]/stVoiceType");
        rows.push_back ({ "voice type", [this, &p] { stepList (p.voiceType); }, voiceTypeChange });
        const std::pair<ParamKnob*, const char*> parameterKnobs[] = {
            { &p.shiftKnob, "formantShift" }, { &p.breathKnob, "breathiness" },    { &p.vibratoKnob, "vibrato" },
            { &p.rateKnob, "vibratoRate" },   { &p.speedKnob, "phonemeSpeed" },    { &p.sharpKnob, "consonantSharpness" },
            { &p.blendKnob, "vowelBlend" },   { &p.chorusMixKnob, "chorusMix" },   { &p.reverbMixKnob, "reverbMix" },
            { &p.masterLevelKnob, "masterLevel" },
        };
        for (const auto& [knob, id] : parameterKnobs)
        {
            auto* k = knob;
            rows.push_back ({ id, [k] { nudgeSlider (k->slider); }, parameterChange (id) });
        }
        const std::pair<ParamKnob*, const char*> settingKnobs[] = {
            { &p.chorusSpeedKnob, "chorusSpeed" }, { &p.chorusDepthKnob, "chorusDepth" },
            { &p.reverbSizeKnob, "reverbSize" },   { &p.reverbDampKnob, "reverbDamping" },
        };
        for (const auto& [knob, id] : settingKnobs)
        {
            auto* k = knob;
            rows.push_back ({ id, [k] { nudgeSlider (k->slider); }, settingChange (id) });
        }
        // Fifteen steps over the knob's travel: a longer drag moves it at least one.
        rows.push_back ({ "voices", [&p] { dragSlider (p.voicesKnob.slider, -60.0f); }, settingChange ("numVoices") });
        rows.push_back ({ "chorus switch", [&p] { click (p.chorusSwitch); }, settingChange ("chorusEnabled") });
        rows.push_back ({ "reverb switch", [&p] { click (p.reverbSwitch); }, settingChange ("reverbEnabled") });
        rows.push_back ({ "voice mode", [this, &p] { stepList (p.voiceMode); }, settingChange ("voiceMode") });

        auto* e = &p.ampEnvelope;
        rows.push_back ({ "attack", [e] { dragHandle (*e, AdsrShapeEditor::attackHandle, { 10.0f, 0.0f }); }, parameterChange ("ampAttack") });
        rows.push_back ({ "sustain", [e] { dragHandle (*e, AdsrShapeEditor::sustainHandle, { 0.0f, 8.0f }); }, parameterChange ("ampSustain") });
        rows.push_back ({ "release", [e] { dragHandle (*e, AdsrShapeEditor::releaseHandle, { 10.0f, 0.0f }); }, parameterChange ("ampRelease") });
        // The decay handle reports its decay and then its sustain: two edits, only the decay moved.
        rows.push_back ({ "decay", [e] { dragHandle (*e, AdsrShapeEditor::decayHandle, { 10.0f, 0.0f }); }, parameterChange ("ampDecay"), 2 });

        const auto parameters = InstrumentEditorFixture::patchPath ("Parameters");
        rows.push_back ({ "node gain", [&p] { nudgeSlider (p.gainKnob.slider); }, { "node " + parameters + "/Param[0]/value", "node nodeGainDb" } });
        rows.push_back ({ "node pan", [&p] { nudgeSlider (p.panKnob.slider); }, { "node " + parameters + "/Param[1]/value", "node nodePan" } });
        rows.push_back ({ "loop", [&p] { nudgeSlider (p.loopKnob.slider); }, { "node pluginLoopLength" } });
        return rows;
    }
};

// Every control, moved by the mouse or the keyboard, changes exactly its own field and reports
// one edit that does not ask for a snapshot; opening the panel reports nothing.
TEST_F (LorvasEditor, EachControlChangesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_NE (voice, nullptr);
    ASSERT_EQ (node->addState(), 1) << "a second state shows the loop knob";
    auto& p = openPanel();
    EXPECT_TRUE (reports().empty()) << "opening reports nothing";
    ASSERT_TRUE (p.loopKnob.isVisible());
    PluginChangeWatch watch (*voice, node);

    for (const auto& row : controlRows (p))
    {
        SCOPED_TRACE (row.what);
        watch.reset();
        recorder->clear();
        row.move();
        auto expected = row.expected;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (watch.changes(), expected);
        EXPECT_EQ (reports(), std::vector<bool> (row.reports, false));
    }
}

// "Vowel Drone" sets every voice setting of the active state, replaces that state's lyrics with
// "ah_", shows them, and asks for a snapshot at once.
TEST_F (LorvasEditor, VowelDronePresetSetsTheVoiceAndTheActiveStatesLyrics)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_EQ (node->addState(), 1);
    node->setActiveState (1);
    voice->setStateLyrics (0, "first state");
    auto& p = openPanel();
    // A random voice first, so that every setting the preset makes is a change.
    p.makeRandom = [] { return juce::Random (0x5eed1234abcdLL); };
    p.randomize();
    ASSERT_EQ (LorvasEditorPanel::presetNames()[10], "Vowel Drone");
    PluginChangeWatch watch (*voice, node);
    recorder->clear();

    p.applyBuiltInPreset (10);

    EXPECT_EQ (reports(), std::vector<bool> { true });
    EXPECT_EQ (voice->getStateLyrics (1), "ah_");
    EXPECT_EQ (voice->getStateLyrics (0), "first state");
    EXPECT_EQ (p.lyricsEditor.getText(), "ah_");
    const auto changes = watch.changes();
    for (const char* id : { "formantShift", "breathiness", "vibrato", "vibratoRate", "phonemeSpeed", "consonantSharpness", "vowelBlend" })
        EXPECT_NE (std::find (changes.begin(), changes.end(), "plugin " + std::string (id)), changes.end()) << id;
    EXPECT_EQ (p.voiceType.getSelectedId(), (int) voice->getSettingValue ("voiceType") + 1);
    EXPECT_NEAR (p.breathKnob.slider.getValue(), voice->getParameterByID ("breathiness")->getCurrentExplicitValue(), 0.006);
}

// The loop knob writes only the node's loop length, raised to 0.25 beats; it shows only while
// the node has more than one state.
TEST_F (LorvasEditor, LoopKnobFollowsTheStateCountAndWritesOnlyTheNodesLength)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    EXPECT_FALSE (p.loopKnob.isVisible()) << "one state";
    ASSERT_EQ (node->addState(), 1);
    p.syncFromPlugin();
    EXPECT_TRUE (p.loopKnob.isVisible()) << "two states";
    EXPECT_TRUE (p.voiceCharacterBox.getBounds().contains (p.loopKnob.getBounds()));

    PluginChangeWatch watch (*voice, node);
    const std::pair<double, double> cases[] = { { 8.0, 8.0 }, { 0.25, 0.25 }, { 32.0, 32.0 } };
    for (const auto& [knobValue, stored] : cases)
    {
        recorder->clear();
        watch.reset();
        p.loopKnob.slider.setValue (knobValue, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (node->getPluginLoopLength(), stored);
        EXPECT_EQ (watch.changes(), Changes { "node pluginLoopLength" }) << knobValue;
        EXPECT_EQ (reports(), std::vector<bool> { false });
    }

    node->removeState (1);
    p.syncFromPlugin();
    EXPECT_FALSE (p.loopKnob.isVisible());
}

// Loop-knob drags while a clock thread ticks the node: every drag lands in the node, and the
// ticking thread keeps completing loops (the thread sanitizer build checks the shared length).
TEST_F (LorvasEditor, LoopKnobDragsWhileTheClockTicks)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_EQ (node->addState(), 1);
    auto& p = openPanel();
    ASSERT_TRUE (p.loopKnob.isVisible());

    std::atomic<int> loops { 0 };
    std::atomic<bool> stop { false };
    node->onLoopCompleted = [&loops] { loops.fetch_add (1); };
    std::thread clock ([&]
    {
        while (! stop.load())
            node->tick (0.25);
    });
    for (int i = 0; i < 20; ++i)
    {
        dragSlider (p.loopKnob.slider, i % 2 == 0 ? -20.0f : 12.0f);
        EXPECT_DOUBLE_EQ (node->getPluginLoopLength(), juce::jmax (0.25, p.loopKnob.slider.getValue()));
    }
    // Runs until the thread has completed a loop of the final length.
    const int seen = loops.load();
    EXPECT_TRUE (dispatchUntil ([&] { return loops.load() > seen; }));
    stop.store (true);
    clock.join();
    node->onLoopCompleted = nullptr;
    const auto made = reports();
    EXPECT_FALSE (made.empty());
    EXPECT_EQ (std::count (made.begin(), made.end(), true), 0) << "drags never ask for a snapshot";
}

// 899 px asks for 872 px and stacks Voice character under the phrase; 900 px asks for 576 and
// puts it to the right. Every box fits inside the panel at its preferred height.
TEST_F (LorvasEditor, PreferredHeightAndPlacementFollowTheWidth)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    p.removeFromDesktop();
    const std::pair<int, int> cases[] = { { 1, 872 }, { 600, 872 }, { 899, 872 }, { 900, 576 }, { 1400, 576 }, { 0, 576 } };
    for (const auto& [width, height] : cases)
    {
        p.setSize (width, 600);
        EXPECT_EQ (p.getPreferredHeight(), height) << width;
    }
    for (int width : { 700, 899, 900, 1000, 1400 })
    {
        SCOPED_TRACE (width);
        p.setSize (width, 0);
        p.setSize (width, p.getPreferredHeight());
        const bool stacked = p.voiceCharacterBox.getY() >= p.voicePhraseBox.getBottom();
        EXPECT_EQ (stacked, width <= 899);
        if (! stacked)
        {
            EXPECT_GT (p.voiceCharacterBox.getX(), p.voicePhraseBox.getRight());
        }
        for (auto* box : { &p.voiceCharacterBox, &p.voicePhraseBox, &p.articulationBox, &p.ampEnvelopeBox, &p.chorusBox,
                           &p.reverbBox, &p.masterBox, &p.outputBox })
        {
            SCOPED_TRACE (box->getTitleText());
            EXPECT_TRUE (p.getLocalBounds().contains (box->getBounds()));
            EXPECT_GE (box->getY(), NodeEditorPanel::headerHeight);
        }
        EXPECT_TRUE (p.voicePhraseBox.getBounds().contains (p.lyricsEditor.getBounds()));
        EXPECT_TRUE (p.voicePhraseBox.getBounds().contains (p.bounceButton.getBounds()));
        EXPECT_GT (p.lyricsEditor.getHeight(), 0);
    }
}

// Each keystroke recompiles the active state, updates chips and count at once and reports an
// edit that does not ask for a snapshot.
TEST_F (LorvasEditor, TypingRecompilesOnEveryKeystroke)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    clearByKeys();
    recorder->clear();

    const juce::String text ("la la la");
    typeKeys (text);
    EXPECT_EQ (reports(), std::vector<bool> ((size_t) text.length(), false));
    EXPECT_EQ (voice->getStateLyrics (0), text);
    EXPECT_EQ (p.compiledSyllables.syllableTexts.size(), 3);
    EXPECT_EQ (p.syllableCountLabel.getText(), "3 syllables");

    typeKeys (" la");
    EXPECT_EQ (p.syllableCountLabel.getText(), "4 syllables") << "the last keystroke took effect at once";
}

// The chips show each syllable's phonemes, with the marks for stress, hold and ties.
TEST_F (LorvasEditor, ChipsShowPhonemesAndMarks)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    struct Case
    {
        const char* lyrics;
        juce::StringArray chips;
        const char* count;
    };
    const Case cases[] = {
        { "la", { "l aa" }, "1 syllable" },
        { "LA", { "'l aa" }, "1 syllable" },
        { "la_", { "l aa ~" }, "1 syllable" },
        { "la, la", { "l aa", "-", "l aa" }, "3 syllables" },
        { "", {}, "0 syllables" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lyrics);
        clearByKeys();
        typeKeys (c.lyrics);
        EXPECT_EQ (p.compiledSyllables.syllableTexts, c.chips);
        EXPECT_EQ (p.syllableCountLabel.getText(), c.count);
    }
}

// More syllables than fit: the view draws some and counts the rest; the tooltip lists them all.
TEST_F (LorvasEditor, OverflowCountsTheHiddenChipsAndTheTooltipListsAll)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    voice->setStateLyrics (0, "la la la la la la la la la la la la la la la la la la la la");
    p.syncFromPlugin();
    const int visible = p.compiledSyllables.countVisibleChips();
    EXPECT_GT (visible, 0);
    EXPECT_LT (visible, 20);
    juce::StringArray all;
    for (int i = 0; i < 20; ++i)
        all.add ("l aa");
    EXPECT_EQ (p.compiledSyllables.getTooltip(), "Compiled syllables: " + all.joinIntoString ("  /  "));
    EXPECT_EQ (p.syllableCountLabel.getText(), "20 syllables");

    // A wider view shows more of them.
    p.compiledSyllables.setSize (p.compiledSyllables.getWidth() * 2, p.compiledSyllables.getHeight());
    EXPECT_GT (p.compiledSyllables.countVisibleChips(), visible);
}

// Bad input: 100 KB of lyrics and control characters compile within the compiler's limits; a
// NaN loop length arriving from a tree leaves a sane length; nothing crashes.
TEST_F (LorvasEditor, HostileLyricsAndLoopLengthsAreHeld)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    juce::String huge;
    for (int i = 0; i < 25600; ++i)
        huge << "la, ";
    p.lyricsEditor.setText (huge, true);
    ASSERT_TRUE (dispatchUntil ([&] { return voice->getStateLyrics (0) == huge; }));
    EXPECT_LE (voice->getStateSyllableCount (0), maxSyllablesPerText);
    EXPECT_EQ (p.compiledSyllables.syllableTexts.size(), voice->getStateSyllableCount (0));

    const auto control = juce::String::fromUTF8 ("la\x01\x02\x1b[2J\x7f la");
    p.lyricsEditor.setText (control, true);
    ASSERT_TRUE (dispatchUntil ([&] { return voice->getStateLyrics (0) == control; }));
    EXPECT_GE (voice->getStateSyllableCount (0), 2);

    auto tree = node->saveState();
    tree.setProperty ("pluginLoopLength", std::numeric_limits<double>::quiet_NaN(), nullptr);
    node->restoreState (tree);
    p.setNode (node);
    EXPECT_TRUE (std::isfinite (p.loopKnob.slider.getValue()));
    EXPECT_TRUE (std::isfinite (node->getPluginLoopLength()));
}

// Randomize, 500 seeds: the master level, the lyrics, the node's gain, pan and loop length
// stay; the voice mode comes out Poly in about three seeds of five.
TEST_F (LorvasEditor, RandomizeKeepsLevelAndLyricsAndFavoursPoly)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = openPanel();
    voice->setStateLyrics (0, "keep these words");
    voice->getParameterByID ("masterLevel")->setParameter (0.42f, juce::sendNotificationSync);
    node->setPluginLoopLength (6.0);
    p.syncFromPlugin();

    int poly = 0;
    std::set<int> voiceTypes;
    for (int seed = 1; seed <= 500; ++seed)
    {
        // Seeds spread over the generator's range: small seeds all start with the same first draws.
        p.makeRandom = [seed] { return juce::Random ((juce::int64) seed * 2654435761LL + 97531LL); };
        recorder->clear();
        p.randomize();
        ASSERT_EQ (reports(), std::vector<bool> { true }) << seed;
        ASSERT_FLOAT_EQ (voice->getParameterByID ("masterLevel")->getCurrentExplicitValue(), 0.42f) << seed;
        ASSERT_EQ (voice->getStateLyrics (0), "keep these words") << seed;
        poly += (int) voice->getSettingValue ("voiceMode") == 2 ? 1 : 0;
        voiceTypes.insert ((int) voice->getSettingValue ("voiceType"));
    }
    EXPECT_GE (poly, 250);
    EXPECT_LE (poly, 350);
    EXPECT_EQ (voiceTypes.size(), 6u);
    EXPECT_DOUBLE_EQ (node->getPluginLoopLength(), 6.0);
    EXPECT_EQ (p.lyricsEditor.getText(), "keep these words");
}

TEST_F (LorvasEditor, TheProgramMakesThisEditorForLorvasNodes)
{
    EXPECT_EQ (NodeEditorPanel::editorClassNameFor (node), "LorvasEditorPanel");
    auto made = NodeEditorPanel::createForNode (node);
    auto* lorvas = dynamic_cast<LorvasEditorPanel*> (made.get());
    ASSERT_NE (lorvas, nullptr);
    EXPECT_EQ (lorvas->getVoice(), voice);
    EXPECT_EQ (lorvas->getModulatedKnobTargets().size(), 10);
    EXPECT_EQ (lorvas->voiceType.getItemText (5), "Robot");
    EXPECT_EQ (lorvas->voiceMode.getItemText (2), "Poly");
    EXPECT_EQ (lorvas->bounceButton.getTitle(), "Bounce to Audio");
    EXPECT_EQ (lorvas->ampEnvelope.getTooltip(), "Amp envelope  -  drag the four points (Attack, Decay, Sustain, Release)");
}

TEST_F (LorvasEditor, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    applyLorvasPreset (voice, 6, 0);
    voice->setStateLyrics (0, "LA la_ lu, [m aa] oh hey la la la la la la");
    ASSERT_EQ (node->addState(), 1);
    node->setActiveState (0);
    node->displayName = "Choir Pad";
    auto& p = openPanel (1000, 576);
    p.setNode (node);
    p.panelTimerTick();
    // The knobs' value labels follow their sliders on display frames: draw them as a frame would.
    std::function<void (juce::Component&)> refreshValueLabels = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* knob = dynamic_cast<ParamKnob*> (child))
                knob->updateValueLabel();
            refreshValueLabels (*child);
        }
    };
    refreshValueLabels (p);
    const auto file = saveScreenshot (p, "lorvas-editor");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 1000);
    EXPECT_EQ (image.getHeight(), 576);
    EXPECT_GT (p.compiledSyllables.countVisibleChips(), 3);
}

} // namespace orvel::test::lorvasEditorPanelTest
