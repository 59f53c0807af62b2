#pragma once

#include "ui/canvas/CanvasListenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvel
{

class CompositionNode;
class PluginNode;
class NodeCanvas;

/** The box that shows one composition node on the node canvas, and the base of every kind's box.

    It draws the common body (header with accent pill, title, frozen and bypass markers, output
    badge), the ports on both sides with their halos, the hover and selection looks and a decaying
    activity dot; it moves itself (alone or with the canvas selection) and starts cable drags
    from output ports. It never edits the graph: everything goes to its listener, the canvas.
    Kind-specific boxes override the port and body operations; NodeComponentPainter draws the
    common body. Message thread only. */
class NodeComponent : public juce::Component,
                      public juce::TooltipClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void nodeMoved (NodeComponent*) {}
        virtual void nodeClicked (NodeComponent*) {}
        virtual void nodeDoubleClicked (NodeComponent*) {}
        virtual void portDragStarted (NodeComponent*, int /*outputPort*/) {}
        virtual void portDragged (NodeComponent*, juce::Point<float> /*positionInParent*/) {}
        virtual void portDragEnded (NodeComponent*, juce::Point<float> /*positionInParent*/) {}
        virtual void nodeDragEnded (NodeComponent*) {}
        virtual void nodeContextMenu (NodeComponent*) {}
    };

    /** The node may be null; the box then shows one unknown port per side and no title. */
    explicit NodeComponent (CompositionNode* node);
    ~NodeComponent() override;

    CompositionNode* getNode() const noexcept { return node; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Stores the flag and repaints on change; becoming selected tells the listeners nodeClicked. */
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    bool isBeingDragged() const noexcept { return moving; }
    float getActivityLevel() const noexcept { return activityLevel; }
    int getDragEndModifiers() const noexcept { return dragEndModifiers; }

    void clearCompatibleInputs();
    void setCompatibleInputs (std::vector<int> ports);
    const std::vector<int>& getCompatibleInputs() const noexcept { return compatibleInputs; }
    void setHighlightedInputPort (int port);
    int getHighlightedInputPort() const noexcept { return highlightedInputPort; }
    int getHoveredInputPort() const noexcept { return hoveredInputPort; }
    int getHoveredOutputPort() const noexcept { return hoveredOutputPort; }

    /** The name of one port ("MIDI in 2", "Bus 1 return" ...); empty without a node. */
    juce::String getPortLabel (bool isInput, int port) const;
    /** 11 screen pixels expressed in box units at the canvas zoom (never less than 11). */
    float getPortHitRadius() const;
    /** The pick distance of ports, in box units: max (11, min (width / 3, 11 / min (zoom, 1))). */
    float getPortPickThreshold() const;
    /** The port of one side nearest to a point within the pick distance, or -1. */
    int findPortAt (bool isInput, juce::Point<float> localPoint) const;

    /** Scales the box by the canvas zoom about its top-left corner; nothing without a canvas. */
    void updateZoomTransform();

    /** The per-frame step: polls the node (refreshSummary) and decays the activity level.
        Returns whether the decay asked for a repaint. */
    bool tick (float dt);
    /** Fresh activity of the node: the dot lights fully and then fades over about 2 s. */
    void flashActivity() noexcept { activityLevel = 1.0f; }
    /** Whether the box still moves on its own (its activity dot fading, here; a kind adds its
        meters or a file being read): the canvas keeps its frames running while any box does. */
    virtual bool isAnimating() const { return activityLevel > activityFloor; }
    /** Whether the box shows playback (a playhead, a meter, activity): while the project plays
        only such boxes take part in every frame. */
    virtual bool followsPlayback() const { return false; }
    /** Whether what the box shows can change while the canvas rests with nothing telling the
        canvas: a message arriving on another thread, a plug-in loading or a scan finishing, a
        sample file read or gone. A resting canvas holding such a box still ticks its boxes twice
        a second. A kind that shows only its node's settings and playback says no: an edit is
        recorded (which wakes the canvas), playback and live input wake it themselves. */
    virtual bool changesFromOutside() const { return true; }
    /** Asks the canvas holding the box for every display frame again (nothing without one). */
    void requestFrames();

    /** The current output badge text ("7/8", "3/4+" or empty), brought up to date first. */
    juce::String getOutputBadgeText();

    /** What the box marks as missing, as the canvas's project tells it ("plug-in not found:
        MDA JX10 - ..."); empty while the node can sound. The header then shows "MISSING", the
        outline turns to the error colour and the tooltip gives the reason. */
    const juce::String& getMissingText() const noexcept { return missingText; }
    /** Asks the canvas again (tick does so twice a second); repaints on a change. */
    void refreshMissingMark();
    static constexpr float missingCheckSeconds = 0.5f;
    /** An activity level at or below this shows no dot and asks for no repaint. */
    static constexpr float activityFloor = 0.01f;

    static bool isNodeBypassed (const CompositionNode* node);
    static juce::Colour colourForPortKind (int kind);
    /** The text shown for a node: its display name, or its name when that is empty. */
    static juce::String titleForNode (const CompositionNode* node);
    /** The fixed colour of playhead lane 0..3 (white, light red, light cyan, light yellow). */
    static juce::Colour getLaneColour (int lane) noexcept;
    /** The title font (weight 3) at another height, as the kinds' bodies use it. */
    static juce::Font getTitleFont (float height);

    /** The texts the body shows, top to bottom, exactly as it draws them; empty in the base. */
    virtual juce::StringArray getBodyLines() const { return {}; }

    //==============================================================================
    juce::String getTooltip() override;
    virtual juce::Point<float> getInputPortPosition (int port) const;
    virtual juce::Point<float> getOutputPortPosition (int port) const;
    virtual int getNumInputs() const;
    virtual int getNumOutputs() const;
    virtual bool isOutputPortAvailable (int port) const;
    virtual void refreshSummary() {}
    /** The part of the box that shows the activity level: a frame of fading activity repaints
        only this (the corner dot; a box that shows activity elsewhere answers more). */
    virtual juce::Rectangle<int> getActivityArea() const;
    virtual juce::Colour getAccentColour() const;
    virtual void paintBody (juce::Graphics&, juce::Rectangle<float>) {}
    virtual juce::Colour getInputPortColour (int port) const;
    virtual juce::Colour getOutputPortColour (int port) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void moved() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Tells the listeners; used by the accessibility actions as well as the mouse. */
    void callNodeClicked();
    void callNodeDoubleClicked();

protected:
    /** The first canvas among the parents, or null. */
    NodeCanvas* findCanvas() const;
    /** The zoom of that canvas, 1 without one. */
    float getCanvasZoom() const;
    /** A colour id looked up on the box and its look-and-feel, else the fallback. */
    juce::Colour findColourOr (int colourId, juce::Colour fallback) const;

    float activityLevel = 0.0f;
    PluginNode* pluginNode = nullptr;
    juce::String outputBadgeText;
    int badgeOutputBus = -1;
    bool badgeExtraPairsRouted = false;
    float lastFrameDuration = 1.0f / 60.0f;

private:
    friend class NodeComponentPainter;

    juce::String missingText;
    float secondsSinceMissingCheck = 0.0f;

    /** The outline's stroke as last drawn, kept for the next paint (see NodeComponentPainter). */
    struct OutlineStroke
    {
        juce::Path path;
        juce::Rectangle<float> area;
        float thickness = 0.0f, scale = 0.0f;
    };
    OutlineStroke outlineStroke;

    void updateOutputBadge();

    CanvasListenerList<Listener> listeners;
    CompositionNode* node = nullptr;
    bool selected = false;
    std::vector<int> compatibleInputs;
    int highlightedInputPort = -1;
    bool moving = false;
    bool draggingCable = false;
    int dragEndModifiers = 0;
    bool dragMoved = false;
    bool hovered = false;
    int hoveredInputPort = -1;
    int hoveredOutputPort = -1;
    juce::Point<int> dragStartPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeComponent)
};

} // namespace orvel
