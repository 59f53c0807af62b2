#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orvel
{

/** The colours of the current theme: four constant palettes of 75 colours, chosen by a
    process-wide theme index, and the named colours every component reads from the current one.
    The theme index is written on the message thread only; reading the colours allocates
    nothing. */
class ThemePalette
{
public:
    static constexpr int paletteSize = 75;
    static constexpr int numPalettes = 4;
    using Palette = std::array<juce::Colour, paletteSize>;

    ThemePalette() = delete;

    static void setThemeIndex (int index);
    static int getThemeIndex() noexcept;
    static const Palette& currentPalette() noexcept;
    /** One of the four palettes (an index outside 0..3 gives palette 0). */
    static const Palette& getPalette (int index) noexcept;

    static juce::Colour getBackgroundColour() noexcept;
    static juce::Colour getSurfaceColour() noexcept;
    static juce::Colour getAccentColour() noexcept;
    static juce::Colour getSelectionOutlineColour() noexcept;
    static juce::Colour getTextColour() noexcept;
    static juce::Colour getSecondaryTextColour() noexcept;
    static juce::Colour getAudioPortColour() noexcept;
    static juce::Colour getMidiPortColour() noexcept;
    static juce::Colour getControlPortColour() noexcept;
    static juce::Colour getActiveColour() noexcept;
    static juce::Colour getUnknownPortColour() noexcept;
    static juce::Colour getMeterLowColour() noexcept;
    static juce::Colour getMeterMidColour() noexcept;
    static juce::Colour getMeterHighColour() noexcept;
    static juce::Colour getMeterPeakColour() noexcept;
    static juce::Colour getMeterBackgroundColour() noexcept;
    static juce::Colour getModulationPanelBackgroundColour() noexcept;
    static juce::Colour getModulationOutlineColour() noexcept;
    static juce::Colour getCodeEditorBackgroundColour() noexcept;
    static juce::Colour getCodeEditorTextColour() noexcept;
    static juce::Colour getCodeEditorOutlineColour() noexcept;
    static juce::Colour getSuccessColour() noexcept;
    static juce::Colour getErrorColour() noexcept;
    static juce::Colour getSequencerCurrentStepColour() noexcept;
    static juce::Colour getSequencerStepColour() noexcept;
    static juce::Colour getSequencerStepTextColour() noexcept;
    static juce::Colour getGroupNodeColour() noexcept;
    static juce::Colour getGroupInputNodeColour() noexcept;
    static juce::Colour getGroupOutputNodeColour() noexcept;
    static juce::Colour getEffectNodeColour() noexcept;
    static juce::Colour getBusColour() noexcept;
    static juce::Colour getExpressionLaneColour() noexcept;
    static juce::Colour getWaveformColour() noexcept;
    static juce::Colour getBeatMarkerColour() noexcept;
    static juce::Colour getLoopMarkerColour() noexcept;
    static juce::Colour getNoteHighlightColour() noexcept;
    static juce::Colour getNoteLabelColour() noexcept;
    static juce::Colour getPlayheadColour() noexcept;
    static juce::Colour getRecordColour() noexcept;
    static juce::Colour getArmColour() noexcept;
    static juce::Colour getSpectrumBackgroundColour() noexcept;
    static juce::Colour getSpectrumLineColour() noexcept;
    static juce::Colour getSpectrumGridColour() noexcept;
    static juce::Colour getToggleOffColour() noexcept;
    static juce::Colour getFieldBackgroundColour() noexcept;
    static juce::Colour getShadowColour() noexcept;

    static juce::Colour getHairlineColour() noexcept;
    static juce::Colour getDividerColour() noexcept;

    /** The accent of a node type (slot 1, the surface, for types without their own). */
    static juce::Colour getNodeTypeColour (int nodeType) noexcept;

    /** Twelve theme-independent colours for sources; the index wraps (-1 gives 11). */
    static juce::Colour getSourceColour (int index) noexcept;
    static juce::Colour getDefaultSourceColour() noexcept;
    /** The index 0..11 used least often in the list (lowest on ties; entries outside 0..11 ignored). */
    static int pickLeastUsedSourceColour (const juce::Array<int>& usedIndices) noexcept;

    /** Near-black text on bright backgrounds (perceived brightness above 0.65), else near-white. */
    static juce::Colour getContrastingTextColour (juce::Colour background) noexcept;

    /** The error colour of a palette, stepped until it reads against that palette's surface
        (contrast ratio 4.5, at most 20 steps). */
    static juce::Colour contrastAdjustedErrorColour (const Palette& palette);
};

} // namespace orvel
