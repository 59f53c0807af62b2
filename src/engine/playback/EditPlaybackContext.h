#pragma once

#include "engine/devices/InputDeviceInstance.h"
#include "engine/playback/RenderPlan.h"
#include "engine/RetiredObjects.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace orvel::engine
{

class Edit;
class TransportControl;
class WaveInputDevice;

/** Runs an edit's current render plan, block by block, on one rendering thread: the device's
    audio thread for the live context, the calling thread for an offline render.

    Plans arrive from the message thread through an atomic pointer; the rendering thread takes
    a new one at the start of a block and hands the old one back through a lock-free queue, and
    the message thread destroys it 500 ms later (when nothing renders the context, the message
    thread swaps directly). The playhead belongs to the rendering thread: transport commands
    reach it through a single-producer queue and it publishes the position through an atomic. */
class EditPlaybackContext : private juce::Timer
{
public:
    EditPlaybackContext (Edit&, bool isRendering);
    /** Message thread: withdraws the plan and destroys every plan at once. */
    ~EditPlaybackContext() override;

    Edit& getEdit() const noexcept { return edit; }
    bool isRendering() const noexcept { return rendering; }

    // Message thread ---------------------------------------------------------------------
    /** Hands a plan to the rendering thread (or installs it directly when nothing renders). */
    void installPlan (std::unique_ptr<RenderPlan>);
    /** Takes the plan away and waits until the rendering thread has let go of it; every
        retired plan is destroyed now, so plug-ins are deinitialised before this returns. */
    void withdrawPlan();
    /** Destroys retired plans older than 500 ms (all of them when forced). */
    void releaseRetiredPlans (bool force = false);
    /** The plan last installed (it may still wait for the rendering thread). */
    const RenderPlan* getLatestPlan() const noexcept { return latestPlan; }
    int getNumRetiredPlansWaiting() const noexcept { return retired.size(); }
    /** True while a plan waits to be taken or released; otherwise the context keeps no timer. */
    bool isWatchingRetiredPlans() const noexcept { return isTimerRunning(); }

    enum class CommandType { play, stop, setPosition };
    /** Queues a transport command for the next block; false when the queue is full. */
    bool postCommand (CommandType, double value = 0.0);

    /** The instance of the input device in this context, made when missing (message thread).
        Instances for the inputs the edit routes are made with the context. */
    InputDeviceInstance* addWaveInputDeviceInstance (WaveInputDevice&);
    InputDeviceInstance* getInputDeviceInstance (const juce::String& deviceName) const;
    juce::Array<InputDeviceInstance*> getAllInputs() const;

    /** True while a device callback renders this context. */
    bool isDriven() const noexcept;

    // Rendering thread -------------------------------------------------------------------
    /** Renders numSamples and adds them into the outputs; splits into blocks of at most the
        plan's block size and at the loop end. */
    void process (float* const* outputs, int numOutputs, int numSamples) noexcept;

    /** Sets the playhead directly, before rendering starts (offline renders). */
    void setPlayhead (double editTime, bool isPlaying) noexcept;

    double getPlayheadTime() const noexcept { return publishedPosition.load (std::memory_order_acquire); }
    juce::uint64 getNumBlocksProcessed() const noexcept { return blocksProcessed.load (std::memory_order_acquire); }

private:
    struct Command
    {
        CommandType type = CommandType::stop;
        double value = 0.0;
    };

    void timerCallback() override;
    void takePendingPlan() noexcept;
    void applyCommands() noexcept;
    void renderSubBlock (float* const* outputs, int numOutputs, int start, int numSamples) noexcept;
    void collectRetired();
    void retireDirectly (RenderPlan*);
    void watchRetiredPlans();

    Edit& edit;
    TransportControl& transport;
    const bool rendering;
    std::vector<std::unique_ptr<InputDeviceInstance>> inputInstances;

    // Plan hand-over
    static RenderPlan* withdrawMarker() noexcept;
    std::atomic<RenderPlan*> pendingPlan { nullptr };
    std::atomic<RenderPlan*> takenAck { nullptr }; // the last pointer the rendering thread took
    bool registered = false, destroying = false;
    RenderPlan* currentPlan = nullptr; // owned by the rendering thread while driven
    const RenderPlan* latestPlan = nullptr;
    static constexpr int retireCapacity = 64;
    juce::AbstractFifo retireFifo { retireCapacity };
    std::array<RenderPlan*, retireCapacity> retireSlots {};

    RetiredObjects<RenderPlan> retired; // message thread

    // Transport commands (message thread to rendering thread)
    static constexpr int commandCapacity = 128;
    juce::AbstractFifo commandFifo { commandCapacity };
    std::array<Command, commandCapacity> commandSlots {};

    // Playhead (rendering thread)
    double editTime = 0.0;
    bool playing = false, allNotesOffPending = false;
    std::atomic<double> publishedPosition { 0.0 };
    std::atomic<juce::uint64> blocksProcessed { 0 };

    JUCE_DECLARE_NON_COPYABLE (EditPlaybackContext)
};

} // namespace orvel::engine
