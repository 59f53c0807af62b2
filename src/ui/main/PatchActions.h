#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class MainComponent;

/** The window's patch commands: "Import Patch..." brings the nodes of a ".ovpatch" file into the
    project beside the existing ones, with their cables and modulation; "Export Selection..."
    writes the selected nodes with the cables among them and the modulation that drives them.
    Results are told in the status line. Message thread only. */
class PatchActions
{
public:
    static constexpr const char* filePatterns = "*.ovpatch";

    explicit PatchActions (MainComponent& owner) : main (owner) {}

    /** Opens the open dialog; the picked file is imported while the window still exists. */
    void importPatch();
    /** Opens the save dialog for the selection; nothing without selected nodes. */
    void exportSelection();

    /** Imports a patch file; false (with the status said) when nothing was imported. */
    bool importFile (const juce::File& file);
    /** Writes the selected nodes (the Mixer left out) as a patch; false when nothing was written. */
    bool exportSelectionTo (const juce::File& file);

private:
    MainComponent& main;
};

} // namespace orvel
