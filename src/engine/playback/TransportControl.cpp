/*
 * Keeps the transport state and decides when the edit's live playback context is created,
 * recompiled or freed. Setters update their own state first and then post a command to the
 * context, if there is one. Structure and device changes only mark a recompile and trigger an
 * async update, while inhibitors and render suspensions hold back compiling until the last of them
 * goes. The loop range is mirrored into separate live values, so it can be read without touching
 * the ValueTree.
 */
#include "engine/playback/TransportControl.h"

#include "base/Logger.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/Edit.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/model/EngineIDs.h"
#include "engine/playback/RenderPlan.h"

#include <cmath>

namespace orvel::engine
{

TransportControl::TransportControl (Edit& e, const juce::ValueTree& v) : state (v), edit (e)
{
    const double saved = state[IDs::position];
    // A saved position that is negative, infinite or NaN falls back to 0.
    position = std::isfinite (saved) && saved >= 0.0 ? saved : 0.0;
    readLoopState();
    edit.getEngine().getDeviceManager().addChangeListener (this);
}

TransportControl::~TransportControl()
{
    // Listening stops first, since a device change arriving later could trigger a new update after
    // the pending one was cancelled.
    edit.getEngine().getDeviceManager().removeChangeListener (this);
    cancelPendingUpdate();
    context.reset();
}

bool TransportControl::isLooping() const
{
    return state[IDs::looping];
}

void TransportControl::play (bool)
{
    // Without a context only this flag changes.
    playing = true;
    if (context != nullptr)
        context->postCommand (EditPlaybackContext::CommandType::play);
}

void TransportControl::stop (bool, bool, bool)
{
    playing = false;
    if (context != nullptr)
        context->postCommand (EditPlaybackContext::CommandType::stop);
}

double TransportControl::getPosition() const noexcept
{
    return position.load();
}

bool TransportControl::setPosition (double seconds)
{
    // A refused position leaves the live value, the saved state and the context as they were.
    if (! std::isfinite (seconds) || seconds < 0.0)
        return false;
    position = seconds;
    state.setProperty (IDs::position, seconds, nullptr);
    if (context != nullptr)
        context->postCommand (EditPlaybackContext::CommandType::setPosition, seconds);
    return true;
}

void TransportControl::setLooping (bool shouldLoop)
{
    state.setProperty (IDs::looping, shouldLoop, nullptr);
    readLoopState();
    edit.markChanged();
}

juce::Range<double> TransportControl::getLoopRange() const
{
    const double start = state[IDs::loopStart], end = state[IDs::loopEnd];
    // Guards against bad saved values: a start of 4 with an end of 2 gives an empty range, which
    // readLoopState() turns into no looping.
    if (std::isfinite (start) && std::isfinite (end) && start >= 0.0 && end > start)
        return { start, end };
    return {};
}

bool TransportControl::setLoopRange (juce::Range<double> range)
{
    const auto start = range.getStart(), end = range.getEnd();
    if (! std::isfinite (start) || ! std::isfinite (end) || start < 0.0 || end <= start)
        return false;
    state.setProperty (IDs::loopStart, start, nullptr);
    state.setProperty (IDs::loopEnd, end, nullptr);
    readLoopState();
    edit.markChanged();
    return true;
}

void TransportControl::readLoopState()
{
    const auto range = getLoopRange();
    // Publish the end before the flag so a reader never sees looping with a stale range.
    loopStartLive = range.getStart();
    loopEndLive = range.getEnd();
    loopingLive = isLooping() && ! range.isEmpty();
}

juce::Range<double> TransportControl::getLoopRangeLive() const noexcept
{
    if (! loopingLive.load (std::memory_order_acquire))
        return {};
    const double start = loopStartLive.load(), end = loopEndLive.load();
    // The two values are loaded separately, so a range being moved from 1..2 to 5..6 may be seen
    // as start 5 with end 2; that counts as no loop for this call.
    return end > start ? juce::Range<double> (start, end) : juce::Range<double>();
}

bool TransportControl::setPlaybackSpeedRatio (double ratio)
{
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return false;
    speedRatio = ratio;
    return true;
}

void TransportControl::ensureContextAllocated (bool force)
{
    if (edit.getRole() == Edit::EditRole::forRendering)
        return;

    // The request is only noted here. It also becomes a recompile when a context exists, because
    // the plan in use may be out of date by the time the block is lifted.
    if (numInhibitors > 0 || renderSuspensions > 0)
    {
        allocationPending = true;
        recompilePending = recompilePending || force || context != nullptr;
        return;
    }

    allocationPending = false;
    if (context == nullptr)
    {
        context = std::make_unique<EditPlaybackContext> (edit, false);
        compileNow();
        return;
    }

    // An existing context is left running untouched unless something asks for a new plan.
    if (force || recompilePending || edit.isStructurallyDirty())
        compileNow();
}

// Needs an existing context; callers check or create it first.
void TransportControl::compileNow()
{
    // This compile covers whatever was pending, so the queued update is dropped rather than
    // compiling the same edit twice.
    recompilePending = false;
    cancelPendingUpdate();

    auto& dm = edit.getEngine().getDeviceManager();
    RenderPlan::Settings settings;
    // A device that is not ready yet reports 0: the plan is built for the default format and
    // rebuilt when the device starts (a device change).
    settings.sampleRate = dm.getSampleRate() > 0.0 ? dm.getSampleRate() : DeviceManager::defaultSampleRate;
    settings.maxBlockSize = dm.getBlockSize() > 0 ? dm.getBlockSize() : DeviceManager::defaultBlockSize;
    settings.numOutputChannels = dm.getNumOutputChannels();
    settings.masterPair = dm.getDefaultWaveOutputDevice()->getPairIndex();
    settings.startTime = getPosition();
    settings.isRendering = false;

    // A new rate or block size withdraws the running plan first, so every plug-in is
    // initialised afresh while nothing runs it.
    if (auto* latest = context->getLatestPlan())
        if (latest->getSettings().sampleRate != settings.sampleRate
            || latest->getSettings().maxBlockSize != settings.maxBlockSize)
            context->withdrawPlan();

    // The new plan is compiled in full before it is handed over, and the dirty mark is cleared
    // only afterwards.
    context->installPlan (RenderPlan::compile (edit, settings));
    edit.clearStructurallyDirty();
    ++numCompiles;
}

void TransportControl::freePlaybackContext()
{
    cancelPendingUpdate();
    // Clearing the pending requests keeps a later guard release from bringing the context back on
    // their account.
    recompilePending = allocationPending = false;
    context.reset();
}

void TransportControl::restartPlayback()
{
    if (context != nullptr)
        ensureContextAllocated (true);
}

void TransportControl::editStructureChanged()
{
    if (context != nullptr || allocationPending)
    {
        recompilePending = true;
        // Async updates coalesce, so ten changes made in one go lead to one compile.
        triggerAsyncUpdate();
    }
}

void TransportControl::handleAsyncUpdate()
{
    // Conditions are checked again because a guard may have appeared since the trigger. If so, the
    // pending flag stays set for the guard's release to pick up.
    if (recompilePending && context != nullptr && numInhibitors == 0 && renderSuspensions == 0)
        compileNow();
}

void TransportControl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Device change: rate, block size or channels may differ; routing follows.
    if (context != nullptr)
    {
        recompilePending = true;
        triggerAsyncUpdate();
    }
}

