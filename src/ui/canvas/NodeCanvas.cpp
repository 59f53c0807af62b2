#include "ui/canvas/NodeCanvas.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupNode.h"
#include "core/project/OrvelProject.h"
#include "core/project/UnrestoredNodes.h"
#include "core/services/Logger.h"
#include "engine/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "ui/canvas/BoxImageCache.h"
#include "ui/canvas/boxes/GroupNodeComponent.h"
#include "ui/canvas/boxes/NodeBoxFactory.h"
#include "ui/canvas/CanvasMaths.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/ZoomPill.h"
#include "ui/framework/Announce.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <algorithm>
#include <map>

namespace orvel
{

namespace
{
constexpr float canvasFitMargin = 120.0f;
constexpr float canvasFitShrink = 0.8f;
constexpr double canvasFitMaxOrdinarySpan = 1.0e6;
constexpr double canvasMaxFrameStep = 0.1;

bool canvasTypeHasBox (int type) noexcept
{
    return type >= 0 && type <= 22 && type != toInt (NodeType::playhead) && type != toInt (NodeType::linkAudioInput);
}
} // namespace

NodeCanvas::NodeCanvas (OrvelProject* projectToUse, KeyboardShortcutManager* shortcutsToUse)
    : project (projectToUse), shortcuts (shortcutsToUse)
{
    setSize (1600, 1000);
    setWantsKeyboardFocus (true);
    setTitle ("Composition Canvas");
    setDescription ("Node graph for building compositions");

    toast.setInterceptsMouseClicks (false, false);
    toast.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    toast.setJustificationType (juce::Justification::centred);
    addChildComponent (toast);

    minimap = std::make_unique<MinimapOverlay> (*this);
    addAndMakeVisible (*minimap);
    zoomPill = std::make_unique<ZoomPill> (*this);
    addAndMakeVisible (*zoomPill);

    resized();
    laidOut = false; // only a size given by the owner counts

    frameAttachment = juce::VBlankAttachment (this, [this] { advanceAnimations (juce::Time::getMillisecondCounterHiRes() * 0.001); });
}

NodeCanvas::~NodeCanvas()
{
    frameAttachment = juce::VBlankAttachment(); // no frame may run while the rest goes
    clearCableDrag();
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
    {
        (*it)->removeListener (this);
        removeChildComponent (it->get());
        it->reset();
    }
    boxes.clear();
    groupCables.clear();
    cables.clear();
    zoomPill.reset();
    minimap.reset();
}

//==============================================================================
std::unique_ptr<NodeComponent> NodeCanvas::createNodeComponent (CompositionNode* node)
{
    if (node == nullptr || ! canvasTypeHasBox (node->getNodeType()))
        return nullptr;

    auto box = makeNodeBox (node, project);
    placeBox (*box);
    box->addListener (this);
    addAndMakeVisible (*box);
    box->updateZoomTransform();
    overlaysToFront();
    toast.toFront (false);
    return box;
}

void NodeCanvas::placeBox (NodeComponent& box) const
{
    if (auto* node = box.getNode())
    {
        const BoxImageCache::ScopedMove move (box);
        box.setTopLeftPosition (canvasPixel ((double) node->posX * zoom + pan.x),
                                canvasPixel ((double) node->posY * zoom + pan.y));
        box.updateZoomTransform();
    }
    // Zoomed out, many boxes are in view and each is small on screen: a box then draws into an
    // image of its on-screen size once and is copied from it until it repaints itself. Zoomed
    // in, few boxes show and images of their size would cost more memory than drawing costs.
    const bool cached = box.getCachedComponentImage() != nullptr;
    if (zoom <= 1.0f && ! cached)
        box.setCachedComponentImage (new BoxImageCache (box));
    else if (zoom > 1.0f && cached)
        box.setCachedComponentImage (nullptr);
}

bool NodeCanvas::boxIsVisibleInView (const CompositionNode& node) const
{
    if (viewedGroupId.isNotEmpty())
        return node.groupId == viewedGroupId;
    return node.getNodeType() == toInt (NodeType::group) || node.groupId.isEmpty();
}

void NodeCanvas::addNode (CompositionNode* node)
{
    if (node == nullptr)
        return;

    if (auto box = createNodeComponent (node))
    {
        if (node->groupId.isNotEmpty() && node->groupId != viewedGroupId)
            box->setVisible (false);
        box->refreshMissingMark();
        boxes.push_back (std::move (box));
    }
    announce (NodeComponent::titleForNode (node) + " added");
}

NodeComponent* NodeCanvas::findComponentForNode (const CompositionNode* node) const
{
    if (node == nullptr)
        return nullptr;
    for (const auto& box : boxes)
        if (box->getNode() == node)
            return box.get();
    return nullptr;
}

void NodeCanvas::destroyCable (std::vector<std::unique_ptr<ConnectionComponent>>& list, size_t index)
{
    auto cable = std::move (list[index]);
    list.erase (list.begin() + (std::ptrdiff_t) index);
    cable->removeListener (this);
    removeChildComponent (cable.get());
}

void NodeCanvas::removeNode (CompositionNode* node)
{
    auto* box = findComponentForNode (node);
    if (box == nullptr)
        return;

    // A cable cannot outlive the box it is dragged from.
    if (box == dragSourceBox)
        cancelCableDrag();

    if (auto it = std::find (selection.begin(), selection.end(), box); it != selection.end())
    {
        selection.erase (it);
        if (primary == box)
            primary = selection.empty() ? nullptr : selection.back();
    }

    for (size_t i = cables.size(); i-- > 0;)
        if (cables[i]->getSourceBox() == box || cables[i]->getDestinationBox() == box)
            destroyCable (cables, i);

    // Proxy cables never outlive a box they end at.
    for (size_t i = groupCables.size(); i-- > 0;)
        if (groupCables[i]->getSourceBox() == box || groupCables[i]->getDestinationBox() == box)
            destroyCable (groupCables, i);

    box->removeListener (this);
    removeChildComponent (box);
    boxes.erase (std::find_if (boxes.begin(), boxes.end(), [box] (const auto& b) { return b.get() == box; }));

    updateConnectionHighlights();
    refreshPill();
    repaint();
}

void NodeCanvas::clear()
{
    clearCableDrag();
    primary = nullptr;
    selection.clear();
    while (! groupCables.empty())
        destroyCable (groupCables, groupCables.size() - 1);
    while (! cables.empty())
        destroyCable (cables, cables.size() - 1);
    for (auto& box : boxes)
    {
        box->removeListener (this);
        removeChildComponent (box.get());
    }
    boxes.clear();
    refreshPill();
    repaint();
}

//==============================================================================
int NodeCanvas::showGraph (const std::vector<std::unique_ptr<CompositionNode>>& nodes)
{
    constexpr int highestCanvasPort = 255;

    clear();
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
            const bool portsOk = c.sourcePort >= 0 && c.sourcePort <= highestCanvasPort
                              && c.targetPort >= 0 && c.targetPort <= highestCanvasPort;
            if (c.sourceId != node->getId() || source == boxesById.end() || target == boxesById.end() || ! portsOk)
            {
                ++skipped;
                continue;
            }
            addConnection (source->second, target->second, c.targetPort, c.sourcePort);
            ++shown;
        }
    }

    if (skipped > 0)
        ORVEL_LOG_WARN ("Canvas: %d connection record(s) name nodes without boxes or bad ports; not shown", skipped);
    return shown;
}

