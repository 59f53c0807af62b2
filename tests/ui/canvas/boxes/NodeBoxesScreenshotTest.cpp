/*
 * Builds a whole graph on a real canvas window, plays it for a moment and saves a picture of it.
 * Nodes are placed and cabled first, then showGraph makes their boxes, and only after that do
 * nodes, meters and animations advance frame by frame. Besides the picture, the test checks which
 * mixer channels have meters, how their levels compare, and that a port whose output has gone is
 * marked as unavailable.
 */
#include "core/project/ConnectionTestSupport.h"
#include "ui/canvas/CanvasTestSupport.h"

#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/canvas/boxes/PluginNodeComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeBoxesScreenshotTest
{

namespace
{
// Searches the track's plugins from the end, so the last level meter is the one returned, or null
// if there is none. The node must already have a track. The measurer belongs to its plugin and
// lives only as long as that does.
engine::LevelMeasurer* trackMeterOf (PluginNode& node)
{
    const auto& list = node.getTrack()->getPluginList();
    for (int i = list.size(); --i >= 0;)
        if (auto* meter = dynamic_cast<engine::LevelMeterPlugin*> (list[i]))
            return &meter->measurer;
    return nullptr;
}

// Puts the canvas into a desktop window of the same size. Members are destroyed in reverse order,
// so the canvas goes first, then the window, and the look-and-feel last.
struct NodeBoxesOnACanvas : ConnectionTest
{
    NodeBoxesOnACanvas()
    {
        // Comes before addToDesktop, which creates the native window.
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (0, 0, 1600, 1000);
        canvas.setBounds (0, 0, 1600, 1000);
        window.addAndMakeVisible (canvas);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~NodeBoxesOnACanvas() override
    {
        // The boxes go while the project and its nodes still exist, and the window lets go of the
        // look-and-feel before that is destroyed.
        canvas.clear();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    template <typename Kind>
    Kind* place (const juce::String& name, float x, float y)
    {
        auto* node = add<Kind> (name);
        node->displayName = name; // the shot shows plain names, not the per-test tags
        node->posX = x;
        node->posY = y;
        return node;
    }

    // Serves plugin nodes, which the caller has already made by other helpers. The shown name is
    // the part before the first #, so Pad#7 would read Pad; a name without # stays whole.
    PluginNode* placePlugin (PluginNode* node, float x, float y)
    {
        node->displayName = node->name.upToFirstOccurrenceOf ("#", false, false);
        node->posX = x;
        node->posY = y;
        return node;
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    NodeCanvas canvas { project.get(), nullptr };
};
} // namespace

TEST_F (NodeBoxesOnACanvas, EveryKindPlayingWithMetersABypassAndAHollowPort)
{
    ASSERT_TRUE (displayAvailable());

    auto* pattern = place<Pattern> ("Bassline", 60, 60);
    for (int i = 0; i < 8; ++i)
    {
        PatternNote n;
        n.pitch = 48 + (i * 5) % 12;
        n.start = i * 0.5;
        n.duration = 0.4;
        pattern->addNote (n);
    }
    pattern->lanes[1].enabled = true;
    auto* generator = place<Generator> ("Chord Cloud", 60, 240);
    generator->onNoteEvent = [] (const NoteEvent&) {};
    auto* rhythm = place<Rhythm> ("Drums", 60, 420);
    // The rule gives each lane a different rhythm. Lane 0 gets steps 0, 5, 7, 12 and 14, while
    // lane 4 multiplies by 7 and fills all sixteen. Velocities run through 0, 1/3, 2/3 and 1.
    for (int lane = 0; lane < 8; ++lane)
        for (int step = 0; step < 16; ++step)
            if ((step * (lane + 3)) % 7 < 2)
                rhythm->setHit (lane, step * 0.25, (float) (step % 4) / 3.0f);
    auto* sequencer = place<Sequencer> ("Scene Steps", 60, 640);
    sequencer->setStep (0, 0);
    sequencer->setStep (1, 1);
    sequencer->setStep (2, 3);
    sequencer->setEndMode (1);

    auto* arp = place<Arpeggiator> ("Arpeggiator", 320, 60);
    for (const int pitch : { 60, 64, 67, 71, 74 })
    {
        NoteEvent on;
        on.pitch = pitch;
        on.isNoteOn = true;
        arp->receiveNoteEvent (on);
    }
    auto* eucl = place<EuclideanRhythm> ("Euclid", 320, 200);
    eucl->steps = 16;
    eucl->hits = 5;
    eucl->rebuildPattern();
    auto* transpose = place<TransposeTransformer> ("Transpose", 320, 340);
    transpose->enabled = false;

    auto* drumSynth = placePlugin (addPluginNode ("Drum Synth", engine::test::TestSignalPlugin::xmlTypeName), 580, 420);
    // Set before the boxes are made, so a test plugin is shown with the label of the drum synth.
    drumSynth->internalType = "quarro";
    auto* multi = placePlugin (addMultiOut ("Multi Out", 8), 580, 60);
    auto* pad = placePlugin (addPluginNode ("Pad", engine::test::TestSignalPlugin::xmlTypeName), 580, 260);
    auto* mixer = place<MixerNode> ("Mixer", 1180, 300);
    cable (*multi, 0, *mixer, 0);
    cable (*pad, 0, *mixer, 2);
    cable (*drumSynth, 0, *mixer, 4);
    // Uses the fourth output pair while it still exists. The pair is taken away later with the
    // cable in place, which is what leaves a hollow port.
    cable (*multi, 3, *mixer, 1);
    cable (*pattern, 0, *arp, 0);
    cable (*arp, 0, *pad, 0);
    cable (*rhythm, 0, *drumSynth, 0);

    place<MidiOutputNode> ("MIDI Out", 860, 60);
    auto* midiIn = place<MidiInputNode> ("MIDI In", 860, 180);
    midiIn->midiChannel = 10;
    auto* audioIn = place<AudioInputNode> ("Audio In", 860, 300);
    audioIn->setGainDb (-6.0f);
    audioIn->monoInput = true;
    place<OscInputNode> ("OSC In", 860, 420);
    place<OscOutputNode> ("OSC Out", 860, 540);
    auto* splitter = place<MidiSplitterNode> ("Splitter", 860, 660);
    splitter->setPortChannel (1, 3);
    splitter->setPortChannel (2, 10);
    auto* cc = place<MidiCCOutNode> ("Filter CC", 1180, 60);
    cc->ccNumber = 74;
    cc->setParameterValue ("value", 96.0f);

    canvas.showGraph (project->getNodes());
    // Four channels leave two stereo pairs, so output 3 no longer exists. This has to follow the
    // cabling and showGraph, so that the box sees an output disappear that was there before.
    dynamic_cast<engine::test::MultiOutputTestPlugin&> (*multi->getPlugin()).numOutputs = 4; // pair 5/6 and 7/8 dropped

    // Half a second of playing at 60 frames a second.
    auto* meterA = trackMeterOf (*multi);
    auto* meterB = trackMeterOf (*pad);
    auto* meterC = trackMeterOf (*drumSynth);
    ASSERT_TRUE (meterA != nullptr && meterB != nullptr && meterC != nullptr);
    // Gives the same gain for left and right; -14 dB is about 0.2 and -1 dB about 0.89. The
    // temporary array lives until the end of the call that takes its data pointer.
    const auto peaksAt = [] (float dB) { const float g = juce::Decibels::decibelsToGain (dB); return std::array<float, 2> { g, g }; };
    double now = 1.0;
    for (int frame = 0; frame < 30; ++frame)
    {
        for (auto* node : { (CompositionNode*) pattern, (CompositionNode*) generator, (CompositionNode*) rhythm, (CompositionNode*) arp })
            node->tick (0.04);
        // The peaks are fed again on each frame, before the canvas advances, so the meters have a
        // steady signal to follow.
        meterA->processPeaks (peaksAt (-14.0f).data(), 2);
        meterB->processPeaks (peaksAt (-5.0f).data(), 2);
        meterC->processPeaks (peaksAt (-1.0f).data(), 2);
        canvas.advanceAnimations (now);
        now += 1.0 / 60.0;
    }
    // Stepped after the loop with a single frame to follow, so the sequencer's flash is still
    // bright in the picture.
    sequencer->advance();
    sequencer->advance();
    canvas.advanceAnimations (now);

    auto* mixerBox = dynamic_cast<MixerNodeComponent*> (canvas.findComponentForNode (mixer));
    ASSERT_NE (mixerBox, nullptr);
    // Channel 1 keeps its meter although the output cabled to it has gone.
    EXPECT_EQ (mixerBox->getShownMeterChannels(), (std::vector<int> { 0, 1, 2, 4 }));
    // Channel 4 carries the drum synth at -1 dB and channel 0 the multi-output plugin at -14 dB.
    EXPECT_GT (mixerBox->getMeter (4)->level, mixerBox->getMeter (0)->level) << "the louder source stands higher";
    auto* multiBox = dynamic_cast<PluginNodeComponent*> (canvas.findComponentForNode (multi));
    ASSERT_NE (multiBox, nullptr);
    EXPECT_FALSE (multiBox->isOutputPortAvailable (3)) << "the hollow port";

    const auto file = saveScreenshot (canvas, "node-boxes");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1000);
}

} // namespace orvel::test::nodeBoxesScreenshotTest
