#pragma once

// Choosing which known description of a hosted plug-in a load takes when the known-plug-in list
// holds the same plug-in in several formats, and the quick scan that looks for a VCV Rack build
// in a better format before the choice.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace orvel
{

namespace engine
{
class PluginManager;
}

/** Which descriptions a load accepts. */
enum class HostedPluginKind
{
    instrument, // the instrument flag set
    effect,     // the instrument flag clear
    midiEffect  // not an instrument, no audio input and no audio output channels
};

bool acceptsHostedPluginKind (const juce::PluginDescription& description, HostedPluginKind kind);

/** A build of VCV Rack, by its name, manufacturer, file or identifier (ignoring case). */
bool isVcvRackDescription (const juce::PluginDescription& description);

/** VCV Rack: VST3 600, CLAP 500, VST 300, AudioUnit 100; other plug-ins: AudioUnit 200; any
    other format 0. */
int formatPriority (const juce::PluginDescription& description);

/** Strictly higher priority. */
bool isBetterFormatMatch (const juce::PluginDescription& a, const juce::PluginDescription& b);

/** The description a load of that name (exact, case-sensitive) takes from the list, in list
    order: the first of the preferred format (ignoring case), else the first of the highest
    priority; a preferred format that is missing logs a WARN naming what is available. None when
    no description of that name passes the kind filter. */
std::optional<juce::PluginDescription> chooseHostedDescription (const juce::Array<juce::PluginDescription>& known,
                                                                const juce::String& name,
                                                                const juce::String& preferredFormat,
                                                                HostedPluginKind kind);

/** Whether a requested plug-in name may become a file name inside a plug-in folder: not empty,
    no "/", "\\" or "..", and a legal file name as it stands. Names come from documents, presets
    and the clipboard, so anything else is refused. */
bool isSafePluginCandidateName (const juce::String& name);

/** Scans one candidate file (fileName) in the default folders of one format (by name, ignoring
    case) into the known list; only a candidate whose real path stays inside its folder is
    scanned. True when some folder gave at least one description. */
bool scanPreferredCandidate (engine::PluginManager& manager, const juce::String& formatName,
                             const juce::String& fileName);

/** For a name containing "VCV Rack" (ignoring case) whose VST3 build is not known yet: scans the
    candidates name + ".vst3", ".clap" and ".vst" in their formats' folders. Other names, and
    unsafe names (isSafePluginCandidateName), do nothing. */
void ensurePreferredFormatScanned (engine::PluginManager& manager, const juce::String& name);

} // namespace orvel
