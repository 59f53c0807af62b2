#pragma once

#include "composition/nodes/NodeConnection.h"
#include "ui/canvas/BoxesKeptInView.h"
#include "ui/canvas/ConnectionRules.h"
#include "ui/canvas/ConnectionComponent.h"
#include "ui/canvas/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{

class CompositionNode;
class KeyboardShortcutManager;
class MinimapOverlay;
class OrvelProject;
class Granular;
class Slicer;
class Waveform;

/** The surface on which the composition graph is edited: one box per node, one cable per
    connection, a selection with a primary box, zoom and pan, the inside of one group at a time,
    per-frame animation of cables and boxes, and a one-line toast for hints and refusals.

    A canvas point p is drawn at component point p * zoom + pan; boxes are scaled by the zoom
    about their top-left corner. The canvas owns its boxes and cables, never the nodes. The owner
    adds and removes boxes and cables as the project changes and listens for the gestures it has
    to carry out. Message thread only; nothing throws, and null arguments are ignored.

    Its jobs live in parts of their own: the view (`Viewport`), the selection (`Selection`), where
    the boxes sit (`BoxLayout`), the boxes' gestures (`BoxEvents`), the cables it shows
    (`CableLayer`), the dragged cable (`CableDrag`), rewiring by a dropped box (`Rewiring`), what
    it draws beneath its children (`Backdrop`), the background under the mouse (`Gestures`), its
    keys (`KeyCommands`), files dropped on it (`FileDrops`), where its overlays sit (`Overlays`),
    one display frame (`FrameTick`), when it runs its frames (`FramePacer`) and the rules of a
    cable (`ConnectionRules`); the members below that name those jobs hand the call on. */
