#pragma once

#include "song/automation/DeterministicControlStream.h"
#include "song/model/ParameterAddress.h"
#include "song/model/SongAutomationLane.h"
#include "song/model/SongTempoPointMap.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvel::song
{

/** Rendered streams by the key text of their target address. */
using DeterministicControlStreams = std::map<juce::String, std::shared_ptr<const DeterministicControlStream>>;

/** Told at every cancel poll (every 256 samples) of the sampling: the index of the next sample and the count. */
using ControlStreamRenderProgress = std::function<void (std::int64_t sampleIndex, std::int64_t sampleCount)>;

/** The most samples one render writes, across all its streams. */
constexpr std::int64_t controlStreamSampleBudget = 16000000;

/** Renders, offline and from a fixed seed, the modulation that reaches each target into a stream,
    from a private matrix restored from the snapshot (a "ModulationMatrix" tree) and played by the
    song's lanes of modulation parameters. Sample i lies i / rate seconds into the song; its beat
    follows the tempo map, so sources running in hertz keep their speed under tempo changes.
    Returns an empty text and replaces `result` on success; otherwise returns why it failed and
    leaves `result` as it was: cancelled, tempo modulation, an input-driven or legacy automation
    source that a target needs, or more samples than the budget. Worker thread; touches no live
    object. A null cancel flag never cancels. */
juce::String renderDeterministicControlStreams (const juce::ValueTree& matrixSnapshot, const std::vector<ParameterAddress>& targets,
                                                const std::vector<SongAutomationLane>& modulationLanes, std::uint64_t seed,
                                                const std::shared_ptr<std::atomic<bool>>& cancel, const SongTempoPointMap& tempoMap,
                                                double endBeat, DeterministicControlStreams& result,
                                                const ControlStreamRenderProgress& progress = {});

/** The same at one constant song tempo in BPM. */
juce::String renderDeterministicControlStreams (const juce::ValueTree& matrixSnapshot, const std::vector<ParameterAddress>& targets,
                                                const std::vector<SongAutomationLane>& modulationLanes, std::uint64_t seed,
                                                const std::shared_ptr<std::atomic<bool>>& cancel, double tempo, double endBeat,
                                                DeterministicControlStreams& result, const ControlStreamRenderProgress& progress = {});

} // namespace orvel::song
