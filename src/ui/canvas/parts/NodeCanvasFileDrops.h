#pragma once

#include "ui/canvas/NodeCanvas.h"

namespace orvel
{

/** Files dragged onto the canvas: MIDI files make note sources at the drop point, audio files
    make sample sources there (one canvas step apart) or go into the Waveform, Slicer or Granular
    node whose box they land on. A drop is judged whole before anything is made: too many files,
    or the owner refusing the new audio nodes, refuse all of it; files that are neither audio nor
    MIDI are named in one refusal. Part of the canvas; message thread only. */
class NodeCanvas::FileDrops
{
public:
    explicit FileDrops (NodeCanvas& canvasToUse) : canvas (canvasToUse) {}

    bool isInterestedInFileDrag (const juce::StringArray&);
    void fileDragEnter (const juce::StringArray&, int, int);
    void fileDragExit (const juce::StringArray&);
    void filesDropped (const juce::StringArray&, int, int);

    /** Whether files are being dragged over the canvas now (the backdrop shows it). */
    bool isFileDragHovering() const noexcept { return fileDragHover; }

private:
    NodeCanvas& canvas;
    bool fileDragHover = false;

    JUCE_DECLARE_NON_COPYABLE (FileDrops)
};

} // namespace orvel
