#pragma once

#include "ui/editors/EditorModulationView.h"

namespace orvel
{

class ModulationMatrix;

/** What node editors read of the project's modulation matrix: whether a target is routed, the
    colour of the source of its first route and its modulated value. Every answer is read from the
    matrix when asked, so sources and routes replaced by an undo or a load show at once. The matrix
    outlives the view. Message thread only. */
class MatrixModulationView final : public EditorModulationView
{
public:
    explicit MatrixModulationView (ModulationMatrix& matrix);

    bool hasRoutesForTarget (const juce::String& targetId) const override;
    std::optional<juce::Colour> getFirstRouteSourceColour (const juce::String& targetId) const override;
    std::optional<double> getTargetCurrentValue (const juce::String& targetId) const override;

private:
    ModulationMatrix& matrix;
};

} // namespace orvel
