// The main road through the Pattern editor: notes added with the mouse in the panel, transposed
// through its Transform menu, then heard from a Pattern -> Tidwel -> Mixer project rendered offline.
// Also the panel's screenshot.

#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"
#include "ui/pattern/PatternEditorPanel.h"
#include "ui/pattern/PianoRollTestSupport.h"

#include "audio/instruments/TidwelPlugin.h"

#include <gtest/gtest.h>

namespace orvel::test::patternEditorSoundTest
{
namespace
{

constexpr double renderRate = 48000.0;
constexpr int renderBlock = 64;

bool runTransformItem (PatternEditorPanel& panel, const juce::String& text)
{
    const auto menu = panel.buildTransformMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.text == text && item.action)
        {
            item.action();
            return true;
        }
    return false;
}

/** A panel shown in a window, 900 x 700. */
struct ShownPanel
{
    explicit ShownPanel (CompositionNode* node) : panel (node)
    {
        panel.setLookAndFeel (&lookAndFeel);
        panel.setBounds (60, 60, 900, 700);
        tolerateXErrors();
        panel.addToDesktop (0);
        panel.setVisible (true);
        pumpUiMessages (30);
    }

    ~ShownPanel()
    {
        juce::ModifierKeys::currentModifiers = {};
        panel.removeFromDesktop();
        panel.setLookAndFeel (nullptr);
    }

    juce::Point<float> at (double beat, int pitch)
    {
        auto& g = panel.grid;
        return { (float) g.xForBeat (beat) + 2.0f, g.rowTop (pitch) + g.getRowHeight() * 0.5f };
    }

    OrvelLookAndFeel lookAndFeel;
    PatternEditorPanel panel;
};

struct PatternEditorSound : ConnectionTest
{
};

TEST_F (PatternEditorSound, NotesAddedInThePanelAndTransposedSoundAnOctaveUpOnTheirBeats)
{
    ASSERT_TRUE (displayAvailable());
    double nowMs = 0.0;
    driveClockFrom (*project, nowMs);
    project->ensureMasterTrack();
    auto* mixer = addMixer();
    auto* pattern = add<Pattern> ("Pat");
    auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (tidwel, nullptr);
    // A new instrument starts from a random preset: the plain sine of the default settings,
    // sounding at once, unfiltered and released quickly, gives sharp onsets and a clean pitch.
    // The automatable ones are written through their parameters, which the synth reads each block.
    auto& synth = dynamic_cast<TidwelPlugin&> (*tidwel->getPlugin());
    for (const auto& info : TidwelPlugin::getSettingInfos())
    {
        ASSERT_TRUE (synth.setSettingValue (info.key, info.defaultValue)) << info.key;
        if (auto* parameter = synth.getParameterByID (info.key))
            parameter->setParameter (info.defaultValue, juce::sendNotification);
    }
    synth.setSettingValue ("filterType", 0.0);
    synth.setSettingValue ("ampAttack", 0.0);
    synth.setSettingValue ("ampSustain", 1.0);
    synth.setSettingValue ("ampRelease", 0.02);
    ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), OrvelProject::ConnectionResult::connected);
    ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), OrvelProject::ConnectionResult::connected);

    ShownPanel shown (pattern);
    auto& panel = shown.panel;
    int commits = 0;
    panel.onNodeChanged = [&commits] (bool commit) { commits += commit ? 1 : 0; };
    panel.grid.setPitchView (24, 60);
    PianoRollMouse mouse (panel.grid);

    // Two double clicks on pitch 69, each drawn out to half a beat by the same drag.
    for (double beat : { 0.0, 1.0 })
    {
        mouse.doubleClick (shown.at (beat, 69));
        mouse.dragTo (shown.at (beat + 0.5, 69));
        mouse.release (shown.at (beat + 0.5, 69));
    }
    const auto notes = pattern->copyNotes (0);
    ASSERT_EQ (notes.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_DOUBLE_EQ (notes[i].start, (double) i);
        EXPECT_EQ (notes[i].pitch, 69);
        EXPECT_NEAR (notes[i].duration, 0.5, 0.26);
    }
    ASSERT_TRUE (runTransformItem (panel, "Transpose +12"));
    EXPECT_EQ (pattern->copyNotes (0)[1].pitch, 81);
    EXPECT_EQ (commits, 3);

    const auto audio = renderAt120 (*project, nowMs, 1.2);
    // A note is emitted by the clock step that passes its start, so a note exactly on a block
    // boundary (as beats are at 120 BPM in 64-frame blocks) sounds from the next block: within one
    // block, bound included. Its oscillator starts at phase zero, so the note's first sample is the
    // zero its first half-cycle rises from: the onset is that sample, the one before the first
    // sample above the threshold.
    auto onsets = findOnsets (audio, 0, 1.0e-4f, (int) (0.1 * renderRate));
    ASSERT_EQ (onsets.size(), 2u);
    for (auto& onset : onsets)
    {
        ASSERT_GT (onset, 0);
        EXPECT_LT (std::abs (audio.getSample (0, onset - 1)), 1.0e-6f) << "the half-cycle rises from zero";
        onset -= 1;
    }
    for (size_t i = 0; i < 2; ++i)
    {
        const double beatSample = (double) i * 0.5 * renderRate; // beats 0 and 1 at 120 BPM
        EXPECT_GE (onsets[i], beatSample) << "note " << i << " sounds before its beat";
        EXPECT_LE (onsets[i], beatSample + renderBlock) << "note " << i << " is more than one block late";
    }
    const int from = onsets[1] + (int) (0.05 * renderRate);
    const double hz = engine::test::estimateFrequency (audio.getReadPointer (0), from, from + (int) (0.15 * renderRate), renderRate);
    EXPECT_NEAR (hz, 880.0, 8.8);
}

