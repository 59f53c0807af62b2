#pragma once

#include "mastering/MasteringState.h"
#include "mastering/MasteringTake.h"
#include "mastering/codec/MasteringCodec.h"
#include "mastering/offline/MasterDelivery.h"

#include <atomic>
#include <memory>
#include <vector>

namespace orvel::mastering
{

/** The takes and references that a work folder holds. */
struct SavedTakes
{
    std::vector<MasteringTake> takes;
    std::vector<MasteringTake> references;
};

/** Lists the audio files of the work folder's "Takes" and "References" (not recursive, sorted by
    path, hidden files skipped): only regular files that lie inside the work folder once links are
    resolved and that probe as usable takes. Stops at once when cancelled. */
SavedTakes loadSavedTakes (const juce::File& workFolder, const std::atomic<bool>& cancel);

struct ImportedTake
{
    juce::Result status = juce::Result::ok();
    MasteringTake take;
    /** What the take holds in place of what its file declares, as sentences ("It is cut short:
        ..."); empty when it holds all of it, undamaged. */
    juce::String note;
};

/** Stores a fixed copy of a regular audio file in the folder, named after the source with a new
    id: copied into a hidden temporary file beside the target, probed and read through there and
    only then renamed. The copy must decode to at least one whole frame of undamaged audio; a file
    cut short is taken at the length it holds, and damaged samples (repaired when read) are
    counted, both said in the note. The take is named after the source and refers to the copy. A
    cancelled or failed copy leaves no file behind. */
ImportedTake importTakeCopy (const juce::File& source, const juce::File& destinationFolder,
                             const std::atomic<bool>& cancel);

/** What a delivery is asked for: format 0, 1 (PCM with dither), 2 (32-bit float) or 3 (MP3). */
struct DeliveryChoice
{
    juce::File output;
    int format = 1;
    double sampleRate = 0.0; // WAV: 0 keeps the take's rate; MP3: 44100 or 48000
    int bitrateKbps = 320;   // MP3 only
};

inline constexpr int deliveryFormatMp3 = 3;

/** Renders and verifies a delivery. An MP3 result is reported as a WAV delivery's would be: the
    encoded file as the delivered take, the decoded measurement as the verification. */
DeliveryReport deliverTake (const MasteringTake& take, const MasteringState& settings, const DeliveryChoice& choice,
                            const std::shared_ptr<MasteringCodec>& codec, const std::atomic<bool>& cancel);

} // namespace orvel::mastering
