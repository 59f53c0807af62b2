/*
 * Asks stat() for the file's type; an empty path or a failed call gives false.
 */
#include "base/RegularFile.h"

#include <sys/stat.h>

namespace orvel
{

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

} // namespace orvel
