/*
 * Shows one composition node as a box on the canvas and turns mouse input on it into listener
 * calls. A press settles the gesture: an output port starts a cable, an input port only selects,
 * and the body starts a move; two flags then tell the drag and release handlers which one is
 * running. Ports are placed and hit-tested in unzoomed box units, while the canvas zoom is applied
 * as a transform that must be renewed after each move. The fading activity dot and the missing
 * mark advance in the frame tick. Without a canvas the zoom counts as 1, and without a node texts
 * and colours fall back to neutral ones.
 */
#include "ui/canvas/NodeComponent.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/Transformer.h"
#include "core/seams/ChannelPairLabel.h"
#include "ui/canvas/CanvasMaths.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponentPainter.h"
#include "ui/canvas/parts/NodeCanvasFrameTick.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
constexpr float nodeBoxActivityDecay = 2.1771207f; // per second: a flash of 1 falls below 0.01 in ~2.1 s
constexpr float nodeBoxActivityFloor = NodeComponent::activityFloor;
constexpr int nodeBoxMoveThreshold = 5;            // px a move must travel to record its modifiers

const juce::uint32 nodeBoxLaneColours[] = { 0xFFFFFFFF, 0xFFFF7F7F, 0xFF7FFFFF, 0xFFFFFF7F };
} // namespace

// The box has no parent yet, so a moved() set off here finds no canvas and sets no transform;
// updateZoomTransform has to run once the box is on one. The cast to PluginNode is done once and
// kept, and stays null for other nodes.
NodeComponent::NodeComponent (CompositionNode* nodeToShow) : node (nodeToShow)
{
    setSize (140, 100);
    if (node != nullptr)
    {
        setTopLeftPosition (canvasPixel (node->posX), canvasPixel (node->posY));
        setTitle (titleForNode (node));
        setDescription (node->name);
        pluginNode = dynamic_cast<PluginNode*> (node);
    }
}

NodeComponent::~NodeComponent() = default;

void NodeComponent::addListener (Listener* listener)    { listeners.add (listener); }
void NodeComponent::removeListener (Listener* listener) { listeners.remove (listener); }

// The display name wins, and the plain name stands in when it is empty. A null node gives an empty
// title.
juce::String NodeComponent::titleForNode (const CompositionNode* n)
{
    if (n == nullptr)
        return {};
    return n->displayName.isNotEmpty() ? n->displayName : n->name;
}

void NodeComponent::setSelected (bool shouldBeSelected)
{
    // Only the change to selected reports a click. Deselecting is silent, and selecting a selected
    // box again does nothing at all, which mouseDown relies on when a group is dragged.
    if (selected == shouldBeSelected)
        return;
    selected = shouldBeSelected;
    repaint();
    if (selected)
        callNodeClicked();
}

void NodeComponent::callNodeClicked()
{
    listeners.call (*this, [this] (Listener& l) { l.nodeClicked (this); });
}

void NodeComponent::callNodeDoubleClicked()
{
    listeners.call (*this, [this] (Listener& l) { l.nodeDoubleClicked (this); });
}

void NodeComponent::clearCompatibleInputs()
{
    compatibleInputs.clear();
    // -1 stands for no port, here and in the hover fields.
    highlightedInputPort = -1;
    repaint();
}

void NodeComponent::setCompatibleInputs (std::vector<int> ports)
{
    // Compares element by element, so the same ports in another order count as a change and
    // repaint.
    if (ports == compatibleInputs)
        return;
    compatibleInputs = std::move (ports);
    repaint();
}

void NodeComponent::setHighlightedInputPort (int port)
{
    if (port == highlightedInputPort)
        return;
    highlightedInputPort = port;
    repaint();
}

//==============================================================================
NodeCanvas* NodeComponent::findCanvas() const
{
    // Looks up through the parents on each call, so the answer is null until the box has been
    // added to a canvas. Callers have to check for that.
    return findParentComponentOfClass<NodeCanvas>();
}

