/*
 * Builds the card that edits a MacroKnobSource: a knob, a centred toggle and MIDI learning. The
 * value travels both ways: the knob's callback writes to the source, while uiFrame and refreshKind
 * move the knob to the source's value without a notification. A learn goes from the button to the
 * project's binding manager, is polled by pollLearn and ends in finishLearn, which stores the
 * controller number in the source. The frame clock subscription lasts from the constructor to the
 * destructor.
 */
#include "ui/modulation/cards/MacroKnobSourceCard.h"

#include "base/DelayedCall.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "core/control/MidiCCBindingManager.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"

#include <cmath>
#include <utility>

namespace orvel::sourceCardKinds
{

class MacroKnobSourceCard : public KindCard<MacroKnobSource>,
                            public UiFrameClock::Listener
{
public:
    MacroKnobSourceCard (MacroKnobSource* s, ModulationMatrix* m, SourcePanelDeps d) : KindCard (s, m), deps (std::move (d))
    {
        valueKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        valueKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        valueKnob.setRange (0.0, 1.0, 0.001);
        valueKnob.setValue (shown (src->getKnobValue(), 0.0), juce::dontSendNotification);
        valueKnob.setTooltip ("Macro value (0-1)");
        valueKnob.onValueChange = [this]
        {
            const auto v = juce::jlimit (0.0f, 1.0f, (float) valueKnob.getValue());
            write ([v] (MacroKnobSource& macro) { macro.setKnobValue (v); });
        };
        addAndMakeVisible (valueKnob);

        // The pump is given this pointer, so the destructor must unsubscribe it.
        UiFrameClock::Pump::instance().subscribe (this, 20);

        learnButton.setButtonText ("MIDI Learn");
        learnButton.setClickingTogglesState (true);
        // Unlike setupLearnButton, this click goes to the binding manager and not to the source's
        // own learning.
        learnButton.onClick = [this] { handleLearnToggled(); };
        addAndMakeVisible (learnButton);

        setupStatusLabel (ccLabel);
        updateCCLabel();
        addAndMakeVisible (ccLabel);

        setupToggle (centredToggle, juce::String::charToString (0x00B1),
                     "Centred: the knob's middle is \"no change\" and routes swing both ways (e.g. a tempo drift knob centred on the project tempo)",
                     sourceColour());
        centredToggle.on = src->isCentred();
        centredToggle.onClick = [this] { toggleCentred(); };
        addAndMakeVisible (centredToggle);

        setScopeBipolar (src->isCentred());
    }

    ~MacroKnobSourceCard() override { UiFrameClock::Pump::instance().unsubscribe (this); }

    int getBodyHeight() const override { return 124; }

    void refreshKind() override
    {
        // No notification, or onValueChange would write the value straight back to the source.
        valueKnob.setValue (shown (src->getKnobValue(), 0.0), juce::dontSendNotification);
        centredToggle.accent = src->getColour();
        updateCCLabel();
        setToggle (centredToggle, src->isCentred());
        // setToggle repaints on a state change alone, and the accent may have changed without one.
        centredToggle.repaint();
        setScopeBipolar (src->isCentred());
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        // Centres the 96 px knob: a width of 200 puts it 52 px in. At the body height of 124 it
        // ends 4 px above the 24 px row.
        valueKnob.setBounds (area.getX() + (area.getWidth() - 96) / 2, area.getY(), 96, juce::jmin (96, area.getHeight()));
        auto row = area.removeFromBottom (24);
        learnButton.setBounds (row.removeFromLeft (90));
        row.removeFromLeft (8);
        centredToggle.setBounds (row.removeFromRight (28));
        ccLabel.setBounds (row);
    }

    /** Follows a value moved elsewhere (a bound controller, say), unless the user holds the knob. */
    void uiFrame() override
    {
        if (! sourceAlive() || valueKnob.isMouseButtonDown (false))
            return;
        const float value = src->getKnobValue();
        // The tolerance is a tenth of the knob's 0.001 step. A value that is not finite leaves the
        // knob where it is.
        if (std::isfinite (value) && std::abs ((float) valueKnob.getValue() - value) > 0.0001f)
            valueKnob.setValue (value, juce::dontSendNotification);
    }

    bool wantsFrame() override { return isShowing(); }

    /** The learn button was clicked (its state already changed): start or cancel a learn through
        the project's binding manager, and watch for its end. */
    void handleLearnToggled()
    {
        auto* manager = deps.getMidiCCBindingManager ? deps.getMidiCCBindingManager() : nullptr;
        if (manager == nullptr || ! sourceAlive())
            return;
        if (! learnButton.getToggleState())
        {
            // The poll begun with the learn is still running and calls finishLearn once the
            // manager reports that learning has stopped.
            manager->cancelLearning();
            return;
        }

        MidiCCBinding request;
        request.ccNumber = -1;
        request.channel = 0;
        // finishLearn finds the binding by this type and id text, so both places must agree.
        request.targetType = "macro_knob";
        request.targetId = sourceId.toString();
        request.displayName = src->name;
        // The binding can outlive the card and the source, so it keeps the matrix and the id and
        // looks the macro up on each call; a removed macro is skipped. A value of 1.3 is written
        // as 1.
        request.apply = [card = juce::Component::SafePointer<MacroKnobSourceCard> (this), m = matrix, id = sourceId] (float v)
        {
            const float value = juce::jlimit (0.0f, 1.0f, v);
            if (m != nullptr)
                if (auto* macro = dynamic_cast<MacroKnobSource*> (m->findSource (id)))
                    macro->setKnobValue (value);
            // Moves the knob on the message thread, whichever thread apply runs on; the card may
            // be gone by then, hence the null test.
            juce::MessageManager::callAsync ([card, value]
                                             {
                                                 if (card != nullptr)
                                                     card->valueKnob.setValue (value, juce::dontSendNotification);
                                             });
        };
        manager->startLearning (request);
        pollLearn (this, manager);
    }

private:
    static void pollLearn (juce::Component::SafePointer<MacroKnobSourceCard> card, MidiCCBindingManager* manager)
    {
        // Each call checks once and books the next while the learn goes on. The SafePointer ends
        // the chain when the card is deleted.
        DelayedCall::start (200,
                                     [card, manager]
                                     {
                                         if (card == nullptr)
                                             return;
                                         if (manager->isLearning())
                                             pollLearn (card, manager);
                                         else
                                             card->finishLearn (*manager);
                                     });
    }

    /** The learn ended: take the controller of this macro's binding, the newest one when it has
        several; without one (cancelled, or another target learnt) only the button goes off. */
    void finishLearn (const MidiCCBindingManager& manager)
    {
        const auto idText = sourceId.toString();
        const MidiCCBinding* found = nullptr;
        // The loop has no break, so the last match wins: bindings to CC 7 and then CC 21 give 21.
        for (const auto& binding : manager.getBindings())
            if (binding.targetType == "macro_knob" && binding.targetId == idText)
                found = &binding;

        // Done before the early return, so the button goes off in each outcome, and without a
        // notification.
        learnButton.setToggleState (false, juce::dontSendNotification);
        if (found == nullptr || ! sourceAlive())
            return;
        const int controller = found->ccNumber;
        write ([controller] (MacroKnobSource& macro) { macro.setMidiCC (controller); });
        updateCCLabel();
        if (deps.onMacroBindingLearned)
            deps.onMacroBindingLearned();
    }

    void toggleCentred()
    {
        if (! sourceAlive())
            return;
        const bool centred = ! src->isCentred();
        src->setCentred (centred);
        // Turning it on moves the value to 0.5, the middle that stands for no change; turning it
        // off leaves the value alone.
        if (centred)
        {
            src->setKnobValue (0.5f);
            valueKnob.setValue (0.5, juce::dontSendNotification);
        }
        setToggle (centredToggle, centred);
        setScopeBipolar (centred);
        if (onSourceEdited)
            onSourceEdited();
    }

    void updateCCLabel()
    {
        // Below zero means no controller; CC 0 is a real one and is shown.
        const int cc = sourceAlive() ? src->getMidiCC() : -1;
        ccLabel.setText (cc < 0 ? juce::String ("(no CC)") : "CC " + juce::String (cc), juce::dontSendNotification);
    }

    SourcePanelDeps deps;
    juce::Slider valueKnob;
    juce::TextButton learnButton;
    juce::Label ccLabel;
    GlyphToggle centredToggle;
};

std::unique_ptr<SourceCardBase> makeMacroKnobSourceCard (MacroKnobSource* source, ModulationMatrix* matrix, SourcePanelDeps deps)
{
    return std::make_unique<MacroKnobSourceCard> (source, matrix, std::move (deps));
}

} // namespace orvel::sourceCardKinds
