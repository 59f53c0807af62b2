#pragma once

#include "audio/OwnEnginePlugin.h"

#include <atomic>

namespace orvel
{

/** "orvel_mono_duplicator": copies the first channel onto the second, so that a mono input is
    heard on both sides. Switched on from construction; the audio input wiring toggles it. The
    flag is the only state (the owning node saves whether its input is mono). */
class MonoDuplicatorPlugin : public OwnEnginePlugin<MonoDuplicatorPlugin>
{
public:
    static constexpr const char* description = "Mono Duplicator Plugin";
    static constexpr const char* name = "Mono Duplicator";
    static constexpr const char* xmlTypeName = "orvel_mono_duplicator";

    explicit MonoDuplicatorPlugin (const engine::PluginCreationInfo& info) : OwnEnginePlugin (info) {}

    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext& context) override;

    /** Any thread. */
    void setDuplicating (bool shouldDuplicate) noexcept { duplicating.store (shouldDuplicate, std::memory_order_relaxed); }
    bool isDuplicating() const noexcept { return duplicating.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> duplicating { true };
};

} // namespace orvel
