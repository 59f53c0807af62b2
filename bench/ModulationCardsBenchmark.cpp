// One 30 fps frame of a modulation panel column with 20 source cards, each with its live scope:
// every scope asks its source for a value (a lookup in the matrix), stores it and asks for a
// repaint, and the column is painted the way the window paints it, clipped to the areas the
// scopes marked (each card's frame below its scope, then the scope's 256-point trace).
// Target: under 4 ms. A second case paints the whole column, cards, buttons and knobs included,
// as after a rebuild of the panel.

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/SourceCardBase.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
/** A card kind with a body like the real ones: two knobs. */
class BenchCard : public orvel::SourceCardBase
{
public:
    BenchCard (orvel::ModSource* s, orvel::ModulationMatrix* m) : SourceCardBase (s, m, true)
    {
        rate.setupStandard (0.01, 20.0, 0.01, 1.0, 1.0, "Rate", {});
        depth.setupStandard (0.0, 1.0, 0.01, 0.5, 0.5, "Depth", {});
        addAndMakeVisible (rate);
        addAndMakeVisible (depth);
    }

    int getBodyHeight() const override { return 120; }

    void layoutBody (juce::Rectangle<int> area) override
    {
        rate.setBounds (area.removeFromLeft (60).removeFromTop (60));
        depth.setBounds (area.removeFromLeft (60).removeFromTop (60));
    }

    orvel::CaptionedKnob rate { "Rate", "" }, depth { "Depth", "" };
};

void ModulationCardsFrameWithLiveScopes (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        ModulationMatrix matrix;
        juce::Component column;
        std::vector<std::unique_ptr<BenchCard>> cards;
        int y = 0;
        for (int i = 0; i < 20; ++i)
        {
            auto* source = matrix.addLFOSource ("LFO " + juce::String (i + 1));
            source->setFrequency (0.2f + 0.1f * (float) i);
            auto card = std::make_unique<BenchCard> (source, &matrix);
            card->setBounds (0, y, 320, card->getCardHeight());
            y += card->getHeight();
            column.addAndMakeVisible (*card);
            cards.push_back (std::move (card));
        }
        column.setSize (320, y);

        // Full histories, so that every trace is a real 256-point curve.
        double beat = 0.0;
        for (int i = 0; i < LiveScopeStrip::historySize; ++i)
        {
            matrix.process (1.0 / 30.0, beat, 120.0);
            beat += 1.0 / 15.0;
            for (auto& card : cards)
                card->getLiveScope()->uiFrame();
        }

        const bool wholeColumn = state.range (0) != 0;
        juce::RectangleList<int> scopeAreas;
        for (auto& card : cards)
            scopeAreas.add (card->getLiveScope()->getBounds() + card->getPosition());

        juce::Image target (juce::Image::ARGB, column.getWidth(), column.getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            matrix.process (1.0 / 30.0, beat, 120.0);
            beat += 1.0 / 15.0;
            for (auto& card : cards)
                card->getLiveScope()->uiFrame();
            juce::Graphics g (target);
            if (! wholeColumn)
                g.reduceClipRegion (scopeAreas);
            column.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (target.getPixelAt (10, 10));
        }
        state.counters["cards"] = (double) cards.size();
        cards.clear();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (ModulationCardsFrameWithLiveScopes)->ArgName ("wholeColumn")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
