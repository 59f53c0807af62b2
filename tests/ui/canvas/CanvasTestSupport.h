#pragma once

// Nodes, a shown canvas and a recording canvas listener for the node canvas tests.

#include "composition/nodes/CompositionNode.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvel::test
{

/** A node of any type number whose port kinds can be chosen (type's defaults otherwise). */
class CanvasTestNode : public CompositionNode
{
public:
    explicit CanvasTestNode (int type, juce::String nodeName = "Node", float x = 0.0f, float y = 0.0f)
        : CompositionNode (type)
    {
        name = std::move (nodeName);
        posX = x;
        posY = y;
    }

    PortKind getOutputPortKind (int port) const override { return outputKind >= 0 ? (PortKind) outputKind : CompositionNode::getOutputPortKind (port); }
    PortKind getInputPortKind (int port) const override { return inputKind >= 0 ? (PortKind) inputKind : CompositionNode::getInputPortKind (port); }
    void tick (double) override {}
    void reset() override {}

    int outputKind = -1;
    int inputKind = -1;
};

/** Boxes on a grid of columns x rows, `spacing` canvas units apart, added to the canvas, each
    box starting a cable to the next one in its row and one to the box below it. Every third is a
    note source, the others plug-in boxes; with `mixedKinds` their outputs are of the three kinds
    in turn (the type's own otherwise). */
inline void addGridOfBoxes (NodeCanvas& canvas, std::vector<std::unique_ptr<CanvasTestNode>>& nodes, int columns, int rows,
                            juce::Point<float> spacing, bool mixedKinds)
{
    for (int i = 0; i < columns * rows; ++i)
    {
        nodes.push_back (std::make_unique<CanvasTestNode> (i % 3 == 0 ? 0 : 4, "Node " + juce::String (i),
                                                           (float) (i % columns) * spacing.x, (float) (i / columns) * spacing.y));
        if (mixedKinds)
            nodes.back()->outputKind = i % 3;
        canvas.addNode (nodes.back().get());
    }
    const auto box = [&] (int i) { return canvas.findComponentForNode (nodes[nodes.size() - (size_t) (columns * rows) + (size_t) i].get()); };
    for (int i = 0; i < columns * rows; ++i)
    {
        if ((i + 1) % columns != 0)
            canvas.addConnection (box (i), box (i + 1), 0, 0);
        if (i + columns < columns * rows)
            canvas.addConnection (box (i), box (i + columns), 0, 0);
    }
}

/** Everything a canvas listener hears, in order, as short words ("selected:Name", "background"). */
class RecordingCanvasListener : public NodeCanvas::Listener
{
public:
    static juce::String nameOf (const CompositionNode* n) { return n != nullptr ? n->name : juce::String ("null"); }

    void selectionChanged (CompositionNode* n) override { calls.add ("selected:" + nameOf (n)); }
    void nodeDoubleClicked (CompositionNode* n) override { calls.add ("double:" + nameOf (n)); }
    void disconnectRequested (CompositionNode* s, CompositionNode* d, int sp, int dp) override
    {
        calls.add ("disconnect:" + nameOf (s) + ">" + nameOf (d) + ":" + juce::String (sp) + ":" + juce::String (dp));
    }
    void nodesMoved (CompositionNode* n) override { calls.add ("moved:" + nameOf (n)); }
    void canvasBackgroundClicked() override { calls.add ("background"); }
    void nodeContextMenuRequested (CompositionNode* n) override { calls.add ("menu:" + nameOf (n)); }
    void canvasContextMenuRequested (juce::Point<float>) override { calls.add ("context"); }
    void connectRequested (CompositionNode* s, CompositionNode* d) override { calls.add ("connect:" + nameOf (s) + ">" + nameOf (d)); }
    void deleteNodeRequested (CompositionNode* n) override { calls.add ("delete:" + nameOf (n)); }

    juce::StringArray calls;
};

/** A canvas of 1600 x 1000 on a window of its own, so that synthesized input reaches it. */
struct ShownCanvas
{
    ShownCanvas()
    {
        tolerateXErrors();
        window.setLookAndFeel (&lookAndFeel);
        window.setBounds (0, 0, 1600, 1000);
        canvas.setBounds (0, 0, 1600, 1000);
        window.addAndMakeVisible (canvas);
        window.addToDesktop (0);
        window.setVisible (true);
        canvas.addListener (&heard);
        pumpUiMessages (30);
    }

    ~ShownCanvas()
    {
        canvas.removeListener (&heard);
        canvas.clear();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
    }

    CanvasTestNode& addNode (int type, const juce::String& name, float x, float y)
    {
        nodes.push_back (std::make_unique<CanvasTestNode> (type, name, x, y));
        canvas.addNode (nodes.back().get());
        return *nodes.back();
    }

    NodeComponent* boxOf (const CompositionNode& node) const { return canvas.findComponentForNode (&node); }

    /** Presses and releases the left button (plus modifiers) on a point of a box. */
    void click (NodeComponent& box, juce::Point<float> at, juce::ModifierKeys extra = {})
    {
        sendMouseEvent (box, at, extra);
        sendMouseEvent (box, at, extra.withFlags (juce::ModifierKeys::leftButtonModifier));
        sendMouseEvent (box, at, extra);
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component window;
    NodeCanvas canvas { nullptr, nullptr };
    RecordingCanvasListener heard;
    std::vector<std::unique_ptr<CanvasTestNode>> nodes;
};

/** Body point of a default box, clear of both port zones and of the header. */
inline juce::Point<float> boxBodyPoint() { return { 70.0f, 80.0f }; }

} // namespace orvel::test
