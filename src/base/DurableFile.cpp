#include "base/DurableFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvel
{

namespace
{
std::atomic<FileSyncCall> fileSyncCall { nullptr };

/** 0 when the path's data reached storage, otherwise the error number. */
int syncPath (const juce::File& path, int openFlags)
{
    const int fd = ::open (path.getFullPathName().toRawUTF8(), openFlags | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : EIO;

    const auto call = fileSyncCall.load();
    const int result = (call != nullptr ? call (fd) : ::fsync (fd)) == 0 ? 0 : (errno != 0 ? errno : EIO);
    ::close (fd);
    return result;
}

bool isHexDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 16 && text.containsOnly ("0123456789abcdefABCDEF");
}
} // namespace

void setFileSyncCall (FileSyncCall call) noexcept
{
    fileSyncCall.store (call);
}

int removeStaleTemporaryFiles (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (target == juce::File() || ! folder.isDirectory())
        return 0;

    // The names juce::TemporaryFile gives a target's temporary files.
    const auto prefix = target.getFileNameWithoutExtension() + "_temp";
    const auto extension = target.getFileExtension();
    int removed = 0;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*_temp*"))
    {
        const auto name = file.getFileName();
        if (! name.startsWith (prefix) || ! name.endsWith (extension) || name.length() <= prefix.length() + extension.length())
            continue;
        const auto middle = name.substring (prefix.length(), name.length() - extension.length());
        if (isHexDigits (middle) && file.deleteFile())
            ++removed;
    }
    return removed;
}

bool syncFileToDisk (const juce::File& file)
{
    return syncPath (file, O_WRONLY) == 0;
}

bool writeFileDurably (const juce::File& target, const void* data, size_t numBytes)
{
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

    // Data that did not reach storage must not replace the old file.
    if (! syncFileToDisk (tempFile))
        return false;

    if (! temp.overwriteTargetFileWithTemporary())
        return false;

    // The rename itself must reach the disk too, or a crash could bring back the old name. A
    // file system that cannot sync folders at all (EINVAL) keeps its entries as it can.
    const int folderResult = syncPath (folder, O_RDONLY | O_DIRECTORY);
    return folderResult == 0 || folderResult == EINVAL;
}

bool writeXmlDurably (const juce::File& target, const juce::ValueTree& tree,
                      const juce::XmlElement::TextFormat& format)
{
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    const auto text = xml->toString (format);
    return writeFileDurably (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace orvel
