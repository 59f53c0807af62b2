#pragma once

#include "mastering/MasteringState.h"
#include "mastering/codec/MasteringCodec.h"
#include "mastering/offline/TakeAnalysis.h"

#include <atomic>
#include <memory>

namespace orvel::mastering
{

/** What an encoded delivery is asked for. */
struct CodecDeliveryRequest
{
    juce::File output;              // the encoded file
    int bitrateKbps = 320;          // 128, 192, 256 or 320
    double sampleRate = 44100.0;    // rate of the PCM master; 0 keeps the take's rate
    bool adjustHeadroom = true;     // trim and encode again while the decoded peak is over the ceiling
    juce::File decodedOutput;       // where to keep the decoded audio; empty: not kept
    juce::File encoderInputOutput;  // where to keep the encoded PCM master; empty: not kept
};

/** What an encoded delivery did. */
struct CodecDeliveryReport
{
    juce::String error;
    juce::File encodedFile;
    MasteringTake decodedTake;      // only when decodedOutput was given
    MasteringTake encoderInputTake; // only when encoderInputOutput was given
    TakeAnalysis decodedAnalysis;   // of the last encode's decoded audio
    juce::String codecName;
    juce::String summary;           // on success
    bool ceilingPassed = false;
    float preEncodeTrimDb = 0.0f;   // sum of the trims applied to the PCM master
};

/** Renders a 32-bit float PCM master of the take, encodes it with the codec, decodes it back,
    checks that the decoded audio is complete and aligned, measures it and compares its true peak
    with the Maximizer ceiling; with adjustHeadroom it lowers the master and encodes again until
    the peak fits, at most four encodes. Outputs are replaced only by verified content. Blocks:
    job threads only. */
CodecDeliveryReport deliverWithCodec (const MasteringTake& take, const MasteringState& settings,
                                      const CodecDeliveryRequest& request, const std::shared_ptr<MasteringCodec>& codec,
                                      const std::atomic<bool>* cancel);

/** Rewrites the take's WAV file in place as 32-bit float multiplied by 10^(gainDb / 20). A gain
    of -100 dB or lower (or one that is not finite) is refused: it would leave a silent master.
    Returns an error sentence, empty on success. */
juce::String applyCodecHeadroom (const MasteringTake& take, const std::atomic<bool>* cancel, float gainDb);

} // namespace orvel::mastering
