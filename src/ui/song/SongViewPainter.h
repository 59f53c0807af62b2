#pragma once

#include "ui/song/SongViewImpl.h"

namespace orvel
{

/** The paint of the Song view: the frame, library, overview, ruler, sections and playhead
    (SongViewPainting.cpp) and the rows' contents, clips, note previews and waveforms
    (SongViewClipPainting.cpp). Reads the view's state; writes only the paint trace and the
    colours looked up for a paint. Message thread only. */
class SongViewPainter
{
public:
    using LaneRow = SongView::Impl::LaneRow;
    using ClipPreview = SongView::Impl::ClipPreview;
    using PaintColours = SongView::Impl::PaintColours;
    using PreviewNote = SongView::Impl::PreviewNote;
    using RulerTick = SongView::Impl::RulerTick;

    explicit SongViewPainter (SongView::Impl& state) noexcept : view (state) {}

    /** The grid step in beats for a zoom: one beat above 25 px per beat, else a bar, doubled
        until it spans 42 px. */
    static double rulerStep (double pixelsPerBeat, int beatsPerBar);
    /** The ruler's lines and labels from the scroll position up to one step past lastBeat. */
    static std::vector<RulerTick> rulerTicks (double scrollBeat, double lastBeat, double pixelsPerBeat, int beatsPerBar);

    void paint (juce::Graphics& g);
    juce::Colour panelColour() const;
    /** Whether the view or its look-and-feel specifies a colour id. */
    bool hasColour (int id) const;
    PaintColours lookUpColours() const;
    /** Draws one line of text (ellipsis when it does not fit) and notes it in the paint trace. */
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j) const;
    void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j,
                         int maxLines) const;

private:
    void paintLibrary (juce::Graphics& g);
    void paintOverview (juce::Graphics& g);
    void paintRuler (juce::Graphics& g);
    void paintSections (juce::Graphics& g);
    void paintPlayhead (juce::Graphics& g);
    void paintPartRow (juce::Graphics& g, const LaneRow& row);
    /** Whether the part's endpoint node is there (its clips play), as the controller says. */
    bool partHasOutput (const song::SongPart& part) const;
    void paintAutomationRow (juce::Graphics& g, const LaneRow& row);
    void paintClip (juce::Graphics& g, const song::SongClip& clip, juce::Rectangle<float> bounds);
    void paintNotePreview (juce::Graphics& g, const song::SongClip& clip, const ClipPreview& preview,
                           juce::Rectangle<float> content, juce::Colour colour);
    void paintWaveform (juce::Graphics& g, const song::SongClip& clip, ClipPreview& preview,
                        juce::Rectangle<float> content, juce::Colour colour);

    SongView::Impl& view;

    JUCE_DECLARE_NON_COPYABLE (SongViewPainter)
};

} // namespace orvel
