/*
 * Each block takes the current plan from the published slot, turns the block's start time into a
 * song beat through the edit's tempo sequence and has the plan write its controls for that beat.
 * The message thread swaps plans in and releases the replaced ones.
 */
#include "song/automation/SongAutomationPlugin.h"

#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"

namespace orvel::song
{

// The slot starts with an empty plan, so a block that runs before the first setPlan finds no
// entries and returns.
SongAutomationPlugin::SongAutomationPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info), plans (std::make_shared<const ParameterRuntimePlan>())
{
}

SongAutomationPlugin::~SongAutomationPlugin() = default;

void SongAutomationPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    // Reading the slot announces the plan, enabled or not, so replaced plans can be released.
    const auto& plan = plans.acquire();
    if (! enabled.load (std::memory_order_acquire) || plan.entries.empty())
        return;

    plan.applyAtBeat (getEdit().getTempoSequence().toBeats (rc.editTimeStart));
}

void SongAutomationPlugin::setPlan (std::shared_ptr<const ParameterRuntimePlan> plan)
{
    plans.store (std::move (plan));
}

void SongAutomationPlugin::collectRetired()
{
    plans.releaseRetired();
}

} // namespace orvel::song
