// The boxes of the sample sources in the main window, reached as a user reaches them: a file
// dropped on the canvas makes a Waveform, whose editor sets it to one output per lane, and two of
// those outputs are cabled to the Mixer by dragging from their ports; a Slicer and a Granular node
// come from the palette and get the file dropped on their boxes. Playing shows the playheads,
// the slices their markers and the Granular box its grain position.

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "ui/canvas/boxes/samples/GranularNodeComponent.h"
#include "ui/canvas/boxes/samples/SlicerNodeComponent.h"
#include "ui/canvas/boxes/samples/WaveformNodeComponent.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/transport/TransportPanel.h"

namespace orvel::test::sampleBoxesWindowTest
{
namespace
{
struct SampleBoxesInTheWindow : MainWindowFixture
{
    /** Four short bursts of a tone a quarter of the file apart: a file with four clear hits. */
    juce::File hitsFile()
    {
        const double rate = 44100.0;
        const int length = (int) rate;
        juce::AudioBuffer<float> audio (2, length);
        audio.clear();
        const auto burst = sineBuffer (2, length / 10, rate, 220.0, 0.8f);
        for (int hit = 0; hit < 4; ++hit)
            for (int c = 0; c < 2; ++c)
                audio.copyFrom (c, hit * length / 4, burst, c, 0, burst.getNumSamples());
        const auto file = files.get().getChildFile ("Hits.wav");
        EXPECT_TRUE (writeAudioFile (file, audio, rate));
        return file;
    }

    NodeComponent* boxOf (CompositionNode* node) const { return main->getCanvas()->findComponentForNode (node); }

    /** A point of a box in the canvas's coordinates. */
    juce::Point<int> inCanvas (NodeComponent& box, juce::Point<float> p) const
    {
        return main->getCanvas()->getLocalPoint (&box, p).roundToInt();
    }

    static bool thumbnailRead (const SampleNodeAudio& audio)
    {
        return audio.thumbnail.isFullyLoaded() && audio.thumbnail.getTotalLength() > 0.0;
    }

    /** The frames of the canvas as the display delivers them, until the condition holds. */
    bool framesUntil (const std::function<bool()>& condition)
    {
        return pumpUntil ([&]
        {
            main->getCanvas()->advanceAnimations (juce::Time::getMillisecondCounterHiRes() / 1000.0);
            return condition();
        });
    }
};
} // namespace

TEST_F (SampleBoxesInTheWindow, WaveformSlicerAndGranularShowTheirAudioPortsAndPlaces)
{
    const auto file = hitsFile();
    auto& project = main->getProject();
    auto* mixer = dynamic_cast<MixerNode*> (project.getNodes().front().get());
    ASSERT_NE (mixer, nullptr);

    // A Waveform from the dropped file, set to one output per lane in its editor.
    dropOnCanvas ({ file.getFullPathName() }, { 160, 200 });
    auto* waveform = dynamic_cast<Waveform*> (newest());
    ASSERT_NE (waveform, nullptr);
    auto* waveformBox = dynamic_cast<WaveformNodeComponent*> (boxOf (waveform));
    ASSERT_NE (waveformBox, nullptr) << "the Waveform has a box of its own";
    EXPECT_EQ (waveformBox->getNumOutputs(), 1);
    ASSERT_TRUE (clickComponent (*waveformBox));
    auto* editor = dynamic_cast<WaveformEditorPanel*> (main->getEditorPanel());
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->routingButton, nullptr);
    ASSERT_TRUE (clickComponent (*editor->routingButton));
    EXPECT_EQ (waveform->outputRouting, 1);
    ASSERT_EQ (waveformBox->getNumOutputs(), Waveform::numLanes) << "one output per lane";
    for (int lane = 0; lane < Waveform::numLanes; ++lane)
        EXPECT_EQ (waveformBox->getOutputPortColour (lane), NodeComponent::getLaneColour (lane)) << "in the colour of lane " << lane + 1;

    // Lanes 1 and 2 on; the dropped Waveform came cabled to the Mixer from its first output, and
    // the output of lane 2 is cabled by dragging from its port.
    for (int lane = 0; lane < Waveform::numLanes; ++lane)
        if (waveform->getLane (lane).enabled.load() != (lane < 2))
        {
            ASSERT_TRUE (clickComponent (editor->laneStrips[(size_t) lane].enableButton));
        }
    ASSERT_TRUE (pumpUntil ([&] { return waveform->getLane (0).enabled.load() && waveform->getLane (1).enabled.load(); }));
    ASSERT_TRUE (clickComponent (editor->laneStrips[1].speedButtons[1])) << "lane 2 at half speed";
    auto* mixerBox = boxOf (mixer);
    ASSERT_NE (mixerBox, nullptr);
    const auto cablesFromLane = [&] (int lane)
    {
        int n = 0;
        for (const auto& c : waveform->getOutputs())
            n += c.targetId == mixer->getId() && c.sourcePort == lane ? 1 : 0;
        return n;
    };
    ASSERT_EQ (cablesFromLane (0), 1);
    drag (*waveformBox, waveformBox->getOutputPortPosition (1), *mixerBox, mixerBox->getInputPortPosition (1));
    EXPECT_EQ (cablesFromLane (1), 1) << "the cable leaves from the output of lane 2";
    EXPECT_EQ (cablesFromLane (2) + cablesFromLane (3), 0);

