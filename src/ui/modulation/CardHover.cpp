#include "ui/modulation/CardHover.h"

#include <cmath>

namespace orvel
{

CardHover::CardHover (juce::Component& r, std::function<void (bool)> onChange) : row (r), changed (std::move (onChange))
{
    row.addMouseListener (this, true);
}

CardHover::~CardHover()
{
    row.removeMouseListener (this);
}

void CardHover::setDimmed (bool shouldBeDimmed)
{
    if (shouldBeDimmed == dimmed)
        return;
    dimmed = shouldBeDimmed;
    row.repaint();
}

void CardHover::applyAlphaToChildren() const
{
    // Component alpha is kept in 8 bits: only a different step counts as a change, or every
    // paint would ask for the next one.
    const auto a = alpha();
    for (auto* child : row.getChildren())
        if (std::abs (child->getAlpha() - a) > 0.5f / 255.0f)
            child->setAlpha (a);
}

void CardHover::mouseEnter (const juce::MouseEvent&)
{
    if (hovered)
        return;
    hovered = true;
    if (changed)
        changed (true);
    row.repaint();
}

void CardHover::mouseExit (const juce::MouseEvent& e)
{
    // Moving onto one of the row's own children keeps the row hovered.
    if (! hovered || row.getLocalBounds().toFloat().contains (e.getEventRelativeTo (&row).position))
        return;
    hovered = false;
    if (changed)
        changed (false);
    row.repaint();
}

} // namespace orvel