TEST (PatternEditorScreenshot, NotesACustomLoopAndTwoLanes)
{
    ASSERT_TRUE (displayAvailable());
    juce::CriticalSection graphLock;
    Pattern pattern;
    pattern.nodeMutex = &graphLock;
    pattern.name = "Lead line";
    pattern.states[0].length = 8.0;
    const int melody[] = { 60, 64, 67, 72, 71, 67, 64, 62, 60, 67, 65, 64 };
    for (int i = 0; i < 12; ++i)
        pattern.addNote (makeNote (i * 0.625, i % 3 == 2 ? 1.0 : 0.5, melody[i], 0.4f + 0.05f * (float) (i % 6)));
    pattern.states[0].loopStart = 1.0;
    pattern.states[0].loopEnd = 6.0;
    pattern.lanes[1].speedRatio = 0.5f;
    pattern.lanes[1].direction = 2;
    pattern.switchLaneNow (1, true);
    {
        const juce::ScopedLock sl (graphLock);
        pattern.tick (2.3);
    }

    ShownPanel shown (&pattern);
    shown.panel.grid.fitToNotes();
    pumpUiMessages (100);
    EXPECT_TRUE (shown.panel.laneStrips[0]->laneButton.getToggleState());
    EXPECT_TRUE (shown.panel.laneStrips[1]->laneButton.getToggleState());
    EXPECT_FALSE (shown.panel.laneStrips[2]->laneButton.getToggleState());
    EXPECT_EQ (shown.panel.laneStrips[1]->directionList.getText(), "Pend");

    const auto file = saveScreenshot (shown.panel, "pattern-editor");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 700);

    // Narrow: the toolbar wraps after MIDI and the strips stack in one column.
    shown.panel.setSize (516, 100);
    shown.panel.setSize (516, shown.panel.getPreferredHeight());
    shown.panel.grid.fitToNotes();
    pumpUiMessages (50);
    EXPECT_EQ (shown.panel.grid.getHeight(), 184);
    EXPECT_TRUE (saveScreenshot (shown.panel, "pattern-editor-narrow").existsAsFile());
}

} // namespace
} // namespace orvel::test::patternEditorSoundTest