void NodeCanvas::addConnection (NodeComponent* sourceBox, NodeComponent* destinationBox, int inputPort, int outputPort)
{
    if (sourceBox == nullptr || destinationBox == nullptr)
        return;

    auto cable = std::make_unique<ConnectionComponent>();
    cable->setZoom (zoom);
    if (auto* sourceNode = sourceBox->getNode())
        cable->setKind (sourceNode->getOutputPortKind (outputPort));
    cable->addListener (this);
    addAndMakeVisible (*cable);
    cable->toBack();
    cable->setSource (sourceBox, outputPort);
    cable->setDestination (destinationBox, inputPort);
    cable->setVisible (sourceBox->isVisible() && destinationBox->isVisible());
    // Only the new cable needs placing and its highlight; the others are unchanged, and
    // refreshing them all would make loading a large graph quadratic.
    cable->setHighlightFlags (! selection.empty(), isSelected (sourceBox) || isSelected (destinationBox));
    cables.push_back (std::move (cable));
}

void NodeCanvas::removeConnectionsBetween (NodeComponent* sourceBox, NodeComponent* destinationBox)
{
    for (size_t i = cables.size(); i-- > 0;)
        if (cables[i]->getSourceBox() == sourceBox && cables[i]->getDestinationBox() == destinationBox)
            destroyCable (cables, i);
    repaint();
}

