#pragma once

// Restoring an undo snapshot as the window does: stop, load the snapshot, reconnect the nodes.

#include "core/project/OrvelProject.h"

#include <gtest/gtest.h>

namespace orvel::test
{

inline ::testing::AssertionResult restoreUndoSnapshot (OrvelProject& project, const juce::ValueTree& state)
{
    if (! state.isValid())
        return ::testing::AssertionFailure() << "no snapshot to restore";
    project.stop();
    juce::String error;
    if (! project.loadFromValueTree (state, &error))
        return ::testing::AssertionFailure() << error;
    project.reconnectNodesAfterLoad();
    return ::testing::AssertionSuccess();
}

} // namespace orvel::test