class NodeCanvas : public juce::Component,
                   public ConnectionComponent::Listener,
                   public juce::FileDragAndDropTarget
{
public:
    class ZoomPill;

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
    std::function<void (const juce::File&, Granular*)> onAudioFileDroppedOnGranular;
    /** Asked before a drop makes new nodes from `count` audio files: a text refuses the whole
        drop (it goes to onDropRefused), an empty one lets it go on. */
    std::function<juce::String (int count)> checkAudioDrop;
    /** One message for a drop, or the part of one, that is not taken: too many files, or the
        files among audio or MIDI ones that are neither. */
    std::function<void (const juce::String&)> onDropRefused;
    /** The most files one drop may bring; a larger drop adds nothing. */
    static constexpr int maxDroppedFiles = 16;

    /** The millisecond clock of the toast; the high-resolution counter unless a test sets another. */
    std::function<double()> millisecondClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    using ConnectionCheck = orvel::ConnectionCheck;

    /** Hint shown while a cable follows the pointer without a target. */
    static constexpr const char* dragHintSuffix = " | drag to a highlighted input";
    /** Distance around a box within which a background press starts nothing. */
    static constexpr float boxPickMargin = 8.0f;
    /** Canvas units between the nodes made for several dropped files. */
    static constexpr float dropSpacing = 180.0f;

    static constexpr float minZoom = 0.25f;
    static constexpr float maxZoom = 4.0f;
    /** The smallest zoom "Fit all" and "Fit selection" go to: box titles (13 px) still draw at
        8 px. Zooming by hand goes down to minZoom. */
    static constexpr float readableFitZoom = 8.0f / 13.0f;
    static constexpr double toastMilliseconds = 2600.0;

    NodeCanvas (OrvelProject* project, KeyboardShortcutManager* shortcuts);
    ~NodeCanvas() override;

    //==============================================================================
    void addNode (CompositionNode* node);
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

    void addListener (Listener* listener)    { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    // The selection (NodeCanvasSelection.cpp)
    void selectOnly (NodeComponent* box);
    void addToSelection (NodeComponent* box);
    void removeFromSelection (NodeComponent* box);
    void clearSelection();
    bool isSelected (const NodeComponent* box) const;

    //==============================================================================
    // The view (NodeCanvasViewport.cpp)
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

    void showToast (const juce::String& text, bool plain);

    //==============================================================================
    // Wiring (ConnectionRules.cpp, NodeCanvasCableDrag.cpp)
    /** Checks a cable from a source output to a destination input and resolves the input it
        would really use (an effect's MIDI input, a free Mixer channel ...). Changes nothing. */
    ConnectionCheck validateConnection (NodeComponent* source, int outputPort, NodeComponent* destination, int inputPort) const;
    /** The smallest port n >= 0 that no record uses on the target side (or the source side). */
    static int lowestUnusedPort (const std::vector<NodeConnection>& connections, bool targetSide);

    void beginCableDrag (NodeComponent* box, int outputPort);
    void updateCableDrag (juce::Point<float> p);
    void cancelCableDrag();
    void completeConnectionDrag (NodeComponent* destination, int inputPort);

    //==============================================================================
    // Rewiring by dropping a box (NodeCanvasRewiring.cpp)
    struct InsertPorts
    {
        bool ok = false;
        int inputPort = -1;  // the box's input that takes the cable's signal
        int outputPort = -1; // the box's output that passes it on
    };

    struct Chain
    {
        std::vector<ConnectionComponent*> incoming, outgoing;
        bool liftable = false;
    };

    /** One Mixer channel's settings, kept while a cable to it is replaced. */
    struct SavedMixerChannel
    {
        CompositionNode* mixer = nullptr; // null when the node is not the Mixer
        int channel = -1;
        float volumeDb = 0.0f, pan = 0.0f;
        bool muted = false, soloed = false;
        juce::String name;
        float sends[2] {};
    };

    /** The cable whose run passes nearest the box's centre inside the box, or null. */
    ConnectionComponent* findCableUnderNode (NodeComponent* box) const;
    InsertPorts findInsertPorts (NodeComponent* box, ConnectionComponent* cable) const;
    /** A -> B becomes A -> box -> B, as one compound edit. */
    bool insertNodeIntoCable (NodeComponent* box, ConnectionComponent* cable);
    Chain analyseChain (NodeComponent* box) const;
    /** A -> box -> B, C becomes A -> B, A -> C, as one compound edit. */
    bool liftNodeOutOfChain (NodeComponent* box);

    //==============================================================================
    // The mouse, the keys (NodeCanvasGestures.cpp, NodeCanvasKeyCommands.cpp) and the frames
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
    bool keyPressed (const juce::KeyPress&) override;

    /** One display frame: hides an expired toast, advances cables and ticks visible boxes.
        The timestamp is in seconds on any monotonic clock. Returns how many repaints the frame
        asked for (cables and boxes). */
    int advanceAnimations (double timestampSeconds);

    //==============================================================================
    const std::vector<std::unique_ptr<NodeComponent>>& getNodeBoxes() const noexcept { return boxes; }
    const std::vector<std::unique_ptr<ConnectionComponent>>& getCables() const noexcept { return cables; }
    const std::vector<NodeComponent*>& getSelectedBoxes() const noexcept;
    NodeComponent* getPrimarySelection() const noexcept;
    const juce::String& getViewedGroupId() const noexcept { return viewedGroupId; }
    float getZoom() const noexcept { return zoom; }
    juce::Point<float> getPan() const noexcept { return pan; }
    bool hasBeenLaidOut() const noexcept { return laidOut; }
    bool isMinimapVisible() const noexcept { return minimapVisible; }
    juce::Label& getToastLabel() noexcept { return toast; }
    /** Why a node cannot sound as it was saved, as its box says it; empty when it can (and
        without a project). */
    juce::String describeMissing (const CompositionNode&) const;
    MinimapOverlay& getMinimap() noexcept { return *minimap; }
    ZoomPill& getZoomPill() noexcept { return *zoomPill; }
    const std::vector<std::unique_ptr<ConnectionComponent>>& getGroupCables() const noexcept { return groupCables; }

    //==============================================================================
    // What the backdrop and the overlays work out (NodeCanvasBackdrop.cpp, NodeCanvasOverlays.cpp)
    struct GridOpacities
    {
        float minor = 0.0f, major = 0.0f;
    };

    struct OverlayLayout
    {
        juce::Rectangle<int> pill, toast;
    };

    //==============================================================================
    // The parts whose jobs callers reach directly (ui/canvas/parts/NodeCanvas<Part>.h).
    class Viewport;
    class CableDrag;
    class Backdrop;
    class Gestures;
    class FileDrops;
    class Overlays;
    class FrameTick;

    Viewport& getViewport() noexcept { return *viewport; }
    CableDrag& getCableDrag() noexcept { return *cableDrag; }
    Backdrop& getBackdrop() noexcept { return *backdrop; }
    Gestures& getGestures() noexcept { return *gestures; }
    FileDrops& getFileDrops() noexcept { return *fileDrops; }
    FrameTick& getFrameTick() noexcept { return *frameTick; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** A box was moved (as its drag reports it): stores its node's position and re-places the
        cables at it (NodeCanvasBoxEvents.cpp). */
    void nodeMoved (NodeComponent*);

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    void connectionRemoveRequested (ConnectionComponent*) override;

private:
    class Selection;
    class BoxLayout;
    class BoxEvents;
    class CableLayer;
    class Rewiring;
    class KeyCommands;
    class FramePacer;

    OrvelProject* project = nullptr;
    KeyboardShortcutManager* shortcuts = nullptr;
    std::vector<std::unique_ptr<NodeComponent>> boxes;
    std::vector<std::unique_ptr<ConnectionComponent>> cables;
    CanvasListenerList<Listener> listeners;
    juce::String viewedGroupId;
    float zoomBeforeGroup = 1.0f;
    juce::Point<float> panBeforeGroup;
    std::vector<std::unique_ptr<ConnectionComponent>> groupCables;
    float zoom = 1.0f;
    juce::Point<float> pan;
    bool laidOut = false;
    juce::Point<int> laidOutSize;
    bool minimapVisible = true;
    std::unique_ptr<MinimapOverlay> minimap;
    std::unique_ptr<ZoomPill> zoomPill;
    juce::Label toast;
    double toastHideTime = 0.0;

    // The parts: made before the constructor's body runs, gone first after the destructor's.
    std::unique_ptr<Viewport> viewport;
    std::unique_ptr<Selection> selection;
    std::unique_ptr<BoxLayout> boxLayout;
    std::unique_ptr<BoxEvents> boxEvents;
    std::unique_ptr<CableLayer> cableLayer;
    std::unique_ptr<CableDrag> cableDrag;
    std::unique_ptr<Rewiring> rewiring;
    std::unique_ptr<Backdrop> backdrop;
    std::unique_ptr<Gestures> gestures;
    std::unique_ptr<KeyCommands> keyCommands;
    std::unique_ptr<FileDrops> fileDrops;
    std::unique_ptr<Overlays> overlays;
    std::unique_ptr<FrameTick> frameTick;
    std::unique_ptr<FramePacer> framePacer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeCanvas)
};

} // namespace orvel
