/*
 * Joins the modulation panel to a project by filling the panel's callbacks, then rebuilding it.
 * Edit reports go from the panel to the owner's hooks, while the menu extension and the card
 * services go from the panel into the project. The services search the project's node list afresh
 * on each call, so nodes added or removed later are seen without connecting again. The drift
 * submenu reaches the project through a shared host object that stops acting once the panel is
 * gone.
 */
#include "ui/modulation/ModulationPanelWiring.h"

#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/widgets/TempoDriftRangeEditor.h"

#include <memory>
#include <utility>

namespace orvel
{

namespace
{
/** The tempo-drift menu's view of the project. The menu and its call-out keep it alive through
    their callbacks; it acts only while the panel (and so the project) still exists. */
class PanelDriftHost final : public TempoDriftHost
{
public:
    PanelDriftHost (OrvelProject& p, ModulationMatrixPanel& owner) : project (p), panel (&owner) {}

    // The project is held as a plain reference, so this test must come before each use of it. The
    // SafePointer turns null when the panel is deleted, and the panel goes before the project
    // does.
    bool isLive() const noexcept { return panel != nullptr; }

    std::pair<float, float> getTempoDriftRange() const override
    {
        return isLive() ? project.getTempoDriftRange() : std::pair { 0.0f, 0.0f };
    }
    void setTempoDriftRange (float low, float high) override
    {
        if (isLive())
            project.setTempoDriftRange (low, high);
    }
    // With the panel gone the getters return fixed values (0 to 0 for the range, 120 here), so a
    // call-out still open has something to read.
    double getTempo() const override { return isLive() ? project.getTempo() : 120.0; }
    bool isLinkOn() const override { return isLive() && project.getLinkMode() != 0; }
    void addTempoDriftSource (int kind) override
    {
        if (isLive())
            project.addTempoDriftSource (kind);
    }

    ModulationMatrixPanel* getPanel() const noexcept { return panel.getComponent(); }

private:
    OrvelProject& project;
    juce::Component::SafePointer<ModulationMatrixPanel> panel;
};
} // namespace

void ModulationPanelWiring::connect (ModulationMatrixPanel& panel, OrvelProject& project, Hooks hooks)
{
    panel.onMatrixChanged = [hooks] (bool structural)
    {
        // Both hooks are optional. An unset one makes the report do nothing.
        const auto& mark = structural ? hooks.markProjectModified : hooks.markProjectChanged;
        if (mark)
            mark();
    };

    // Shared ownership matters here: the panel's own callback dies with the panel, but a menu or
    // call-out that is still open holds its copy and can go on calling the host.
    auto host = std::make_shared<PanelDriftHost> (project, panel);
    panel.extendAddMenu = [host, markModified = hooks.markProjectModified] (juce::PopupMenu& menu, juce::Component& anchor)
    {
        menu.addSeparator();
        menu.addSubMenu ("Tempo drift", TempoDriftRangeEditor::buildMenu (*host, anchor, [host, markModified] (bool changed)
                                                                          {
                                                                              auto* shown = host->getPanel();
                                                                              // With no panel left, neither the rebuild nor the
                                                                              // report happens.
                                                                              if (shown == nullptr)
                                                                                  return;
                                                                              // The rebuild depends on the flag, but the report
                                                                              // below is made either way.
                                                                              if (changed)
                                                                                  shown->refresh();
                                                                              if (markModified)
                                                                                  markModified();
                                                                          }));
    };

    // The lambdas capture this pointer by value, so they stay usable after connect returns for as
    // long as the project lives.
    auto* p = &project;
    panel.deps.getNoteSourceNodes = [p] { return noteSourceNodes (*p); };
    panel.deps.getPluginNodes = [p] { return pluginNodes (*p); };
    panel.deps.getLevelMeasurer = [p] (const juce::String& id) { return findLevelMeasurer (*p, id); };
    panel.deps.getMidiCCBindingManager = [manager = hooks.midiLearnManager] { return manager; };
    // Must stay last: cards receive the services when they are built, so those made before the
    // assignments above have to be replaced.
    panel.refresh();
}

SourcePanelDeps::NodeList ModulationPanelWiring::noteSourceNodes (const OrvelProject& project)
{
    SourcePanelDeps::NodeList list;
    for (const auto& node : project.getNodes())
    {
        const auto type = node->getNodeType();
        if (type == toInt (NodeType::pattern) || type == toInt (NodeType::rhythm) || type == toInt (NodeType::generator)
            || type == toInt (NodeType::transformer))
            list.emplace_back (node->getIdText(), node->name);
    }
    return list;
}

SourcePanelDeps::NodeList ModulationPanelWiring::pluginNodes (const OrvelProject& project)
{
    SourcePanelDeps::NodeList list;
    for (const auto& node : project.getNodes())
        // Only a plug-in that is there can be followed: a node whose plug-in did not load (a
        // hosted one missing on this machine) keeps its track but has nothing to measure.
        if (auto* plugin = dynamic_cast<const PluginNode*> (node.get());
            plugin != nullptr && plugin->getPlugin() != nullptr && plugin->getTrack() != nullptr)
            list.emplace_back (node->getIdText(), node->name);
    return list;
}

// The result points into a meter plug-in in the track's list and is valid only while that plug-in
// exists. Unlike pluginNodes, this asks for a track but not for a loaded plug-in.
engine::LevelMeasurer* ModulationPanelWiring::findLevelMeasurer (const OrvelProject& project, const juce::String& nodeIdText)
{
    for (const auto& node : project.getNodes())
    {
        if (node->getIdText() != nodeIdText)
            continue;
        auto* plugin = dynamic_cast<const PluginNode*> (node.get());
        auto* track = plugin != nullptr ? plugin->getTrack() : nullptr;
        // The first node with the id decides; a match that is no plug-in node, or has no track,
        // ends the search.
        if (track == nullptr)
            return nullptr;
        const auto& list = track->getPluginList();
        // The track's meter is the last level meter of its list.
        for (int i = list.size(); --i >= 0;)
            if (auto* meter = dynamic_cast<engine::LevelMeterPlugin*> (list[i]))
                return &meter->measurer;
        return nullptr;
    }
    return nullptr;
}

} // namespace orvel
