#pragma once

// Editors that stand in for a node's real one where a test only needs what every editor (or every
// instrument editor) asks of the window.

#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"

namespace orvel::test
{

struct PlainEditor : public NodeEditorPanel
{
    using NodeEditorPanel::NodeEditorPanel;
    int getPreferredHeight() override { return 400; }
};

struct PresetEditor : public InstrumentEditorPanel
{
    explicit PresetEditor (CompositionNode* shown) : InstrumentEditorPanel (shown, { "test", nullptr, 0, "Test" }) {}
    void syncFromPlugin() override {}
    void showPresets() override {}
};

} // namespace orvel::test
