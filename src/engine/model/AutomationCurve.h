#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>
#include "engine/RetiredObjects.h"

namespace orvel::engine
{

class TempoSequence;

/** The automation of one parameter: an "AUTOMATIONCURVE" tree {"paramID", "timeBase"
    ("seconds" or "beats"), "bypass"} with "POINT" {t, v, c} children, kept as a child of the
    plug-in state (added with its first point or setting; it may be detached again). Every
    change publishes an immutable snapshot that the rendering thread evaluates at block starts:
    linear between points (c = 0; c in -1..1 bends the segment towards its end or start), held
    before the first and after the last point. Replaced snapshots are freed on the message
    thread once at least 500 ms out of use. Edited on the message thread. */
class AutomationCurve : private juce::ValueTree::Listener
{
public:
    enum class TimeBase { seconds, beats };

    struct Point
    {
        double time = 0.0; // seconds or beats
        float value = 0.0f;
        float curve = 0.0f;
    };

    struct Snapshot
    {
        std::vector<Point> points; // sorted by time
        bool beats = false;

        /** The value at a time in the curve's own time base; needs at least one point. */
        float valueAt (double time) const noexcept;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void curveChanged (AutomationCurve&) = 0;
    };

    /** Binds to the parent's child for the parameter, if there is one; otherwise a child is
        added to the parent once the curve gets content. */
    AutomationCurve (const juce::ValueTree& parent, const juce::String& paramID, juce::UndoManager*);
    ~AutomationCurve() override;

    static const juce::Identifier treeType;

    juce::ValueTree state;
    const juce::String& getParameterID() const noexcept { return paramID; }

    int getNumPoints() const;
    Point getPoint (int index) const;
    /** Adds a point, kept in time order (undoable). Values are not checked against a range here;
        the parameter clamps what it reads. */
    void addPoint (double time, float value, float curve = 0.0f);
    /** Removes every point without undo. */
    void clear();
    /** Replaces every point with these without undo, publishing once: `state` is rewritten while
        out of its parent and put back at its place, so neither the curve nor the parent's
        listeners hear of each point; its POINT trees are reused (a tree held from before sees the
        new values). Points with a time that is not finite or a NaN value are left out; the rest
        play in time order. */
    void replacePoints (const std::vector<Point>& points);

    /** replacePoints in three steps, so that many curves can be rewritten side by side. Made on the
        message thread, it takes the curve's tree out of its parent and silences it (the curve's own
        listener and bypass value let go; no other listener is ever put on a curve's tree); `write`
        then rewrites the POINT children, touching nothing but that detached tree, on any one
        thread while the message thread waits; `finish`, back on the message thread, puts the tree
        back at its place and publishes. Rewrites of curves that share a parent are finished in
        the reverse order of their making, so that each tree goes back to its own index. A rewrite
        destroyed unfinished finishes itself. */
    class PointRewrite
    {
    public:
        PointRewrite (AutomationCurve&, const std::vector<Point>& points);
        ~PointRewrite();
        PointRewrite (PointRewrite&&) noexcept;
        PointRewrite (const PointRewrite&) = delete;
        PointRewrite& operator= (const PointRewrite&) = delete;
        PointRewrite& operator= (PointRewrite&&) = delete;

        void write();
        void finish();

    private:
        AutomationCurve* curve;
        std::vector<Point> kept;
        juce::ValueTree holder;
        int index = -1;
        bool written = false;
    };

    TimeBase getTimeBase() const;
    void setTimeBase (TimeBase);

    bool isBypassed() const { return bypass.get(); }
    void setBypass (bool);

    /** Takes the curve's tree out of the plug-in state; the curve keeps its points but no
        longer plays or saves. */
    void detachFromParent();

    /** The published snapshot (any thread); null while the curve has no points, is bypassed or
        detached. */
    const Snapshot* getLiveSnapshot() const noexcept { return live.load (std::memory_order_acquire); }

    /** The value at an edit time in seconds (rendering thread), or false when the curve is
        inactive. */
    bool evaluate (double editSeconds, const TempoSequence&, float& valueOut) const noexcept;

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeFirstMatchingValue (l); }

    /** Called on the message thread when the curve becomes active or inactive. */
    std::function<void()> onActivityChanged;

private:
    void ensureAttached();
    void publish();
    /** Publishes these points (valid, bends clamped) as the new snapshot, unless bypassed or detached. */
    void publish (std::vector<Point> points);
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override;

    juce::ValueTree parent;
    const juce::String paramID;
    juce::UndoManager* undoManager;
    juce::CachedValue<bool> bypass;
    bool detached = false;
    bool batching = false; // set while replacePoints edits the tree: nothing publishes

    std::unique_ptr<Snapshot> current;
    std::atomic<const Snapshot*> live { nullptr };
    RetiredObjects<Snapshot> retired;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (AutomationCurve)
};

} // namespace orvel::engine
