// The canvas background under the mouse: panning, rubber-band selection and context menus on the
// background, wheel and pinch zoom.

#include "ui/canvas/parts/NodeCanvasGestures.h"

#include "composition/nodes/CompositionNode.h"
#include "ui/canvas/parts/NodeCanvasBoxLayout.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"

namespace orvel
{

void NodeCanvas::Gestures::setPanMode (bool shouldPan)
{
    panMode = shouldPan;
    canvas.setMouseCursor (panMode ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    canvas.overlays->refreshPill();
}

juce::Rectangle<float> NodeCanvas::Gestures::getMarqueeRectangle() const
{
    // Built from two opposite corners in either order, so a drag up and to the left gives a proper
    // rectangle too.
    return juce::Rectangle<float> (marqueeStart, marqueeEnd);
}

void NodeCanvas::Gestures::mouseDown (const juce::MouseEvent& e)
{
    // Panning is checked first and returns, so in pan mode a left press neither clears the
    // selection nor starts a rubber band.
    if (e.mods.isMiddleButtonDown() || (e.mods.isLeftButtonDown() && panMode))
    {
        panning = true;
        panAnchor = e.position;
        canvas.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    auto* box = canvas.boxLayout->findBoxAt (e.position);
    if (e.mods.isLeftButtonDown() && box == nullptr)
    {
        // With Command held the selection stays, and the boxes the rubber band hits are added to
        // it.
        if (! e.mods.isCommandDown())
            canvas.clearSelection();
        marqueeActive = true;
        marqueeStart = marqueeEnd = e.position;
    }

    if (e.mods.isPopupMenu())
    {
        if (box != nullptr)
        {
            // The box is selected before the listeners are told, so they find it as the selection.
            // A box without a node is selected but asks for no menu.
            canvas.selectOnly (box);
            if (auto* node = box->getNode())
                canvas.listeners.call (canvas, [node] (Listener& l) { l.nodeContextMenuRequested (node); });
        }
        else
        {
            // Listeners get the point in canvas coordinates, independent of the present pan and
            // zoom.
            const auto at = canvas.viewToCanvas (e.position);
            canvas.listeners.call (canvas, [at] (Listener& l) { l.canvasContextMenuRequested (at); });
        }
    }
}

void NodeCanvas::Gestures::mouseDrag (const juce::MouseEvent& e)
{
    if (panning)
    {
        canvas.pan += e.position - panAnchor;
        // The anchor follows the pointer, so each event adds only its own step: a press at x = 100
        // dragged to 110 and then 115 adds 10 and then 5. With a fixed anchor the second event
        // would add 15 on top of the 10.
        panAnchor = e.position;
        canvas.updateNodePositions();
        canvas.repaint();
    }
    else if (marqueeActive)
    {
        marqueeEnd = e.position;
        canvas.repaint();
    }
    else if (canvas.cableDrag->isDragging())
    {
        canvas.updateCableDrag (e.position);
    }
}

void NodeCanvas::Gestures::mouseUp (const juce::MouseEvent& e)
{
    if (panning)
    {
        panning = false;
        // In pan mode the hand stays after the release; after a middle-button pan outside it the
        // normal cursor returns.
        canvas.setMouseCursor (panMode ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    }
    else if (marqueeActive)
    {
        marqueeActive = false;
        const auto area = getMarqueeRectangle();
        // A plain click leaves both corners at the same point, an empty area that selects nothing.
        if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        {
            // Hits are gathered first and selected afterwards, so the selection does not change
            // while the canvas's boxes are being walked. A box only has to overlap the area, not
            // lie inside it.
            std::vector<NodeComponent*> hit;
            for (auto& box : canvas.boxes)
                if (box->isVisible())
                    if (const auto b = BoxLayout::screenBoundsOf (*box); b.getWidth() > 0.0f && b.getHeight() > 0.0f && b.intersects (area))
                        hit.push_back (box.get());
            for (auto* box : hit)
                canvas.addToSelection (box);
        }
        canvas.repaint();
    }
    else if (canvas.cableDrag->isDragging())
    {
        // Passes on the release point, in view coordinates, of a cable dropped over the
        // background.
        canvas.cableDrag->end (e.position);
    }
}

void NodeCanvas::Gestures::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Sideways scrolling has no vertical part and does not zoom.
    if (wheel.deltaY == 0.0f)
        return;
    // The wheel adds to the zoom: at 1.0 a deltaY of 0.5 gives 1.05, if the limits allow it. At a
    // limit the clamped value equals the present zoom, and the check below skips the call.
    const float next = juce::jlimit (minZoom, maxZoom, canvas.zoom + 0.1f * wheel.deltaY);
    if (std::abs (next - canvas.zoom) > 0.001f)
        canvas.setZoom (next, e.position);
}

void NodeCanvas::Gestures::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // A pinch multiplies instead, so 1.5 with a factor of 1.2 becomes 1.8 before the limits apply.
    // The pointer's position goes along, as with the wheel.
    canvas.setZoom (juce::jlimit (minZoom, maxZoom, canvas.zoom * scaleFactor), e.position);
}

} // namespace orvel
