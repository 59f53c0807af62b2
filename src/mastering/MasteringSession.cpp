/*
 * Saves a mastering session as a ValueTree, reads it back, and names the folders its audio lives
 * in. Takes and references go through the same list code and differ only in the type of their
 * parent node. On reading, each take's file is checked against the work folder, and the selections
 * are checked last, against the lists that were actually built.
 */
#include "mastering/MasteringSession.h"

namespace orvel::mastering
{

namespace
{
const juce::Identifier sessionType ("MasteringSession"), takesType ("Takes"), referencesType ("References"),
    selectedTakeKey ("selectedTake"), selectedReferenceKey ("selectedReference");

juce::ValueTree listToValueTree (const juce::Identifier& type, const std::vector<MasteringTake>& list)
{
    juce::ValueTree node (type);
    for (const auto& take : list)
        node.appendChild (takeToValueTree (take), nullptr);
    return node;
}

/** An existing file must be a regular file inside the work folder; a missing one keeps its path
    (it may come back, and opening it is checked again) when the path names a place inside. */
bool isAllowedTakeFile (const juce::File& file, const juce::File& workFolder)
{
    const auto path = file.getFullPathName();
    // Must come before isAChildOf, which goes by the path's parent folders: a path that climbs out
    // through ".." would still look like a child of the work folder.
    if (path.isEmpty() || path.contains ("/../") || path.endsWith ("/.."))
        return false;
    // exists() follows links, so a link with a missing target reports false. The second test sends
    // it to the strict check instead of letting it pass as a merely missing file.
    if (file.exists() || file.isSymbolicLink())
        return isRegularFileInside (file, workFolder);
    return file.isAChildOf (workFolder);
}

std::vector<MasteringTake> listFromValueTree (const juce::ValueTree& node, const juce::File& workFolder)
{
    std::vector<MasteringTake> list;
    for (const auto& child : node)
    {
        auto take = takeFromValueTree (child);
        if (! take.isUsable())
            continue;
        // Clearing the file after the usability test keeps the take in the list, so the takes
        // behind it do not move up.
        if (! isAllowedTakeFile (take.file, workFolder))
            take.file = juce::File();
        list.push_back (std::move (take));
    }
    return list;
}

/** The stored index when it is a whole number from 0 up to (not including) the size, else -1. */
int selectionOf (const juce::ValueTree& tree, const juce::Identifier& key, size_t size)
{
    const auto& value = tree.getProperty (key);
    juce::int64 index = -1;
    if (value.isInt() || value.isInt64())
        index = static_cast<juce::int64> (value);
    else if (value.isString() && value.toString().trim().containsOnly ("-0123456789") && value.toString().isNotEmpty())
        index = value.toString().getLargeIntValue();
    return index >= 0 && static_cast<size_t> (index) < size ? static_cast<int> (index) : -1;
}
} // namespace

juce::File masteringWorkFolder (const juce::File& applicationDataFolder)
{
    return applicationDataFolder.getChildFile ("Mastering");
}

juce::File takesFolder (const juce::File& workFolder) { return workFolder.getChildFile ("Takes"); }
juce::File referencesFolder (const juce::File& workFolder) { return workFolder.getChildFile ("References"); }
juce::File previewsFolder (const juce::File& workFolder) { return workFolder.getChildFile ("Previews"); }

juce::ValueTree sessionToValueTree (const MasteringSession& session)
{
    juce::ValueTree tree (sessionType);
    tree.appendChild (listToValueTree (takesType, session.takes), nullptr);
    tree.appendChild (listToValueTree (referencesType, session.references), nullptr);
    tree.setProperty (selectedTakeKey, session.selectedTake, nullptr);
    tree.setProperty (selectedReferenceKey, session.selectedReference, nullptr);
    return tree;
}

MasteringSession sessionFromValueTree (const juce::ValueTree& tree, const juce::File& workFolder)
{
    MasteringSession session;
    if (! tree.hasType (sessionType))
        return session;

    session.takes = listFromValueTree (tree.getChildWithName (takesType), workFolder);
    session.references = listFromValueTree (tree.getChildWithName (referencesType), workFolder);
    // Needs the finished lists: with three takes, a stored 2 is kept and a stored 3 becomes -1.
    session.selectedTake = selectionOf (tree, selectedTakeKey, session.takes.size());
    session.selectedReference = selectionOf (tree, selectedReferenceKey, session.references.size());
    return session;
}

} // namespace orvel::mastering
