/*
 * Keeps the boxes and cables on screen in step with a composition graph whose nodes belong to
 * someone else. Boxes, cables and group proxy cables are held here, while gestures, keys, view
 * changes, layout and frames are handed to part objects that work on the same canvas state. Data
 * comes in through addNode, addConnection or showGraph; user requests go out through the
 * listeners, who change the project. Cables point at boxes, so removal takes the cables first and
 * the box after them. The group functions switch between the top level and the inside of one group
 * by changing the viewed id and then recomputing visibility.
 */
#include "ui/canvas/NodeCanvas.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "core/project/OrvelProject.h"
#include "core/project/UnrestoredNodes.h"
#include "base/Logger.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "ui/canvas/BoxImageCache.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"
#include "ui/canvas/boxes/NodeBoxFactory.h"
#include "ui/canvas/CanvasMaths.h"
#include "ui/canvas/parts/NodeCanvasBackdrop.h"
#include "ui/canvas/parts/NodeCanvasBoxEvents.h"
#include "ui/canvas/parts/NodeCanvasBoxLayout.h"
#include "ui/canvas/parts/NodeCanvasCableLayer.h"
#include "ui/canvas/parts/NodeCanvasCableDrag.h"
#include "ui/canvas/parts/NodeCanvasFileDrops.h"
#include "ui/canvas/parts/NodeCanvasFramePacer.h"
#include "ui/canvas/parts/NodeCanvasFrameTick.h"
#include "ui/canvas/parts/NodeCanvasGestures.h"
#include "ui/canvas/parts/NodeCanvasKeyCommands.h"
#include "ui/canvas/parts/NodeCanvasOverlays.h"
#include "ui/canvas/parts/NodeCanvasRewiring.h"
#include "ui/canvas/parts/NodeCanvasSelection.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/ZoomPill.h"
#include "ui/framework/Announce.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <algorithm>
#include <map>

