/*
 * Chooses the card for a modulation source from the kind the source reports, and passes the source
 * on, cast to its concrete class, to that kind's maker function. The matrix goes to each maker,
 * the panel dependencies only to the four that take them. The caller owns the card it gets and
 * must be ready for null.
 */
#include "ui/modulation/SourceCards.h"

#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "ui/modulation/cards/AudioSidechainSourceCard.h"
#include "ui/modulation/cards/AutomationSourceCard.h"
#include "ui/modulation/cards/EnvelopeFollowerSourceCard.h"
#include "ui/modulation/cards/EnvelopeSourceCard.h"
#include "ui/modulation/cards/LfoSourceCard.h"
#include "ui/modulation/cards/MacroKnobSourceCard.h"
#include "ui/modulation/cards/MidiSourceCard.h"
#include "ui/modulation/cards/MiniNotationSourceCard.h"
#include "ui/modulation/cards/OscSourceCard.h"
#include "ui/modulation/cards/RandomSourceCard.h"
#include "ui/modulation/cards/StepSeqSourceCard.h"

#include <utility>

namespace orvel
{

// The casts are unchecked, so they rely on getKind naming the object's real class; a source
// reporting another kind would be used as the wrong type. A new kind needs its own case here,
// otherwise it gets no card.
std::unique_ptr<SourceCardBase> createSourceCard (ModSource* source, ModulationMatrix* matrix, SourcePanelDeps deps)
{
    using namespace sourceCardKinds;
    if (source == nullptr)
        return {};
    switch (source->getKind())
    {
        case ModSource::lfoKind: return makeLfoSourceCard (static_cast<LFOSource*> (source), matrix);
        // Moving is fine although several cases do it: deps is this function's own copy and only
        // one case runs per call, so it is moved from at most once.
        case ModSource::envelopeKind: return makeEnvelopeSourceCard (static_cast<EnvelopeSource*> (source), matrix, std::move (deps));
        case ModSource::stepSequencerKind: return makeStepSeqSourceCard (static_cast<StepSequencerSource*> (source), matrix);
        case ModSource::randomKind: return makeRandomSourceCard (static_cast<RandomSource*> (source), matrix);
        case ModSource::envelopeFollowerKind:
            return makeEnvelopeFollowerSourceCard (static_cast<EnvelopeFollowerSource*> (source), matrix, std::move (deps));
        case ModSource::audioSidechainKind:
            return makeAudioSidechainSourceCard (static_cast<AudioSidechainSource*> (source), matrix, std::move (deps));
        case ModSource::macroKnobKind:
            return makeMacroKnobSourceCard (static_cast<MacroKnobSource*> (source), matrix, std::move (deps));
        case ModSource::midiKind: return makeMidiSourceCard (static_cast<MidiSource*> (source), matrix);
        case ModSource::miniNotationKind: return makeMiniNotationSourceCard (static_cast<MiniNotationSource*> (source), matrix);
        case ModSource::oscKind: return makeOscSourceCard (static_cast<OscSource*> (source), matrix);
        case ModSource::automationKind: return makeAutomationSourceCard (static_cast<AutomationSource*> (source), matrix);
        // An unlisted kind gives an empty pointer, the same answer as a null source, so one null
        // check by the caller covers both.
        default: return {};
    }
}

} // namespace orvel
