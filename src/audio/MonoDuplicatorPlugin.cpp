/*
 * Overwrites the second channel with the first across the block's range, when switched on and
 * given at least two channels.
 */
#include "audio/MonoDuplicatorPlugin.h"

#include "engine/plugins/PluginRenderContext.h"

namespace orvel
{

void MonoDuplicatorPlugin::applyToBuffer (const engine::PluginRenderContext& context)
{
    auto* block = context.destBuffer;
    const int n = context.bufferNumSamples;
    // A buffer marked clear is already silent on both channels.
    if (! isDuplicating() || block == nullptr || n < 1 || block->getNumChannels() < 2 || block->hasBeenCleared())
        return;

    block->copyFrom (1, context.bufferStartSample, *block, 0, context.bufferStartSample, n);
}

} // namespace orvel
