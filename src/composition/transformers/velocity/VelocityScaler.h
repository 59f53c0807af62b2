#pragma once

#include "composition/transformers/Transformer.h"

namespace orvel
{

/** Reshapes note-on velocities: v raised to `curve`, times `scale`, plus `offset`, clamped to
    0..1. Note-offs pass unchanged. */
class VelocityScaler final : public Transformer
{
public:
    static constexpr const char* typeName = "Velocity Scaler";

    VelocityScaler();

    bool transform (NoteEvent& event) override;
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setters: fields and parameter values together, clamped to their ranges
        (scale 0..2, offset -1..1, curve 0.1..4). */
    void setScale (float newScale);
    void setOffset (float newOffset);
    void setCurve (float newCurve);

    // Used when the parameter of the same name is missing.
    float scale = 1.0f;
    float offset = 0.0f;
    float curve = 1.0f;

private:
    float getSetting (const juce::String& parameterId, float field) const;
    float getEffective (const juce::String& parameterId, float field) const;
    void setSetting (const juce::String& parameterId, float& field, float value, float minimum, float maximum);
};

} // namespace orvel
