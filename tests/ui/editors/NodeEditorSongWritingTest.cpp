// A knob drag in a node editor, reported through the song controller's parameter registry, is
// written by Touch writing into the writing target lane.

#include "composition/nodes/CompositionNode.h"
#include "song/controller/FakeControllerProject.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/automation/AutomationRecorder.h"
#include "song/automation/SongParameterRegistry.h"
#include "support/SyntheticInput.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/widgets/ParamKnob.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeEditorSongWritingTest
{

namespace
{
// A node whose tick and reset do nothing, so it lends the test just its id, for the parameter
// address, and an object for the panel to edit.
class RateNode : public CompositionNode
{
public:
    RateNode() : CompositionNode (0) { name = "Pattern"; }
    void tick (double) override {}
    void reset() override {}
};

// Fills in the preferred height and refresh with fixed answers, so the test can use the mouse and
// knob handling of NodeEditorPanel without a real editor's controls.
class KnobPanel : public NodeEditorPanel
{
public:
    using NodeEditorPanel::NodeEditorPanel;
    int getPreferredHeight() override { return 200; }
    void refresh() override {}
};
} // namespace

TEST (NodeEditorSongWriting, AKnobDragInTouchModeWritesTheTargetLaneFromTheGestureBeat)
{
    // The panel goes onto the desktop further down, so without a display the test stops here as
    // failed.
    ASSERT_TRUE (displayAvailable());
    auto project = std::make_shared<FakeControllerProject>();
    project->playing = true;
    song::SongController controller (project);
    int modifications = 0;
    // Counts the reports of a changed song. The whole gesture, one press, four moves and a
    // release, must come out as a single one.
    controller.onSongModified = [&] { ++modifications; };

    RateNode node;
    song::ParameterDescriptor descriptor;
    descriptor.address = { node.getId(), "rate", juce::Uuid::null() };
    descriptor.label = "Rate";
    descriptor.range = { 0.0f, 10.0f };
    auto& registry = controller.getParameterRegistry();
    ASSERT_NE (registry.add (descriptor), nullptr);

    song::SongAutomationLane lane;
    lane.id = juce::Uuid();
    lane.address = descriptor.address;
    // push_back stores a copy, so the local lane stays empty whatever is written. The result is
    // looked up by id in the document after the drag.
    controller.getDocument().automationLanes.push_back (lane);
    controller.setWritingTargetLane (lane.id);
    controller.setAutomationMode (song::AutomationRecorder::touch);

    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    KnobPanel panel (&node);
    // With the timer stopped, timed panel updates cannot fall between the hand-set clock beats.
    panel.getPanelTimer().stopTimer();
    panel.setLookAndFeel (&lookAndFeel);
    panel.setBounds (200, 900, 600, 200);
    panel.addToDesktop (0);
    panel.setVisible (true);
    pumpUiMessages (30);
    panel.automation = &registry;

    ParamKnob knob ("Rate", {});
    knob.setup ({}, 0, 10, 0.1, 1);
    knob.setBounds (20, 50, 80, 100);
    panel.addAndMakeVisible (knob);
    panel.addModulatedKnob (knob, ":rate");

    // The drag starts at beat 4 and moves on a quarter beat per step.
    const auto start = panel.getLocalPoint (&knob.slider, knob.slider.getLocalBounds().getCentre()).toFloat();
    const auto left = juce::ModifierKeys::leftButtonModifier;
    project->clockBeat = 4.0;
    // The event without a button puts the pointer over the knob first, so the next one is a press.
    // It happens at beat 4.0, which is where the envelope has to start.
    sendMouseEvent (panel, start, {});
    sendMouseEvent (panel, start, left);
    for (int step = 1; step <= 4; ++step)
    {
        // The beats run 4.25, 4.5, 4.75 and 5.0 while the pointer climbs 10 pixels a step to 40.
        // Moving up raises the value.
        project->clockBeat = 4.0 + 0.25 * step;
        sendMouseEvent (panel, start - juce::Point<float> (0.0f, 10.0f * (float) step), left);
    }
    // The release comes a quarter beat after the last move and at the same height, so the end at
    // 5.25 shows that the envelope lasts until the button is let go, not until the last movement
    // at 5.0.
    project->clockBeat = 5.25;
    sendMouseEvent (panel, start - juce::Point<float> (0.0f, 40.0f), {});

    const song::SongAutomationLane* written = nullptr;
    for (const auto& l : controller.getDocument().automationLanes)
        if (l.id == lane.id)
            written = &l;
    ASSERT_NE (written, nullptr);
    const auto& envelopes = written->envelopes;
    ASSERT_EQ (envelopes.size(), 1u);
    EXPECT_DOUBLE_EQ (envelopes[0].startBeat, 4.0);
    EXPECT_NEAR (envelopes[0].startBeat + envelopes[0].lengthBeats, 5.25, 1.0e-9);
    ASSERT_GE (envelopes[0].points.size(), 2u);
    EXPECT_GT (knob.slider.getValue(), 1.0);
    // Envelope points hold the value as a fraction of the range 0 to 10, so a knob at 3.0 would be
    // stored as 0.3.
    EXPECT_NEAR (envelopes[0].points.back().value, knob.slider.getValue() / 10.0, 1.0e-5);
    EXPECT_EQ (modifications, 1);

    // The knob is a local and not owned by the panel, so it is detached by hand. The look and feel
    // is unset while both objects still exist.
    panel.removeChildComponent (&knob);
    panel.removeFromDesktop();
    panel.setLookAndFeel (nullptr);
}

} // namespace orvel::test::nodeEditorSongWritingTest
