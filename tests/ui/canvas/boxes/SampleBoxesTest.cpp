// The boxes of the Waveform, Slicer and Granular nodes without a window: their ports by kind and
// routing, what they say when the audio or the slices are missing (always inside their body),
// the grain position under modulation, and the playheads and markers read from the node.

#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "engine/EngineTestSupport.h"
#include "TestSupport.h"
#include "ui/canvas/boxes/BoxTestSupport.h"
#include "ui/canvas/boxes/samples/GranularNodeComponent.h"
#include "ui/canvas/boxes/samples/SlicerNodeComponent.h"
#include "ui/canvas/boxes/samples/WaveformNodeComponent.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::sampleBoxesTest
{
namespace
{
/** A second of a tone in the folder. */
juce::File toneFile (const juce::File& folder, const juce::String& name)
{
    // A mono tone of 44100 samples at 44100 Hz, which makes one second. The write is checked with
    // EXPECT_TRUE because GoogleTest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (writeAudioFile (file, sineBuffer (1, 44100, 44100.0, 220.0, 0.5f), 44100.0));
    return file;
}

// Waits until the thumbnail has been read, or gives up and returns false. The length is asked for
// too, since a thumbnail without audio has nothing left to load and can count as fully loaded.
bool readIn (const SampleNodeAudio& audio)
{
    return engine::test::waitFor ([&audio] { return audio.thumbnail.isFullyLoaded() && audio.thumbnail.getTotalLength() > 0.0; }, 10000);
}

/** The box's body painted into a larger image, offset by a margin; how many pixels changed
    inside the body area and outside it. */
std::pair<int, int> paintedInAndOut (NodeComponent& box)
{
    // The body leaves 8 pixels at the sides and bottom and 28 at the top: a box of 160 x 110 gets
    // an area at (8, 28) of 144 x 74, which ends at 102, 8 above the lower edge.
    const juce::Rectangle<float> area (8.0f, 28.0f, (float) box.getWidth() - 16.0f, (float) box.getHeight() - 36.0f);
    constexpr int margin = 20;
    // The image starts cleared, so a pixel whose alpha is not zero was painted. The margin gives
    // strokes beyond the box's edges a place to land, where they can be counted.
    juce::Image image (juce::Image::ARGB, box.getWidth() + 2 * margin, box.getHeight() + 2 * margin, true, juce::SoftwareImageType());
    {
        // The Graphics lives in its own scope, so that drawing has ended before the pixels are
        // read.
        juce::Graphics g (image);
        // Without this shift, painting left of or above the box would fall at negative coordinates
        // and be clipped away uncounted.
        g.addTransform (juce::AffineTransform::translation ((float) margin, (float) margin));
        box.paintBody (g, area);
    }
    // The body area in image coordinates, rounded outwards: a pixel the area covers in part counts
    // as inside, so a soft edge on the border is not taken for an overflow.
    const auto inside = area.translated ((float) margin, (float) margin).getSmallestIntegerContainer();
    int in = 0, out = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                (inside.contains (x, y) ? in : out) += 1;
    return { in, out };
}
} // namespace

TEST (SampleBoxes, PortsFollowTheKindAndTheWaveformsRouting)
{
    Waveform waveform;
    WaveformNodeComponent waveformBox (&waveform);
    EXPECT_EQ (waveformBox.getNumInputs(), 1);
    EXPECT_EQ (waveformBox.getNumOutputs(), 1);
    // The routing is changed on the node after its box was made, and the box is not refreshed in
    // between: its port count has to follow the node by itself.
    waveform.outputRouting = 1;
    ASSERT_EQ (waveformBox.getNumOutputs(), 4) << "one output per lane";
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ (waveformBox.getOutputPortColour (lane), NodeComponent::getLaneColour (lane));
    EXPECT_EQ (waveformBox.getAccentColour(), ThemePalette::getNodeTypeColour (7));

    Slicer slicer;
    SlicerNodeComponent slicerBox (&slicer);
    EXPECT_EQ (slicerBox.getNumInputs(), 2);
    EXPECT_EQ (slicerBox.getNumOutputs(), 1);
    EXPECT_EQ (slicerBox.getInputPortColour (0), ThemePalette::getMidiPortColour()) << "the notes that play the slices";
    EXPECT_EQ (slicerBox.getInputPortColour (1), ThemePalette::getAudioPortColour()) << "the audio it records";
    EXPECT_EQ (slicerBox.getPortLabel (true, 1), "Audio in 2");
    // The way there and back: the position the box gives for port 1 must lead to port 1 again, not
    // to port 0 beside it.
    EXPECT_EQ (slicerBox.findPortAt (true, slicerBox.getInputPortPosition (1)), 1) << "a port of its own to drop a cable on";

    Granular granular;
    GranularNodeComponent granularBox (&granular);
    EXPECT_EQ (granularBox.getNumInputs(), 1);
    EXPECT_EQ (granularBox.getNumOutputs(), 1);
    // Width and height are checked as one number, 160 * 1000 + 110 = 160110. The casts give the
    // list's elements one common pointer type, which the range-for needs.
    for (const NodeComponent* box : { (NodeComponent*) &waveformBox, (NodeComponent*) &slicerBox, (NodeComponent*) &granularBox })
        EXPECT_EQ (box->getBounds().getWidth() * 1000 + box->getBounds().getHeight(), 160110) << "160 x 110";
}

TEST (SampleBoxes, SayWhatIsMissingInsideTheirBody)
{
    TempFolder folder;
    const auto text = folder.get().getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    Waveform noFile, gone, unreadable;
    // The path is set directly, without a load, so the node holds a file name and no audio. The
    // file itself was never written to the folder.
    gone.sample.storedFile = folder.get().getChildFile ("gone.wav");
    unreadable.sample.storedFile = text;
    Granular noAudio;
    Slicer unsliced;
    unsliced.loadAudioFile (toneFile (folder.get(), "tone.wav"));
    // Emptied after the load, because loading a file can slice it; the other way round the Slicer
    // could end up with slices again.
    unsliced.setSlices ({});
    ASSERT_TRUE (readIn (unsliced.sample));

    WaveformNodeComponent noFileBox (&noFile), goneBox (&gone), unreadableBox (&unreadable);
    GranularNodeComponent noAudioBox (&noAudio);
    SlicerNodeComponent unslicedBox (&unsliced);
    // The box is held by reference, so the boxes are declared before the table and outlive it.
    struct Case
    {
        const char* what;
        NodeComponent& box;
        juce::StringArray lines;
    };
    const Case cases[] = {
        { "a Waveform without a file", noFileBox, { "No Audio" } },
        { "a Waveform whose file is gone", goneBox, { "File missing", "gone.wav" } },
        { "a Waveform whose file is not audio", unreadableBox, { "Cannot read the file", "notes.wav" } },
        { "a Granular node without a file", noAudioBox, { "No Audio" } },
        { "a Slicer with audio and no slices", unslicedBox, { "No slices" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The body lines are brought up to date before they are compared, as the nodes' states
        // were set from outside the box.
        c.box.refreshSummary();
        EXPECT_EQ (c.box.getBodyLines(), c.lines);
        const auto [in, out] = paintedInAndOut (c.box);
        EXPECT_GT (in, 30) << "the body says it";
        EXPECT_EQ (out, 0) << "and draws nothing outside itself";
    }

    // Boxes given a node of another kind draw and read nothing.
    Pattern notTheirs;
    WaveformNodeComponent a (&notTheirs);
    SlicerNodeComponent b (&notTheirs);
    GranularNodeComponent c (&notTheirs);
    for (NodeComponent* box : { (NodeComponent*) &a, (NodeComponent*) &b, (NodeComponent*) &c })
    {
        box->refreshSummary();
        EXPECT_TRUE (box->getBodyLines().isEmpty());
        EXPECT_EQ (paintedInAndOut (*box).first, 0);
    }
}

TEST (SampleBoxes, TheGrainPositionFollowsItsModulationWithinTheAudio)
{
    TempFolder folder;
    Granular granular;
    granular.loadAudioFile (toneFile (folder.get(), "tone.wav"));
    ASSERT_TRUE (readIn (granular.sample));
    GranularNodeComponent box (&granular);
    auto& repaints = countRepaintsOf (box);
    // One frame runs before the first check, so that frameRepaints() then judges a box that
    // already shows its position.
    box.tick (1.0f / 60.0f);
    auto* position = granular.findParameter ("position");
    ASSERT_NE (position, nullptr);
    EXPECT_FLOAT_EQ (box.getShownPosition(), 0.5f);
    EXPECT_FALSE (frameRepaints (box, repaints)) << "nothing moved";

    // The modulation is added to the base value: 0.5 + 0.7 = 1.2, which the box holds at 1.0.
    position->setModulation (0.7f);
    EXPECT_TRUE (frameRepaints (box, repaints));
    EXPECT_FLOAT_EQ (box.getShownPosition(), 1.0f) << "clamped to the end of the audio";
    // A new modulation replaces the last one: 0.5 - 0.3 = 0.2, with nothing left over from the
    // 0.7.
    position->setModulation (-0.3f);
    EXPECT_TRUE (frameRepaints (box, repaints));
    EXPECT_FLOAT_EQ (box.getShownPosition(), 0.2f);
}

TEST (SampleBoxes, MarkersAndPlayheadsComeFromTheNode)
{
    TempFolder folder;
    Slicer slicer;
    slicer.loadAudioFile (toneFile (folder.get(), "tone.wav"));
    const std::int64_t n = slicer.getAudioBuffer()->getNumSamples();
    ASSERT_GT (n, 0);
    // Four equal slices. The first start is at 0, the left edge of the body, so three markers
    // remain.
    slicer.setSlices ({ 0, n / 4, n / 2, 3 * n / 4 });
    SlicerNodeComponent slicerBox (&slicer);
    const juce::Rectangle<float> area (10.0f, 30.0f, 144.0f, 70.0f);
    const auto markers = slicerBox.markerPositions (area);
    ASSERT_EQ (markers.size(), 3u) << "no marker at the first slice start";
    // With the area at x = 10 and 144 wide, the markers are expected at 46, 82 and 118. The area's
    // own offset must be part of the result.
    for (size_t i = 0; i < markers.size(); ++i)
        EXPECT_NEAR (markers[i], area.getX() + area.getWidth() * (float) (i + 1) / 4.0f, 0.01f);

    Waveform waveform;
    waveform.loadAudioFile (toneFile (folder.get(), "loop.wav"));
    ASSERT_TRUE (readIn (waveform.sample));
    WaveformNodeComponent waveformBox (&waveform);
    auto& repaints = countRepaintsOf (waveformBox);
    waveformBox.tick (1.0f / 60.0f);
    waveform.getLane (0).enabled = true;
    waveform.getLane (2).enabled = true;
    waveform.getLane (2).speedRatio = 0.5f;
    // One step of 1.0 moves lane 0 by 1.0 and lane 2, at half speed, by 0.5. The box shows each as
    // a fraction of the sample's length, hence the divisions below.
    waveform.tick (1.0);
    EXPECT_TRUE (frameRepaints (waveformBox, repaints));
    const auto shown = waveformBox.getShownPositions();
    EXPECT_NEAR (shown[0], 1.0 / waveform.sample.length.load(), 1.0e-6);
    EXPECT_NEAR (shown[2], 0.5 / waveform.sample.length.load(), 1.0e-6);
    // Lanes 1 and 3 were not switched on, so their positions are compared with exactly 0.
    EXPECT_EQ (shown[1], 0.0);
    EXPECT_EQ (shown[3], 0.0);
    // The node was not ticked since the last frame, so the positions are the same and this second
    // frame has nothing new to draw.
    EXPECT_FALSE (frameRepaints (waveformBox, repaints)) << "still playheads repaint nothing";
}

} // namespace orvel::test::sampleBoxesTest
