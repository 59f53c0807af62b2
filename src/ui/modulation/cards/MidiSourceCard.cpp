/*
 * Builds the card body that edits a MidiSource. A user's change goes through write into the
 * source; after a mode or centred click, syncControlsFromSource reads the source back, so the
 * toggles show what it holds and not what was clicked. A mode click also rewrites the status line,
 * because its text depends on the mode. refreshKind runs the same two read-back helpers to pick up
 * changes made outside the card.
 */
#include "ui/modulation/cards/MidiSourceCard.h"

#include "composition/modulation/MidiSource.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/cards/CardControls.h"
#include "ui/modulation/cards/KindCard.h"

#include <array>

namespace orvel::sourceCardKinds
{

class MidiSourceCard : public KindCard<MidiSource>
{
public:
    MidiSourceCard (MidiSource* s, ModulationMatrix* m) : KindCard (s, m)
    {
        const auto colour = sourceColour();
        const char* const modeTexts[] = { "CC", "Vel", "AT", "PB" };
        // The index is the mode number itself: i goes to setMode here and is compared with getMode
        // in syncControlsFromSource. The order of modeTexts must therefore follow the source's
        // numbering; clicking "PB" stores mode 3 and lights the fourth toggle.
        for (int i = 0; i < 4; ++i)
        {
            auto& toggle = modeToggles[(size_t) i];
            setupToggle (toggle, modeTexts[i], {}, colour);
            toggle.onClick = [this, i]
            {
                // The running values that setMode clears are the clock thread's: change them
                // under the matrix lock, as the MIDI input does.
                write ([i] (MidiSource& midi)
                       {
                           // The source may have no matrix lock, in which case the mode is set
                           // without one. Enter and exit are paired by hand, so nothing added
                           // between them may return early, or the lock stays held.
                           auto* lock = midi.getMatrixLock();
                           if (lock != nullptr)
                               lock->enter();
                           midi.setMode (i);
                           if (lock != nullptr)
                               lock->exit();
                       });
                // Both helpers read the mode from the source, so they must follow the write.
                syncControlsFromSource();
                updateStatusLabel();
            };
            addAndMakeVisible (toggle);
        }

        // "Ch n" stores MIDI channel n (1..16), the numbering the MIDI input delivers; "Omni" -1.
        channelBox.addItem ("Omni", 1);
        for (int channel = 1; channel <= 16; ++channel)
            channelBox.addItem ("Ch " + juce::String (channel), channel + 1);
        const int stored = src->getChannel();
        // Box ids are the channel plus one, since id 0 means "nothing selected" in a ComboBox. A
        // stored -1 gives id 1 ("Omni"), channel 5 gives id 6, and a value such as 0 or 17 gives
        // id 0, leaving the box without a selection.
        channelBox.setSelectedId (stored < 0 ? 1 : (stored >= 1 && stored <= 16 ? stored + 1 : 0), juce::dontSendNotification);
        channelBox.onChange = [this]
        {
            const int id = channelBox.getSelectedId();
            // Reverses the mapping above: id 1 stores -1 and id 6 stores channel 5. The range test
            // drops id 0, which would otherwise be stored as channel -1, the value for "Omni".
            if (id >= 1 && id <= 17)
                write ([id] (MidiSource& midi) { midi.setChannel (id == 1 ? -1 : id - 1); });
        };
        addAndMakeVisible (channelBox);

        smoothingKnob.setupStandard (0.0, 1.0, 0.01, shown (src->getSmoothing(), 0.0), 0.0, "Smoothing",
                                     [this] (float v) { write ([v] (MidiSource& midi) { midi.setSmoothing (v); }); });
        addAndMakeVisible (smoothingKnob);

        setupLearnButton (learnButton);

        setupStatusLabel (statusLabel);
        updateStatusLabel();
        addAndMakeVisible (statusLabel);

        setupToggle (centredToggle, juce::String::charToString (0x00B1),
                     "Centred: CC 64 is \"no change\", 0 and 127 swing the target down and up (e.g. CC 0 = Low and CC 127 = High of a tempo drift range)",
                     colour);
        centredToggle.onClick = [this]
        {
            // Inverts the state held by the source, not the one the toggle shows, so the result is
            // right even if the toggle has fallen behind.
            write ([] (MidiSource& midi) { midi.setCentred (! midi.isCentred()); });
            syncControlsFromSource();
            if (onSourceEdited)
                onSourceEdited();
        };
        addAndMakeVisible (centredToggle);

        // Comes last because it sets the state of toggles that must already have been set up.
        syncControlsFromSource();
    }

