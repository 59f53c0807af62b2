/*
 * Forwards the bridge's public calls to Impl, which holds the state and does the work, and carries
 * the end of a preparation the other way, from Impl to onPreparationFinished. Destruction undoes
 * the changes to the live project first and drops Impl afterwards.
 */
#include "song/automation/SongParameterBridge.h"

#include "song/automation/SongParameterBridgeImpl.h"

namespace orvel::song
{

SongParameterBridge::SongParameterBridge (std::shared_ptr<SongBridgeProject> project, SongParameterRegistry& registry)
    : impl (std::make_unique<Impl> (std::move (project), registry))
{
    // Reads onPreparationFinished when a preparation ends instead of copying it here, so a handler
    // assigned after construction is still called and an empty one is skipped.
    impl->notifyPreparationFinished = [this]
    {
        if (onPreparationFinished)
            onPreparationFinished();
    };
}

SongParameterBridge::~SongParameterBridge()
{
    // Runs while impl still exists; Impl's own destructor calls shutdown once more, which must
    // therefore stay repeatable.
    shutdown();
    impl.reset();
}

void SongParameterBridge::refresh() { impl->refresh(); }

void SongParameterBridge::shutdown()
{
    // After impl has been reset there is nothing left to undo.
    if (impl != nullptr)
        impl->shutdown();
}

void SongParameterBridge::prepare (const SongDocument& document) { impl->prepare (document); }
bool SongParameterBridge::isPreparing() const noexcept { return impl->preparing; }
juce::String SongParameterBridge::getPreparationError() const { return impl->preparationError; }
juce::String SongParameterBridge::beginPlayback (const SongDocument& document) { return impl->beginPlayback (document); }
void SongParameterBridge::restoreLiveParameters() { impl->restoreLiveParameters(); }

void SongParameterBridge::applyLiveOverride (const ParameterAddress& address, std::optional<float> plainValue)
{
    impl->applyLiveOverride (address, plainValue);
}

void SongParameterBridge::clearLiveOverrides() { impl->clearLiveOverrides(); }

std::optional<float> SongParameterBridge::automatedValue (const ParameterAddress& address) const
{
    return impl->automatedValue (address);
}

void SongParameterBridge::suspendLiveOverrides() { impl->suspendLiveOverrides(); }
void SongParameterBridge::resumeLiveOverrides() { impl->resumeLiveOverrides(); }
void SongParameterBridge::collectRetiredPlans() { impl->collectRetiredPlans(); }

} // namespace orvel::song
