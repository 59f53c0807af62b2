/*
 * Checks when node boxes repaint, how much of themselves they repaint, and that a partial repaint
 * gives the same picture as a full one. The tests change a node directly, let its box poll it
 * through tick or refreshSummary, and then read the activity level or the recorded repaints. Two
 * kinds of recorder are used: a counter that tells whether a frame repainted at all, and
 * RepaintAreas, which keeps whole-box repaints apart from partial ones. Everything runs on one
 * thread, so a node changes only where a test changes it.
 */
#include "ui/canvas/boxes/BoxTestSupport.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "ui/canvas/boxes/GeneratorNodeComponent.h"
#include "ui/canvas/boxes/MidiInputNodeComponent.h"
#include "ui/canvas/boxes/MidiSplitterNodeComponent.h"
#include "ui/canvas/boxes/PatternNodeComponent.h"
#include "ui/canvas/boxes/PluginNodeComponent.h"
#include "ui/canvas/boxes/RhythmNodeComponent.h"
#include "ui/canvas/boxes/SequencerNodeComponent.h"
#include "ui/canvas/boxes/TransformerNodeComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeBoxRepaintTest
{

// The nodes get content but are never ticked, so a repaint after the first flash has faded could
// only come from a box that repaints without a change in its node.
TEST (NodeBoxRepaints, AStoppedClockRepaintsNothing)
{
    Pattern pattern;
    pattern.addNote ({});
    Generator generator;
    Rhythm rhythm;
    rhythm.setHit (0, 0.0, 1.0f);
    Arpeggiator arp;
    PluginNode plugin;
    Sequencer sequencer;
    MidiInputNode input;

    PatternNodeComponent patternBox (&pattern);
    GeneratorNodeComponent generatorBox (&generator);
    RhythmNodeComponent rhythmBox (&rhythm);
    TransformerNodeComponent arpBox (&arp);
    PluginNodeComponent pluginBox (&plugin);
    SequencerNodeComponent sequencerBox (&sequencer);
    MidiInputNodeComponent inputBox (&input);

    for (NodeComponent* box : std::initializer_list<NodeComponent*> { &patternBox, &generatorBox, &rhythmBox, &arpBox,
                                                                       &pluginBox, &sequencerBox, &inputBox })
    {
        auto& repaints = countRepaintsOf (*box);
        for (int frame = 0; frame < 10; ++frame) // the Sequencer box flashes on its first frame; let it fade
            box->tick (1.0f);
        int frames = 0;
        for (int frame = 0; frame < 120; ++frame)
            frames += frameRepaints (*box, repaints) ? 1 : 0;
        EXPECT_EQ (frames, 0) << box->getTitle();
    }
}

// Activity reaches a box through a counter on the node, which the box polls. A frame with the
// count unchanged stays quiet, and the frame after an increment flashes. Adding 3 between two
// polls still has to raise the level.
TEST (NodeBoxRepaints, NewActivityRepaintsAndFlashes)
{
    MidiInputNode input;
    MidiInputNodeComponent box (&input);
    auto& repaints = countRepaintsOf (box);
    EXPECT_FALSE (frameRepaints (box, repaints));
    input.activityCount.fetch_add (1);
    EXPECT_TRUE (frameRepaints (box, repaints));
    EXPECT_GT (box.getActivityLevel(), 0.9f);

    MidiSplitterNode splitter;
    MidiSplitterNodeComponent splitterBox (&splitter);
    splitterBox.tick (1.0f / 60.0f);
    const float before = splitterBox.getActivityLevel();
    splitter.activityCount.fetch_add (3);
    splitterBox.tick (1.0f / 60.0f);
    EXPECT_GT (splitterBox.getActivityLevel(), before);
}

// An onset is a poll that finds notes sounding after one that found none. Polls of 0, 2, 1, 0, 1
// would hold two onsets but three sounding polls, and the box should flash twice.
TEST (NodeBoxRepaints, AGeneratorFlashesOncePerOnsetAfterSilence)
{
    Generator generator;
    generator.onNoteEvent = [] (const NoteEvent&) {};
    GeneratorNodeComponent box (&generator);

    int flashes = 0, onsets = 0, soundingPolls = 0, previous = 0;
    for (int frame = 0; frame < 2000; ++frame)
    {
        generator.tick (0.05);
        const int sounding = generator.getPlayheadProgress().first;
        // Read just before the box ticks, so a rise can only come from this frame. Fading lowers
        // the level and is not counted.
        const float before = box.getActivityLevel();
        box.tick (1.0f / 60.0f);
        flashes += box.getActivityLevel() > before ? 1 : 0;
        onsets += sounding > 0 && previous == 0 ? 1 : 0;
        soundingPolls += sounding > 0 ? 1 : 0;
        previous = sounding;
    }
    // With fewer than two onsets the equality below would say nothing about what happens after a
    // silence.
    ASSERT_GT (onsets, 1) << "the generator played and paused";
    EXPECT_EQ (flashes, onsets);
    EXPECT_LT (flashes, soundingPolls) << "a note that keeps sounding does not flash again";
}

TEST (NodeBoxRepaints, ASequencerBoxFlashesOnItsFirstFrameAndOnEachStep)
{
    Sequencer sequencer;
    sequencer.setStep (0, 0);
    sequencer.setStep (1, 1);
    SequencerNodeComponent box (&sequencer);
    box.tick (1.0f / 60.0f);
    EXPECT_GT (box.getActivityLevel(), 0.9f) << "the cache starts at -1";
    // Ten ticks of a whole second bring the level down to exactly zero, so the flash after
    // advance() cannot be a remainder of the first one.
    for (int i = 0; i < 10; ++i)
        box.tick (1.0f);
    EXPECT_EQ (box.getActivityLevel(), 0.0f);
    sequencer.advance();
    box.tick (1.0f / 60.0f);
    EXPECT_GT (box.getActivityLevel(), 0.9f);
}

TEST (NodeBoxRepaints, FadingActivityRepaintsOnlyTheCornerDotOfAPlainBox)
{
    Pattern pattern; // no notes: the box itself draws nothing that moves
    PatternNodeComponent box (&pattern);
    // JUCE drops the repaints of a hidden component before they reach its cached image, so the
    // recorder would see nothing.
    box.setVisible (true);
    // The component owns its cached image: setting nullptr at the end deletes this object, so
    // areas must not be read after that.
    auto* areas = new RepaintAreas();
    box.setCachedComponentImage (areas);
    const int wholeBefore = areas->wholeBox; // setting the image repaints the box once

    box.flashActivity();
    int frames = 0;
    // The limit of 1000 frames ends the loop even if the level never reaches zero.
    for (; frames < 1000 && box.getActivityLevel() > 0.0f; ++frames)
        box.tick (1.0f / 60.0f);
    EXPECT_GT (frames, 60) << "the flash fades over about two seconds";
    EXPECT_EQ (areas->wholeBox, wholeBefore);
    ASSERT_EQ ((int) areas->parts.size(), frames) << "one part per fading frame";
    for (const auto& part : areas->parts)
    {
        EXPECT_TRUE (box.getLocalBounds().contains (part));
        EXPECT_LE (part.getWidth() * part.getHeight(), 25) << "the corner dot, not the box";
    }
    box.setCachedComponentImage (nullptr);
}

// The playhead goes through one loop in 4000 small steps. A line crossing 150 units has about 300
// half-unit positions, so some 13 frames pass for each move and most frames should repaint
// nothing.
TEST (NodeBoxRepaints, APlayheadRepaintsTheStripsItLeavesAndEntersOncePerHalfUnit)
{
    Pattern pattern;
    pattern.onNoteEvent = [] (const NoteEvent&) {};
    PatternNote note;
    note.start = 0.0;
    note.duration = 0.5;
    pattern.addNote (note);
    PatternNodeComponent box (&pattern);
    box.setVisible (true);
    {
        // A first painting places the body the playhead crosses.
        juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        box.paintEntireComponent (g, false);
    }
    auto* areas = new RepaintAreas();
    box.setCachedComponentImage (areas);
    const int wholeBefore = areas->wholeBox; // setting the image repaints the box once

    // One loop of the state in steps much smaller than a half unit of the box.
    const double length = pattern.states[0].length;
    // A length of zero would make each tick zero and leave the playhead standing still.
    ASSERT_GT (length, 0.0);
    constexpr int frames = 4000;
    int framesRepainting = 0;
    for (int frame = 0; frame < frames; ++frame)
    {
        // Frames are counted, not parts, because one move may add a strip for the place left and
        // another for the place entered.
        const auto before = areas->parts.size();
        pattern.tick (length / frames);
        box.refreshSummary();
        framesRepainting += areas->parts.size() > before ? 1 : 0;
    }
    EXPECT_EQ (areas->wholeBox, wholeBefore);
    EXPECT_GT (framesRepainting, box.getWidth()) << "the playhead moved across the box";
    EXPECT_LT (framesRepainting, 2 * box.getWidth() + 4) << "at most one repaint per half unit";
    for (const auto& part : areas->parts)
    {
        EXPECT_LE (part.getWidth(), 6) << "a strip around the line";
        EXPECT_LE (part.getHeight(), box.getHeight());
    }
    box.setCachedComponentImage (nullptr);
}

// Paints the box once in full and once per part with the clip reduced to that part, then compares
// pixel by pixel. Code that skips drawing outside the clip must not skip anything that reaches
// into it.
TEST (NodeBoxRepaints, APartDrawnAgainShowsWhatTheWholeBoxShowsThereAndNothingElse)
{
    // A box with notes, a playhead part-way, its activity dot lit; plain and selected.
    Pattern pattern;
    pattern.onNoteEvent = [] (const NoteEvent&) {};
    for (int i = 0; i < 12; ++i)
    {
        PatternNote note;
        note.start = 0.25 * i;
        note.duration = 0.2;
        // Steps of 5 modulo 12 visit each of the twelve pitches once (60, 65, 70, 63 and so on),
        // which spreads the notes over the height of the body.
        note.pitch = 60 + (i * 5) % 12;
        pattern.addNote (note);
    }
    PatternNodeComponent box (&pattern);
    pattern.tick (0.37 * pattern.states[0].length);
    box.refreshSummary();

    const auto paint = [&box] (juce::Image& image, const juce::Rectangle<int>* part)
    {
        juce::Graphics g (image);
        if (part != nullptr)
            g.reduceClipRegion (*part);
        box.paintEntireComponent (g, false);
    };
    const int w = box.getWidth(), h = box.getHeight();
    // The parts a frame draws again, and others across each thing the box draws. The renderer
    // may shade a span cut by the clip one level differently at the clip's edge, as any clipped
    // drawing; anything skipped that should have been drawn differs by far more.
    const juce::Rectangle<int> parts[] = { { w / 3, 30, 5, h - 40 }, { 20, 4, 60, 20 },  { w - 12, h - 12, 12, 12 },
                                           { 0, h / 2, 6, 30 },      { w - 9, 30, 9, 40 }, { 0, 0, 12, 12 },
                                           { w / 2, h - 5, 30, 5 },  { 30, 40, 2, 2 } };
    for (const bool selected : { false, true })
    {
        box.setSelected (selected);
        // Lights the dot again for each round. No tick follows, so the full picture and the parts
        // show the same state.
        box.flashActivity();
        juce::Image whole (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        paint (whole, nullptr);
        for (const auto& part : parts)
        {
            // Each part gets a fresh transparent image, so a pixel outside it that is not
            // transparent must have been drawn past the clip.
            juce::Image drawn (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
            paint (drawn, &part);
            int wrongInside = 0, drawnOutside = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto pixel = drawn.getPixelAt (x, y);
                    if (part.contains (x, y))
                        wrongInside += colourNear (pixel, whole.getPixelAt (x, y), 2) ? 0 : 1;
                    else
                        drawnOutside += pixel.isTransparent() ? 0 : 1;
                }
            EXPECT_EQ (wrongInside, 0) << part.toString() << (selected ? " selected" : "");
            EXPECT_EQ (drawnOutside, 0) << part.toString() << (selected ? " selected" : "");
        }
    }
}

} // namespace orvel::test::nodeBoxRepaintTest