float NodeComponent::getCanvasZoom() const
{
    if (auto* canvas = findCanvas())
        return canvas->getZoom();
    return 1.0f;
}

float NodeComponent::getPortHitRadius() const
{
    // Mouse positions arrive in box units, so dividing by the zoom keeps the target 11 pixels on
    // screen when zoomed out: at zoom 0.5 the radius is 22 units. Above zoom 1 it stays at 11
    // units and grows with the box.
    return 11.0f / std::min (getCanvasZoom(), 1.0f);
}

float NodeComponent::getPortPickThreshold() const
{
    // The cap at a third of the width keeps the middle of the box free for moving it. At zoom 0.2
    // the radius would be 55 units, but a box 140 wide stops at about 46.7. The floor of 11 keeps
    // ports on a very narrow box reachable.
    return std::max (11.0f, std::min ((float) getWidth() / 3.0f, getPortHitRadius()));
}

// Finds the nearest port on one side first and only then tests its distance, so where the zones of
// neighbouring ports overlap the closer one wins. Returns -1 if that side has no ports or the
// nearest is out of reach.
int NodeComponent::findPortAt (bool isInput, juce::Point<float> p) const
{
    const int n = isInput ? getNumInputs() : getNumOutputs();
    if (n <= 0)
        return -1;

    int best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    for (int i = 0; i < n; ++i)
    {
        const auto d = p.getDistanceFrom (isInput ? getInputPortPosition (i) : getOutputPortPosition (i));
        if (d < bestDistance) // strict: on a tie the lower index stays
        {
            bestDistance = d;
            best = i;
        }
    }
    return bestDistance <= getPortPickThreshold() ? best : -1;
}

void NodeComponent::updateZoomTransform()
{
    auto* canvas = findCanvas();
    if (canvas == nullptr)
        return;
    const float z = canvas->getZoom();
    const auto x = (float) getX(), y = (float) getY();
    // Scaling works from the parent's origin and would drag the box along, so the translation puts
    // its top-left corner back: at x = 200 and zoom 0.5, 200 * 0.5 + 200 * 0.5 = 200. The offset
    // depends on the position, which is why moved() calls this each time.
    setTransform (juce::AffineTransform::scale (z).translated (x * (1.0f - z), y * (1.0f - z)));
}

void NodeComponent::moved()
{
    updateZoomTransform();
    requestFrames(); // the minimap and the cables follow
}

void NodeComponent::requestFrames()
{
    if (auto* canvas = findCanvas())
        canvas->getFrameTick().requestFrames();
}

//==============================================================================
juce::Point<float> NodeComponent::getInputPortPosition (int port) const
{
    const int n = getNumInputs();
    const auto h = (float) getHeight();
    // Several ports split the height evenly with a gap at both ends: three ports on a box 100 high
    // sit at 25, 50 and 75. A single port sits halfway down, and so does the answer when there are
    // none.
    return { 6.0f, n < 2 ? h * 0.5f : h / (float) (n + 1) * (float) (port + 1) };
}

juce::Point<float> NodeComponent::getOutputPortPosition (int port) const
{
    const int n = getNumOutputs();
    const auto h = (float) getHeight();
    return { (float) getWidth() - 6.0f, n < 2 ? h * 0.5f : h / (float) (n + 1) * (float) (port + 1) };
}

int NodeComponent::getNumInputs() const              { return 1; }
int NodeComponent::getNumOutputs() const             { return 1; }
bool NodeComponent::isOutputPortAvailable (int) const { return true; }

// The numbers match those in getPortLabel, where 1 is audio and 2 is control. A kind outside 0 to
// 2 gets the unknown colour here, while the label calls it MIDI.
juce::Colour NodeComponent::colourForPortKind (int kind)
{
    switch (kind)
    {
        case 0:  return ThemePalette::getMidiPortColour();
        case 1:  return ThemePalette::getAudioPortColour();
        case 2:  return ThemePalette::getControlPortColour();
        default: return ThemePalette::getUnknownPortColour();
    }
}

