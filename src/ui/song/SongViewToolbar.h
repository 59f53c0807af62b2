#pragma once

#include "ui/song/SongViewImpl.h"

namespace orvel
{

/** The actions of the Song view's toolbar, inspector and library controls: wires every
    control once the children exist, keeps their states following the document and the
    selection, and carries out play, stop, adding a section and placing a library item.
    Message thread only. */
class SongViewToolbar
{
public:
    explicit SongViewToolbar (SongView::Impl& state) noexcept : view (state) {}

    /** Connects every control's action; called once the children exist. */
    void wireActions();
    /** Control states that follow the document and the selection (toggles, enabling). */
    void refreshToolbarState();
    void clickPlay();
    void clickStop();
    void addSection();
    void placeLibraryItem (int index, bool isScene, const juce::Uuid& partId, double beat);
    /** The selection fields as one value, and back (the clip ids cleaned by the toolbar state). */
    SongSelection currentSelection() const;
    void applySelection (const SongSelection& selection);

private:
    SongView::Impl& view;

    JUCE_DECLARE_NON_COPYABLE (SongViewToolbar)
};

} // namespace orvel
