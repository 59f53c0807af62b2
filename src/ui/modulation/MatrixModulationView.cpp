/*
 * Answers questions about a modulation target by querying the matrix on each call and keeping no
 * copy, so there is nothing here to refresh when the matrix changes.
 */
#include "ui/modulation/MatrixModulationView.h"

#include "composition/modulation/ModulationMatrix.h"

namespace orvel
{

MatrixModulationView::MatrixModulationView (ModulationMatrix& matrixToRead)
    : matrix (matrixToRead)
{
}

bool MatrixModulationView::hasRoutesForTarget (const juce::String& targetId) const
{
    return ! matrix.getRoutesForTarget (targetId).empty();
}

std::optional<juce::Colour> MatrixModulationView::getFirstRouteSourceColour (const juce::String& targetId) const
{
    const auto routes = matrix.getRoutesForTarget (targetId);
    if (routes.empty())
        return std::nullopt;
    // Only the first route counts: if its source is not found there is no colour, even when later
    // routes have one.
    if (const auto* source = matrix.findSource (routes.front().sourceId))
        return source->getColour();
    return std::nullopt;
}

std::optional<double> MatrixModulationView::getTargetCurrentValue (const juce::String& targetId) const
{
    if (const auto* target = matrix.findTarget (targetId))
        return static_cast<double> (target->getCurrentValue());
    return std::nullopt;
}

} // namespace orvel
