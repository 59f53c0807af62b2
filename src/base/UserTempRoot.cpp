/*
 * Settles on one folder for temporary files, creates it when missing and hands it back only after
 * looking at what really lies at that path. get() passes the environment and the home folder to
 * resolve(), which does the checking; each failed check leaves through refuse(), so the caller
 * gets an empty File and get() logs the reason.
 */
#include "base/UserTempRoot.h"

#include "base/Logger.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel
{

namespace
{
juce::File refuse (juce::String* refusal, const juce::String& reason)
{
    if (refusal != nullptr)
        *refusal = reason;
    return {};
}
} // namespace

juce::File UserTempRoot::resolve (const juce::String& runtimeDir, const juce::File& homeDir, juce::String* refusal)
{
    juce::File root;

    if (runtimeDir.isNotEmpty() && juce::File::isAbsolutePath (runtimeDir))
        root = juce::File (runtimeDir).getChildFile ("orvel");
    else if (homeDir != juce::File())
        root = homeDir.getChildFile (".cache").getChildFile ("Orvel").getChildFile ("tmp");
    else
        return refuse (refusal, "no runtime folder and no home folder");

    const auto path = root.getFullPathName();
    struct stat info {};

    if (::lstat (path.toRawUTF8(), &info) != 0)
    {
        // ENOENT is the one failure that leads on to creating the folder; anything else, such as a
        // parent that cannot be searched, ends in a refusal.
        if (errno != ENOENT)
            return refuse (refusal, path + ": " + juce::String (std::strerror (errno)));

        if (! root.getParentDirectory().createDirectory())
            return refuse (refusal, path + ": the parent folder cannot be created");

        // mkdir refuses to follow a link planted in the meantime; lstat below checks the result.
        if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return refuse (refusal, path + ": " + juce::String (std::strerror (errno)));

        // EEXIST was let through above because another process may have made the folder first;
        // this second look fills info for whatever is there now.
        if (::lstat (path.toRawUTF8(), &info) != 0)
            return refuse (refusal, path + ": " + juce::String (std::strerror (errno)));
    }

    if (S_ISLNK (info.st_mode))
        return refuse (refusal, path + " is a symbolic link");

    if (! S_ISDIR (info.st_mode))
        return refuse (refusal, path + " is not a folder");

    if (info.st_uid != ::geteuid())
        return refuse (refusal, path + " belongs to another user");

    // A folder at 0755 is brought to 0700 here; one already at 0700 needs no chmod call.
    if ((info.st_mode & 0777) != 0700 && ::chmod (path.toRawUTF8(), 0700) != 0)
        return refuse (refusal, path + ": its permissions cannot be narrowed to 0700");

    return root;
}

juce::File UserTempRoot::get()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    juce::String reason;
    auto root = resolve (runtime != nullptr ? juce::String::fromUTF8 (runtime) : juce::String(),
                         juce::File::getSpecialLocation (juce::File::userHomeDirectory), &reason);

    if (root == juce::File())
        ORVEL_LOG_ERROR ("Temporary folder refused: %s", reason.toRawUTF8());

    return root;
}

} // namespace orvel
