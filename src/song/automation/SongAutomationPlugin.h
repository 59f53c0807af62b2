#pragma once

#include "audio/OwnEnginePlugin.h"
#include "audio/PublishedSlot.h"
#include "song/automation/ParameterRuntimePlan.h"

#include <atomic>
#include <memory>

namespace orvel::song
{

/** "orvel_song_automation": plays song automation on its track. Once per block it converts the
    block's start into a song beat through the edit's tempo snapshot and lets the installed plan
    write every planned control for that beat. Audio and MIDI pass through untouched.

    Plans reach the audio thread through a published slot: the block announces the plan it reads,
    and replaced plans are released on the message thread once the block no longer announces
    them. The announcement is also the record of the plan in use, made whether or not the plug-in
    is enabled, so retired plans are freed while song automation is off. It keeps nothing in the
    edit's state tree. */
class SongAutomationPlugin : public OwnEnginePlugin<SongAutomationPlugin>
{
public:
    static constexpr const char* description = "Song Automation";
    static constexpr const char* name = "Song Automation";
    static constexpr const char* xmlTypeName = "orvel_song_automation";

    explicit SongAutomationPlugin (const engine::PluginCreationInfo&);
    ~SongAutomationPlugin() override;

    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;

    // Message thread -------------------------------------------------------------------------

    /** Installs a plan (null installs an empty one) and frees the plans no block uses any more. */
    void setPlan (std::shared_ptr<const ParameterRuntimePlan> plan);
    /** Frees the replaced plans that the audio thread no longer reads. */
    void collectRetired();
    /** The installed plan (an empty one before the first setPlan). */
    std::shared_ptr<const ParameterRuntimePlan> getPlan() const { return plans.load(); }
    /** Replaced plans still held because the audio thread may read them. */
    int getNumRetiredPlans() const { return plans.getNumRetired(); }

    // Any thread -----------------------------------------------------------------------------

    /** The plan the last block read (null before the first block); only for comparison. */
    const ParameterRuntimePlan* getPlanInUse() const noexcept { return plans.getReaderAnnouncement(); }

    /** Whether blocks apply the plan; the bridge switches it. Off at creation. */
    std::atomic<bool> enabled { false };

private:
    PublishedSlot<ParameterRuntimePlan> plans;

    JUCE_DECLARE_NON_COPYABLE (SongAutomationPlugin)
};

} // namespace orvel::song
