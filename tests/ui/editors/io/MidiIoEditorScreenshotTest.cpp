/*
 * Puts four MIDI nodes into chosen states, lets the panel factory make an editor for each, stacks
 * the editors on one sheet and saves a picture of it. The nodes are set up before their panels are
 * made, so the panels open on these settings. The picture is loaded back from disk, so the size
 * checks cover both the file written and the sum of the panels' preferred heights.
 */
#include "ui/editors/io/MidiIoEditorTestKit.h"

#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "ui/editors/io/MidiCCOutEditorPanel.h"

namespace orvel::test::midiIoEditorScreenshotTest
{

// The four MIDI editors stacked at 500 px wide, as the editor area shows them one at a time.
TEST (MidiIoEditorScreenshot, TheFourEditors)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    OrvelLookAndFeel lookAndFeel;
    FakeMidiPorts ports;
    ports.outputs.add ({ "USB MIDI Interface Port 1", "20-0" });
    ports.outputs.add ({ "Hardware Synth", "24-0" });
    ports.inputs = ports.outputs;

    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    // The editor lists ports from the fake lists above, while the node gets its device from this
    // provider, so "24-0" has to be in both.
    provider->plugIn ("24-0", "Hardware Synth");
    MidiOutputNode output (provider);
    output.setDeviceIdentifier ("24-0");
    output.setSendClock (true);
    MidiInputNode input;
    input.name = "MIDI In";
    input.midiDevice = "20-0";
    input.midiChannel = 10;
    MidiCCOutNode cc;
    cc.ccNumber = 74;
    cc.setParameterValue ("value", 96.0f);
    MidiSplitterNode splitter;
    splitter.name = "MIDI Splitter";
    // Ports count from 0, so this sets the second output to channel 0, which is "Omni".
    splitter.setPortChannel (1, 0);

    juce::Component sheet;
    sheet.setLookAndFeel (&lookAndFeel);
    std::vector<std::unique_ptr<NodeEditorPanel>> panels;
    int y = 0;
    for (CompositionNode* node : std::initializer_list<CompositionNode*> { &output, &input, &cc, &splitter })
    {
        auto panel = NodeEditorPanel::createForNode (node);
        ASSERT_NE (panel, nullptr);
        panel->getPanelTimer().stopTimer();
        if (auto* ccPanel = dynamic_cast<MidiCCOutEditorPanel*> (panel.get()))
            ccPanel->stopRefreshTimer();
        const int height = panel->getPreferredHeight();
        panel->setBounds (0, y, 500, height);
        // The running sum puts the panels' tops at 0, 176, 338 and 534.
        y += height;
        sheet.addAndMakeVisible (*panel);
        panels.push_back (std::move (panel));
    }
    sheet.setSize (500, y);
    const auto file = saveScreenshot (sheet, "midi-io-editors");
    EXPECT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 500);
    // The splitter's 228 is 116 + 28 * 4 for its four outputs; the whole sheet comes to 762.
    EXPECT_EQ (image.getHeight(), 176 + 162 + 196 + 228);
    panels.clear();
    sheet.setLookAndFeel (nullptr);
}

} // namespace orvel::test::midiIoEditorScreenshotTest