void NodeCanvas::removeConnection (NodeComponent* sourceBox, NodeComponent* destinationBox, int outputPort, int inputPort)
{
    for (size_t i = cables.size(); i-- > 0;)
    {
        const auto& c = *cables[i];
        if (c.getSourceBox() == sourceBox && c.getDestinationBox() == destinationBox
            && c.getSourcePort() == outputPort && c.getDestinationPort() == inputPort)
            destroyCable (cables, i);
    }
    repaint();
}

void NodeCanvas::connectionRemoveRequested (ConnectionComponent* cable)
{
    const auto it = std::find_if (cables.begin(), cables.end(), [cable] (const auto& c) { return c.get() == cable; });
    if (cable == nullptr || it == cables.end())
        return; // unknown or a proxy cable

    auto* source = cable->getSourceBox();
    auto* destination = cable->getDestinationBox();
    if (source != nullptr && destination != nullptr)
    {
        auto* sourceNode = source->getNode();
        auto* destinationNode = destination->getNode();
        const int sourcePort = cable->getSourcePort(), destinationPort = cable->getDestinationPort();
        listeners.call (*this, [=] (Listener& l) { l.disconnectRequested (sourceNode, destinationNode, sourcePort, destinationPort); });
    }

    // A listener may have removed the cable already (removeConnection): look it up again.
    const auto again = std::find_if (cables.begin(), cables.end(), [cable] (const auto& c) { return c.get() == cable; });
    if (again != cables.end())
        destroyCable (cables, (size_t) std::distance (cables.begin(), again));
    repaint();
}

void NodeCanvas::updateConnectionHighlights()
{
    const bool anySelected = ! selection.empty();
    const auto apply = [this, anySelected] (ConnectionComponent& c)
    {
        const bool lit = isSelected (c.getSourceBox()) || isSelected (c.getDestinationBox());
        if (c.setHighlightFlags (anySelected, lit))
        {
            c.markDrawingStale();
            c.repaint();
        }
    };
    for (auto& c : cables)
        apply (*c);
    for (auto& c : groupCables)
        apply (*c);
}

void NodeCanvas::refreshConnections()
{
    updateConnectionHighlights();
    for (auto* list : { &cables, &groupCables })
        for (auto& c : *list)
        {
            c->setZoom (zoom);
            c->repaint();
            c->updateBounds();
        }
}

void NodeCanvas::refreshConnectionsOf (const std::vector<NodeComponent*>& moved)
{
    const auto touches = [&moved] (const ConnectionComponent& c)
    {
        return std::find (moved.begin(), moved.end(), c.getSourceBox()) != moved.end()
            || std::find (moved.begin(), moved.end(), c.getDestinationBox()) != moved.end();
    };
    for (auto* list : { &cables, &groupCables })
        for (auto& c : *list)
            if (touches (*c))
                c->updateBounds();
}

//==============================================================================
void NodeCanvas::setBoxSelected (NodeComponent& box, bool shouldBeSelected)
{
    const juce::ScopedValueSetter<bool> changing (selectionChanging, true);
    box.setSelected (shouldBeSelected);
}

void NodeCanvas::refreshPill()
{
    if (zoomPill != nullptr)
        zoomPill->refresh();
}

void NodeCanvas::overlaysToFront()
{
    if (minimap != nullptr)
        minimap->toFront (false);
    if (zoomPill != nullptr)
        zoomPill->toFront (false);
}

void NodeCanvas::sendSelectionChanged (NodeComponent* box)
{
    refreshPill();
    if (box == nullptr)
        return;
    if (auto* node = box->getNode())
        listeners.call (*this, [node] (Listener& l) { l.selectionChanged (node); });
}

bool NodeCanvas::isSelected (const NodeComponent* box) const
{
    return box != nullptr && std::find (selection.begin(), selection.end(), box) != selection.end();
}

void NodeCanvas::selectOnly (NodeComponent* box)
{
    for (auto* b : selection)
        if (b != box)
            setBoxSelected (*b, false);
    selection.clear();

    if (box != primary)
    {
        if (primary != nullptr)
            setBoxSelected (*primary, false);
        primary = box;
        if (box != nullptr)
            setBoxSelected (*box, true);
    }
    if (primary != nullptr)
        selection.push_back (primary);

    updateConnectionHighlights();
    sendSelectionChanged (primary);
}