    int getBodyHeight() const override { return 86; }

    // Needs a live source: src is read here before either helper reaches its own sourceAlive test.
    void refreshKind() override
    {
        const auto colour = src->getColour();
        for (auto& t : modeToggles)
        {
            t.accent = colour;
            t.repaint();
        }
        centredToggle.accent = colour;
        centredToggle.repaint();
        syncControlsFromSource();
        updateStatusLabel();
    }

    void layoutBody (juce::Rectangle<int> area) override
    {
        auto modeRow = area.removeFromTop (28);
        // Integer division: a width of 203 gives four cells of 50 and leaves 3 pixels unused at
        // the right.
        const int cell = area.getWidth() / 4;
        for (auto& t : modeToggles)
            t.setBounds (modeRow.removeFromLeft (cell).reduced (2));
        area.removeFromTop (4);
        auto row = area.removeFromTop (32);
        channelBox.setBounds (row.removeFromLeft (78).reduced (0, 4));
        row.removeFromLeft (4);
        smoothingKnob.setBounds (row.removeFromLeft (54));
        row.removeFromLeft (4);
        learnButton.setBounds (row.removeFromLeft (60).reduced (0, 4));
        area.removeFromTop (4);
        auto bottom = area.removeFromTop (22);
        // The toggle's 28 pixels are reserved even while pitch-bend mode hides it, so the status
        // text keeps its width when the mode changes.
        centredToggle.setBounds (bottom.removeFromRight (28));
        statusLabel.setBounds (bottom);
    }

private:
    // Lights the toggle of the current mode and derives the centred toggle and the scope from it.
    // Returns early without a live source, because the getters below go through src.
    void syncControlsFromSource()
    {
        if (! sourceAlive())
            return;
        const int mode = src->getMode();
        for (int i = 0; i < 4; ++i)
            setToggle (modeToggles[(size_t) i], mode == i);
        const bool pitchBend = mode == MidiSource::pitchBendMode;
        centredToggle.setVisible (! pitchBend);
        setToggle (centredToggle, src->isCentred());
        // Pitch bend shows a bipolar scope whatever the centred flag says. The flag itself is not
        // changed, so it applies again once another mode is chosen.
        setScopeBipolar (pitchBend || src->isCentred());
    }

    // Composes the line from the mode. In controller mode a negative number means that none is
    // learnt, while 74 reads "CC 74". An unknown mode returns before setText and leaves the
    // previous text standing.
    void updateStatusLabel()
    {
        if (! sourceAlive())
            return;
        juce::String text;
        switch (src->getMode())
        {
            case MidiSource::controllerMode:
                text = src->getCCNumber() < 0 ? juce::String ("(unlearned  -  click Learn)") : "CC " + juce::String (src->getCCNumber());
                break;
            case MidiSource::velocityMode: text = "Note velocity"; break;
            case MidiSource::pressureMode: text = "Channel pressure"; break;
            case MidiSource::pitchBendMode: text = "Pitch wheel"; break;
            default: return;
        }
        statusLabel.setText (text, juce::dontSendNotification);
    }

    std::array<GlyphToggle, 4> modeToggles;
    juce::ComboBox channelBox;
    CaptionedKnob smoothingKnob { "Smooth", {} };
    juce::TextButton learnButton;
    juce::Label statusLabel;
    GlyphToggle centredToggle;
};

std::unique_ptr<SourceCardBase> makeMidiSourceCard (MidiSource* source, ModulationMatrix* matrix)
{
    return std::make_unique<MidiSourceCard> (source, matrix);
}

} // namespace orvel::sourceCardKinds
