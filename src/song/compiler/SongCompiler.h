#pragma once

#include "song/compiler/CompileOptions.h"
#include "song/compiler/CompileResult.h"
#include "song/model/SongRecipe.h"

#include <atomic>

namespace orvel::song
{

/** Turns a recipe into a fixed performance: rebuilds the nodes that feed the destination from the
    recipe's captured graph as private objects, seeds them, wires them to private collectors and
    runs them offline from beat 0 to the recipe's length in steps of 1/1920 beat. The same recipe
    and options always give the same events. Touches no project, engine or live node, so any
    number of calls may run at once on different threads. */
class SongCompiler
{
public:
    static constexpr double stepBeats = 1.0 / 1920.0;
    static constexpr double minLengthBeats = 1.0 / 960.0;
    static constexpr double maxLengthBeats = 16384.0;
    static constexpr int maxGraphNodes = 2048;
    static constexpr int maxNeededNodes = 512;
    static constexpr int cancelPollSteps = 256;
    static constexpr std::uint64_t conductorSeedMask = 0xC0FFEE;

    /** Synchronous; `cancel` may be null and is polled at entry and every 256 steps. */
    static CompileResult compile (const SongRecipe& recipe, const CompileOptions& options,
                                  const std::atomic<bool>* cancel);

    /** The seed a private node gets: the recipe seed XOR the 64-bit string hash of its id text
        (h = h x 101 + character, from 0). */
    static std::uint64_t nodeSeed (std::uint64_t recipeSeed, const juce::String& idText) noexcept;

    SongCompiler() = delete;
};

} // namespace orvel::song
