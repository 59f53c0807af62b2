#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class ChangeRecorder;
class MainToolbar;
class OrvelEngine;
class OrvelProject;
class StatusLine;
class TransportPanel;

/** The main window's 2 Hz work: a pending change recorded (not while a drag is under way), the
    CPU load shown, the transport bar woken, a failed audio start said once in the status line,
    the recovery hook run every `recoveryHookTicks` ticks, and the window's project's resting pass
    (which takes it from the project's own timer, so that a resting window wakes for one timer).
    Message thread only. */
class WindowTick
{
public:
    static constexpr int recoveryHookTicks = 120;

    struct Context
    {
        ChangeRecorder& changes;
        const std::unique_ptr<OrvelEngine>& engineHost;
        const std::unique_ptr<TransportPanel>& transportPanel;
        const std::unique_ptr<MainToolbar>& toolbar;   // shows the CPU load
        StatusLine& status;
        /** The last load's status text naming what is missing; kept beside the audio notice. */
        const juce::String& unrestoredReport;
        std::function<void()> runRecoveryHook;
        /** The window's project, whose resting pass the tick runs (none: the project keeps its own). */
        OrvelProject* const* project = nullptr;
    };

    explicit WindowTick (Context context);

    /** One tick's work. */
    void run();

private:
    Context context;
    bool audioErrorShown = false;
    int timerTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (WindowTick)
};

} // namespace orvel
