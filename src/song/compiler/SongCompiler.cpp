/*
 * Runs one compile through a local session in the order prepare, runSteps, finish, returning early
 * with the result of whichever of the first two stops it.
 */
#include "song/compiler/SongCompiler.h"

#include "song/compiler/CompileSession.h"

namespace orvel::song
{

std::uint64_t SongCompiler::nodeSeed (std::uint64_t recipeSeed, const juce::String& idText) noexcept
{
    // The seed depends on the id text, not on the order nodes are built in.
    return recipeSeed ^ (std::uint64_t) idText.hashCode64();
}

CompileResult SongCompiler::compile (const SongRecipe& recipe, const CompileOptions& options, const std::atomic<bool>* cancel)
{
    CompileSession session (recipe, options, cancel);
    if (auto refusal = session.prepare())
        return std::move (*refusal);
    if (auto stopped = session.runSteps (session.getNumSteps()))
        return std::move (*stopped);
    return session.finish();
}

} // namespace orvel::song