juce::Colour NodeComponent::getInputPortColour (int port) const
{
    if (node == nullptr)
        return ThemePalette::getUnknownPortColour();
    // On a node that accepts a sequencer the second input counts as control, whatever kind the
    // node reports. getPortLabel makes the same exception, so colour and tooltip agree.
    if (node->acceptsSequencer() && port == 1 && getNumInputs() > 1)
        return ThemePalette::getControlPortColour();
    return colourForPortKind (toInt (node->getInputPortKind (port)));
}

juce::Colour NodeComponent::getOutputPortColour (int port) const
{
    if (node == nullptr)
        return ThemePalette::getUnknownPortColour();
    return colourForPortKind (toInt (node->getOutputPortKind (port)));
}

juce::Colour NodeComponent::getAccentColour() const
{
    if (node == nullptr)
        return ThemePalette::getSurfaceColour();
    return ThemePalette::getNodeTypeColour (node->getNodeType());
}

juce::Colour NodeComponent::getLaneColour (int lane) noexcept
{
    // Lanes out of range take the nearest end of the table: -1 gives the first colour and 7 the
    // fourth.
    return juce::Colour (nodeBoxLaneColours[(size_t) juce::jlimit (0, 3, lane)]);
}

juce::Font NodeComponent::getTitleFont (float height)
{
    return OrvelLookAndFeel::getFont (3, height);
}

// A transformer is bypassed when it is not enabled, and a plugin node answers for itself. Other
// nodes, and null, count as not bypassed.
bool NodeComponent::isNodeBypassed (const CompositionNode* n)
{
    if (auto* t = dynamic_cast<const Transformer*> (n))
        return ! t->enabled;
    if (auto* p = dynamic_cast<const PluginNode*> (n))
        return p->isBypassed();
    return false;
}

//==============================================================================
juce::String NodeComponent::getPortLabel (bool isInput, int port) const
{
    if (node == nullptr)
        return {};

    if (auto* mixer = dynamic_cast<const MixerNode*> (node))
    {
        // A mixer's inputs are its channels followed by the bus returns. With 4 channels, port 3
        // is "Audio in / channel 4" and port 4 is "Bus 1 return". Its outputs are all bus sends.
        const int c = mixer->channelCount;
        if (! isInput)
            return "Bus " + juce::String (port + 1) + " send";
        if (port < c)
            return "Audio in / channel " + juce::String (port + 1);
        return "Bus " + juce::String (port - c + 1) + " return";
    }

    const auto own = isInput ? node->getInputPortName (port) : node->getOutputPortName (port);
    if (own.isNotEmpty())
        return own;

    const int count = isInput ? getNumInputs() : getNumOutputs();
    // Reached only when the node has no name of its own for the port. The two cases below override
    // the reported kind for the second input: control on a node that accepts a sequencer, audio on
    // a slicer.
    int kind = toInt (isInput ? node->getInputPortKind (port) : node->getOutputPortKind (port));
    if (isInput)
    {
        if (node->acceptsSequencer() && port == 1 && count >= 2)
            kind = 2;
        else if (port == 1 && node->getNodeType() == toInt (NodeType::slicer))
            kind = 1;
    }

    juce::String label = kind == 1 ? "Audio" : kind == 2 ? "Control" : "MIDI";
    label << (isInput ? " in" : " out");
    // The number appears only when the side has several ports: the second of two audio inputs
    // reads "Audio in 2", a lone one "Audio in".
    if (count >= 2)
        label << " " << juce::String (port + 1);
    return label;
}

