#pragma once

#include "mastering/MasteringTake.h"

#include <atomic>

namespace orvel::mastering
{

/** An encoder with its own decoder, as MP3 delivery and the MP3 comparison use it. Instances
    hold no state: one shared instance serves every job. */
class MasteringCodec
{
public:
    virtual ~MasteringCodec() = default;

    /** The display name, for reports. */
    virtual juce::String name() const = 0;

    /** Encodes the source take (a WAV file) into encodedOutput at the bitrate in kbit/s, decodes
        the result into decodedOutput as a 32-bit float WAV with exactly the source's frame count
        and its start aligned with the source, and returns an error sentence, empty on success.
        The outputs are replaced only when both are complete. Stops with "Cancelled." once the
        flag (may be null) holds true. Blocking: job threads only. */
    virtual juce::String encode (const MasteringTake& source, const juce::File& encodedOutput,
                                 const juce::File& decodedOutput, int bitrateKbps,
                                 const std::atomic<bool>* cancel) const = 0;
};

} // namespace orvel::mastering