void NodeCanvas::addToSelection (NodeComponent* box)
{
    if (box == nullptr || isSelected (box))
        return;
    setBoxSelected (*box, true);
    selection.push_back (box);
    primary = box;
    updateConnectionHighlights();
    sendSelectionChanged (box);
}

void NodeCanvas::removeFromSelection (NodeComponent* box)
{
    if (box == nullptr)
        return;
    setBoxSelected (*box, false);
    selection.erase (std::remove (selection.begin(), selection.end(), box), selection.end());
    updateConnectionHighlights();
    refreshPill();

    if (box != primary)
        return;
    if (selection.empty())
    {
        primary = nullptr;
        listeners.call (*this, [] (Listener& l) { l.canvasBackgroundClicked(); });
    }
    else
    {
        primary = selection.back();
        sendSelectionChanged (primary);
    }
}

void NodeCanvas::clearSelection()
{
    for (auto* b : selection)
        setBoxSelected (*b, false);
    selection.clear();
    primary = nullptr;
    updateConnectionHighlights();
    refreshPill();
    listeners.call (*this, [] (Listener& l) { l.canvasBackgroundClicked(); });
}

void NodeCanvas::nodeClicked (NodeComponent* box)
{
    if (! selectionChanging)
        selectOnly (box);
}

void NodeCanvas::nodeContextMenu (NodeComponent* box)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;
    selectOnly (box);
    auto* node = box->getNode();
    listeners.call (*this, [node] (Listener& l) { l.nodeContextMenuRequested (node); });
}

void NodeCanvas::nodeDoubleClicked (NodeComponent* box)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;
    auto* node = box->getNode();
    listeners.call (*this, [node] (Listener& l) { l.nodeDoubleClicked (node); });
}

void NodeCanvas::nodeMoved (NodeComponent* box)
{
    if (box == nullptr || box->getNode() == nullptr)
        return;

    auto* node = box->getNode();
    const auto position = (box->getPosition().toFloat() - pan) / zoom;
    const auto delta = position - juce::Point<float> (node->posX, node->posY);
    node->posX = position.x;
    node->posY = position.y;

    std::vector<NodeComponent*> moved { box };
    if (auto* group = dynamic_cast<GroupNode*> (node))
    {
        for (const auto& childId : group->getChildren())
            for (auto& other : boxes)
                if (other.get() != box && other->getNode() != nullptr && other->getNode()->getIdText() == childId)
                {
                    auto* member = other->getNode();
                    member->posX += delta.x;
                    member->posY += delta.y;
                    placeBox (*other);
                    moved.push_back (other.get());
                    break;
                }
    }
    // Only the cables at the moved boxes change shape.
    refreshConnectionsOf (moved);
}

//==============================================================================
void NodeCanvas::afterViewChange()
{
    updateNodePositions();
    refreshPill();
    repaint();
}

void NodeCanvas::setZoom (float newZoom, juce::Point<float> anchor)
{
    const float z = juce::jlimit (minZoom, maxZoom, newZoom);
    if (std::abs (z - zoom) < 0.001f)
        return;
    pan = anchor - (anchor - pan) / zoom * z;
    zoom = z;
    afterViewChange();
}

void NodeCanvas::updateNodePositions()
{
    for (auto& box : boxes)
        if (box->getNode() != nullptr && ! box->isBeingDragged())
            placeBox (*box);
    refreshConnections();
    reportViewIfChanged();
}

void NodeCanvas::reportViewIfChanged()
{
    const bool changed = std::abs (pan.x - lastReportedPan.x) > 0.01f || std::abs (pan.y - lastReportedPan.y) > 0.01f
                      || std::abs (zoom - lastReportedZoom) > 0.0001f;
    if (changed && onViewChanged && viewedGroupId.isEmpty())
    {
        lastReportedPan = pan;
        lastReportedZoom = zoom;
        onViewChanged (getViewCentre(), zoom);
    }
}

