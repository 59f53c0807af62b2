#include "ui/main/LaunchFile.h"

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

bool commandLineAllowsMoreInstances (const juce::String& commandLine)
{
    for (const char* role : { "PluginScan", "--scan-file", "--plugin-scan-helper", "--scan-worker-selftest" })
        if (commandLine.contains (role))
            return true;
    return false;
}

} // namespace orvel
