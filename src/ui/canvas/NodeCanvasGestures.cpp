// The canvas under the user's hands: panning, rubber-band selection and context menus on the
// background, wheel zoom, the canvas's keyboard commands and files dropped onto it.

#include "ui/canvas/NodeCanvas.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "ui/canvas/parts/NodeCanvasBoxLayout.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/commands/KeyboardShortcutManager.h"

namespace orvel
{

namespace
{
// The leading dot is part of each entry, so "take.mid" matches but "takemid" does not. The static
// array is built on the first call and the reference stays good afterwards.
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
    for (const auto& e : extensions)
        if (path.endsWithIgnoreCase (e))
            return true;
    return false;
}

// Shift, Ctrl, Alt and Command must all be up. This keeps combinations such as Shift+Escape or
// Ctrl+Backspace from being taken for the bare key.
bool canvasPlainKey (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    return ! m.isShiftDown() && ! m.isCtrlDown() && ! m.isAltDown() && ! m.isCommandDown();
}
} // namespace

// The mode decides what a later left press does in mouseDown. A pan already under way runs on its
// own flag, and mouseUp picks the cursor from the mode as it is by then.
void NodeCanvas::setPanMode (bool shouldPan)
{
    panMode = shouldPan;
    setMouseCursor (panMode ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    refreshPill();
}

// Built from two opposite corners, so the size is never negative: a drag from (80, 60) back to
// (20, 10) gives the area at (20, 10) with size 60 x 50.
juce::Rectangle<float> NodeCanvas::getMarqueeRectangle() const
{
    return juce::Rectangle<float> (marqueeStart, marqueeEnd);
}

void NodeCanvas::mouseDown (const juce::MouseEvent& e)
{
    // The middle button pans in either mode, the left one only in pan mode. Returning here leaves
    // the selection untouched and starts no marquee.
    if (e.mods.isMiddleButtonDown() || (e.mods.isLeftButtonDown() && panMode))
    {
        panning = true;
        panAnchor = e.position;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    auto* box = boxLayout->findBoxAt (e.position);
    if (e.mods.isLeftButtonDown() && box == nullptr)
    {
        // With Command held the old selection stays. mouseUp only ever adds to the selection, so
        // this is the one place where a marquee drag drops what was selected before.
        if (! e.mods.isCommandDown())
            clearSelection();
        marqueeActive = true;
        // Both corners start at the press, so a click without a drag leaves an empty area and
        // selects nothing on release.
        marqueeStart = marqueeEnd = e.position;
    }

    if (e.mods.isPopupMenu())
    {
        if (box != nullptr)
        {
            // Selecting first means the box under the menu is the one selected when listeners are
            // told, and a wider selection is given up.
            selectOnly (box);
            if (auto* node = box->getNode())
                listeners.call (*this, [node] (Listener& l) { l.nodeContextMenuRequested (node); });
        }
        else
        {
            // The background menu reports canvas coordinates, free of pan and zoom, unlike the
            // view position that findBoxAt takes above.
            const auto at = viewToCanvas (e.position);
            listeners.call (*this, [at] (Listener& l) { l.canvasContextMenuRequested (at); });
        }
    }
}

void NodeCanvas::mouseDrag (const juce::MouseEvent& e)
{
    // One gesture runs at a time, and the order of these tests ranks them: pan, then marquee, then
    // cable. mouseUp tests in the same order, so the gesture that was dragged is the one that gets
    // finished.
    if (panning)
    {
        // Only the step since the last event is added, so the anchor has to follow. Pressing at
        // (100, 100) and dragging through (110, 100) to (130, 105) adds (10, 0) and then (20, 5),
        // which makes (30, 5) in all.
        pan += e.position - panAnchor;
        panAnchor = e.position;
        updateNodePositions();
        repaint();
    }
    else if (marqueeActive)
    {
        marqueeEnd = e.position;
        repaint();
    }
    else if (isDraggingCable())
    {
        updateCableDrag (e.position);
    }
}

void NodeCanvas::mouseUp (const juce::MouseEvent& e)
{
    if (panning)
    {
        panning = false;
        setMouseCursor (panMode ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    }
    else if (marqueeActive)
    {
        marqueeActive = false;
        const auto area = getMarqueeRectangle();
        // Both sides must be above zero, so a plain click or a perfectly straight horizontal or
        // vertical drag selects nothing.
        if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        {
            // The hits are gathered before any is selected, so nothing that addToSelection sets
            // off can disturb the walk over the boxes. Overlapping the marquee is enough; a box
            // need not lie wholly inside it.
            std::vector<NodeComponent*> hit;
            for (auto& box : boxes)
                if (box->isVisible())
                    if (const auto b = BoxLayout::screenBoundsOf (*box); b.getWidth() > 0.0f && b.getHeight() > 0.0f && b.intersects (area))
                        hit.push_back (box.get());
            for (auto* box : hit)
                addToSelection (box);
        }
        repaint();
    }
    else if (isDraggingCable())
    {
        cableDrag->end (e.position);
    }
}

void NodeCanvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    // The wheel step is added, not multiplied: at zoom 1 a deltaY of 0.5 gives 1.05. At a limit
    // the clamped value equals the current zoom, and the test below then skips setZoom.
    const float next = juce::jlimit (minZoom, maxZoom, zoom + 0.1f * wheel.deltaY);
    if (std::abs (next - zoom) > 0.001f)
        setZoom (next, e.position);
}

void NodeCanvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // A pinch multiplies the zoom, so a factor of 1.1 takes 1 to 1.1 and 0.5 to 0.55.
    setZoom (juce::jlimit (minZoom, maxZoom, zoom * scaleFactor), e.position);
}

// Returning true uses the key up, and false lets it travel on to other components. A command that
// cannot run at the moment, such as deleteNode with nothing selected, falls through to the final
// false. Without a shortcut manager the command is empty, which leaves Escape and Backspace
// working.
bool NodeCanvas::keyPressed (const juce::KeyPress& key)
{
    juce::String command = shortcuts != nullptr ? shortcuts->getCommandForKeyPress (key) : juce::String();

    // Tested before the commands, so Escape drops a dragged cable even if it is also bound to
    // something else. With no cable in hand it goes on to its bound command.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && canvasPlainKey (key) && isDraggingCable())
    {
        cancelCableDrag();
        return true;
    }

    if ((command == "showNodePalette" || command == "findGraphNode") && onShowNodePicker)
    {
        // Both commands open the same picker; the argument is true for findGraphNode and false for
        // showNodePalette.
        onShowNodePicker (command == "findGraphNode");
        return true;
    }

    // Backspace deletes too, unless a command is bound to it (Delete is the command's own key).
    if (command.isEmpty() && canvasPlainKey (key) && key.getKeyCode() == juce::KeyPress::backspaceKey)
        command = "deleteNode";

    if (command == "exitGroupView" && viewedGroupId.isNotEmpty())
    {
        exitGroupView();
        return true;
    }

    if (command == "deleteNode" && ! getSelectedBoxes().empty())
    {
        // The nodes are collected before the first request goes out, because a listener that
        // deletes one may change the selection or destroy boxes. Boxes without a node are left
        // out, but the key still counts as handled.
        std::vector<CompositionNode*> doomed;
        if (getSelectedBoxes().size() >= 2)
        {
            const auto copy = getSelectedBoxes();
            for (auto* box : copy)
                if (box->getNode() != nullptr)
                    doomed.push_back (box->getNode());
        }
        else if (getPrimarySelection() != nullptr && getPrimarySelection()->getNode() != nullptr)
        {
            doomed.push_back (getPrimarySelection()->getNode());
        }
        for (auto* node : doomed)
            listeners.call (*this, [node] (Listener& l) { l.deleteNodeRequested (node); });
        return true;
    }

    if (command == "resetView")
    {
        resetView();
        return true;
    }
    if (command == "toggleMinimap")
    {
        toggleMinimap();
        return true;
    }
    if (command == "connectNode" && getPrimarySelection() != nullptr && getPrimarySelection()->getNode() != nullptr)
    {
        auto* node = getPrimarySelection()->getNode();
        listeners.call (*this, [node] (Listener& l) { l.connectNodeRequested (node); });
        return true;
    }
    if (command == "disconnectNode" && getPrimarySelection() != nullptr && getPrimarySelection()->getNode() != nullptr)
    {
        auto* node = getPrimarySelection()->getNode();
        listeners.call (*this, [node] (Listener& l) { l.disconnectNodeRequested (node); });
        return true;
    }
    return false;
}

//==============================================================================
bool NodeCanvas::isInterestedInFileDrag (const juce::StringArray& paths)
{
    // One usable file is enough to accept the drag. The others in a mixed set are sorted out in
    // filesDropped.
    for (const auto& path : paths)
        if (canvasPathHasExtension (path, canvasMidiExtensions()) || canvasPathHasExtension (path, canvasAudioExtensions()))
            return true;
    return false;
}

void NodeCanvas::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragHover = true;
    repaint();
}

