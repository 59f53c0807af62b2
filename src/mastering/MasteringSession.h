#pragma once

#include "mastering/MasteringTake.h"

#include <vector>

namespace orvel::mastering
{

/** The takes and references of a mastering session with their selections, and the folders their
    audio lives in. A plain value record; the saved form is the "MasteringSession" tree. */
struct MasteringSession
{
    std::vector<MasteringTake> takes;
    std::vector<MasteringTake> references;
    int selectedTake = -1;
    int selectedReference = -1;

    bool operator== (const MasteringSession&) const = default;
};

/** The mastering work folder inside the application data folder, and its subfolders. */
juce::File masteringWorkFolder (const juce::File& applicationDataFolder);
juce::File takesFolder (const juce::File& workFolder);
juce::File referencesFolder (const juce::File& workFolder);
juce::File previewsFolder (const juce::File& workFolder);

/** The "MasteringSession" tree of the lists and selections. */
juce::ValueTree sessionToValueTree (const MasteringSession& session);

/** Reads a "MasteringSession" tree (anything else gives an empty session). Only usable takes
    enter the lists, in stored order; a selection that is missing, not a whole number or not
    below its list's length becomes -1. A take whose file exists but is not a regular file inside
    the work folder (links resolved), or whose path points outside it, keeps its place but loses
    its file: it counts as missing, and no session routine opens a path a foreign project chose.
    A file that is merely missing keeps its path. */
MasteringSession sessionFromValueTree (const juce::ValueTree& tree, const juce::File& workFolder);

} // namespace orvel::mastering
