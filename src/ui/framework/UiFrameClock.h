#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace orvel
{

/** The shared frame clock of animated components.

    One 60 Hz timer serves every animated component: each subscribes a Listener with its own
    frame rate (1..60 frames per second) and is called on every n-th tick, n = 60 / rate in
    whole numbers. The timer exists only while someone listens. Listeners may subscribe,
    unsubscribe and change rates from inside their own frame callbacks. Message thread only.

    A clock that follows a window takes its ticks from that window's display refresh instead of
    a timer of its own (60 a second on average at any refresh rate of 60 Hz or more, at most one
    per frame), so that an animation adds no wake-up to those the framework makes anyway. */
class UiFrameClock
{
public:
    UiFrameClock() = delete;

    /** The tick rate of the clock, and the highest rate a listener can ask for. */
    static constexpr int ticksPerSecond = 60;

    /** Whether a component shows on the screen, as juce::Component::isShowing tells it, for a
        listener's wantsFrame: it and its parents are visible, it is on a window, and that window
        is not minimised. The visibility is read each time; whether the window is minimised is
        asked of the display at most every minimisedCheckMs per window and remembered between,
        because each asking is a round trip to the X server, too dear for every frame. */
    static bool isShowingOnScreen (const juce::Component& component);
    static constexpr double minimisedCheckMs = 250.0;

    /** An animated component, held as a second base. It must unsubscribe before it is destroyed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A frame is due: advance the animation and repaint. */
        virtual void uiFrame() = 0;

        /** Asked just before a due frame; answer false (when hidden, say) to skip it cheaply. */
        virtual bool wantsFrame() = 0;
    };

    /** The clock: a listener list and the timer that drives it. */
    class Pump
    {
    public:
        /** A clock of its own (tests and benchmarks); the application uses instance(). */
        Pump() = default;
        ~Pump() = default;

        /** The process-wide clock, created on first use. */
        static Pump& instance();

        /** Adds a listener at a rate (clamped to 1..60); a listener already present is replaced,
            so its counter starts again. A null listener is ignored. */
        void subscribe (Listener* listener, int rate);

        /** Removes every entry of a listener. During a dispatch the entries are only cleared
            and are removed once the dispatch ends. */
        void unsubscribe (Listener* listener);

        /** Changes a listener's rate and restarts its counter; subscribes it when absent. */
        void setRate (Listener* listener, int rate);

        /** One tick: calls every due listener that wants its frame. Called by the timer. */
        void timerCallback();

        /** Whether the 60 Hz timer exists now. */
        bool isTimerRunning() const noexcept { return timer.has_value(); }

        /** Takes the ticks from the display refresh of a window (shown on the desktop) while
            anyone listens, instead of the timer; nullptr goes back to the timer. The window must
            outlive the clock or be followed no longer. */
        void followFramesOf (juce::Component* window);

        /** Whether the ticks come from a window's display refresh now. */
        bool isFollowingFrames() const noexcept { return following; }

        /** One display frame of the followed window, at a time in milliseconds: ticks when a
            tick is due. Called by the window's refresh; tests call it with their own times. */
        void frameArrived (double nowMs);

        /** The number of entries, counting those cleared during a running dispatch. */
        int getNumEntries() const noexcept { return (int) entries.size(); }

        /** The rate a listener ends up with: below 2 counts as 1, above 60 as 60. */
        static int clampRate (int rate) noexcept;

    private:
        struct Entry
        {
            Listener* listener = nullptr; // null: removed during a dispatch
            int rate = 1;
            int counter = 0;
        };

        class FrameTimer final : public juce::Timer
        {
        public:
            explicit FrameTimer (Pump& owner) : pump (owner) {}
            void timerCallback() override { pump.timerCallback(); }

        private:
            Pump& pump;
        };

        void updateTimerState();
        void removeEntriesOf (Listener* listener);

        std::optional<FrameTimer> timer;
        juce::Component* followedWindow = nullptr;
        juce::VBlankAttachment frames;
        bool following = false;
        double lastFrameMs = -1.0, owedMs = 0.0;
        std::vector<Entry> entries;
        bool dispatching = false;
        bool needsCompaction = false;

        JUCE_DECLARE_NON_COPYABLE (Pump)
    };
};

} // namespace orvel
