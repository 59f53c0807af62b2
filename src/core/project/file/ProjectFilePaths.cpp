#include "core/project/file/ProjectFilePaths.h"

#include "base/UserTempRoot.h"
#include "engine/model/Edit.h"

namespace orvel
{

namespace
{
bool isAbsoluteStoredPath (const juce::String& path)
{
    return path.startsWithChar ('/') || path.startsWithChar ('~');
}

/** The file a relative path names under a folder, or an empty file when the path leads out of
    the folder (getChildFile folds "..", so the check is made on the folded result). */
juce::File childWithin (const juce::File& folder, const juce::String& relativePath)
{
    const auto candidate = folder.getChildFile (relativePath);
    return candidate.isAChildOf (folder) ? candidate : juce::File();
}

/** A plain file name that may be looked up as a child of a folder. */
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}
} // namespace

juce::File resolveProjectFilePath (const juce::String& path, const juce::File& wavesFolder, const juce::File& searchFolder)
{
    if (path.isEmpty())
        return {};

    juce::File fallback;

    if (isAbsoluteStoredPath (path))
    {
        const juce::File file (path);
        if (isRegularFile (file))
            return file;
        fallback = file;
    }
    else
    {
        juce::Array<juce::File> folders;
        if (searchFolder != juce::File() && searchFolder.isDirectory())
            folders.add (searchFolder);
        folders.add (juce::File::getCurrentWorkingDirectory());

        for (const auto& folder : folders)
        {
            const auto candidate = childWithin (folder, path);
            if (isRegularFile (candidate))
                return candidate;
        }

        fallback = childWithin (folders.getFirst(), path);
        if (fallback == juce::File())
            fallback = folders.getFirst().getChildFile (juce::File::createLegalFileName (path.fromLastOccurrenceOf ("/", false, false)));
    }

    const auto name = fallback.getFileName();
    if (isPlainFileName (name))
    {
        juce::Array<juce::File> byName;
        if (wavesFolder != juce::File())
            byName.add (wavesFolder.getChildFile (name));
        if (const auto root = UserTempRoot::get(); root != juce::File())
            byName.add (root.getChildFile ("orvel_waves").getChildFile (name));

        for (const auto& candidate : byName)
            if (isRegularFile (candidate))
                return candidate;
    }

    // Something that exists but is no regular file (a device, a pipe, a folder) is never handed
    // out to be opened.
    if (fallback.exists() && ! isRegularFile (fallback))
        return {};

    return fallback;
}

juce::File getEditFileDirectory (engine::Edit& edit)
{
    const auto file = edit.getEditFile();
    return file == juce::File() ? juce::File() : file.getParentDirectory();
}

} // namespace orvel
