#include "ui/widgets/CommittedFields.h"

#include <cmath>

namespace orvel
{

void CommittedFields::commitOnReturnAndFocusLoss (juce::TextEditor& editor, std::function<void()> commit)
{
    editor.setReturnKeyStartsNewLine (false);
    editor.onReturnKey = commit;
    editor.onFocusLost = std::move (commit);
}

void CommittedFields::refuseNonFiniteText (juce::Slider& slider)
{
    juce::Slider* target = &slider;
    slider.valueFromTextFunction = [target] (const juce::String& text)
    {
        // The suffix and anything after the number are ignored, as the framework's own reading does.
        const auto value = text.trim().getDoubleValue();
        if (! std::isfinite (value) || ! text.trim().containsAnyOf ("0123456789"))
            return target->getValue();
        return value;
    };
}

} // namespace orvel