void NodeCanvas::fitNodes (bool selectedOnly)
{
    if (selectedOnly && selection.empty())
        return;

    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (auto& box : boxes)
    {
        auto* node = box->getNode();
        if (node == nullptr || ! box->isVisible() || (selectedOnly && ! isSelected (box.get())))
            continue;
        const double x = node->posX, y = node->posY;
        const double r = x + box->getWidth(), b = y + box->getHeight();
        if (! any)
        {
            minX = x; minY = y; maxX = r; maxY = b;
            any = true;
        }
        else
        {
            minX = std::min (minX, x); minY = std::min (minY, y);
            maxX = std::max (maxX, r); maxY = std::max (maxY, b);
        }
    }

    const double spanX = maxX - minX, spanY = maxY - minY;
    // Positions restored from a document can be huge or not finite: such a span fits at the
    // smallest zoom rather than making the view maths overflow.
    if (! any || ! (spanX >= 1.0) || ! (spanY >= 1.0))
    {
        zoom = 1.0f;
        pan = {};
    }
    else
    {
        const double w = getWidth(), h = getHeight();
        double z = std::min ((w - canvasFitMargin) / spanX, (h - canvasFitMargin) / spanY) * canvasFitShrink;
        // Fitting stops where box titles would become too small to read: a wider layout is
        // centred at that size and the rest is a scroll away. Spans no layout reaches (damaged
        // positions) still fit at the smallest zoom.
        const bool ordinarySpan = spanX < canvasFitMaxOrdinarySpan && spanY < canvasFitMaxOrdinarySpan;
        const double floor = ordinarySpan ? (double) readableFitZoom : (double) minZoom;
        z = juce::jlimit (floor, 1.0, std::isfinite (z) ? z : floor);
        zoom = (float) z;
        pan = { (float) ((w - spanX * z) * 0.5 - minX * z), (float) ((h - spanY * z) * 0.5 - minY * z) };
    }
    afterViewChange();
}

void NodeCanvas::resetView()
{
    zoom = 1.0f;
    pan = {};
    afterViewChange();
}

bool NodeCanvas::setViewState (juce::Point<float> newPan, float newZoom)
{
    if (getWidth() < 1 || getHeight() < 1)
        return false;
    zoom = juce::jlimit (minZoom, maxZoom, newZoom);
    pan = newPan;
    afterViewChange();
    return true;
}

juce::Point<float> NodeCanvas::getViewCentre() const
{
    return { ((float) getWidth() * 0.5f - pan.x) / zoom, ((float) getHeight() * 0.5f - pan.y) / zoom };
}

bool NodeCanvas::centreOn (juce::Point<float> canvasPoint, float newZoom)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return false;
    zoom = juce::jlimit (minZoom, maxZoom, newZoom);
    pan = juce::Point<float> ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f) - canvasPoint * zoom;
    afterViewChange();
    return true;
}

void NodeCanvas::setViewCentre (juce::Point<float> canvasPoint)
{
    pan = juce::Point<float> ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f) - canvasPoint * zoom;
    afterViewChange();
}

juce::Point<float> NodeCanvas::viewToCanvas (juce::Point<float> q) const
{
    return (q - pan) / zoom;
}

juce::String NodeCanvas::describeMissing (const CompositionNode& node) const
{
    if (project == nullptr)
        return {};
    if (const auto why = findWhyUnrestored (node, project->getEngine().getPluginManager().knownPluginList))
        return why->describe();
    return {};
}

juce::Rectangle<float> NodeCanvas::getVisibleCanvasArea() const
{
    if (! laidOut || getWidth() <= 0 || getHeight() <= 0)
        return {};
    return { viewToCanvas ({}), viewToCanvas ({ (float) getWidth(), (float) getHeight() }) };
}

void NodeCanvas::toggleMinimap()
{
    minimapVisible = ! minimapVisible;
    if (minimap != nullptr)
        minimap->setVisible (minimapVisible);
    repaint();
    refreshPill();
}

//==============================================================================
void NodeCanvas::enterGroupView (const juce::String& groupId)
{
    zoomBeforeGroup = zoom;
    panBeforeGroup = pan;
    viewedGroupId = groupId;
    clearSelection();
    updateGroupVisibility();
    fitAll();
}

void NodeCanvas::exitGroupView()
{
    viewedGroupId.clear();
    clearSelection();
    zoom = zoomBeforeGroup;
    pan = panBeforeGroup;
    updateGroupVisibility();
    updateNodePositions();
    repaint();
}

