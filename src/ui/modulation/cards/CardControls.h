#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{
class GlyphToggle;
} // namespace orvel

// The controls the source cards' bodies set up alike, in a namespace of their own so that the
// names here cannot meet another file's in a batch.
namespace orvel::sourceCardKinds
{

/** What a control shows for a stored number that is not finite: the control's default, while
    the source keeps its value until the control is touched. */
double shown (float value, double fallback);

/** A text-mode toggle with its text, accent and (when not empty) tooltip. */
void setupToggle (GlyphToggle& toggle, const juce::String& text, const juce::String& tooltip, juce::Colour accent);

/** Turns the toggle on or off; repaints only on a change. */
void setToggle (GlyphToggle& toggle, bool on);

/** A small caption in the secondary text colour. */
void setupSmallLabel (juce::Label& label, const juce::String& text);

/** A centred status line in the secondary text colour, at the caption size. */
void setupStatusLabel (juce::Label& label);

/** The division names of the synced rates, ids 1, 2, ... in list order. */
void fillDivisionBox (juce::ComboBox& box, int noteDivision);

/** Commits a single-line editor's whole text on Return and when it loses the focus; typing
    alone changes nothing. */
void commitOnReturnAndFocusLoss (juce::TextEditor& editor, std::function<void()> commit);

/** Two knobs side by side in a row, 4 px in from each half's edges. */
void layoutKnobPair (juce::Rectangle<int> row, juce::Component& first, juce::Component& second);

/** Applies the shape editor's report of one named field to an ADSR source. */
template <typename SourceType>
void writeAdsrField (SourceType& s, const juce::String& name, float value)
{
    if (name == "attack")
        s.setAttack (value);
    else if (name == "decay")
        s.setDecay (value);
    else if (name == "sustain")
        s.setSustain (value);
    else if (name == "release")
        s.setRelease (value);
}

} // namespace orvel::sourceCardKinds
