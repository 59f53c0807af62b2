/*
 * Decides whether a newer version exists by reading a JSON manifest and comparing its "version"
 * text with the running program's. checkNow does the blocking work and reports problems in the
 * result's error message; checkAsync runs it on a detached task and delivers the result on the
 * message thread. A manifest can come from a local file or over HTTPS, with the same size limit
 * for both.
 */
#include "core/network/UpdateChecker.h"

#include "core/network/HttpsFetch.h"
#include "base/AppIdentity.h"
#include "base/DetachedTask.h"
#include "base/Logger.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iterator>

namespace orvel
{

namespace
{
// Rules out signs, blanks and empty pieces, so "1..2" or "1.-2" is not taken for a version.
bool isDecimalNumberText (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** A local manifest, read only when it is of a manifest's size. */
juce::String readLocalManifest (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > HttpsFetch::maxTextBytes)
        return {};
    return file.loadFileAsString();
}
} // namespace

juce::String UpdateChecker::getCurrentVersion()
{
    return applicationVersion;
}

juce::String UpdateChecker::getManifestAddress()
{
    // The environment variable wins whenever it is set, even to an empty text.
    if (const char* value = std::getenv ("ORVEL_UPDATE_MANIFEST_URL"))
        return juce::String::fromUTF8 (value);
    return updateManifestAddress;
}

// Accepts two or three numbers with an optional alpha or beta label. "v1.2.0-beta.3" gives 1, 2,
// 0, stage 1, number 3; "1.2 alpha 4" gives 1, 2, 0, stage 0, number 4. The valid flag is set only
// at the end, so after an early return the other fields may be partly filled and must not be used.
UpdateChecker::ParsedVersion UpdateChecker::parseVersion (const juce::String& input)
{
    ParsedVersion v;
    auto text = input.trim();
    if (text.startsWithIgnoreCase ("v"))
        text = text.substring (1);

    juce::String separator;
    // The dash is tried first, so in "1.2.0-beta 3" the blank stays in the suffix and later parts
    // the label from its number.
    if (text.contains ("-"))
        separator = "-";
    else if (text.contains (" "))
        separator = " ";

    auto numberPart = text;
    juce::String suffix;
    if (separator.isNotEmpty())
    {
        numberPart = text.upToFirstOccurrenceOf (separator, false, false).trim();
        suffix = text.fromFirstOccurrenceOf (separator, false, false).trim();
    }

    juce::StringArray pieces;
    pieces.addTokens (numberPart, ".", {});
    if (pieces.size() < 2 || pieces.size() > 3)
        return v;
    for (const auto& piece : pieces)
        if (! isDecimalNumberText (piece))
            return v;

    v.major = pieces[0].getIntValue();
    v.minor = pieces[1].getIntValue();
    v.patch = pieces.size() == 3 ? pieces[2].getIntValue() : 0;

    if (suffix.isNotEmpty())
    {
        const juce::String labelSeparator = suffix.contains (".") ? "." : " ";
        const auto label = suffix.upToFirstOccurrenceOf (labelSeparator, false, false).trim();
        const auto numberText = suffix.fromFirstOccurrenceOf (labelSeparator, false, false).trim();
        if (label.equalsIgnoreCase ("alpha"))
            v.stage = 0;
        else if (label.equalsIgnoreCase ("beta"))
            v.stage = 1;
        else
            return v;
        // A label without a number, such as "beta", gives 0 and so sorts before "beta.1".
        v.stageNumber = numberText.initialSectionContainingOnly ("0123456789").getIntValue();
    }

    v.valid = true;
    return v;
}

// The first field that differs decides, compared as numbers: 1.10.0 is above 1.9.5 because 10 > 9.
// If either text is not a valid version the answer is 0, the same as for equal ones, so a
// malformed manifest version never announces an update.
int UpdateChecker::compareVersions (const juce::String& a, const juce::String& b)
{
    const auto va = parseVersion (a);
    const auto vb = parseVersion (b);
    if (! va.valid || ! vb.valid)
        return 0;

    const int fieldsA[] = { va.major, va.minor, va.patch, va.stage, va.stageNumber };
    const int fieldsB[] = { vb.major, vb.minor, vb.patch, vb.stage, vb.stageNumber };
    for (size_t i = 0; i < std::size (fieldsA); ++i)
        if (fieldsA[i] != fieldsB[i])
            return fieldsA[i] < fieldsB[i] ? -1 : 1;
    return 0;
}

UpdateChecker::Result UpdateChecker::checkNow (const juce::String& address)
{
    Result result;
    // The address is parsed only to recognise a local file; otherwise the original text is
    // fetched.
    const juce::URL url (address);
    const auto text = url.isLocalFile() ? readLocalManifest (url.getLocalFile())
                                        : HttpsFetch::fetchText (address, connectTimeoutMs);
    if (text.isEmpty())
    {
        result.errorMessage = "Could not reach the update server";
        ORVEL_LOG_WARN ("Update check failed: no response from %s", HttpsFetch::addressForLog (address).toRawUTF8());
        return result;
    }

    const auto manifest = juce::JSON::parse (text);
    // A reply that is not a JSON object, such as an HTML page, ends up as an empty version and is
    // reported as unreadable.
    const auto version = manifest.isObject() ? manifest.getProperty ("version", {}).toString() : juce::String();
    if (version.isEmpty())
    {
        result.errorMessage = "The update information could not be read";
        return result;
    }

    result.latestVersion = version;
    result.updateAvailable = compareVersions (version, getCurrentVersion()) > 0;
    ORVEL_LOG_INFO ("Update check: latest %s, current %s%s", version.toRawUTF8(), getCurrentVersion().toRawUTF8(),
                    result.updateAvailable ? " - update available" : "");
    return result;
}

void UpdateChecker::checkAsync (std::function<void (Result)> callback)
{
    // Moves the callback out when called, so each copy of deliver works once. The callback must
    // not be empty, as it is called without a test.
    auto deliver = [callback = std::move (callback)] (Result result) mutable
    {
        juce::MessageManager::callAsync ([callback = std::move (callback), result] { callback (result); });
    };
    // The task captures a copy of deliver, so the local one still holds its callback if the launch
    // fails. The caller then gets its answer through the message queue as well, not from inside
    // this call.
    if (! launchDetachedTask ([deliver]() mutable { deliver (checkNow (getManifestAddress())); }))
    {
        Result failed;
        failed.errorMessage = "Could not reach the update server";
        deliver (failed);
    }
}

} // namespace orvel