    // A Slicer and a Granular node from the palette, the file dropped on their boxes.
    ASSERT_TRUE (addFromPalette ("Slicer"));
    ASSERT_TRUE (pumpUntil ([this] { return dynamic_cast<Slicer*> (newest()) != nullptr; }));
    auto* slicer = dynamic_cast<Slicer*> (newest());
    ASSERT_TRUE (addFromPalette ("Granular"));
    ASSERT_TRUE (pumpUntil ([this] { return dynamic_cast<Granular*> (newest()) != nullptr; }));
    auto* granular = dynamic_cast<Granular*> (newest());
    auto* slicerBox = dynamic_cast<SlicerNodeComponent*> (boxOf (slicer));
    auto* granularBox = dynamic_cast<GranularNodeComponent*> (boxOf (granular));
    ASSERT_NE (slicerBox, nullptr);
    ASSERT_NE (granularBox, nullptr);
    // Side by side below the Waveform, moved there by their title bars.
    auto& canvas = *main->getCanvas();
    const auto below = inCanvas (*waveformBox, { 0.0f, (float) waveformBox->getHeight() + 40.0f });
    drag (*slicerBox, { 40.0f, 12.0f }, canvas, below.toFloat() + juce::Point<float> (40.0f, 12.0f));
    drag (*granularBox, { 40.0f, 12.0f }, canvas, below.toFloat() + juce::Point<float> (240.0f, 12.0f));
    ASSERT_FALSE (slicerBox->getBoundsInParent().intersects (granularBox->getBoundsInParent()));
    dropOnCanvas ({ file.getFullPathName() }, inCanvas (*slicerBox, slicerBox->getLocalBounds().getCentre().toFloat()));
    dropOnCanvas ({ file.getFullPathName() }, inCanvas (*granularBox, granularBox->getLocalBounds().getCentre().toFloat()));
    EXPECT_EQ (slicer->sample.storedFile.getFileName(), "Hits.wav");
    EXPECT_EQ (granular->sample.storedFile.getFileName(), "Hits.wav");

    // The Slicer: notes in at the first input, the audio to record at its own second input.
    EXPECT_EQ (slicerBox->getNumInputs(), 2);
    EXPECT_EQ (slicerBox->getInputPortColour (0), ThemePalette::getMidiPortColour());
    EXPECT_EQ (slicerBox->getInputPortColour (1), ThemePalette::getAudioPortColour());
    EXPECT_EQ (slicerBox->getPortLabel (true, 1), "Audio in 2");
    EXPECT_NE (slicerBox->getInputPortPosition (0), slicerBox->getInputPortPosition (1));

    ASSERT_TRUE (framesUntil ([&] { return thumbnailRead (waveform->sample) && thumbnailRead (slicer->sample) && thumbnailRead (granular->sample); }));
    for (NodeComponent* box : { (NodeComponent*) waveformBox, (NodeComponent*) slicerBox, (NodeComponent*) granularBox })
        EXPECT_TRUE (box->getBodyLines().isEmpty()) << "each box draws its waveform";

    // Markers at the slice starts after the first, where the hits begin.
    const auto slices = slicer->getSlices();
    ASSERT_GE (slices.size(), 2u) << "the dropped hits were sliced";
    const juce::Rectangle<float> body (0.0f, 0.0f, 144.0f, 74.0f);
    const auto markers = slicerBox->markerPositions (body);
    ASSERT_EQ (markers.size(), slices.size() - 1);
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const float quarter = body.getWidth() * (float) (i + 1) / 4.0f;
        EXPECT_NEAR (markers[i], quarter, body.getWidth() * 0.05f) << "hit " << i + 2;
    }

    // The grain position line at the node's position.
    EXPECT_NEAR (granularBox->getShownPosition(), granular->findParameter ("position")->getEffectiveValue(), 1.0e-4f);

    // The whole graph in view, the editor closed by a click on the empty canvas.
    const juce::Point<float> empty (8.0f, (float) canvas.getHeight() - 8.0f);
    sendMouseEvent (canvas, empty, {});
    sendMouseEvent (canvas, empty, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (canvas, empty, {});
    ASSERT_TRUE (pumpUntil ([this] { return main->getEditorPanel() == nullptr; }));
    ASSERT_TRUE (clickComponent (*findChild<juce::TextButton> (canvas, [] (juce::TextButton& b) { return b.getButtonText() == "Fit all"; })));
    pumpUiMessages (30);

    // Playing moves the playheads of the two lanes that are on, and only theirs.
    ASSERT_TRUE (pressKey (*main, juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_TRUE (framesUntil ([&] { return waveformBox->getShownPositions()[0] > 0.4 && waveformBox->getShownPositions()[1] > 0.1; }));
    EXPECT_GT (waveformBox->getShownPositions()[0], waveformBox->getShownPositions()[1]) << "the lanes' own speeds";
    EXPECT_EQ (waveformBox->getShownPositions()[2], 0.0);
    EXPECT_EQ (waveformBox->getShownPositions()[3], 0.0);
    for (NodeComponent* box : { (NodeComponent*) waveformBox, (NodeComponent*) slicerBox, (NodeComponent*) granularBox })
        EXPECT_TRUE (box->getBodyLines().isEmpty()) << box->getBodyLines().joinIntoString (" ");
    // The picture: the boxes and the Mixer with a margin, the look of the canvas at 100 %.
    juce::Rectangle<int> shown;
    for (NodeComponent* box : { (NodeComponent*) waveformBox, (NodeComponent*) slicerBox, (NodeComponent*) granularBox, mixerBox })
        shown = shown.isEmpty() ? box->getBoundsInParent() : shown.getUnion (box->getBoundsInParent());
    const auto picture = canvas.createComponentSnapshot (shown.expanded (40).getIntersection (canvas.getLocalBounds()));
    const auto png = screenshotFolder().getChildFile ("sample-boxes.png");
    png.deleteFile();
    juce::FileOutputStream out (png);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (picture, out);
    ASSERT_TRUE (pressKey (*main, juce::KeyPress (juce::KeyPress::spaceKey)));
}

} // namespace orvel::test::sampleBoxesWindowTest
