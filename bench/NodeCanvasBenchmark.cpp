#include "CanvasPanWalk.h"
#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
class CanvasBenchNode : public orvel::CompositionNode
{
public:
    CanvasBenchNode (int type, int kind) : orvel::CompositionNode (type), outKind (kind) {}
    orvel::PortKind getOutputPortKind (int) const override { return (orvel::PortKind) outKind; }
    void tick (double) override {}
    void reset() override {}

private:
    int outKind;
};

/** 200 boxes on a 20 x 10 grid in a 1600 x 1000 canvas (fitted, so all are in view) and 400
    cables of the three kinds, each box starting two of them. */
struct CanvasBenchScene
{
    CanvasBenchScene()
    {
        canvas = std::make_unique<orvel::NodeCanvas> (nullptr, nullptr);
        canvas->setLookAndFeel (&lookAndFeel);
        canvas->setBounds (0, 0, 1600, 1000);
        for (int i = 0; i < 200; ++i)
        {
            auto node = std::make_unique<CanvasBenchNode> (i % 3 == 0 ? 0 : 4, i % 3);
            node->name = "Node " + juce::String (i);
            node->posX = (float) (i % 20) * 200.0f;
            node->posY = (float) (i / 20) * 160.0f;
            canvas->addNode (node.get());
            nodes.push_back (std::move (node));
        }
        const auto box = [this] (int i) { return canvas->findComponentForNode (nodes[(size_t) (i % 200)].get()); };
        for (int i = 0; i < 200; ++i)
        {
            canvas->addConnection (box (i), box (i + 1), 0, 0);
            canvas->addConnection (box (i), box (i + 21), 0, 0);
        }
        canvas->fitAll();
        canvas->selectOnly (box (57));
    }