void NodeCanvas::fileDragExit (const juce::StringArray&)
{
    fileDragHover = false;
    repaint();
}

void NodeCanvas::filesDropped (const juce::StringArray& paths, int x, int y)
{
    // Cleared here as well as in fileDragExit, so the hover mark goes away on a drop without
    // waiting for an exit call.
    fileDragHover = false;
    repaint();

    const auto refuse = [this] (const juce::String& message)
    {
        if (onDropRefused)
            onDropRefused (message);
    };
    // Each path counts towards the limit, usable or not, and nothing has been added yet when the
    // drop is turned away.
    if (paths.size() > maxDroppedFiles)
    {
        refuse ("Too many files dropped (" + juce::String (paths.size()) + "): drop at most "
                + juce::String (maxDroppedFiles) + " at once");
        return;
    }

    const juce::Point<float> at ((float) x, (float) y);
    auto* box = boxLayout->findBoxAt (at);
    auto* node = box != nullptr ? box->getNode() : nullptr;
    // A cast from null gives null, so the background and a box without a node both end up as "not
    // a sample source".
    auto* waveform = dynamic_cast<Waveform*> (node);
    auto* slicer = dynamic_cast<Slicer*> (node);
    auto* granular = dynamic_cast<Granular*> (node);
    const bool onSampleSource = waveform != nullptr || slicer != nullptr || granular != nullptr;

    // The whole drop is judged before anything is added: it is taken or refused as one.
    int newAudioNodes = 0;
    // Files of other types do not stop the drop. Their names are kept and reported at the end,
    // after the usable files have been handed on.
    juce::StringArray unusable;
    for (const auto& path : paths)
    {
        if (canvasPathHasExtension (path, canvasAudioExtensions()))
            newAudioNodes += onSampleSource ? 0 : 1;
        else if (! canvasPathHasExtension (path, canvasMidiExtensions()))
            unusable.add (juce::File (path).getFileName());
    }
    // Only audio files that would make new nodes are put to the check, so dropping onto a sample
    // source skips it. An empty answer means yes; any text refuses the whole drop, MIDI files
    // included.
    if (newAudioNodes > 0 && checkAudioDrop)
        if (const auto refusal = checkAudioDrop (newAudioNodes); refusal.isNotEmpty())
        {
            refuse (refusal);
            return;
        }

    // Each file that gets its own place shifts the point right by dropSpacing, so new nodes do not
    // pile up. A MIDI file and then an audio file on the background land at x and x + dropSpacing.
    // Audio going into a sample source does not shift it.
    auto dropPoint = viewToCanvas (at);
    for (const auto& path : paths)
    {
        const juce::File file (path);
        if (canvasPathHasExtension (path, canvasMidiExtensions()))
        {
            if (onMidiFileDropped)
                onMidiFileDropped (file, dropPoint);
            dropPoint.x += dropSpacing;
        }
        else if (canvasPathHasExtension (path, canvasAudioExtensions()))
        {
            // On a sample source's box the file goes into that node; elsewhere it makes a new one.
            if (waveform != nullptr)
            {
                if (onAudioFileDroppedOnWaveform)
                    onAudioFileDroppedOnWaveform (file, waveform);
            }
            else if (slicer != nullptr)
            {
                if (onAudioFileDroppedOnSlicer)
                    onAudioFileDroppedOnSlicer (file, slicer);
            }
            else if (granular != nullptr)
            {
                if (onAudioFileDroppedOnGranular)
                    onAudioFileDroppedOnGranular (file, granular);
            }
            else
            {
                if (onAudioFileDropped)
                    onAudioFileDropped (file, dropPoint);
                dropPoint.x += dropSpacing;
            }
        }
    }

    // Names the first file and counts the rest: a.txt, b.pdf and c.png give "Not an audio or MIDI
    // file: a.txt (and 2 more)".
    if (! unusable.isEmpty())
        refuse ("Not an audio or MIDI file: " + unusable[0]
                + (unusable.size() > 1 ? " (and " + juce::String (unusable.size() - 1) + " more)" : juce::String()));
}

} // namespace orvel
