#pragma once

// Scanning tests: the built program as the scan worker, the VST3 fixture bundles, the scan
// worker's log and scans run on a background thread while the message loop runs.

#include "TestSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/plugins/scanning/ScanWorkerLog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <thread>

namespace orvel::test
{

/** The built program, which serves as the scan worker. */
inline juce::File appBinary()
{
    return juce::File (ORVEL_APP_BINARY);
}

/** A fixture bundle: "Crash", "Hang" or "Empty". */
inline juce::File scanFixture (const juce::String& kind)
{
    return juce::File (ORVEL_SCAN_FIXTURES).getChildFile (kind + "Factory.vst3");
}

/** A copy of the empty fixture under another name (its library named after the bundle). */
inline juce::File copyOfEmptyFixture (const juce::File& folder, const juce::String& name)
{
    const auto source = scanFixture ("Empty");
    const auto bundle = folder.getChildFile (name + ".vst3");
    const auto library = source.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so")[0];
    const auto target = bundle.getChildFile ("Contents").getChildFile (library.getParentDirectory().getFileName()).getChildFile (name + ".so");
    target.getParentDirectory().createDirectory();
    library.copyFileTo (target);
    return bundle;
}

inline juce::AudioPluginFormat* findFormat (juce::AudioPluginFormatManager& formats, const juce::String& name)
{
    for (auto* format : formats.getFormats())
        if (format->getName() == name)
            return format;
    return nullptr;
}

/** Runs a job on a thread of its own while this thread runs the message loop; false when it
    did not end in time (it is then still waited for). */
inline bool runWhilePumping (std::function<void()> job, int timeoutMs = 60000)
{
    std::atomic<bool> done { false };
    std::thread thread ([&] { job(); done = true; });
    const bool inTime = waitFor ([&] { return done.load(); }, timeoutMs);
    thread.join();
    return inTime;
}

/** The process ids of the workers that started, in the order of the worker log. */
inline juce::Array<int> startedWorkerPids()
{
    juce::Array<int> pids;
    for (const auto& line : ScanWorkerLog::readLines())
        if (line.contains ("] starting, command line:"))
            pids.add (line.fromFirstOccurrenceOf ("[pid ", false, false).getIntValue());
    return pids;
}

/** The pipe name on the latest worker's command line. */
inline juce::String latestWorkerPipeName()
{
    juce::String name;
    for (const auto& line : ScanWorkerLog::readLines())
        if (line.contains ("--PluginScan:"))
            name = line.fromFirstOccurrenceOf ("--PluginScan:", false, false).trim();
    return name;
}

/** The plug-in URIs of the mda bundle as the system's LV2 lister reports them. */
inline juce::StringArray listedMdaUris()
{
    juce::StringArray uris;
    if (! juce::File ("/usr/bin/lv2ls").existsAsFile())
        return uris;
    juce::StringArray lines;
    lines.addLines (juce::String (runProcess ({ "/usr/bin/lv2ls" }).out));
    for (const auto& line : lines)
        if (line.contains ("/plugins/mda/"))
            uris.add (line.trim());
    uris.sort (false);
    return uris;
}

} // namespace orvel::test
