#pragma once

#include "composition/nodes/NodeKinds.h"
#include "ui/canvas/CanvasListenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace orvel
{

class NodeComponent;

/** One cable on the node canvas: a cubic curve from an output port of one box to an input port
    of another (or to a free end while the user drags a new cable). Draws itself solid or dashed
    by kind, with an arrowhead when emphasised and a particle that runs along it while its source
    is active; answers hit tests only near the curve and asks its listener to remove it on a
    context click or a double-click. Message thread only. */
class ConnectionComponent : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void connectionRemoveRequested (ConnectionComponent*) {}
    };

    static constexpr int numSamples = 32;

    ConnectionComponent();
    ~ConnectionComponent() override;

    void setSource (NodeComponent* box, int outputPort);
    void setDestination (NodeComponent* box, int inputPort);
    void setDragEnd (juce::Point<float> positionInParent);

    NodeComponent* getSourceBox() const noexcept { return sourceBox; }
    NodeComponent* getDestinationBox() const noexcept { return destinationBox; }
    int getSourcePort() const noexcept { return sourcePort; }
    int getDestinationPort() const noexcept { return destinationPort; }
    bool isDragging() const noexcept { return dragging; }

    void setKind (PortKind newKind);
    PortKind getKind() const noexcept { return kind; }
    /** A change marks the dash outline stale. */
    void setZoom (float newZoom);
    float getZoom() const noexcept { return zoom; }

    /** Returns true when a flag changed (the caller marks the drawing stale and repaints). */
    bool setHighlightFlags (bool shouldBeDimmed, bool shouldBeHighlighted);
    bool isDimmed() const noexcept { return dimmed; }
    bool isHighlighted() const noexcept { return highlighted; }
    bool isHovered() const noexcept { return hovered; }
    void markDrawingStale() noexcept { dashCacheDirty = true; ++drawingVersion; }

    /** When set, paint() draws only the particle: the owner draws the curve itself with
        paintCurve(), beneath all its children, and keeps the pixels between frames. */
    void setCurveDrawnByOwner (bool shouldBe) noexcept { curveDrawnByOwner = shouldBe; }
    bool isCurveDrawnByOwner() const noexcept { return curveDrawnByOwner; }
    /** The stroke (and the arrowhead when emphasised) as paint() draws it, in own coordinates. */
    void paintCurve (juce::Graphics&);
    /** A value that changes whenever paintCurve() would draw other pixels at the same position. */
    std::uint64_t getCurveLook() const noexcept;
    /** How many times the curve has been drawn (a count for tests). */
    int getCurvePaintCount() const noexcept { return curvePaints; }

    void addListener (Listener* listener)    { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** Places the component around the curve and rebuilds the curve and its samples. */
    void updateBounds();
    /** The point at a proportion of the cable's length, in own coordinates; (0, 0) without samples. */
    juce::Point<float> getPointAlongPath (float t) const;
    bool hasSamples() const noexcept { return samplesValid; }
    /** One animation step; true when getDirtyArea must be repainted. */
    bool advanceAnimation (float dt);
    juce::Rectangle<int> getDirtyArea() const noexcept { return dirtyArea; }
    float getActivity() const noexcept { return activity; }
    float getPhase() const noexcept { return phase; }
    const juce::Path& getPath() const noexcept { return path; }

    /** The zoom-dependent sizes, exposed for the canvas and for checks. */
    float getStrokeWidth() const noexcept;
    float getHitTolerance() const noexcept     { return std::max (4.0f * zoom, 6.0f); }
    float getArrowSize() const noexcept        { return juce::jlimit (3.0f, 7.0f, 5.0f * zoom); }
    float getParticleRadius() const noexcept   { return juce::jlimit (1.2f, 3.0f, 1.8f * zoom); }
    float getBoundsMargin() const noexcept     { return std::max (6.0f * zoom + 2.0f, 8.0f); }
    /** How many times the dash outline has been rebuilt (drawing-cache checks). */
    int getDashBuildCount() const noexcept     { return dashBuilds; }

    /** The cable curve between two points; each flag turns that end's tangent downward. */
    static juce::Path makeCablePath (juce::Point<float> start, juce::Point<float> end,
                                     bool sourceBelow, bool destinationBelow);

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void paintStroke (juce::Graphics&, juce::Colour colour, float width, bool withArrow);
    bool isEmphasised() const noexcept { return hovered || highlighted || dragging; }
    juce::Colour getCurveColour() const;
    bool hasArrow() const noexcept;
    /** The cable's ends in the frame, as an origin plus offsets from it. */
    bool computeEnds (juce::Component& frame, juce::Point<int>& origin, juce::Point<float>& start, juce::Point<float>& end,
                      bool& sourceBelow, bool& destinationBelow) const;
    void resampleShape();
    void requestRemoval();

    NodeComponent* sourceBox = nullptr;
    NodeComponent* destinationBox = nullptr;
    int sourcePort = 0;
    int destinationPort = 0;
    bool dragging = false;
    bool hovered = false;
    bool dimmed = false;
    bool highlighted = false;
    juce::Point<float> dragEnd;
    PortKind kind = PortKind::notes;
    float zoom = 1.0f;
    juce::Path path;            // the curve in own coordinates
    CanvasListenerList<Listener> listeners;

    // The curve's shape depends only on where its end lies from its start (and on which ends turn
    // downward), so the shape, its samples and its stroke outline are kept relative to the start
    // point: a pan or a move of both boxes together only moves them (by anchor).
    juce::Path shape;
    juce::Rectangle<float> shapeBounds;
    juce::Point<float> shapeEnd;
    bool shapeSourceBelow = false, shapeDestinationBelow = false, shapeValid = false;
    juce::Point<float> anchor;  // the start point in own coordinates
    std::array<juce::Point<float>, numSamples> samples {}; // relative to the start point
    bool samplesValid = false;

    float phase = 0.0f;
    float activity = 0.0f;
    juce::Rectangle<int> dirtyArea;
    juce::Path dashedPath;      // the stroke's outline (dashed for control cables), relative to the start point
    float dashedWidth = 0.0f;
    bool dashCacheDirty = true;
    int dashBuilds = 0;
    std::uint64_t drawingVersion = 0;
    bool curveDrawnByOwner = false;
    int curvePaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionComponent)
};

} // namespace orvel
