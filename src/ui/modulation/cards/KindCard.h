#pragma once

#include "ui/modulation/LiveScopeStrip.h"
#include "ui/modulation/SourceCardBase.h"

namespace orvel::sourceCardKinds
{

/** The part every card kind shares: the source typed as its kind, and the check that the source
    is still the matrix's before anything reads or writes it (the panel may keep a card for a
    moment after its source went). */
template <typename SourceType>
class KindCard : public SourceCardBase
{
public:
    KindCard (SourceType* s, ModulationMatrix* m, bool withLiveScope = true)
        : SourceCardBase (s, m, withLiveScope), src (s)
    {
    }

    /** Reads the frame again and then the kind's own controls, while the matrix still holds the
        source. */
    void refreshFromSource() final
    {
        if (! sourceAlive())
            return;
        SourceCardBase::refreshFromSource();
        refreshKind();
    }

protected:
    /** Reads the kind's own controls again from its source, which the matrix still holds. */
    virtual void refreshKind() {}

    bool sourceAlive() const { return isSourceHeld(); }

    template <typename Change>
    void write (Change&& change)
    {
        if (sourceAlive())
            change (*src);
    }

    void setScopeBipolar (bool bipolar)
    {
        if (auto* scope = getLiveScope(); scope != nullptr && scope->bipolar != bipolar)
        {
            scope->bipolar = bipolar;
            scope->repaint();
        }
    }

    /** A "Learn" button that shows the source's learning and toggles it: on starts a learn, off
        cancels it. */
    void setupLearnButton (juce::TextButton& button)
    {
        button.setButtonText ("Learn");
        button.setClickingTogglesState (true);
        button.setToggleState (src->isLearning(), juce::dontSendNotification);
        button.onClick = [this, &button]
        {
            const bool learn = button.getToggleState();
            write ([learn] (SourceType& s)
                   {
                       if (learn)
                           s.startLearning();
                       else
                           s.cancelLearning();
                   });
        };
        addAndMakeVisible (button);
    }

    juce::Colour sourceColour() const { return sourceAlive() ? src->getColour() : juce::Colours::grey; }

    SourceType* const src;
};

} // namespace orvel::sourceCardKinds
