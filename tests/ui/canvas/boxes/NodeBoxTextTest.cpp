/*
 * Checks the words, colours and layouts that node boxes derive from their nodes, without comparing
 * pictures. Each test sets up a node, gives its box a plain pointer to it and reads getBodyLines,
 * getStepDots or the layout functions. The node is declared before the box and so outlives it.
 * Most boxes are read straight after a field changes, which shows that their lines follow the
 * node; the transformer text tests call refreshSummary first. Static helpers such as modeLineFor
 * are also tried with values outside the usual range.
 */
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/channels/SetMidiChannel.h"
#include "composition/transformers/gates/NoteFilter.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/learning/StyleLearner.h"
#include "composition/transformers/pitch/ChordGenerator.h"
#include "composition/transformers/pitch/RandomTranspose.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/GateLength.h"
#include "composition/transformers/time/Humanize.h"
#include "composition/transformers/time/Latch.h"
#include "composition/transformers/time/NoteDelay.h"
#include "composition/transformers/time/Strum.h"
#include "composition/transformers/velocity/VelocityScaler.h"
#include "ui/canvas/boxes/AudioInputNodeComponent.h"
#include "ui/canvas/boxes/GeneratorNodeComponent.h"
#include "ui/canvas/boxes/MidiCCOutNodeComponent.h"
#include "ui/canvas/boxes/MidiInputNodeComponent.h"
#include "ui/canvas/boxes/MidiOutputNodeComponent.h"
#include "ui/canvas/boxes/MidiSplitterNodeComponent.h"
#include "ui/canvas/boxes/OscInputNodeComponent.h"
#include "ui/canvas/boxes/OscOutputNodeComponent.h"
#include "ui/canvas/boxes/PatternNodeComponent.h"
#include "ui/canvas/boxes/PluginNodeComponent.h"
#include "ui/canvas/boxes/RhythmNodeComponent.h"
#include "ui/canvas/boxes/SequencerNodeComponent.h"
#include "ui/canvas/boxes/TransformerNodeComponent.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvel::test::nodeBoxTextTest
{

namespace
{
// Builds the expected list for comparison with getBodyLines. The texts go through fromUTF8 because
// the plain String constructor expects ASCII characters only.
juce::StringArray lines (std::initializer_list<const char*> texts)
{
    juce::StringArray a;
    for (auto* t : texts)
        a.add (juce::String::fromUTF8 (t));
    return a;
}
} // namespace

// Known ids give an instrument its own label, while effects are labelled by their flags. With both
// flags set, as for orvel_arp, the MIDI label wins over the audio one.
TEST (PluginBoxText, LabelsNameTheInstrumentOrTheCategory)
{
    struct Case { const char* internalType; bool effect, midiEffect; juce::StringArray expected; };
    const Case cases[] = {
        { "quarro", false, false, lines ({ "DRUM SYNTH", "Orvel" }) },
        { "tidwel", false, false, lines ({ "WAVETABLE", "Orvel" }) },
        { "ambrel", false, false, lines ({ "4 OSCILLATORS", "Orvel" }) },
        { "pettor", false, false, lines ({ "DRUM SAMPLER", "Orvel" }) },
        { "lorvas", false, false, lines ({ "VOCAL SYNTH", "Orvel" }) },
        { "Quarro", false, false, lines ({ "INSTRUMENT", "Orvel" }) }, // ids compare exactly
        { "orvel_reverb", true, false, lines ({ "AUDIO EFFECT", "Orvel" }) },
        { "orvel_arp", true, true, lines ({ "MIDI EFFECT", "Orvel" }) },
        { "", false, false, lines ({ "INSTRUMENT", "No Plugin", "" }) }, // hosted, no format, one output
    };
    for (const auto& c : cases)
    {
        // A fresh node for each case, so no flag or id carries over from the one before.
        PluginNode node;
        node.internalType = c.internalType;
        node.effect = c.effect;
        node.midiEffect = c.midiEffect;
        PluginNodeComponent box (&node);
        EXPECT_EQ (box.getBodyLines(), c.expected) << c.internalType;
    }
}

// Each case owns its transformer through cases, which outlives the box built in the loop. Two
// learning kinds have an empty tag, yet they still have a first line.
TEST (TransformerBoxText, TagsFollowTheKind)
{
    struct Case { std::unique_ptr<Transformer> kind; const char* tag; };
    Case cases[] = {
        { std::make_unique<ProbabilityGate>(), "PROB" },     { std::make_unique<TransposeTransformer>(), "TRANS" },
        { std::make_unique<VelocityScaler>(), "VEL" },       { std::make_unique<SetMidiChannel>(), "CHAN" },
        { std::make_unique<MidiRoundRobin>(), "RR" },        { std::make_unique<NoteDelay>(), "DLY" },
        { std::make_unique<GateLength>(), "GATE" },          { std::make_unique<Latch>(), "LATCH" },
        { std::make_unique<Strum>(), "STRUM" },              { std::make_unique<NoteFilter>(), "FILT" },
        { std::make_unique<ChordGenerator>(), "CHORD" },     { std::make_unique<Arpeggiator>(), "ARP" },
        { std::make_unique<EuclideanRhythm>(), "EUCL" },     { std::make_unique<Humanize>(), "HUM" },
        { std::make_unique<ScaleQuantizer>(), "SCALE" },     { std::make_unique<RandomTranspose>(), "RND" },
        { std::make_unique<MarkovChain>(), "" },             { std::make_unique<StyleLearner>(), "" },
    };
    for (auto& c : cases)
    {
        TransformerNodeComponent box (c.kind.get());
        box.refreshSummary();
        const auto shown = box.getBodyLines();
        // StringArray returns an empty string for an index out of range, so without this check a
        // box with no lines at all would pass for the kinds whose tag is empty.
        ASSERT_FALSE (shown.isEmpty()) << c.tag;
        EXPECT_EQ (shown[0], c.tag) << c.kind->transformerType;
        // The summary line is optional, but where a box shows one it must be the transformer's own
        // text.
        if (shown.size() > 1)
        {
            EXPECT_EQ (shown[1], c.kind->getSummaryText()) << c.kind->transformerType;
        }
    }
}

// Bypassing replaces the summary line but keeps the tag. The accent is copied before the change,
// so the two colours can be compared afterwards.
TEST (TransformerBoxText, ABypassedTransformerSaysSoInAGreyedAccent)
{
    EuclideanRhythm rhythm;
    TransformerNodeComponent box (&rhythm);
    box.refreshSummary();
    EXPECT_EQ (box.getBodyLines(), lines ({ "EUCL", "3/8" }));
    const auto lit = box.getAccentColour();

    rhythm.enabled = false;
    box.refreshSummary();
    EXPECT_EQ (box.getBodyLines(), lines ({ "EUCL", "(Bypassed)" }));
    const auto grey = box.getAccentColour();
    // The grey keeps a little of the hue: a saturation from 0.13 to 0.17 passes.
    EXPECT_NEAR (grey.getSaturation(), 0.15f, 0.02f);
    EXPECT_LT (grey.getBrightness(), lit.getBrightness());
    EXPECT_TRUE (NodeComponent::isNodeBypassed (&rhythm)) << "the base box adds its BYPASS badge";
}

// The caps belong to the boxes, not to the transformers: twenty held notes give sixteen dots, and
// forty steps give thirty-two.
TEST (TransformerBoxText, StepDotsAreCappedAt16And32)
{
    Arpeggiator arp;
    TransformerNodeComponent arpBox (&arp);
    for (int i = 0; i < 20; ++i)
    {
        NoteEvent on;
        on.pitch = 40 + i;
        on.isNoteOn = true;
        on.velocity = 0.8f;
        arp.receiveNoteEvent (on);
    }
    // Makes sure that the arpeggiator really holds all twenty notes, so the 16 below can only be
    // the box's limit.
    ASSERT_EQ (arp.getSequence().size(), 20u);
    EXPECT_EQ (arpBox.getStepDots().size(), 16u);

    EuclideanRhythm eucl;
    eucl.steps = 40;
    eucl.hits = 5;
    // steps and hits are plain fields, so the pattern has to be rebuilt after they are set.
    eucl.rebuildPattern();
    TransformerNodeComponent euclBox (&eucl);
    const auto dots = euclBox.getStepDots();
    ASSERT_EQ (dots.size(), 32u);
    EXPECT_EQ (dots[0], TransformerNodeComponent::DotStyle::accent) << "the current step";
    int hits = 0;
    // Starts at 1 because the first dot is drawn as the current step, whether or not a hit falls
    // on it.
    for (size_t i = 1; i < dots.size(); ++i)
        hits += dots[i] == TransformerNodeComponent::DotStyle::hit ? 1 : 0;
    EXPECT_GT (hits, 0);
}

// For each kind the untouched or simply set node is read first, then one field is changed and the
// line that depends on it is read again from the same box.
TEST (IoBoxText, LinesNameDevicesChannelsAndAddresses)
{
    MidiInputNode input;
    MidiInputNodeComponent inputBox (&input);
    EXPECT_EQ (inputBox.getBodyLines(), lines ({ "IN", "All Channels", "MIDI Devices" }));
    input.midiChannel = 10;
    EXPECT_EQ (inputBox.getBodyLines()[1], "Ch 10");

    AudioInputNode audio;
    audio.setGainDb (-6.0f);
    audio.monoInput = true;
    AudioInputNodeComponent audioBox (&audio);
    EXPECT_EQ (audioBox.getBodyLines(), lines ({ "IN", "Gain: -6.0 dB", "Host Audio (Mono)" }));
    audio.inputDevice = "Line 3";
    audio.monoInput = false;
    // A named device replaces the host text, and with monoInput off there is no suffix either.
    EXPECT_EQ (audioBox.getBodyLines()[2], "Line 3");

    OscOutputNode oscOut;
    OscOutputNodeComponent oscOutBox (&oscOut);
    EXPECT_EQ (oscOutBox.getBodyLines(), lines ({ "OSC", "OUT", "Global Sender" }));
    oscOut.targetHost = "studio.local";
    EXPECT_EQ (oscOutBox.getBodyLines()[2], "studio.local");

    OscInputNode oscIn;
    OscInputNodeComponent oscInBox (&oscIn);
    EXPECT_EQ (oscInBox.getBodyLines(), lines ({ "OSC", "IN", "/note" }));

    MidiCCOutNode cc;
    cc.ccNumber = 74;
    cc.channel = 2;
    cc.setParameterValue ("value", 99.7f);
    MidiCCOutNodeComponent ccBox (&cc);
    EXPECT_EQ (ccBox.getBodyLines()[0], "CC");
    EXPECT_EQ (ccBox.getBodyLines()[1], "CC 74  Ch 2");
    // Rounding would give 100 here; cutting gives 99.
    EXPECT_EQ (ccBox.getBodyLines()[2], "99") << "the stored value, cut to an integer";
    cc.setParameterModulation ("value", -50.0f);
    // Adding the modulation to the stored value would give 49.7 and show 49, so an unchanged 99
    // proves that it is left out.
    EXPECT_EQ (ccBox.getBodyLines()[2], "99") << "modulation is not shown";

    MidiSplitterNode splitter;
    splitter.setNumPorts (3);
    // Channel 0 on a port reads as All; other numbers are shown as they are.
    splitter.setPortChannel (0, 0);
    splitter.setPortChannel (1, 3);
    splitter.setPortChannel (2, 12);
    MidiSplitterNodeComponent splitterBox (&splitter);
    EXPECT_EQ (splitterBox.getBodyLines().joinIntoString ("|"), "SPLIT|in All|in Ch 3|in Ch 12");
}

// The two names lie on either side of the limit. Eighteen letters stay whole; nineteen are cut to
// the first sixteen plus two dots, which is eighteen characters again.
TEST (IoBoxText, DeviceNamesOf19CharactersOrMoreAreCut)
{
    // Shared with the node, so the test can go on adding devices to the provider after the node
    // has been built.
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    MidiOutputNode output (provider);
    MidiOutputNodeComponent box (&output);
    EXPECT_EQ (box.getBodyLines()[1], "No Device");

    struct Case { const char* name; const char* shown; };
    for (const auto c : { Case { "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR" }, Case { "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP.." } })
    {
        // The device has to be plugged in before the node is told to use it. Its name also serves
        // as its identifier.
        provider->plugIn (c.name);
        output.setDeviceIdentifier (c.name);
        // A device that failed to open would make the name check below meaningless, so the test
        // stops here.
        ASSERT_TRUE (output.isDeviceOpen());
        EXPECT_EQ (box.getBodyLines()[1], c.shown);
    }
    output.setMidiChannel (5);
    EXPECT_EQ (box.getBodyLines()[2], "Ch 5");
}

// Step values become letters counted from A, so 0 gives A and 3 gives D. A mode without a name,
// such as 7, leaves the line with its prefix alone.
TEST (SequencerBoxText, ModeLineAndStepLetters)
{
    Sequencer sequencer;
    sequencer.setEndMode (1);
    sequencer.setStep (0, 0);
    sequencer.setStep (1, 3);
    SequencerNodeComponent box (&sequencer);
    EXPECT_EQ (box.getBodyLines(), lines ({ "Mode: Hold", "A", "D" }));
    EXPECT_EQ (SequencerNodeComponent::modeLineFor (0), "Mode: Loop");
    EXPECT_EQ (SequencerNodeComponent::modeLineFor (2), "Mode: Jump");
    EXPECT_EQ (SequencerNodeComponent::modeLineFor (7), "Mode: ");

    EXPECT_EQ (SequencerNodeComponent::stepFillFor (1, true, true), ThemePalette::getAccentColour().withAlpha (0.6f));
    EXPECT_EQ (SequencerNodeComponent::stepFillFor (3, false, false), ThemePalette::getSequencerStepColour().withAlpha (0.35f));
    // A value of -1 takes the field background even though the first flag is set.
    EXPECT_EQ (SequencerNodeComponent::stepFillFor (-1, true, false), ThemePalette::getFieldBackgroundColour());
}

// Empty is shown only while there is nothing to draw. After the first note or hit the list of
// lines is empty, which leaves the body to the drawing.
TEST (SourceBoxText, EmptyStatesSayEmptyAndGeneratorsNameTheirRules)
{
    Pattern pattern;
    PatternNodeComponent patternBox (&pattern);
    EXPECT_EQ (patternBox.getBodyLines(), lines ({ "Empty" }));
    PatternNote note;
    pattern.addNote (note);
    EXPECT_TRUE (patternBox.getBodyLines().isEmpty());

    Rhythm rhythm;
    RhythmNodeComponent rhythmBox (&rhythm);
    EXPECT_EQ (rhythmBox.getBodyLines(), lines ({ "Empty" }));
    rhythm.setHit (2, 1.0, 0.5f);
    EXPECT_TRUE (rhythmBox.getBodyLines().isEmpty());

    Generator generator;
    GeneratorNodeComponent generatorBox (&generator);
    EXPECT_EQ (generatorBox.getBodyLines(), lines ({ "Scale: Major", "Rhythm: Straight Quarters" }));
}

// Checks positions by calculation. Twelve pitches share a height of 120, so each row is 10 high,
// with pitch 60 ending at y 140 and pitch 71 starting at y 20. A note of 0.001 beats would be far
// thinner than a pixel and is widened to 2.
TEST (SourceBoxText, NotesAndHitsLandOnTheirRowsAndAZeroLengthDrawsAsFourBeats)
{
    Pattern pattern;
    PatternNodeComponent box (&pattern);
    for (int pitch = 60; pitch < 72; ++pitch)
    {
        PatternNote n;
        n.pitch = pitch;
        n.start = (pitch - 60) * 0.25;
        n.duration = 0.001;
        pattern.addNote (n);
    }
    const juce::Rectangle<float> area (10.0f, 20.0f, 144.0f, 120.0f);
    auto rects = box.layoutNotes (area);
    ASSERT_EQ (rects.size(), 12u);
    EXPECT_FLOAT_EQ (rects.front().getBottom(), area.getBottom());
    EXPECT_FLOAT_EQ (rects.back().getY(), area.getY()) << "the highest pitch touches the top";
    EXPECT_FLOAT_EQ (rects.back().getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (rects.front().getWidth(), 2.0f) << "short notes stay visible";

    pattern.states[0].length = 0.0;
    rects = box.layoutNotes (area);
    // The fifth note starts at beat 1. With four beats across 144 units it lies 36 from the left
    // edge, at x 46.
    EXPECT_FLOAT_EQ (rects[4].getX(), area.getX() + 1.0f / 4.0f * area.getWidth()) << "beat 1 of 4";

    Rhythm rhythm;
    // Velocity 0 still gives an alpha of 0.5, so the softest hit stays visible; velocity 1 gives
    // full alpha.
    rhythm.setHit (0, 0.0, 0.0f);
    rhythm.setHit (7, 2.0, 1.0f);
    rhythm.states[0].length = 0.0;
    RhythmNodeComponent rhythmBox (&rhythm);
    const auto dots = rhythmBox.layoutHits ({ 0.0f, 0.0f, 160.0f, 80.0f });
    ASSERT_EQ (dots.size(), 2u);
    EXPECT_FLOAT_EQ (dots[0].alpha, 0.5f);
    // Eight lanes share a height of 80, so the bottom row starts at 70 and the dot sits 3.5 below
    // that, at 73.5.
    EXPECT_FLOAT_EQ (dots[0].bounds.getY(), 70.0f + 3.5f) << "lane 1 on the bottom row";
    EXPECT_FLOAT_EQ (dots[1].alpha, 1.0f);
    EXPECT_FLOAT_EQ (dots[1].bounds.getX(), 80.0f) << "beat 2 of 4";
}

// A box may be handed a node of a class it isn't meant for. It then has to take the node for what
// it is, show no lines and paint no body, because reading it as the expected class would be
// undefined behaviour.
TEST (BoxesOfAnotherClass, DrawNoBodyAndReadNothing)
{
    Pattern notTheirs;
    PluginNodeComponent plugin (&notTheirs);
    TransformerNodeComponent transformer (&notTheirs);
    MidiOutputNodeComponent output (&notTheirs);
    SequencerNodeComponent sequencer (&notTheirs);
    GeneratorNodeComponent generator (&notTheirs);
    for (NodeComponent* box : std::initializer_list<NodeComponent*> { &plugin, &transformer, &output, &sequencer, &generator })
    {
        box->refreshSummary();
        EXPECT_TRUE (box->getBodyLines().isEmpty());
        // The image starts out transparent, so an alpha of zero at the centre means that the body
        // painted nothing there.
        juce::Image image (juce::Image::ARGB, box->getWidth(), box->getHeight(), true);
        juce::Graphics g (image);
        box->paintBody (g, box->getLocalBounds().toFloat());
        EXPECT_EQ (image.getPixelAt (box->getWidth() / 2, box->getHeight() / 2).getAlpha(), 0) << "nothing drawn";
    }
}

} // namespace orvel::test::nodeBoxTextTest