namespace orvel
{

// The parts come from the initialiser list because the body already needs them: setSize() leads to
// resized(), which uses viewport, overlays and cableLayer. The pacer is made last, when the other
// parts exist. Each part receives a canvas that is still under construction, so a part's
// constructor must not count on the minimap, the zoom pill or a size.
NodeCanvas::NodeCanvas (OrvelProject* projectToUse, KeyboardShortcutManager* shortcutsToUse)
    : project (projectToUse), shortcuts (shortcutsToUse),
      viewport (std::make_unique<Viewport> (*this)),
      selection (std::make_unique<Selection> (*this)),
      boxLayout (std::make_unique<BoxLayout> (*this)),
      boxEvents (std::make_unique<BoxEvents> (*this)),
      cableLayer (std::make_unique<CableLayer> (*this)),
      cableDrag (std::make_unique<CableDrag> (*this)),
      rewiring (std::make_unique<Rewiring> (*this)),
      backdrop (std::make_unique<Backdrop> (*this)),
      gestures (std::make_unique<Gestures> (*this)),
      keyCommands (std::make_unique<KeyCommands> (*this)),
      fileDrops (std::make_unique<FileDrops> (*this)),
      overlays (std::make_unique<Overlays> (*this)),
      frameTick (std::make_unique<FrameTick> (*this)),
      framePacer (std::make_unique<FramePacer> (*this, projectToUse))
{
    // The size changes from 0 x 0, so JUCE calls resized() at once, while minimap and zoomPill are
    // still null.
    setSize (1600, 1000);
    setWantsKeyboardFocus (true);
    setTitle ("Composition Canvas");
    setDescription ("Node graph for building compositions");

    // Presses on the toast go through to the canvas below it. It is added hidden, and showToast()
    // makes it visible.
    toast.setInterceptsMouseClicks (false, false);
    toast.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    toast.setJustificationType (juce::Justification::centred);
    addChildComponent (toast);

    minimap = std::make_unique<MinimapOverlay> (*this);
    addAndMakeVisible (*minimap);
    zoomPill = std::make_unique<ZoomPill> (*this);
    addAndMakeVisible (*zoomPill);

    // The pass started by setSize() ran before the minimap and the pill existed, so the overlays
    // are placed once more now that they do.
    resized();
    // Both passes through resized() have set this flag. laidOutSize keeps 1600 x 1000, which is
    // the old size the owner's first resize is compared with.
    laidOut = false; // only a size given by the owner counts

}

NodeCanvas::~NodeCanvas()
{
    framePacer.reset(); // no frame may run while the rest goes
    cableDrag->clear();
    // Each box is detached from boxEvents and from the child list before it is destroyed.
    // boxEvents is still alive here, because members are destroyed after this body has run.
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
    {
        (*it)->removeListener (boxEvents.get());
        removeChildComponent (it->get());
        it->reset();
    }
    boxes.clear();
    groupCables.clear();
    cables.clear();
    // Reset by hand because both are declared before the parts and would otherwise be destroyed
    // after them. The minimap holds a reference to this canvas, so it goes while the canvas is
    // still whole.
    zoomPill.reset();
    minimap.reset();
}

//==============================================================================
void NodeCanvas::addNode (CompositionNode* node)
{
    if (node == nullptr)
        return;

    if (auto box = boxLayout->create (node))
    {
        // A grouped node shows only while its own group is viewed: with groupId "a" the box is
        // hidden at the top level (viewed id empty) and inside group "b", and left visible inside
        // "a".
        if (node->groupId.isNotEmpty() && node->groupId != viewedGroupId)
            box->setVisible (false);
        box->refreshMissingMark();
        // The canvas owns the box from here on; the node stays with the caller and must outlive
        // the box or be taken out with removeNode().
        boxes.push_back (std::move (box));
    }
    announce (NodeComponent::titleForNode (node) + " added");
}

NodeComponent* NodeCanvas::findComponentForNode (const CompositionNode* node) const
{
    if (node == nullptr)
        return nullptr;
    // A linear search by node address. The result is borrowed and dangles once removeNode() or
    // clear() has destroyed the box.
    for (const auto& box : boxes)
        if (box->getNode() == node)
            return box.get();
    return nullptr;
}

// Everything that refers to the box lets go of it before it is destroyed: the cable being dragged,
// the selection, the cables, the proxy cables and the listener. A node without a box, or null,
// changes nothing.
void NodeCanvas::removeNode (CompositionNode* node)
{
    auto* box = findComponentForNode (node);
    if (box == nullptr)
        return;

    // A cable cannot outlive the box it is dragged from.
    if (box == cableDrag->getSourceBox())
        cancelCableDrag();

    selection->forget (box);

    // Runs backwards because destroy() takes the entry out of the vector, which moves later
    // entries down. With three cables the indices are 2, 1, 0; with none the test fails before the
    // unsigned index is used.
    for (size_t i = cables.size(); i-- > 0;)
        if (cables[i]->getSourceBox() == box || cables[i]->getDestinationBox() == box)
            cableLayer->destroy (cables, i);

    // Proxy cables never outlive a box they end at.
    for (size_t i = groupCables.size(); i-- > 0;)
        if (groupCables[i]->getSourceBox() == box || groupCables[i]->getDestinationBox() == box)
            cableLayer->destroy (groupCables, i);

    box->removeListener (boxEvents.get());
    removeChildComponent (box);
    // Erasing the owning pointer deletes the box, so `box` must not be used below this line. The
    // search cannot fail, as the box was found in this same vector.
    boxes.erase (std::find_if (boxes.begin(), boxes.end(), [box] (const auto& b) { return b.get() == box; }));

    cableLayer->updateHighlights();
    overlays->refreshPill();
    repaint();
}

// Empties the canvas without touching the nodes. Drag and selection are dropped first, then both
// kinds of cable, and the boxes last, so no cable is left pointing at a deleted box. The zoom, the
// pan and the viewed group stay as they are.
void NodeCanvas::clear()
{
    cableDrag->clear();
    selection->reset();
    while (! groupCables.empty())
        cableLayer->destroy (groupCables, groupCables.size() - 1);
    while (! cables.empty())
        cableLayer->destroy (cables, cables.size() - 1);
    for (auto& box : boxes)
    {
        box->removeListener (boxEvents.get());
        removeChildComponent (box.get());
    }
    boxes.clear();
    overlays->refreshPill();
    repaint();
}

//==============================================================================
int NodeCanvas::showGraph (const std::vector<std::unique_ptr<CompositionNode>>& nodes)
{
    constexpr int highestCanvasPort = 255;

    clear();
    // Two passes are needed: a connection may lead to a node later in the list, so every box has
    // to exist before the first cable is added. If two nodes share an id, the later box replaces
    // the earlier one in this map.
    std::map<juce::Uuid, NodeComponent*> boxesById;
    for (const auto& node : nodes)
    {
        if (node == nullptr)
            continue;
        addNode (node.get());
        if (auto* box = findComponentForNode (node.get()))
            boxesById[node->getId()] = box;
    }

    int shown = 0, skipped = 0;
    for (const auto& node : nodes)
    {
        if (node == nullptr)
            continue;
        for (const auto& c : node->getOutputs())
        {
            const auto source = boxesById.find (c.sourceId);
            const auto target = boxesById.find (c.targetId);
            // Ports 0 and 255 pass; -1 and 256 do not.
            const bool portsOk = c.sourcePort >= 0 && c.sourcePort <= highestCanvasPort
                              && c.targetPort >= 0 && c.targetPort <= highestCanvasPort;
            // Also skips a record stored with a node that is not its source, so a cable is drawn
            // only from the node that lists it as an output.
            if (c.sourceId != node->getId() || source == boxesById.end() || target == boxesById.end() || ! portsOk)
            {
                ++skipped;
                continue;
            }
            // The input port comes before the output port here, while removeConnection() takes
            // them the other way round. Both are plain ints, so a swap would compile silently.
            addConnection (source->second, target->second, c.targetPort, c.sourcePort);
            ++shown;
        }
    }

    // One line with the total, so a badly damaged graph does not flood the log.
    if (skipped > 0)
        ORVEL_LOG_WARN ("Canvas: %d connection record(s) name nodes without boxes or bad ports; not shown", skipped);
    return shown;
}

//==============================================================================
void NodeCanvas::addConnection (NodeComponent* sourceBox, NodeComponent* destinationBox, int inputPort, int outputPort)
{
    cableLayer->add (sourceBox, destinationBox, inputPort, outputPort);
}
void NodeCanvas::removeConnectionsBetween (NodeComponent* sourceBox, NodeComponent* destinationBox)
{
    cableLayer->removeBetween (sourceBox, destinationBox);
}
void NodeCanvas::removeConnection (NodeComponent* sourceBox, NodeComponent* destinationBox, int outputPort, int inputPort)
{
    cableLayer->remove (sourceBox, destinationBox, outputPort, inputPort);
}
void NodeCanvas::refreshConnections() { cableLayer->refreshAll(); }

void NodeCanvas::connectionRemoveRequested (ConnectionComponent* cable)
{
    // Compares addresses only and does not look inside the cable until it is known to be in
    // `cables`. A null pointer matches no entry and returns here too.
    const auto it = std::find_if (cables.begin(), cables.end(), [cable] (const auto& c) { return c.get() == cable; });
    if (cable == nullptr || it == cables.end())
        return; // unknown or a proxy cable

    auto* source = cable->getSourceBox();
    auto* destination = cable->getDestinationBox();
    if (source != nullptr && destination != nullptr)
    {
        // Nodes and ports are read before the call and captured by value, because a listener may
        // destroy the cable, and even its boxes, while it handles the request.
        auto* sourceNode = source->getNode();
        auto* destinationNode = destination->getNode();
        const int sourcePort = cable->getSourcePort(), destinationPort = cable->getDestinationPort();
        listeners.call (*this, [=] (Listener& l) { l.disconnectRequested (sourceNode, destinationNode, sourcePort, destinationPort); });
    }

    // A listener may have removed the cable already (removeConnection): look it up again.
    const auto again = std::find_if (cables.begin(), cables.end(), [cable] (const auto& c) { return c.get() == cable; });
    // Only the address is compared again, so this holds even if the cable is already gone. If no
    // listener removed it, it is destroyed here.
    if (again != cables.end())
        cableLayer->destroy (cables, (size_t) std::distance (cables.begin(), again));
    repaint();
}

//==============================================================================
//==============================================================================
void NodeCanvas::selectOnly (NodeComponent* box)                { selection->selectOnly (box); }
void NodeCanvas::addToSelection (NodeComponent* box)            { selection->add (box); }
void NodeCanvas::removeFromSelection (NodeComponent* box)       { selection->remove (box); }
void NodeCanvas::clearSelection()                               { selection->clear(); }
bool NodeCanvas::isSelected (const NodeComponent* box) const    { return selection->contains (box); }
const std::vector<NodeComponent*>& NodeCanvas::getSelectedBoxes() const noexcept { return selection->getBoxes(); }
NodeComponent* NodeCanvas::getPrimarySelection() const noexcept { return selection->getPrimary(); }
void NodeCanvas::nodeMoved (NodeComponent* box)                 { boxEvents->nodeMoved (box); }

//==============================================================================
void NodeCanvas::setZoom (float newZoom, juce::Point<float> anchor)            { viewport->setZoom (newZoom, anchor); }
void NodeCanvas::fitNodes (bool selectedOnly)                                 { viewport->fitNodes (selectedOnly); }
void NodeCanvas::resetView()                                                  { viewport->resetView(); }
bool NodeCanvas::setViewState (juce::Point<float> newPan, float newZoom)      { return viewport->setViewState (newPan, newZoom); }
juce::Point<float> NodeCanvas::getViewCentre() const                          { return viewport->getViewCentre(); }
bool NodeCanvas::centreOn (juce::Point<float> canvasPoint, float newZoom)     { return viewport->centreOn (canvasPoint, newZoom); }
void NodeCanvas::setViewCentre (juce::Point<float> canvasPoint)               { viewport->setViewCentre (canvasPoint); }
juce::Point<float> NodeCanvas::viewToCanvas (juce::Point<float> q) const      { return viewport->viewToCanvas (q); }

void NodeCanvas::updateNodePositions()
{
    // A box being dragged is left where the pointer has put it; placing it from its node would
    // pull it away in the middle of the drag.
    for (auto& box : boxes)
        if (box->getNode() != nullptr && ! box->isBeingDragged())
            boxLayout->place (*box);
    // Comes after the boxes are placed, since the cables run between them.
    refreshConnections();
    viewport->reportViewIfChanged();
}

juce::String NodeCanvas::describeMissing (const CompositionNode& node) const
{
    // Without a project there is no plugin list to check the node against, so the answer is empty,
    // the same as for a node with nothing missing.
    if (project == nullptr)
        return {};
    if (const auto why = findWhyUnrestored (node, project->getEngine().getPluginManager().knownPluginList))
        return why->describe();
    return {};
}

void NodeCanvas::toggleMinimap()
{
    minimapVisible = ! minimapVisible;
    if (minimap != nullptr)
        minimap->setVisible (minimapVisible);
    repaint();
    overlays->refreshPill();
}

//==============================================================================
void NodeCanvas::enterGroupView (const juce::String& groupId)
{
    // Saved before fitAll() changes the view. Entering at zoom 1.5 and being fitted to 0.8 still
    // returns to 1.5 in exitGroupView().
    zoomBeforeGroup = zoom;
    panBeforeGroup = pan;
    // Must be set before updateGroupVisibility(), which reads it to decide what shows. The
    // selection is cleared as well, or boxes hidden by the switch would stay selected.
    viewedGroupId = groupId;
    clearSelection();
    updateGroupVisibility();
    fitAll();
}

void NodeCanvas::exitGroupView()
{
    viewedGroupId.clear();
    clearSelection();
    // Written straight to the fields, not through setZoom(), so updateNodePositions() below has to
    // move the boxes and cables to the restored view and report it.
    zoom = zoomBeforeGroup;
    pan = panBeforeGroup;
    updateGroupVisibility();
    updateNodePositions();
    repaint();
}

void NodeCanvas::updateGroupVisibility()
{
    // Proxy cables belong to the top level, so inside a group they are all destroyed. Taking the
    // last one each time avoids shifting the rest.
    if (viewedGroupId.isNotEmpty())
        while (! groupCables.empty())
            cableLayer->destroy (groupCables, groupCables.size() - 1);

    for (auto& box : boxes)
        if (auto* node = box->getNode())
            box->setVisible (boxLayout->isVisibleInView (*node));

    // Must follow the loop over the boxes, whose visibility it reads. A cable from a box inside a
    // group to one outside is hidden at the top level, because its inner end is hidden.
    // isVisible() is the box's own flag, so this also works while the canvas itself is not on
    // screen.
    for (auto& c : cables)
        c->setVisible (c->getSourceBox() != nullptr && c->getDestinationBox() != nullptr
                       && c->getSourceBox()->isVisible() && c->getDestinationBox()->isVisible());

    // Rebuilt last, once boxes and cables have their new visibility.
    if (viewedGroupId.isEmpty())
        cableLayer->rebuildGroupCables();
}

//==============================================================================
void NodeCanvas::showToast (const juce::String& text, bool plain)
{
    toast.setText (text, juce::dontSendNotification);
    toast.setColour (juce::Label::backgroundColourId, ThemePalette::getSurfaceColour());
    toast.setColour (juce::Label::outlineColourId, ThemePalette::getHairlineColour());
    toast.setColour (juce::Label::textColourId, plain ? ThemePalette::getTextColour() : ThemePalette::getAccentColour());
    // An empty text hides the toast at once.
    toast.setVisible (text.isNotEmpty());
    toast.toFront (false);
    // In milliseconds on millisecondClock, not the seconds passed to advanceAnimations(). Shown at
    // 10000, the toast expires at 12600; a new toast during that time starts the wait afresh.
    toastHideTime = millisecondClock() + toastMilliseconds;
    frameTick->requestFrames(); // a frame hides it when its time is up
}

//==============================================================================
void NodeCanvas::mouseDown (const juce::MouseEvent& e)                        { gestures->mouseDown (e); }
void NodeCanvas::mouseDrag (const juce::MouseEvent& e)                        { gestures->mouseDrag (e); }
void NodeCanvas::mouseUp (const juce::MouseEvent& e)                          { gestures->mouseUp (e); }
void NodeCanvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) { gestures->mouseWheelMove (e, wheel); }
void NodeCanvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)  { gestures->mouseMagnify (e, scaleFactor); }
bool NodeCanvas::keyPressed (const juce::KeyPress& key)                       { return keyCommands->keyPressed (key); }

