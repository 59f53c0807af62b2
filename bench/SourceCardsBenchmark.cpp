// Building the card of a modulation source, one case per kind: the panel rebuilds every card
// after each structural change of the matrix. Target: under 5 ms for every kind.

#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/modulation/SourceCards.h"

#include <benchmark/benchmark.h>

namespace
{

// Times building, laying out and destroying one source card, against a matrix that holds a single
// source. The benchmark's argument is a kind number, which this helper turns into the matching add
// call; the source it returns is then handed to the card factory together with the matrix and the
// node lists. All of that is set up before the timed loop, so only the card's own life is
// measured.
orvel::ModSource* addSourceOfKind (orvel::ModulationMatrix& matrix, int kind)
{
    using namespace orvel;
    switch (kind)
    {
        case ModSource::lfoKind: return matrix.addLFOSource ("LFO");
        case ModSource::envelopeKind: return matrix.addEnvelopeSource ("Envelope");
        case ModSource::stepSequencerKind: return matrix.addStepSequencerSource ("Steps", 16);
        case ModSource::randomKind: return matrix.addRandomSource ("Random");
        case ModSource::envelopeFollowerKind: return matrix.addEnvelopeFollowerSource ("Follower");
        case ModSource::audioSidechainKind: return matrix.addAudioSidechainSource ("Sidechain");
        case ModSource::macroKnobKind: return matrix.addMacroKnobSource ("Macro");
        case ModSource::midiKind: return matrix.addMidiSource ("MIDI");
        case ModSource::miniNotationKind: return matrix.addMiniNotationSource ("Mini");
        case ModSource::oscKind: return matrix.addOscSource ("OSC");
        // Automation has no case of its own, so a number that matches none of the cases above also
        // ends up here.
        default: return matrix.addAutomationSource ("Automation");
    }
}

void CreateSourceCard (benchmark::State& state)
{
    using namespace orvel;
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        ModulationMatrix matrix;
        auto* source = addSourceOfKind (matrix, (int) state.range (0));
        // Node lists as a small project gives them.
        SourcePanelDeps deps;
        deps.getNoteSourceNodes = [] { return SourcePanelDeps::NodeList { { "a", "Pattern" }, { "b", "Rhythm" }, { "c", "Generator" } }; };
        deps.getPluginNodes = [] { return SourcePanelDeps::NodeList { { "d", "Synth" }, { "e", "Drums" } }; };
        // The label is read from the source that was made, not from the argument, so a number that
        // fell through to the default case shows in the results.
        state.SetLabel (ModSource::getDefaultName (source->getKind()).toStdString());
        for (auto _ : state)
        {
            // The card dies at the end of each pass, so its destructor is timed along with
            // construction and layout.
            auto card = createSourceCard (source, &matrix, deps);
            card->setBounds (0, 0, 320, card->getCardHeight());
            benchmark::DoNotOptimize (card.get());
        }
    }
    // JUCE does not own the default look and feel, so it is unset before the local one is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace

// Both ends are included, giving eleven runs; a kind numbered above 10 is not timed until this
// range grows.
BENCHMARK (CreateSourceCard)->DenseRange (0, 10)->Unit (benchmark::kMillisecond);
