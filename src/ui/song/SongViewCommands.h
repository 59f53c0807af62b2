#pragma once

#include "ui/song/SongViewImpl.h"

namespace orvel
{

/** The Song view's commands: the context menu and its results, copy, cut, paste, duplicate,
    delete and split, the keys, and drag-and-drop onto the timeline. Works on the view's state
    through the controller. Message thread only. */
class SongViewCommands
{
public:
    explicit SongViewCommands (SongView::Impl& state) noexcept : view (state) {}

    void contextMenu (juce::Point<float> position);
    void handleContextMenuResult (int result, bool inRuler);
    void copySelection (bool cut);
    void pasteClipboard (bool linked);
    void duplicateSelection (bool linked);
    void deleteSelection();
    void splitSelectedClips();
    bool keyPressed (const juce::KeyPress& key);
    bool isInterestedInDragSource (const juce::String& description) const;
    void itemDragMove (juce::Point<float> position);
    void itemDragExit();
    void itemDropped (const juce::String& description, juce::Point<float> position);

private:
    SongView::Impl& view;

    JUCE_DECLARE_NON_COPYABLE (SongViewCommands)
};

} // namespace orvel
