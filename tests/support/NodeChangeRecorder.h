#pragma once

// Records what an editor panel reports through onNodeChanged: one entry per report, true for a
// report that asks for an undo snapshot at once.

#include "ui/editors/NodeEditorPanel.h"

#include <vector>

namespace orvel::test
{

class NodeChangeRecorder
{
public:
    explicit NodeChangeRecorder (NodeEditorPanel& panel)
    {
        panel.onNodeChanged = [this] (bool snapshotNow) { reports.push_back (snapshotNow); };
    }

    void clear() { reports.clear(); }

    std::vector<bool> reports;
};

} // namespace orvel::test