    ~CanvasBenchScene()
    {
        canvas->clear();
        canvas->setLookAndFeel (nullptr);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<CanvasBenchNode>> nodes;
    std::unique_ptr<orvel::NodeCanvas> canvas;
    juce::Image target { juce::Image::ARGB, 1600, 1000, true, juce::SoftwareImageType() };
};

// A frame of a pan: the view moves a pixel or so, then the canvas, its 200 boxes and 400 cables
// are painted whole into an image. The view update is timed with the paint. Target: under 8 ms.
void BM_NodeCanvasFullPaint (benchmark::State& state)
{
    CanvasBenchScene scene;
    orvel::bench::CanvasPanWalk walk (*scene.canvas);
    for (auto _ : state)
    {
        walk.step();
        juce::Graphics g (scene.target);
        scene.canvas->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_NodeCanvasFullPaint)->Unit (benchmark::kMillisecond);

// The same full paint with the view standing still (a repaint after a change elsewhere).
void BM_NodeCanvasStillRepaint (benchmark::State& state)
{
    CanvasBenchScene scene;
    for (auto _ : state)
    {
        juce::Graphics g (scene.target);
        scene.canvas->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_NodeCanvasStillRepaint)->Unit (benchmark::kMillisecond);

// The same pan frame at the zoom of the argument (percent), centred on the graph: the dot grid
// with its minor dots faded in (80) or major dots only (25), the boxes, cables, map and pill.
// Target: under 8 ms.
void BM_NodeCanvasFullPaintAtZoom (benchmark::State& state)
{
    CanvasBenchScene scene;
    const float zoom = (float) state.range (0) / 100.0f;
    scene.canvas->centreOn (scene.canvas->getViewCentre(), zoom);
    orvel::bench::CanvasPanWalk walk (*scene.canvas);
    for (auto _ : state)
    {
        walk.step();
        juce::Graphics g (scene.target);
        scene.canvas->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_NodeCanvasFullPaintAtZoom)->Arg (80)->Arg (25)->Unit (benchmark::kMillisecond);

// One drag step of a box with four cables: the box moves and the canvas stores the node's
// position and re-places the cables at it. Target: under 2 ms.
void BM_NodeCanvasDragStep (benchmark::State& state)
{
    CanvasBenchScene scene;
    auto* box = scene.canvas->findComponentForNode (scene.nodes[57].get());
    int step = 0;
    for (auto _ : state)
    {
        box->setTopLeftPosition (box->getPosition() + juce::Point<int> ((step++ & 1) != 0 ? 3 : -3, 1));
        scene.canvas->nodeMoved (box);
    }
}
BENCHMARK (BM_NodeCanvasDragStep)->Unit (benchmark::kMicrosecond);

// A display frame with nothing active: every cable and box is visited, none asks for a repaint.
void BM_NodeCanvasIdleFrame (benchmark::State& state)
{
    CanvasBenchScene scene;
    double t = 1.0;
    int repaints = 0;
    for (auto _ : state)
        repaints += scene.canvas->advanceAnimations (t += 1.0 / 60.0);
    state.counters["repaints_per_frame"] = (double) repaints / (double) state.iterations();
}
BENCHMARK (BM_NodeCanvasIdleFrame)->Unit (benchmark::kMicrosecond);

} // namespace

namespace
{
// The pan frame split into its parts: cables hidden (boxes and background), boxes hidden.
void BM_NodeCanvasPaintPart (benchmark::State& state)
{
    CanvasBenchScene scene;
    const bool showCables = state.range (0) == 1;
    for (auto& c : scene.canvas->getCables())
        c->setVisible (showCables);
    for (auto& b : scene.canvas->getNodeBoxes())
        b->setVisible (! showCables);
    orvel::bench::CanvasPanWalk walk (*scene.canvas);
    for (auto _ : state)
    {
        walk.step();
        juce::Graphics g (scene.target);
        scene.canvas->paintEntireComponent (g, false);
    }
    state.SetLabel (showCables ? "cables only" : "boxes only");

}
BENCHMARK (BM_NodeCanvasPaintPart)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// Starting a cable drag from an audio output: every box's inputs are checked against it to light
// the compatible ones (the audio inputs of the other 132 plug-in boxes), and the dragged cable and its hint appear.
// Target: under 5 ms.
void BM_NodeCanvasBeginCableDrag (benchmark::State& state)
{
    CanvasBenchScene scene;
    auto* box = scene.canvas->findComponentForNode (scene.nodes[1].get());
    size_t lit = 0;
    for (auto _ : state)
    {
        scene.canvas->beginCableDrag (box, 0);
        state.PauseTiming();
        lit = 0;
        for (auto& b : scene.canvas->getNodeBoxes())
            lit += b->getCompatibleInputs().size();
        scene.canvas->cancelCableDrag();
        state.ResumeTiming();
    }
    state.counters["lit_inputs"] = (double) lit;
}
BENCHMARK (BM_NodeCanvasBeginCableDrag)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
/** Keeps the areas of the canvas asked to repaint (its own and its children's), as the window
    would gather them for its next frame, and paints the canvas as it would without it. */
class CanvasRepaintRecorder final : public juce::CachedComponentImage
{
public:
    explicit CanvasRepaintRecorder (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { areas.add (owner.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    juce::RectangleList<int> areas;

private:
    juce::Component& owner;
};

// A frame of a box drag: box 110 (in the middle of the view, four cables) moves a step and the
// window paints what the canvas asked to repaint, clipped to those areas. Target: under 8 ms.
void BM_NodeCanvasDragFrame (benchmark::State& state)
{
    CanvasBenchScene scene;
    scene.canvas->setVisible (true); // repaints reach the canvas only from a visible one
    auto* recorder = new CanvasRepaintRecorder (*scene.canvas);
    scene.canvas->setCachedComponentImage (recorder);
    auto* box = scene.canvas->findComponentForNode (scene.nodes[110].get());
    int step = 0;
    double area = 0.0;
    for (auto _ : state)
    {
        recorder->areas.clear();
        box->setTopLeftPosition (box->getPosition() + juce::Point<int> ((step++ & 1) != 0 ? 3 : -3, 1));
        scene.canvas->nodeMoved (box);
        if (recorder->areas.isEmpty())
        {
            state.SkipWithError ("the drag step asked for no repaint");
            break;
        }
        juce::Graphics g (scene.target);
        g.reduceClipRegion (recorder->areas);
        scene.canvas->paintEntireComponent (g, false);
        for (const auto& r : recorder->areas)
            area += (double) r.getWidth() * r.getHeight();
    }
    state.counters["repainted_px"] = area / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    scene.canvas->setCachedComponentImage (nullptr);
}
BENCHMARK (BM_NodeCanvasDragFrame)->Unit (benchmark::kMillisecond);
} // namespace