// The most specific text wins: a hovered port first, then the missing mark, then the bare title. A
// missing mark is therefore hidden while a port is under the mouse.
juce::String NodeComponent::getTooltip()
{
    if (node == nullptr)
        return {};
    const auto title = titleForNode (node);
    if (hoveredInputPort >= 0)
        return title + ": " + getPortLabel (true, hoveredInputPort);
    if (hoveredOutputPort >= 0)
        return title + ": " + getPortLabel (false, hoveredOutputPort);
    if (missingText.isNotEmpty())
        return title + ": " + missingText;
    return title;
}

//==============================================================================
void NodeComponent::mouseEnter (const juce::MouseEvent&)
{
    if (! hovered)
    {
        hovered = true;
        repaint();
    }
}

void NodeComponent::mouseExit (const juce::MouseEvent&)
{
    if (hovered || hoveredInputPort >= 0 || hoveredOutputPort >= 0)
    {
        hovered = false;
        hoveredInputPort = hoveredOutputPort = -1;
        repaint();
    }
}

void NodeComponent::mouseMove (const juce::MouseEvent& e)
{
    // Outputs are tried only when no input is in reach, so at most one of the two hover fields
    // holds a port.
    int in = findPortAt (true, e.position);
    int out = -1;
    if (in < 0)
        out = findPortAt (false, e.position);

    if (in != hoveredInputPort || out != hoveredOutputPort)
    {
        hoveredInputPort = in;
        hoveredOutputPort = out;
        repaint();
    }
}

void NodeComponent::mouseDown (const juce::MouseEvent& e)
{
    // Comes first so that a menu click never starts a move or a cable, even over a port. The box
    // is selected before listeners are told to show the menu.
    if (e.mods.isPopupMenu())
    {
        setSelected (true);
        listeners.call (*this, [this] (Listener& l) { l.nodeContextMenu (this); });
        return;
    }
    if (! e.mods.isLeftButtonDown())
        return;

    if (const int out = findPortAt (false, e.position); out >= 0)
    {
        moving = false;
        draggingCable = true;
        // Both flags are set before this call, so the gesture is already settled while listeners
        // react. The port index goes out only here; the later drag calls carry just the box and a
        // position.
        listeners.call (*this, [this, out] (Listener& l) { l.portDragStarted (this, out); });
        return;
    }

    // With both flags false, mouseDrag and mouseUp do nothing more for this press, so an input
    // port cannot be used to pull the box along.
    if (findPortAt (true, e.position) >= 0)
    {
        moving = false;
        draggingCable = false;
        setSelected (true);
        return;
    }

    moving = true;
    draggingCable = false;
    dragStartPosition = getPosition();

    auto* canvas = findCanvas();
    if (canvas != nullptr && e.mods.isCommandDown())
    {
        // Command toggles this box and leaves the others selected. The press still starts a move,
        // and a box just taken out of the selection then moves alone.
        if (canvas->isSelected (this))
            canvas->removeFromSelection (this);
        else
            canvas->addToSelection (this);
    }
    else
    {
        // On a box that is already selected this does nothing and sends no click, so a group can
        // be dragged by any of its boxes.
        setSelected (true);
    }

    if (e.getNumberOfClicks() == 2)
        callNodeDoubleClicked();
}

void NodeComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingCable)
    {
        // Listeners get the position in the parent's coordinates, because the box's own are scaled
        // and move with it.
        const auto inParent = e.getEventRelativeTo (getParentComponent() != nullptr ? getParentComponent() : this).position;
        listeners.call (*this, [this, inParent] (Listener& l) { l.portDragged (this, inParent); });
        return;
    }
    if (! moving)
        return;

    if (! dragMoved)
    {
        dragMoved = true;
        repaint();
    }

    // Event positions are in box coordinates, before the zoom transform: scale back to pixels.
    const float z = getCanvasZoom();
    const auto delta = (e.position - e.mouseDownPosition) * z;
    // The distance runs from the press, so it is added to the position saved at the press, not to
    // the current one. Rounding errors therefore do not build up over a long drag.
    const auto newTopLeft = dragStartPosition + juce::Point<int> (juce::roundToInt (delta.x), juce::roundToInt (delta.y));

    auto* canvas = findCanvas();
    if (canvas != nullptr && canvas->getSelectedBoxes().size() > 1 && canvas->isSelected (this))
    {
        // Taken before this box moves, since getPosition() would return the new place afterwards
        // and the change would come out as zero. The other boxes shift by the same amount, which
        // keeps their spacing.
        const auto change = newTopLeft - getPosition();
        // A copy, so a listener that changes the selection cannot upset the loops. Listeners hear
        // of the moves only after the whole group is in place.
        const auto boxes = canvas->getSelectedBoxes();
        setTopLeftPosition (newTopLeft);
        for (auto* other : boxes)
            if (other != this)
                other->setTopLeftPosition (other->getPosition() + change);
        for (auto* box : boxes)
            listeners.call (*this, [box] (Listener& l) { l.nodeMoved (box); });
    }
    else
    {
        setTopLeftPosition (newTopLeft);
        listeners.call (*this, [this] (Listener& l) { l.nodeMoved (this); });
    }
}

void NodeComponent::mouseUp (const juce::MouseEvent& e)
{
    if (dragMoved)
    {
        dragMoved = false;
        repaint();
    }

    if (draggingCable)
    {
        const auto inParent = e.getEventRelativeTo (getParentComponent() != nullptr ? getParentComponent() : this).position;
        listeners.call (*this, [this, inParent] (Listener& l) { l.portDragEnded (this, inParent); });
        draggingCable = false;
        return;
    }

    if (moving)
    {
        // Set before the listeners run, so they can read it in nodeDragEnded. A move shorter than
        // the threshold records 0, as if no key had been held, so a slightly shaky click does not
        // count as a modified drop.
        dragEndModifiers = e.getDistanceFromDragStart() >= nodeBoxMoveThreshold ? e.mods.getRawFlags() : 0;

        auto* canvas = findCanvas();
        if (canvas != nullptr && canvas->getSelectedBoxes().size() > 1)
        {
            // Each selected box reports its own end of drag, again from a copy because listeners
            // may change the selection.
            const auto boxes = canvas->getSelectedBoxes();
            for (auto* box : boxes)
                listeners.call (*this, [box] (Listener& l) { l.nodeDragEnded (box); });
        }
        else
        {
            listeners.call (*this, [this] (Listener& l) { l.nodeDragEnded (this); });
        }
        // Written after the listeners return, so nodeDragEnded must not destroy this box.
        moving = false;
    }
}

//==============================================================================
bool NodeComponent::tick (float dt)
{
    lastFrameDuration = dt;
    refreshSummary();
    // The time adds up inside the condition, and refreshMissingMark sets it back to zero. The
    // canvas is thus asked about missing items only every missingCheckSeconds, not on each frame.
    if ((secondsSinceMissingCheck += dt) >= missingCheckSeconds)
        refreshMissingMark();

    const float before = activityLevel;
    // Scaling by the elapsed time makes the fade independent of the frame rate: a frame of 0.1 s
    // leaves about 80 % of the level, just as two of 0.05 s do. Below the floor it snaps to zero,
    // because the decay alone would never get there.
    activityLevel *= std::exp (-nodeBoxActivityDecay * dt);
    if (activityLevel < nodeBoxActivityFloor)
        activityLevel = 0.0f;
    // Tests the level from before the decay, so the frame that reaches zero still repaints and
    // wipes the dot. The result is false once there was nothing left to fade.
    if (before <= nodeBoxActivityFloor)
        return false;
    repaint (getActivityArea());
    return true;
}

void NodeComponent::refreshMissingMark()
{
    // Reset first, so a direct call also puts off the next check from tick by a full interval.
    secondsSinceMissingCheck = 0.0f;
    auto* canvas = findCanvas();
    auto text = canvas != nullptr && node != nullptr ? canvas->describeMissing (*node) : juce::String();
    if (text == missingText)
        return;
    missingText = std::move (text);
    repaint();
}

