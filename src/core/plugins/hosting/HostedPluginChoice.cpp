/*
 * Picks one description for a hosted plug-in out of the known-plug-in list, and can first widen
 * that list with other builds of VCV Rack. chooseHostedDescription filters by exact name and kind,
 * then lets the preferred format or the priority table decide. ensurePreferredFormatScanned
 * changes the list itself, so it affects a choice only when it runs first. It asks the same
 * priority table whether a scan is worth doing, then hands candidate file names to
 * scanPreferredCandidate, which refuses those that resolve outside their folder.
 */
#include "core/plugins/hosting/HostedPluginChoice.h"

#include "base/Logger.h"
#include "engine/plugins/PluginManager.h"

#include <algorithm>
#include <filesystem>

namespace orvel
{

namespace
{
/** Whether the file's canonical path (links resolved) lies inside the folder's canonical path. */
bool liesInsideFolder (const juce::File& file, const juce::File& folder)
{
    // The error_code overload keeps canonical from throwing. It fails for a path that does not
    // exist or cannot be resolved, and such a path counts as outside.
    std::error_code error;
    const auto realFile = std::filesystem::canonical (file.getFullPathName().toStdString(), error);
    if (error)
        return false;
    const auto realFolder = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
    if (error)
        return false;
    // Both sides must be resolved before comparing: with folder /p, a link /p/x.vst3 that leads to
    // /q/x.vst3 becomes /q/x.vst3 and is refused.
    return juce::File (juce::String (realFile.string())).isAChildOf (juce::File (juce::String (realFolder.string())));
}
} // namespace

bool acceptsHostedPluginKind (const juce::PluginDescription& description, HostedPluginKind kind)
{
    switch (kind)
    {
        case HostedPluginKind::instrument: return description.isInstrument;
        case HostedPluginKind::effect:     return ! description.isInstrument;
        case HostedPluginKind::midiEffect:
            // The kinds overlap: a description that passes here passes as an effect too.
            return ! description.isInstrument && description.numInputChannels == 0 && description.numOutputChannels == 0;
    }
    return false;
}

bool isVcvRackDescription (const juce::PluginDescription& description)
{
    // The name test needs the space in "VCV Rack". A plug-in named just "Rack" passes through its
    // manufacturer, and one named "VCVRack" through the identifier string, which contains the
    // name.
    return description.name.containsIgnoreCase ("VCV Rack")
           || (description.manufacturerName.containsIgnoreCase ("VCV") && description.name.containsIgnoreCase ("Rack"))
           || description.fileOrIdentifier.containsIgnoreCase ("VCV Rack")
           || description.fileOrIdentifier.containsIgnoreCase ("vcvrack")
           || description.createIdentifierString().containsIgnoreCase ("vcvrack");
}

int formatPriority (const juce::PluginDescription& description)
{
    const auto& format = description.pluginFormatName;

    if (isVcvRackDescription (description))
    {
        if (format.equalsIgnoreCase ("VST3"))      return 600;
        if (format.equalsIgnoreCase ("CLAP"))      return 500;
        if (format.equalsIgnoreCase ("VST"))       return 300;
        if (format.equalsIgnoreCase ("AudioUnit")) return 100;
        return 0;
    }

    // Only the order of these numbers matters. For other plug-ins AudioUnit wins with 200, while
    // the remaining formats tie at 0 and list order decides.
    return format.equalsIgnoreCase ("AudioUnit") ? 200 : 0;
}

bool isBetterFormatMatch (const juce::PluginDescription& a, const juce::PluginDescription& b)
{
    return formatPriority (a) > formatPriority (b);
}

std::optional<juce::PluginDescription> chooseHostedDescription (const juce::Array<juce::PluginDescription>& known,
                                                                const juce::String& name,
                                                                const juce::String& preferredFormat,
                                                                HostedPluginKind kind)
{
    std::optional<juce::PluginDescription> candidate;

    for (const auto& description : known)
    {
        if (description.name != name || ! acceptsHostedPluginKind (description, kind))
            continue;

        // A preferred format ends the search at once, whatever its priority: asking for VST takes
        // a VCV Rack VST (300) even if its VST3 (600) is listed.
        if (preferredFormat.isNotEmpty() && description.pluginFormatName.equalsIgnoreCase (preferredFormat))
            return description;

        // The comparison is strict, so a tie keeps the earlier entry. VCV Rack listed as VST,
        // CLAP, VST3 moves the candidate 300, 500, 600.
        if (! candidate.has_value() || isBetterFormatMatch (description, *candidate))
            candidate = description;
    }

    // A match in the preferred format has already returned, so a candidate here is a substitute in
    // another format.
    if (candidate.has_value() && preferredFormat.isNotEmpty())
        ORVEL_LOG_WARN ("Requested '%s' as %s but only %s is available", name.toRawUTF8(), preferredFormat.toRawUTF8(),
                        candidate->pluginFormatName.toRawUTF8());
    return candidate;
}

bool isSafePluginCandidateName (const juce::String& name)
{
    if (name.trim().isEmpty() || name.containsChar ('/') || name.containsChar ('\\') || name.contains (".."))
        return false;
    // createLegalFileName drops illegal characters; comparing with the original refuses such a
    // name instead of scanning under an altered one.
    return juce::File::createLegalFileName (name) == name;
}

bool scanPreferredCandidate (engine::PluginManager& manager, const juce::String& formatName, const juce::String& fileName)
{
    if (! isSafePluginCandidateName (fileName))
        return false;

    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : manager.pluginFormatManager.getFormats())
        if (f->getName().equalsIgnoreCase (formatName))
        {
            format = f;
            break;
        }
    if (format == nullptr)
        return false;