void NodeCanvas::updateGroupVisibility()
{
    if (viewedGroupId.isNotEmpty())
        while (! groupCables.empty())
            destroyCable (groupCables, groupCables.size() - 1);

    for (auto& box : boxes)
        if (auto* node = box->getNode())
            box->setVisible (boxIsVisibleInView (*node));

    for (auto& c : cables)
        c->setVisible (c->getSourceBox() != nullptr && c->getDestinationBox() != nullptr
                       && c->getSourceBox()->isVisible() && c->getDestinationBox()->isVisible());

    if (viewedGroupId.isEmpty())
        rebuildGroupCables();
}

void NodeCanvas::rebuildGroupCables()
{
    while (! groupCables.empty())
        destroyCable (groupCables, groupCables.size() - 1);
    if (project == nullptr)
        return;

    const auto addProxy = [this] (NodeComponent* from, int outputPort, NodeComponent* to, int inputPort, PortKind kind)
    {
        // Proxy cables have no listener: a removal request from one goes nowhere.
        auto cable = std::make_unique<ConnectionComponent>();
        cable->setZoom (zoom);
        cable->setKind (kind);
        addAndMakeVisible (*cable);
        cable->toBack();
        cable->setSource (from, outputPort);
        cable->setDestination (to, inputPort);
        groupCables.push_back (std::move (cable));
    };

    for (auto& box : boxes)
    {
        auto* groupBox = dynamic_cast<GroupNodeComponent*> (box.get());
        if (groupBox == nullptr || groupBox->getGroup() == nullptr)
            continue;
        groupBox->rebuildPorts (project);
        const auto& inbound = groupBox->getExternalInputs();
        for (size_t i = 0; i < inbound.size(); ++i)
            if (auto* outside = findComponentForNode (inbound[i].outside); outside != nullptr && outside->isVisible())
                addProxy (outside, inbound[i].port, groupBox, (int) i, inbound[i].kind);
        const auto& outbound = groupBox->getExternalOutputs();
        for (size_t i = 0; i < outbound.size(); ++i)
            if (auto* outside = findComponentForNode (outbound[i].outside); outside != nullptr && outside->isVisible())
                addProxy (groupBox, (int) i, outside, outbound[i].port, outbound[i].kind);
    }
    updateConnectionHighlights();
}

//==============================================================================
void NodeCanvas::showToast (const juce::String& text, bool plain)
{
    toast.setText (text, juce::dontSendNotification);
    toast.setColour (juce::Label::backgroundColourId, OrvelLookAndFeel::getSurfaceColour());
    toast.setColour (juce::Label::outlineColourId, OrvelLookAndFeel::getHairlineColour());
    toast.setColour (juce::Label::textColourId, plain ? OrvelLookAndFeel::getTextColour() : OrvelLookAndFeel::getAccentColour());
    toast.setVisible (text.isNotEmpty());
    toast.toFront (false);
    toastHideTime = millisecondClock() + toastMilliseconds;
}

int NodeCanvas::advanceAnimations (double timestampSeconds)
{
    int repaints = 0;
    if (toast.isVisible() && millisecondClock() > toastHideTime)
        toast.setVisible (false);
    if (pendingResizeFrom.has_value() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        const auto from = *pendingResizeFrom;
        pendingResizeFrom.reset();
        keepBoxesClearOnResize (from, { getWidth(), getHeight() });
    }

    double dt = lastFrameTime > 0.0 ? timestampSeconds - lastFrameTime : (double) (1.0f / 60.0f);
    lastFrameTime = timestampSeconds;
    dt = juce::jlimit (0.0, canvasMaxFrameStep, dt);

    for (auto* list : { &cables, &groupCables })
        for (auto& c : *list)
            if (! c->isDragging() && c->advanceAnimation ((float) dt))
            {
                repaint (c->getDirtyArea() + c->getPosition());
                ++repaints;
            }

    for (auto& box : boxes)
        if (box->isVisible() && box->tick ((float) dt))
            ++repaints;

    if (minimap != nullptr)
        minimap->canvasFrame (timestampSeconds);
    return repaints;
}

namespace
{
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
        const auto n = canvas.getNodeBoxes().size();
        return juce::String ((int) n) + " node" + (n == 1 ? "" : "s");
    }

private:
    NodeCanvas& canvas;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> NodeCanvas::createAccessibilityHandler()
{
    return std::make_unique<CanvasAccessibilityHandler> (*this);
}

} // namespace orvel
