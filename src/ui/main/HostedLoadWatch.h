#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace orvel
{

class PluginNode;

/** Follows the hosted plug-ins the window has just added until the engine has made their
    instances or given up on them. The engine makes an instance after the node exists (a later
    message), so the node is shown at once and this reports, once per node, whether it became
    ready or failed with the engine's error text. A node that is gone before that (deleted, or
    its project replaced) is forgotten without a report. Message thread only. */
class HostedLoadWatch : private juce::Timer
{
public:
    enum class Outcome
    {
        ready,
        failed
    };

    /** findNode answers the Plugin node of an id, or null once it is gone; report receives the
        node, the outcome and (for a failure) the engine's error text. */
    HostedLoadWatch (std::function<PluginNode* (const juce::Uuid&)> findNode,
                     std::function<void (PluginNode&, Outcome, const juce::String&)> report);
    ~HostedLoadWatch() override;

    /** Starts following a node; a node already followed is not added twice. */
    void follow (const juce::Uuid& nodeId);
    bool isFollowing (const juce::Uuid& nodeId) const;

    /** How often a followed load is looked at. */
    static constexpr int checkIntervalMs = 20;

private:
    void timerCallback() override;

    std::function<PluginNode* (const juce::Uuid&)> findNode;
    std::function<void (PluginNode&, Outcome, const juce::String&)> report;
    std::vector<juce::Uuid> followed;

    JUCE_DECLARE_NON_COPYABLE (HostedLoadWatch)
};

} // namespace orvel
