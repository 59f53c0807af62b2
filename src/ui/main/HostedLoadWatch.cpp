/*
 * Polls a list of node ids on a timer until each plug-in has its instance or has stopped loading.
 * follow() puts an id on the list and starts the timer; timerCallback() looks each id up again,
 * sorts it into finished or still loading, and stops the timer once the list is empty.
 */
#include "ui/main/HostedLoadWatch.h"

#include "composition/nodes/PluginNode.h"
#include "engine/plugins/ExternalPlugin.h"

#include <algorithm>

namespace orvel
{

HostedLoadWatch::HostedLoadWatch (std::function<PluginNode* (const juce::Uuid&)> find,
                                  std::function<void (PluginNode&, Outcome, const juce::String&)> onOutcome)
    : findNode (std::move (find)), report (std::move (onOutcome))
{
}

HostedLoadWatch::~HostedLoadWatch()
{
    stopTimer();
}

void HostedLoadWatch::follow (const juce::Uuid& nodeId)
{
    if (! isFollowing (nodeId))
        followed.push_back (nodeId);
    if (! isTimerRunning())
        startTimer (checkIntervalMs);
}

bool HostedLoadWatch::isFollowing (const juce::Uuid& nodeId) const
{
    return std::find (followed.begin(), followed.end(), nodeId) != followed.end();
}

void HostedLoadWatch::timerCallback()
{
    // The outcomes are collected first: a report may delete nodes or follow new ones.
    std::vector<std::pair<juce::Uuid, Outcome>> outcomes;
    std::vector<juce::Uuid> stillLoading;
    for (const auto& id : followed)
    {
        auto* node = findNode (id);
        auto* hosted = node != nullptr ? dynamic_cast<engine::ExternalPlugin*> (node->getPlugin()) : nullptr;
        if (node == nullptr || node->getPlugin() == nullptr)
            continue;   // gone: nothing to say
        // A plug-in that is not an ExternalPlugin has no instance to wait for, so it is ready on
        // the first tick.
        if (hosted == nullptr || hosted->getAudioPluginInstance() != nullptr)
            outcomes.emplace_back (id, Outcome::ready);
        else if (hosted->isInitialisingAsync())
            stillLoading.push_back (id);
        else
            outcomes.emplace_back (id, Outcome::failed);
    }
    // Updated before the reports run, so a follow() made inside one adds to the new list and
    // restarts a stopped timer.
    followed = std::move (stillLoading);
    if (followed.empty())
        stopTimer();

    for (const auto& [id, outcome] : outcomes)
        if (auto* node = findNode (id))
        {
            auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
            report (*node, outcome, hosted != nullptr ? hosted->getLoadError() : juce::String());
        }
}

} // namespace orvel
