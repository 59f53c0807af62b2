#pragma once

#include "ui/main/nodes/NodeActionsPart.h"

#include <functional>
#include <memory>

namespace orvel
{

/** Files dropped on the canvas: MIDI files become Patterns, audio files Waveform nodes on the
    Mixer, or the new audio of the Waveform, Slicer or Granular box they land on; and sample
    nodes made from files. A file that cannot be played adds or changes nothing and the status
    line says why. Message thread only. */
class CanvasDrops : private NodeActionsPart
{
public:
    CanvasDrops (NodeActions& owner, NodeActionsContext& context);

    /** Hands the canvas its drop handlers. */
    void attachToCanvas();

    /** A MIDI file dropped on the empty canvas becomes a Pattern at the drop point. */
    void importDroppedMidiFile (const juce::File& file, juce::Point<float> canvasPoint);
    /** An audio file dropped on the empty canvas becomes a Waveform node holding it at the drop
        point, sent to the Mixer; a file that cannot be played adds nothing and says why. */
    void importDroppedAudioFile (const juce::File& file, juce::Point<float> canvasPoint);
    /** An audio file (for a Slicer also a ".rex" or ".rx2" loop) dropped on a Waveform, Slicer
        or Granular box becomes that node's audio; the transport stops for it and plays on. */
    void loadDroppedFileIntoNode (const juce::File& file, CompositionNode& node);
    /** Makes a file a Waveform, Slicer or Granular node's audio with playback paused: the mixer
        panel lets go, the node's own tracks are unwired, the node loads (and
        keeps its name when asked), is wired and routed again, playback resumes and the mixer
        panel is rebuilt. False for other kinds. The file is not checked here. */
    bool loadAudioIntoNode (CompositionNode& node, const juce::File& file, bool keepName);
    /** A new Slicer ("Slicer N") holding the file, where new nodes go (getPositionForNewNode), on
        the lowest free Mixer channel; on a full Mixer it stays unconnected and the status says so.
        An undo step; the caller says what was made. Null when the file cannot be played. */
    CompositionNode* addSlicerFromFile (const juce::File& file);
    /** A new Waveform ("Waveform N") holding the file with its length fitted to the tempo, where
        new nodes go, sent to the Mixer; an undo step. Null when the file cannot be played. */
    CompositionNode* addWaveformFromFile (const juce::File& file);
    /** A refusal when `count` new Waveform nodes would not all find a Mixer channel. */
    juce::String checkAudioDrop (int count) const;

private:
    void refuseDroppedAudio (const juce::File& file, const juce::String& reason);
    /** The common steps of a sample node made from a file: name, place, box, project, its own
        wiring, the Mixer's lowest free channel and one undo step. */
    CompositionNode* addNewSampleNode (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                       const std::function<void()>& wire);
};

} // namespace orvel
