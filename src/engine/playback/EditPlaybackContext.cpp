/*
 * Swaps render plans between the message thread and the thread that renders, and moves the
 * playhead as audio is produced. process takes a waiting plan, applies queued commands, renders in
 * pieces through renderSubBlock and then publishes the new position. Replaced plans travel back
 * through retireFifo into retired, from which the message thread releases them. isDriven picks the
 * path: while a callback runs, changes go through atomics and queues; otherwise the message thread
 * changes currentPlan and the playhead itself.
 */
#include "engine/playback/EditPlaybackContext.h"

#include "base/Logger.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/Engine.h"
#include "engine/playback/TransportControl.h"
#include "engine/devices/WaveInputDevice.h"

#include <cmath>
#include <thread>

namespace orvel::engine
{

RenderPlan* EditPlaybackContext::withdrawMarker() noexcept
{
    // Only the address matters: it differs from null and from every real plan, so it can travel
    // through pendingPlan as a request to drop the plan. It must never be dereferenced or deleted.
    static char marker;
    return reinterpret_cast<RenderPlan*> (&marker);
}

EditPlaybackContext::EditPlaybackContext (Edit& e, bool isRendering)
    : edit (e), transport (e.getTransport()), rendering (isRendering)
{
    editTime = transport.getPosition();
    publishedPosition = editTime;
    playing = transport.isPlaying();

    // An offline context is never registered, so isDriven stays false and its plans and commands
    // take effect directly.
    if (! rendering)
    {
        edit.getEngine().getDeviceManager().addPlaybackContext (this);
        registered = true;

        for (const auto& name : EditInputDevices (edit).getDeviceNames())
            inputInstances.push_back (std::make_unique<InputDeviceInstance> (*this, name));
    }
}

InputDeviceInstance* EditPlaybackContext::addWaveInputDeviceInstance (WaveInputDevice& device)
{
    if (auto* existing = getInputDeviceInstance (device.getName()))
        return existing;
    inputInstances.push_back (std::make_unique<InputDeviceInstance> (*this, device.getName()));
    return inputInstances.back().get();
}

InputDeviceInstance* EditPlaybackContext::getInputDeviceInstance (const juce::String& deviceName) const
{
    for (auto& i : inputInstances)
        if (i->getDeviceName() == deviceName)
            return i.get();
    return nullptr;
}

juce::Array<InputDeviceInstance*> EditPlaybackContext::getAllInputs() const
{
    juce::Array<InputDeviceInstance*> list;
    for (auto& i : inputInstances)
        list.add (i.get());
    return list;
}

EditPlaybackContext::~EditPlaybackContext()
{
    stopTimer();
    // Keeps withdrawPlan from registering the context again if a stalled device makes it detach.
    destroying = true;
    withdrawPlan();
    if (registered)
        edit.getEngine().getDeviceManager().removePlaybackContext (this);
    releaseRetiredPlans (true);
}

bool EditPlaybackContext::isDriven() const noexcept
{
    return ! rendering && registered && edit.getEngine().getDeviceManager().isAudioCallbackRunning();
}

void EditPlaybackContext::retireDirectly (RenderPlan* plan)
{
    // Takes ownership of a raw pointer swapped out of the hand-over; null and the marker own
    // nothing and are skipped.
    if (plan != nullptr && plan != withdrawMarker())
        retired.add (std::unique_ptr<RenderPlan> (plan));
}

void EditPlaybackContext::installPlan (std::unique_ptr<RenderPlan> plan)
{
    latestPlan = plan.get();

    if (isDriven())
    {
        // A plan published earlier and never taken was never rendered.
        retireDirectly (pendingPlan.exchange (plan.release(), std::memory_order_acq_rel));
    }
    else
    {
        // Plans the rendering thread handed back earlier go into retired first, so they stay ahead
        // of the ones retired below.
        collectRetired();
        retireDirectly (pendingPlan.exchange (nullptr, std::memory_order_acq_rel));
        retireDirectly (currentPlan);
        currentPlan = plan.release();
    }
    watchRetiredPlans();
}

void EditPlaybackContext::watchRetiredPlans()
{
    // The retirement watch runs only while a plan waits to be taken or released, so an idle
    // program does not wake for it.
    if (! rendering && ! isTimerRunning())
        startTimer (100);
}

void EditPlaybackContext::withdrawPlan()
{
    latestPlan = nullptr;
    bool acknowledged = false;

    if (isDriven())
    {
        // An earlier withdrawal may have left the marker here, which would end the wait below
        // before the rendering thread had dropped its present plan.
        takenAck.store (nullptr, std::memory_order_release);
        retireDirectly (pendingPlan.exchange (withdrawMarker(), std::memory_order_acq_rel));

        // The rendering thread takes the marker at its next block and acknowledges it after it
        // has let go of its plan. A device that stalls is given two seconds.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        // If the callback stops during the wait, nobody is left to take the marker, so isDriven
        // ends the loop early.
        while (takenAck.load (std::memory_order_acquire) != withdrawMarker() && isDriven()
               && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        acknowledged = takenAck.load (std::memory_order_acquire) == withdrawMarker();
        if (! acknowledged && isDriven())
        {
            ORVEL_LOG_WARN ("The audio device did not take a plan change within 2 s; detaching the edit from it");
            edit.getEngine().getDeviceManager().removePlaybackContext (this);
            registered = false;
        }
    }

    // The rendering thread has dropped its plan (and goes on seeing none), or nothing renders
    // the context any more and the message thread owns the current plan.
    collectRetired();
    // Without an acknowledgement the marker can still be pending; it is removed here so that a
    // later callback does not take it.
    retireDirectly (pendingPlan.exchange (nullptr, std::memory_order_acq_rel));
    // After an acknowledgement the rendering thread has already queued its plan and cleared
    // currentPlan, so the plan was collected above and must not be retired twice.
    if (! acknowledged)
    {
        retireDirectly (currentPlan);
        currentPlan = nullptr;
    }
    releaseRetiredPlans (true);

    // Undoes the detachment made after a timeout, so that the next installed plan can reach the
    // device again.
    if (! registered && ! rendering && ! destroying)
    {
        edit.getEngine().getDeviceManager().addPlaybackContext (this);
        registered = true;
    }
}

void EditPlaybackContext::collectRetired()
{
    // The ready entries may wrap around the array: four entries from slot 62 of 64 arrive as slots
    // 62 to 63 and 0 to 1. The scope frees the slots when it is destroyed, after both parts have
    // been copied out.
    const auto scope = retireFifo.read (retireFifo.getNumReady());
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto take = [&] (int start, int size) {
        for (int i = start; i < start + size; ++i)
            retired.add (std::unique_ptr<RenderPlan> (retireSlots[(size_t) i]), now);
    };
    take (scope.startIndex1, scope.blockSize1);
    take (scope.startIndex2, scope.blockSize2);
}

void EditPlaybackContext::releaseRetiredPlans (bool force)
{
    collectRetired();
    // Oldest first, so plug-ins are deinitialised in the order their plans were retired.
    retired.release (force);
}

void EditPlaybackContext::timerCallback()
{
    if (! isDriven() && pendingPlan.load() != nullptr)
    {
        // The device stopped before it took the last plan: install it here.
        auto* p = pendingPlan.exchange (nullptr);
        retireDirectly (currentPlan);
        // The marker stands for having no plan, so it must not end up in currentPlan.
        currentPlan = p == withdrawMarker() ? nullptr : p;
    }
    releaseRetiredPlans (false);

    if (pendingPlan.load (std::memory_order_acquire) == nullptr && retireFifo.getNumReady() == 0 && retired.size() == 0)
        stopTimer();
}

bool EditPlaybackContext::postCommand (CommandType type, double value)
{
    if (! isDriven())
    {
        // Nothing renders concurrently: apply at once.
        switch (type)
        {
            case CommandType::play: playing = true; break;
            case CommandType::stop:
                // Only a real change from playing to stopped asks for notes off; a repeated stop
                // does not.
                if (playing)
                    allNotesOffPending = true;
                playing = false;
                break;
            case CommandType::setPosition:
                if (value != editTime)
                    allNotesOffPending = true;
                editTime = value;
                publishedPosition = value;
                break;
        }
        return true;
    }

    // The scope commits the write when it is destroyed on return, so the rendering thread cannot
    // see the slot before the command is in it.
    const auto scope = commandFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;
    commandSlots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { type, value };
    return true;
}

void EditPlaybackContext::setPlayhead (double t, bool isPlaying) noexcept
{
    editTime = t;
    playing = isPlaying;
    publishedPosition = t;
}

void EditPlaybackContext::takePendingPlan() noexcept
{
    // The free slot is checked before the exchange because the old plan needs a place to go once
    // the new one is taken.
    if (pendingPlan.load (std::memory_order_acquire) == nullptr || retireFifo.getFreeSpace() < 1)
        return; // nothing new, or the message thread has not emptied the queue yet: keep going

    // The exchange may yield a newer plan than the load saw, or the marker, so only its result
    // counts.
    auto* next = pendingPlan.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return;

    if (currentPlan != nullptr)
    {
        // The scope closes with this block, so the old plan is in the queue before takenAck
        // announces the swap.
        const auto scope = retireFifo.write (1);
        retireSlots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = currentPlan;
    }
    currentPlan = next == withdrawMarker() ? nullptr : next;
    // Stored last with release: when withdrawPlan reads the marker with acquire, it also sees the
    // queued old plan and the cleared currentPlan.
    takenAck.store (next, std::memory_order_release);
}

void EditPlaybackContext::applyCommands() noexcept
{
    // Takes every command queued so far, in posting order. All take effect at the start of this
    // block, so a stop followed by a setPosition renders only the final state.
    const auto scope = commandFifo.read (commandFifo.getNumReady());
    auto apply = [this] (int start, int size) {
        for (int i = start; i < start + size; ++i)
        {
            const auto& c = commandSlots[(size_t) i];
            switch (c.type)
            {
                case CommandType::play: playing = true; break;
                case CommandType::stop:
                    if (playing)
                        allNotesOffPending = true;
                    playing = false;
                    break;
                case CommandType::setPosition:
                    if (c.value != editTime)
                        allNotesOffPending = true;
                    editTime = c.value;
                    break;
            }
        }
    };
    apply (scope.startIndex1, scope.blockSize1);
    apply (scope.startIndex2, scope.blockSize2);
}

void EditPlaybackContext::process (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    // Every thread that renders (device callback, offline render, render task) flushes
    // denormals to zero itself rather than relying on how the process was set up.
    const juce::ScopedNoDenormals noDenormals;
    if (! rendering)
        takePendingPlan();
    applyCommands();

    // Commands were applied even without a plan, which keeps their queue from filling, but no
    // position is published and no block is counted.
    if (currentPlan == nullptr)
        return;

    // Splits a large request to fit the plan: 1200 samples with a maximum of 512 become 512, 512
    // and 176. The maximum must be at least 1, since done grows only by n.
    const int maxBlock = currentPlan->getSettings().maxBlockSize;
    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (maxBlock, numSamples - done);
        renderSubBlock (outputs, numOutputs, done, n);
        done += n;
    }

    publishedPosition.store (editTime, std::memory_order_release);
    if (! rendering)
        transport.publishPosition (editTime);
    blocksProcessed.fetch_add (1, std::memory_order_acq_rel);
}

void EditPlaybackContext::renderSubBlock (float* const* outputs, int numOutputs, int start, int numSamples) noexcept
{
    auto& plan = *currentPlan;
    const double rate = plan.getSettings().sampleRate;

    RenderPlan::BlockInfo block;
    block.isPlaying = playing;
    block.liveMidiAudible = playing || plan.isPlayInStop();

    // A stopped block still renders, but editTime stays put, so each one starts at the same edit
    // time.
    if (! playing)
    {
        block.editStart = editTime;
        block.editEnd = editTime + numSamples / rate;
        // Reading and clearing the flag together delivers the request to exactly one render call.
        block.allNotesOff = std::exchange (allNotesOffPending, false);
        plan.render (block, outputs, numOutputs, start, numSamples);
        return;
    }

    const double ratio = transport.getPlaybackSpeedRatio();
    int remaining = numSamples;
    while (remaining > 0)
    {
        int n = remaining;
        // Edit time advances by samples times speed: 480 samples at 48000 Hz and ratio 2 cover
        // 0.02 s. The ratio also divides below, so it must not be zero.
        double end = editTime + n * ratio / rate;
        bool wraps = false;

        // Read again on each pass, so a loop range changed meanwhile applies from the next piece
        // on.
        const auto loop = transport.getLoopRangeLive();
        if (! loop.isEmpty() && editTime < loop.getEnd() && end > loop.getEnd())
        {
            // Split at the loop end; the rest of the block starts at the loop start.
            const auto toEnd = (int) std::ceil ((loop.getEnd() - editTime) * rate / ratio - 1.0e-9);
            // With the loop end 240 samples away and 480 left, 240 are rendered first. The tiny
            // subtraction above stops rounding noise from turning 240 into 241. At 479.5 samples
            // the ceiling gives 480, so nothing is split, but the piece still ends at the loop end
            // and wraps.
            if (toEnd >= 1 && toEnd < n)
                n = toEnd;
            end = loop.getEnd();
            wraps = true;
        }

        block.editStart = editTime;
        block.editEnd = end;
        block.allNotesOff = std::exchange (allNotesOffPending, false);
        plan.render (block, outputs, numOutputs, start + numSamples - remaining, n);

        // Assigns the exact loop start instead of carrying over the part of a sample gained by
        // rounding up.
        editTime = wraps ? loop.getStart() : end;
        remaining -= n;
    }
}

} // namespace orvel::engine
