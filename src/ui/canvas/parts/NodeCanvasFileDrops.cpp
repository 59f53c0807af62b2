// Files dragged onto the canvas: what a drop makes, and what it refuses.

#include "ui/canvas/parts/NodeCanvasFileDrops.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "ui/canvas/parts/NodeCanvasBoxLayout.h"

namespace orvel
{

namespace
{
// Built once, on the first call, and shared after that. Each entry keeps its dot, so a file called
// "songmid" does not count as MIDI.
const juce::StringArray& canvasMidiExtensions()
{
    static const juce::StringArray extensions { ".mid", ".midi" };
    return extensions;
}

const juce::StringArray& canvasAudioExtensions()
{
    static const juce::StringArray extensions { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg", ".rex", ".rx2" };
    return extensions;
}

/** Whether the path ends, ignoring case, with one of the extensions (judged by the name only). */
bool canvasPathHasExtension (const juce::String& path, const juce::StringArray& extensions)
{
    // Only the end of the path counts, in any case: "Take 2.WAV" matches ".wav", while
    // "take.wav.txt" matches nothing.
    for (const auto& e : extensions)
        if (path.endsWithIgnoreCase (e))
            return true;
    return false;
}
} // namespace

// One usable path is enough to take the drag, so a mixed set gets through to filesDropped, which
// sorts out the rest.
bool NodeCanvas::FileDrops::isInterestedInFileDrag (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (canvasPathHasExtension (path, canvasMidiExtensions()) || canvasPathHasExtension (path, canvasAudioExtensions()))
            return true;
    return false;
}

void NodeCanvas::FileDrops::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragHover = true;
    canvas.repaint();
}

void NodeCanvas::FileDrops::fileDragExit (const juce::StringArray&)
{
    fileDragHover = false;
    canvas.repaint();
}

void NodeCanvas::FileDrops::filesDropped (const juce::StringArray& paths, int x, int y)
{
    // Cleared ahead of every early return below, so that a refused drop ends the hover display
    // too.
    fileDragHover = false;
    canvas.repaint();

    const auto refuse = [this] (const juce::String& message)
    {
        if (canvas.onDropRefused)
            canvas.onDropRefused (message);
    };
    // Exactly maxDroppedFiles is still accepted. One more refuses the whole drop before any path
    // is looked at.
    if (paths.size() > maxDroppedFiles)
    {
        refuse ("Too many files dropped (" + juce::String (paths.size()) + "): drop at most "
                + juce::String (maxDroppedFiles) + " at once");
        return;
    }

    // Box lookup takes the point in view coordinates; the position given to new nodes is converted
    // further down.
    const juce::Point<float> at ((float) x, (float) y);
    auto* box = canvas.boxLayout->findBoxAt (at);
    auto* node = box != nullptr ? box->getNode() : nullptr;
    // With no box under the pointer, or a box without a node, all three casts give null, and the
    // drop counts as one on the bare canvas.
    auto* waveform = dynamic_cast<Waveform*> (node);
    auto* slicer = dynamic_cast<Slicer*> (node);
    auto* granular = dynamic_cast<Granular*> (node);
    const bool onSampleSource = waveform != nullptr || slicer != nullptr || granular != nullptr;

    // The whole drop is judged before anything is added: it is taken or refused as one.
    int newAudioNodes = 0;
    // This pass only counts and collects. Three .wav files, one .mid and one .txt on the bare
    // canvas give newAudioNodes = 3 and one unusable name; on a Slicer's box the count stays 0, so
    // the owner is not asked.
    juce::StringArray unusable;
    for (const auto& path : paths)
    {
        if (canvasPathHasExtension (path, canvasAudioExtensions()))
            newAudioNodes += onSampleSource ? 0 : 1;
        else if (! canvasPathHasExtension (path, canvasMidiExtensions()))
            unusable.add (juce::File (path).getFileName());
    }
    // An empty answer means the owner agrees. Any other text ends the drop here, so its MIDI files
    // are not handed on either.
    if (newAudioNodes > 0 && canvas.checkAudioDrop)
        if (const auto refusal = canvas.checkAudioDrop (newAudioNodes); refusal.isNotEmpty())
        {
            refuse (refusal);
            return;
        }

    // Canvas coordinates from here on. Each file that is not meant for an existing node moves the
    // point right by dropSpacing, so a.mid then b.wav on the bare canvas land at x and x +
    // dropSpacing.
    auto dropPoint = canvas.viewToCanvas (at);
    for (const auto& path : paths)
    {
        const juce::File file (path);
        if (canvasPathHasExtension (path, canvasMidiExtensions()))
        {
            if (canvas.onMidiFileDropped)
                canvas.onMidiFileDropped (file, dropPoint);
            dropPoint.x += dropSpacing;
        }
        else if (canvasPathHasExtension (path, canvasAudioExtensions()))
        {
            // On a sample source's box the file goes into that node; elsewhere it makes a new one.
            if (waveform != nullptr)
            {
                // Several audio files on one box are handed over one by one, in drop order, and
                // leave the drop point where it is.
                if (canvas.onAudioFileDroppedOnWaveform)
                    canvas.onAudioFileDroppedOnWaveform (file, waveform);
            }
            else if (slicer != nullptr)
            {
                if (canvas.onAudioFileDroppedOnSlicer)
                    canvas.onAudioFileDroppedOnSlicer (file, slicer);
            }
            else if (granular != nullptr)
            {
                if (canvas.onAudioFileDroppedOnGranular)
                    canvas.onAudioFileDroppedOnGranular (file, granular);
            }
            else
            {
                if (canvas.onAudioFileDropped)
                    canvas.onAudioFileDropped (file, dropPoint);
                dropPoint.x += dropSpacing;
            }
        }
    }

    // Reported after the usable files have been handed on, which this refusal does not undo. With
    // a.txt and b.pdf the text ends in "a.txt (and 1 more)".
    if (! unusable.isEmpty())
        refuse ("Not an audio or MIDI file: " + unusable[0]
                + (unusable.size() > 1 ? " (and " + juce::String (unusable.size() - 1) + " more)" : juce::String()));
}

} // namespace orvel