juce::Rectangle<int> NodeComponent::getActivityArea() const
{
    // The dot painted 7 units in from the bottom-right corner of the inset body, with a margin.
    return { getWidth() - 10, getHeight() - 10, 5, 5 };
}

// The text is rebuilt only when the bus or the extra-pairs state has changed. A bus below 1 gives
// no pair label, so a plugin node with routed extra pairs then shows just "+".
void NodeComponent::updateOutputBadge()
{
    const int bus = node != nullptr ? (int) node->outputBus : 0;
    const bool pairs = pluginNode != nullptr && pluginNode->hasRoutedExtraPairs();
    if (bus == badgeOutputBus && pairs == badgeExtraPairsRouted)
        return;

    badgeOutputBus = bus;
    badgeExtraPairsRouted = pairs;
    outputBadgeText = bus < 1 ? juce::String() : channelPairLabel (bus);
    if (pairs)
        outputBadgeText << "+";
}

juce::String NodeComponent::getOutputBadgeText()
{
    // Brought up to date on each read, so callers need not refresh the badge first.
    updateOutputBadge();
    return outputBadgeText;
}

juce::Colour NodeComponent::findColourOr (int colourId, juce::Colour fallback) const
{
    // Asked beforehand because findColour gives black, not an error value, for an id that nobody
    // has set. A colour set on the box itself or in its look and feel wins over the fallback.
    if (isColourSpecified (colourId) || getLookAndFeel().isColourSpecified (colourId))
        return findColour (colourId);
    return fallback;
}

void NodeComponent::paint (juce::Graphics& g) { NodeComponentPainter (*this).paint (g); }

//==============================================================================
namespace
{
// Presents the box to screen readers as a button. The press action calls callNodeClicked itself
// because setSelected stays silent on a selected box, and showMenu is passed on as a double click.
// The handler keeps a reference to the box, which holds because the component owns its handler.
class NodeAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    explicit NodeAccessibilityHandler (NodeComponent& boxToUse)
        : juce::AccessibilityHandler (boxToUse, juce::AccessibilityRole::button,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press,
                                                      [&boxToUse] { boxToUse.setSelected (true); boxToUse.callNodeClicked(); })
                                          .addAction (juce::AccessibilityActionType::showMenu,
                                                      [&boxToUse] { boxToUse.setSelected (true); boxToUse.callNodeDoubleClicked(); })),
          box (boxToUse)
    {
    }

    juce::String getTitle() const override
    {
        auto* n = box.getNode();
        return n != nullptr ? NodeComponent::titleForNode (n) : juce::String ("Node");
    }

    juce::String getDescription() const override
    {
        auto* n = box.getNode();
        if (n == nullptr)
            return {};
        // Sides without entries are left out, so a node named Reverb with two outputs and no
        // inputs reads "Reverb, 2 outputs". Any missing text comes last.
        juce::String text = n->name;
        if (const auto outs = n->getOutputs().size(); outs > 0)
            text << ", " << (int) outs << " output" << (outs > 1 ? "s" : "");
        if (const auto ins = n->getInputs().size(); ins > 0)
            text << ", " << (int) ins << " input" << (ins > 1 ? "s" : "");
        if (box.getMissingText().isNotEmpty())
            text << ", " << box.getMissingText();
        return text;
    }

    juce::AccessibleState getCurrentState() const override
    {
        // The with... calls return a new state and change nothing in place, so each result has to
        // be carried on. The selection is read from the box on every query and cannot go stale.
        auto state = juce::AccessibilityHandler::getCurrentState().withFocusable().withSelectable();
        return box.isSelected() ? state.withSelected() : state;
    }

private:
    NodeComponent& box;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> NodeComponent::createAccessibilityHandler()
{
    return std::make_unique<NodeAccessibilityHandler> (*this);
}

} // namespace orvel
