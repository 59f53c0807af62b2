#pragma once

#include "engine/plugins/Plugin.h"

namespace orvel
{

/** The shape every engine plug-in of the program shares. The derived class names itself with
    three static texts: `description` (the selectable description), `name` (getName) and
    `xmlTypeName` (the registered type, beginning with "orvel_", also stored in the state tree).

    The program finds its own plug-ins on a track by run-time type, never by name. Their settings
    survive a save either as parameter-bound properties of the state tree or in the owning node's
    save tree, so restoring from a tree does nothing here. */
template <typename Derived>
class OwnEnginePlugin : public engine::Plugin
{
public:
    explicit OwnEnginePlugin (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}

    juce::String getSelectableDescription() override { return Derived::description; }
    juce::String getName() const override { return Derived::name; }
    juce::String getPluginType() override { return Derived::xmlTypeName; }

    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}
};

} // namespace orvel