bool NodeCanvas::isInterestedInFileDrag (const juce::StringArray& paths)      { return fileDrops->isInterestedInFileDrag (paths); }
void NodeCanvas::fileDragEnter (const juce::StringArray& paths, int x, int y) { fileDrops->fileDragEnter (paths, x, y); }
void NodeCanvas::fileDragExit (const juce::StringArray& paths)                { fileDrops->fileDragExit (paths); }
void NodeCanvas::filesDropped (const juce::StringArray& paths, int x, int y)  { fileDrops->filesDropped (paths, x, y); }

//==============================================================================
int NodeCanvas::advanceAnimations (double timestampSeconds) { return frameTick->advanceAnimations (timestampSeconds); }

//==============================================================================
void NodeCanvas::paint (juce::Graphics& g) { backdrop->paint (g); }

void NodeCanvas::resized()
{
    laidOut = true;
    const juce::Point<int> size (getWidth(), getHeight());
    // Needs the old and the new size together, so laidOutSize is overwritten only after this call.
    viewport->keepBoxesClearOnResize (laidOutSize, size);
    laidOutSize = size;
    overlays->place();
    refreshConnections();
}

namespace
{
// Answers screen readers in place of the fixed title and description set in the canvas's
// constructor, so that the description can follow the graph.
class CanvasAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    explicit CanvasAccessibilityHandler (NodeCanvas& canvasToUse)
        : juce::AccessibilityHandler (canvasToUse, juce::AccessibilityRole::group), canvas (canvasToUse)
    {
    }

    juce::String getTitle() const override { return "Composition Canvas"; }

    juce::String getDescription() const override
    {
        // Counted at each request, so there is nothing to keep up to date. Boxes hidden by the
        // group view count too. One box gives "1 node", none gives "0 nodes".
        const auto n = canvas.getNodeBoxes().size();
        return juce::String ((int) n) + " node" + (n == 1 ? "" : "s");
    }

private:
    NodeCanvas& canvas;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> NodeCanvas::createAccessibilityHandler()
{
    // JUCE asks for this when it needs a handler and owns the result, which keeps a plain
    // reference to the canvas.
    return std::make_unique<CanvasAccessibilityHandler> (*this);
}

} // namespace orvel
