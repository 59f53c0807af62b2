#pragma once

#include "ui/song/SongViewImpl.h"

namespace orvel
{

/** The Song view's mouse: the press that picks a gesture, the drag steps that preview or write
    it, the release that commits it once, double-clicks, hover cursors and tooltips, and the
    wheel. Works on the view's state and its SongGesture. Message thread only. */
class SongViewGestures
{
public:
    using LaneRow = SongView::Impl::LaneRow;

    explicit SongViewGestures (SongView::Impl& state) noexcept : view (state) {}

    void mouseDown (const juce::MouseEvent& e);
    void mouseDrag (const juce::MouseEvent& e);
    void mouseUp (const juce::MouseEvent& e);
    void mouseDoubleClick (const juce::MouseEvent& e);
    void mouseMove (const juce::MouseEvent& e);
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    /** The envelope and point under a position of an automation row. */
    std::pair<juce::Uuid, int> pickEnvelopePoint (const LaneRow& row, juce::Point<float> position) const;
    void removeSelectedPoint();
    /** Copies the gesture's mode and previews into the drag fields painting reads. */
    void mirrorGesture();
    bool marksRecipes (const juce::Uuid& laneId) const;

private:
    void dragSelectedPoint (const juce::MouseEvent& e);
    /** The 0..1 value of the control an address names, as its binding reads it (0.5 without one). */
    float currentNormalisedValue (const song::ParameterAddress& address);

    SongView::Impl& view;

    JUCE_DECLARE_NON_COPYABLE (SongViewGestures)
};

} // namespace orvel