    bool foundAny = false;
    const auto folders = format->getDefaultLocationsToSearch();

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto folder = folders[i];
        const auto candidate = folder.getChildFile (fileName);
        // Plug-ins can be single files or bundle folders, and exists() accepts both.
        if (! candidate.exists())
            continue;

        // A link inside a plug-in folder may point anywhere: only a file that really lies in
        // the folder is scanned, because scanning runs the plug-in's code.
        if (! liesInsideFolder (candidate, folder))
        {
            ORVEL_LOG_WARN ("Not scanning plugin candidate outside its folder: %s", candidate.getFullPathName().toRawUTF8());
            continue;
        }

        const auto path = candidate.getFullPathName();
        if (! format->fileMightContainThisPluginType (path))
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        // With true, a file already listed and up to date is not scanned again, but its
        // descriptions still go into found. That is why found, not the return value, decides
        // success.
        manager.knownPluginList.scanAndAddFile (path, true, found, *format);
        if (! found.isEmpty())
        {
            ORVEL_LOG_INFO ("Scanned preferred external plugin candidate: %s (%s, found=%d)", path.toRawUTF8(),
                            format->getName().toRawUTF8(), found.size());
            foundAny = true;
        }
    }
    return foundAny;
}

void ensurePreferredFormatScanned (engine::PluginManager& manager, const juce::String& name)
{
    if (! name.containsIgnoreCase ("VCV Rack"))
        return;

    if (! isSafePluginCandidateName (name))
    {
        ORVEL_LOG_WARN ("Not scanning for a plugin whose name is not a safe file name: %s", name.toRawUTF8());
        return;
    }

    // -1 stands for no entry of that name, which differs from 0, an entry in an unranked format.
    int best = -1;
    for (const auto& description : manager.knownPluginList.getTypes())
        if (description.name == name)
            best = std::max (best, formatPriority (description));
    // 600 is the VST3 priority, the highest in the table. A cached CLAP build gives 500, so the
    // scan still runs.
    if (best >= 600)
        return;

    ORVEL_LOG_INFO ("VCV Rack requested without cached preferred format (%s); scanning installed VST3/CLAP candidates",
                    best >= 0 ? "only lower-priority match found" : "no matching plugin cached");

    // Each call stands to the left of || so that it runs even after an earlier success; with any
    // first, a VST3 hit would skip the CLAP and VST scans.
    bool any = scanPreferredCandidate (manager, "VST3", name + ".vst3");
    any = scanPreferredCandidate (manager, "CLAP", name + ".clap") || any;
    any = scanPreferredCandidate (manager, "VST", name + ".vst") || any;
    if (any)
        manager.knownPluginList.scanFinished();
}

} // namespace orvel
