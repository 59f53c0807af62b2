#pragma once

#include "mastering/MasteringState.h"
#include "mastering/MeterSnapshot.h"
#include "mastering/ProcessSpec.h"

#include <memory>

namespace orvel::mastering
{

/** The realtime signal processor of the mastering chain: input trim, the six ordered modules, the
    maximizer, the output mix with the order fade and the global bypass, and output metering.
    Processes up to two channels in place at a fixed latency that does not depend on which modules
    are on. No locks and no atomics: one thread at a time per instance; setState() and process()
    never allocate. */
class MasteringChainEngine
{
public:
    MasteringChainEngine();
    ~MasteringChainEngine();

    MasteringChainEngine (const MasteringChainEngine&) = delete;
    MasteringChainEngine& operator= (const MasteringChainEngine&) = delete;

    /** Sets the format and the first settings; sizes everything. The rate is clamped to
        32000..192000 Hz (a warning is logged when it had to be). May allocate; never call it while
        process() runs. */
    void prepare (const ProcessSpec& spec, const MasteringState& state);

    /** Applies new settings before the process() call that should use them; ignored while
        unprepared. A quality change takes effect only at the next prepare(). */
    void setState (const MasteringState& state) noexcept;

    /** Processes in place. Channel 0 is left; the right channel is channel 1, or channel 0 again for
        a mono call (then only channel 0 is written). Channels beyond the second are untouched. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Clears all processing state; ignored while unprepared. */
    void reset() noexcept;

    bool isPrepared() const noexcept;
    /** The total latency in samples (0 while unprepared). */
    int getLatencySamples() const noexcept;
    MeterSnapshot getMeterSnapshot() const noexcept;

    /** The rate the chain is designed for (the prepared rate after clamping). */
    double getProcessingSampleRate() const noexcept;
    /** True when the last prepare() was given a rate outside 32000..192000 Hz. */
    bool wasSampleRateClamped() const noexcept;

    static constexpr double minimumSampleRate = 32000.0;
    static constexpr double maximumSampleRate = 192000.0;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace orvel::mastering
