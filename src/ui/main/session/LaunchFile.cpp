#include "ui/main/session/LaunchFile.h"

namespace orvel
{

juce::File projectFileFromCommandLine (const juce::String& commandLine)
{
    const auto text = commandLine.unquoted().trim();
    if (text.isEmpty() || text.startsWith ("-"))
        return {};

    // Only absolute paths make a File; a relative one is taken from the working folder.
    const auto file = juce::File::isAbsolutePath (text)
                          ? juce::File (text)
                          : juce::File::getCurrentWorkingDirectory().getChildFile (text);
    if (file.existsAsFile() && file.hasFileExtension (".ovi"))
        return file;
    return {};
}

} // namespace orvel
