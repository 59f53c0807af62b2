#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvel
{

/** Finds out whether a newer version has been published: reads a small JSON manifest whose
    "version" member names the latest version, on a background thread, and hands the result
    to a callback on the message thread. */
class UpdateChecker
{
public:
    struct Result
    {
        bool updateAvailable = false;
        juce::String latestVersion;
        juce::String errorMessage;   // empty on success
    };

    struct ParsedVersion
    {
        int major = 0, minor = 0, patch = 0;
        int stage = 2;   // 0 alpha, 1 beta, 2 release
        int stageNumber = 0;
        bool valid = false;
    };

    static constexpr int connectTimeoutMs = 10000;

    /** Returns at once; the callback runs exactly once, later, on the message thread. */
    static void checkAsync (std::function<void (Result)> callback);

    /** The check's work without the threads: the manifest address read and compared. */
    static Result checkNow (const juce::String& manifestAddress);

    /** ORVEL_UPDATE_MANIFEST_URL when present (also empty), else the built-in address. */
    static juce::String getManifestAddress();

    static juce::String getCurrentVersion();
    static int compareVersions (const juce::String& a, const juce::String& b);
    static ParsedVersion parseVersion (const juce::String& text);
};

} // namespace orvel
