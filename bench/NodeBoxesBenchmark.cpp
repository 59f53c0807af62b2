#include "CanvasPanWalk.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
/** One node of every kind that has a box, made playing: notes, hits, held arpeggio notes. */
std::unique_ptr<orvel::CompositionNode> makePlayingBoxNode (int index)
{
    using namespace orvel;
    switch (index % 10)
    {
        case 0:
        {
            auto p = std::make_unique<Pattern>();
            for (int i = 0; i < 16; ++i)
            {
                PatternNote n;
                n.pitch = 48 + (i * 7) % 24;
                n.start = i * 0.25;
                n.duration = 0.2;
                p->addNote (n);
            }
            return p;
        }
        case 1:
        {
            auto g = std::make_unique<Generator>();
            g->onNoteEvent = [] (const NoteEvent&) {};
            return g;
        }
        case 2:
        {
            auto r = std::make_unique<Rhythm>();
            for (int lane = 0; lane < 8; ++lane)
                for (int step = lane % 2; step < 16; step += 2)
                    r->setHit (lane, step * 0.25, 0.8f);
            return r;
        }
        case 3:
        {
            auto a = std::make_unique<Arpeggiator>();
            for (int pitch = 60; pitch < 68; ++pitch)
            {
                NoteEvent on;
                on.pitch = pitch;
                on.isNoteOn = true;
                a->receiveNoteEvent (on);
            }
            return a;
        }
        case 4:  { auto e = std::make_unique<EuclideanRhythm>(); e->steps = 16; e->hits = 7; e->rebuildPattern(); return e; }
        case 5:  { auto s = std::make_unique<PluginNode>(); s->internalType = "quarro"; return s; }
        case 6:  return std::make_unique<MixerNode>();
        case 7:  { auto s = std::make_unique<Sequencer>(); s->setStep (0, 0); s->setStep (1, 2); return s; }
        case 8:  return std::make_unique<MidiSplitterNode>();
        default: return std::make_unique<AudioInputNode>();
    }
}

/** 200 typed boxes on a 20 x 10 grid of a fitted 1600 x 1000 canvas with 400 cables, every
    source node ticked so that the boxes have something to show. */
struct TypedBoxScene
{
    TypedBoxScene()
    {
        canvas = std::make_unique<orvel::NodeCanvas> (nullptr, nullptr);
        canvas->setLookAndFeel (&lookAndFeel);
        canvas->setBounds (0, 0, 1600, 1000);
        for (int i = 0; i < 200; ++i)
        {
            auto node = makePlayingBoxNode (i);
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
        play (0.3);
    }

    ~TypedBoxScene()
    {
        canvas->clear();
        canvas->setLookAndFeel (nullptr);
    }

    void play (double beats)
    {
        for (auto& n : nodes)
            n->tick (beats);
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    orvel::OrvelLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<orvel::CompositionNode>> nodes;
    std::unique_ptr<orvel::NodeCanvas> canvas;
    juce::Image target { juce::Image::ARGB, 1600, 1000, true, juce::SoftwareImageType() };
};

// A frame of a pan (view moved, then a full paint) with 200 boxes of every kind and 400 cables.
// Target: under 8 ms.
void BM_NodeCanvasTypedBoxesPaint (benchmark::State& state)
{
    TypedBoxScene scene;
    orvel::bench::CanvasPanWalk walk (*scene.canvas);
    for (auto _ : state)
    {
        walk.step();
        juce::Graphics g (scene.target);
        scene.canvas->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_NodeCanvasTypedBoxesPaint)->Unit (benchmark::kMillisecond);

// The same pan frame with the cables hidden: the typed boxes' own share of it.
void BM_NodeCanvasTypedBoxesOnlyPaint (benchmark::State& state)
{
    TypedBoxScene scene;
    for (auto& c : scene.canvas->getCables())
        c->setVisible (false);
    orvel::bench::CanvasPanWalk walk (*scene.canvas);
    for (auto _ : state)
    {
        walk.step();
        juce::Graphics g (scene.target);
        scene.canvas->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_NodeCanvasTypedBoxesOnlyPaint)->Unit (benchmark::kMillisecond);

// The per-frame poll of 200 playing boxes: every node moves on a little, then every box compares
// its caches. The nodes' ticks are outside the timing. Target: under 1 ms.
void BM_NodeBoxesRefreshSummary (benchmark::State& state)
{
    TypedBoxScene scene;
    const auto& boxes = scene.canvas->getNodeBoxes();
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.play (0.02);
        state.ResumeTiming();
        for (auto& b : boxes)
            b->refreshSummary();
    }
}
BENCHMARK (BM_NodeBoxesRefreshSummary)->Unit (benchmark::kMicrosecond);
} // namespace
