#pragma once

// Restoring saved trees into a node while another thread reads it under the graph lock, as the
// clock thread does during scene recall and preset loading.

#include "composition/nodes/CompositionNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace orvel::test
{

/** Restores the two trees into the node in turn on one thread while another thread, holding the
    graph lock, reads what the clock thread reads (`snapshot`) twice with a pause between. Every
    restore must happen whole under the lock: the reader never sees the fields change while it
    holds the lock, and only ever sees the node as one tree or the other left it (or as it was). */
inline void expectRestoresHoldTheGraphLock (CompositionNode& node, juce::CriticalSection& graphLock,
                                            const juce::ValueTree& first, const juce::ValueTree& second,
                                            const std::function<std::string()>& snapshot)
{
    node.nodeMutex = &graphLock;

    std::set<std::string> whole;
    whole.insert (snapshot());
    node.restoreState (first);
    whole.insert (snapshot());
    node.restoreState (second);
    whole.insert (snapshot());
    ASSERT_GE (whole.size(), 2u) << "the two trees must leave the node differently";

    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread writer ([&]
    {
        for (int i = 0; ! done.load(); ++i)
        {
            node.restoreState (i % 2 == 0 ? first : second);
            restores.fetch_add (1);
        }
    });

    // The writer must be running before the reader's rounds count.
    while (restores.load() < 2)
        std::this_thread::yield();

    int changedUnderTheLock = 0, torn = 0;
    std::string example;
    for (int round = 0; round < 400; ++round)
    {
        {
            const juce::ScopedLock lock (graphLock);
            const auto before = snapshot();
            for (int i = 0; i < 200; ++i)
                std::this_thread::yield();
            const auto after = snapshot();
            if (before != after)
            {
                ++changedUnderTheLock;
                example = before + " -> " + after;
            }
            if (whole.count (before) == 0)
            {
                ++torn;
                example = before;
            }
        }
        std::this_thread::yield();
    }

    done.store (true);
    writer.join();

    EXPECT_EQ (changedUnderTheLock, 0) << "fields changed while the graph lock was held: " << example;
    EXPECT_EQ (torn, 0) << "the node was seen half restored: " << example;
}

} // namespace orvel::test
