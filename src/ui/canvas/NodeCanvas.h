#pragma once

#include "ui/canvas/ConnectionComponent.h"
#include "ui/canvas/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class CompositionNode;
class KeyboardShortcutManager;
class OrvelProject;
class Slicer;
class Waveform;

/** The surface on which the composition graph is edited: one box per node, one cable per
    connection, a selection with a primary box, zoom and pan, the inside of one group at a time,
    per-frame animation of cables and boxes, and a one-line toast for hints and refusals.

    A canvas point p is drawn at component point p * zoom + pan; boxes are scaled by the zoom
    about their top-left corner. The canvas owns its boxes and cables, never the nodes. The owner
    adds and removes boxes and cables as the project changes and listens for the gestures it has
    to carry out. Message thread only; nothing throws, and null arguments are ignored. */
class NodeCanvas : public juce::Component,
                   public NodeComponent::Listener,
                   public ConnectionComponent::Listener,
                   public juce::FileDragAndDropTarget
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void selectionChanged (CompositionNode*) {}
        virtual void nodeDoubleClicked (CompositionNode*) {}
        virtual void deleteNodeRequested (CompositionNode*) {}
        virtual void disconnectRequested (CompositionNode* /*source*/, CompositionNode* /*destination*/,
                                          int /*sourcePort*/, int /*destinationPort*/) {}
        virtual void connectRequested (CompositionNode* /*source*/, CompositionNode* /*destination*/) {}
        virtual void nodesMoved (CompositionNode*) {}
        virtual void canvasContextMenuRequested (juce::Point<float> /*canvasPoint*/) {}
        virtual void canvasBackgroundClicked() {}
        virtual void connectNodeRequested (CompositionNode*) {}
        virtual void disconnectNodeRequested (CompositionNode*) {}
        virtual void nodeContextMenuRequested (CompositionNode*) {}
        virtual void beginCompoundEdit() {}
        virtual void endCompoundEdit() {}
    };

    std::function<void (bool findMode)> onShowNodePicker;
    std::function<void (juce::Point<float> viewCentre, float zoom)> onViewChanged;
    std::function<void (const juce::File&, juce::Point<float> canvasPoint)> onMidiFileDropped;
    std::function<void (const juce::File&, juce::Point<float> canvasPoint)> onAudioFileDropped;
    std::function<void (const juce::File&, Waveform*)> onAudioFileDroppedOnWaveform;
    std::function<void (const juce::File&, Slicer*)> onAudioFileDroppedOnSlicer;

    /** The millisecond clock of the toast; the high-resolution counter unless a test sets another. */
    std::function<double()> millisecondClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    static constexpr float minZoom = 0.25f;
    static constexpr float maxZoom = 4.0f;
    static constexpr double toastMilliseconds = 2600.0;

    NodeCanvas (OrvelProject* project, KeyboardShortcutManager* shortcuts);
    ~NodeCanvas() override;

    //==============================================================================
    void addNode (CompositionNode* node);
    /** The box class for a node's type; null for types that have no box. */
    std::unique_ptr<NodeComponent> createNodeComponent (CompositionNode* node);
    NodeComponent* findComponentForNode (const CompositionNode* node) const;
    void removeNode (CompositionNode* node);
    void clear();
    /** Shows a whole graph again, as after loading a project or an undo step: clears the canvas,
        adds a box per node and a cable per stored connection. Records naming a node without a
        box (unknown, reserved or missing ids) or ports outside 0..255 are skipped and logged;
        nothing else changes. The view is kept. Returns the number of cables shown. */
    int showGraph (const std::vector<std::unique_ptr<CompositionNode>>& nodes);

    void addConnection (NodeComponent* sourceBox, NodeComponent* destinationBox, int inputPort, int outputPort);
    void removeConnectionsBetween (NodeComponent* sourceBox, NodeComponent* destinationBox);
    void removeConnection (NodeComponent* sourceBox, NodeComponent* destinationBox, int outputPort, int inputPort);
    void refreshConnections();
    void updateConnectionHighlights();
    /** Re-places only the cables that touch the given boxes (a drag step). */
    void refreshConnectionsOf (const std::vector<NodeComponent*>& boxes);

    void addListener (Listener* listener)    { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    void selectOnly (NodeComponent* box);
    void addToSelection (NodeComponent* box);
    void removeFromSelection (NodeComponent* box);
    void clearSelection();
    bool isSelected (const NodeComponent* box) const;

    //==============================================================================
    void setZoom (float zoom, juce::Point<float> anchor);
    void fitAll()       { fitNodes (false); }
    void fitSelection() { fitNodes (true); }
    void fitNodes (bool selectedOnly);
    void resetView();
    bool setViewState (juce::Point<float> pan, float zoom);
    juce::Point<float> getViewCentre() const;
    bool centreOn (juce::Point<float> canvasPoint, float zoom);
    void setViewCentre (juce::Point<float> canvasPoint);
    juce::Point<float> viewToCanvas (juce::Point<float> componentPoint) const;
    void updateNodePositions();
    void toggleMinimap();

    void enterGroupView (const juce::String& groupId);
    void exitGroupView();
    void updateGroupVisibility();
    void rebuildGroupCables();

    void showToast (const juce::String& text, bool plain);

    /** One display frame: hides an expired toast, advances cables and ticks visible boxes.
        The timestamp is in seconds on any monotonic clock. Returns how many repaints the frame
        asked for (cables and boxes). */
    int advanceAnimations (double timestampSeconds);

    //==============================================================================
    const std::vector<std::unique_ptr<NodeComponent>>& getNodeBoxes() const noexcept { return boxes; }
    const std::vector<std::unique_ptr<ConnectionComponent>>& getCables() const noexcept { return cables; }
    const std::vector<NodeComponent*>& getSelectedBoxes() const noexcept { return selection; }
    NodeComponent* getPrimarySelection() const noexcept { return primary; }
    const juce::String& getViewedGroupId() const noexcept { return viewedGroupId; }
    float getZoom() const noexcept { return zoom; }
    juce::Point<float> getPan() const noexcept { return pan; }
    bool hasBeenLaidOut() const noexcept { return laidOut; }
    bool isMinimapVisible() const noexcept { return minimapVisible; }
    juce::Label& getToastLabel() noexcept { return toast; }
    OrvelProject* getProject() const noexcept { return project; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void nodeMoved (NodeComponent*) override;
    void nodeClicked (NodeComponent*) override;
    void nodeDoubleClicked (NodeComponent*) override;
    void nodeDragEnded (NodeComponent*) override;
    void nodeContextMenu (NodeComponent*) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    void connectionRemoveRequested (ConnectionComponent*) override;

private:
    void placeBox (NodeComponent& box) const;
    void setBoxSelected (NodeComponent& box, bool shouldBeSelected);
    void sendSelectionChanged (NodeComponent* box);
    void reportViewIfChanged();
    void afterViewChange();
    bool boxIsVisibleInView (const CompositionNode& node) const;
    void destroyCable (std::vector<std::unique_ptr<ConnectionComponent>>& list, size_t index);

    OrvelProject* project = nullptr;
    KeyboardShortcutManager* shortcuts = nullptr;
    std::vector<std::unique_ptr<NodeComponent>> boxes;
    std::vector<std::unique_ptr<ConnectionComponent>> cables;
    NodeComponent* primary = nullptr;
    std::vector<NodeComponent*> selection;
    bool selectionChanging = false;
    CanvasListenerList<Listener> listeners;
    juce::String viewedGroupId;
    float zoomBeforeGroup = 1.0f;
    juce::Point<float> panBeforeGroup;
    std::vector<std::unique_ptr<ConnectionComponent>> groupCables;
    bool fileDragHover = false;
    float zoom = 1.0f;
    juce::Point<float> pan;
    juce::Point<float> lastReportedPan;
    float lastReportedZoom = 1.0f;
    bool laidOut = false;
    bool minimapVisible = true;
    juce::Label toast;
    double toastHideTime = 0.0;
    juce::VBlankAttachment frameAttachment;
    double lastFrameTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeCanvas)
};

} // namespace orvel