TransportControl::ReallocationInhibitor::ReallocationInhibitor (TransportControl& t) : transport (t)
{
    ++transport.numInhibitors;
}

TransportControl::ReallocationInhibitor::~ReallocationInhibitor()
{
    // While a render suspension remains nothing happens here, and resumeAfterRender() takes over.
    // Otherwise a held-back allocation runs at once, whereas a plain recompile goes through the
    // async update.
    if (--transport.numInhibitors == 0 && transport.renderSuspensions == 0)
    {
        if (transport.allocationPending)
            transport.ensureContextAllocated (transport.recompilePending);
        else if (transport.recompilePending && transport.context != nullptr)
            transport.triggerAsyncUpdate();
    }
}

void TransportControl::suspendForRender()
{
    // Only the outermost suspension frees the context. The wish to restore it has its own flag,
    // since freePlaybackContext() clears the pending ones.
    if (renderSuspensions++ == 0 && context != nullptr)
    {
        reallocateAfterRender = true;
        freePlaybackContext();
    }
}

void TransportControl::resumeAfterRender()
{
    jassert (renderSuspensions > 0);
    if (renderSuspensions > 0 && --renderSuspensions == 0)
    {
        // The exchange comes first so the flag is reset even when an allocation is pending too. If
        // an inhibitor is still alive, ensureContextAllocated() just records the request for its
        // release.
        if (std::exchange (reallocateAfterRender, false) || allocationPending)
            ensureContextAllocated (true);
    }
}

} // namespace orvel::engine
