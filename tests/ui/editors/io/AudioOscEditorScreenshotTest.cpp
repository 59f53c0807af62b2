/*
 * Builds three editors through createForNode, stacks them on one sheet by their preferred heights,
 * saves a picture and checks its size. The nodes are filled in before the panels are created, so
 * the picture shows set values as well as defaults.
 */
#include "ui/editors/io/AudioOscEditorTestKit.h"

#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/samples/AudioInputNode.h"

namespace orvel::test::audioOscEditorScreenshotTest
{

// The Audio Input, OSC Input and OSC Output editors stacked at 500 px wide, as the editor area
// shows them one at a time.
TEST (AudioOscEditorScreenshot, TheThreeEditors)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    FakeAudioInputs inputs;
    inputs.names = { "Mic (L + R)", "Input 3 + 4" };

    AudioInputNode audio;
    audio.name = "Audio In";
    audio.inputDevice = "Input 3 + 4";
    audio.monoInput = true;
    audio.setGainDb (-4.5f);
    OscInputNode oscIn;
    oscIn.name = "OSC In";
    OscOutputNode oscOut;
    oscOut.name = "OSC Out";
    oscOut.targetHost = "192.168.0.7";
    oscOut.oscTargetPort = 57120;

    juce::Component sheet;
    sheet.setLookAndFeel (&lookAndFeel);
    std::vector<std::unique_ptr<NodeEditorPanel>> panels;
    int y = 0;
    for (CompositionNode* node : std::initializer_list<CompositionNode*> { &audio, &oscIn, &oscOut })
    {
        auto panel = NodeEditorPanel::createForNode (node);
        ASSERT_NE (panel, nullptr);
        // Stopped so that no periodic refresh touches the panel before the picture is taken.
        panel->getPanelTimer().stopTimer();
        const int height = panel->getPreferredHeight();
        panel->setBounds (0, y, 500, height);
        y += height;
        sheet.addAndMakeVisible (*panel);
        panels.push_back (std::move (panel));
    }
    sheet.setSize (500, y);
    const auto file = saveScreenshot (sheet, "io-editors-audio-osc");
    EXPECT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 500);
    // The preferred heights in stacking order, 510 px in all; a change to one panel's height must
    // be followed here.
    EXPECT_EQ (image.getHeight(), 168 + 144 + 198);
    // Destroying the panels takes them off the sheet while their nodes and the look-and-feel still
    // exist.
    panels.clear();
    sheet.setLookAndFeel (nullptr);
}

} // namespace orvel::test::audioOscEditorScreenshotTest
