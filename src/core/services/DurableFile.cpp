/*
 * Writes through a sibling temporary file in a fixed order: fill, close, compare the size, sync,
 * rename over the target, then sync the folder. A failure before the rename returns early, and the
 * TemporaryFile object deletes its file on leaving scope.
 */
#include "core/services/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvel
{

namespace
{
bool syncPath (const juce::File& path, int openFlags)
{
    const int fd = ::open (path.getFullPathName().toRawUTF8(), openFlags | O_CLOEXEC);
    if (fd < 0)
        return false;

    const bool synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}
} // namespace

bool syncFileToDisk (const juce::File& file)
{
    return syncPath (file, O_WRONLY);
}

bool writeFileDurably (const juce::File& target, const void* data, size_t numBytes)
{
    // Null data is accepted only with a size of 0, which produces an empty file.
    if (numBytes > 0 && data == nullptr)
        return false;

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    juce::TemporaryFile temp (target);
    const auto& tempFile = temp.getFile();

    {
        juce::FileOutputStream out (tempFile, 32768);
        if (! out.openedOk())
            return false;

        // A FileOutputStream opens an existing file at its end, so without the rewind and
        // truncation leftover bytes would stay in front of the new ones.
        out.setPosition (0);
        out.truncate();

        if (numBytes > 0 && ! out.write (data, numBytes))
            return false;

        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    if (! tempFile.existsAsFile() || tempFile.getSize() != (juce::int64) numBytes)
        return false;

    syncFileToDisk (tempFile);

    if (! temp.overwriteTargetFileWithTemporary())
        return false;

    // The rename itself must reach the disk too, or a crash could bring back the old name.
    syncPath (folder, O_RDONLY | O_DIRECTORY);
    return true;
}

bool writeXmlDurably (const juce::File& target, const juce::ValueTree& tree,
                      const juce::XmlElement::TextFormat& format)
{
    // An invalid tree gives no XML, so the target is left alone.
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    const auto text = xml->toString (format);
    return writeFileDurably (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace orvel
