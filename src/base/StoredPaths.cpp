/*
 * Translates between files and stored text in which a token stands for a known folder, so the text
 * stays valid when that folder moves. Reading is stricter than writing: text that could lead
 * outside its token's folder gives no file. Recovery names are built on the same text, by hashing
 * it.
 */
#include "base/StoredPaths.h"

#include "base/AppFolders.h"

namespace orvel
{

namespace
{
struct StoredPathToken
{
    const char* token;
    juce::File (*folder)();
};

// The order matters: the first folder lies inside the second, so it must be tested first.
// "Orvel/a.ovi" in the documents folder becomes "$ORVELDOCS/a.ovi", not "$DOCS/Orvel/a.ovi".
const StoredPathToken storedPathTokens[] = {
    { "$ORVELDOCS/", &getApplicationDocumentsFolder },
    { "$DOCS/", &getUserDocumentsFolder },
    { "$ORVELDATA/", &getApplicationDataFolder },
};

// Compares whole components, so "a/../b" is caught while a name like "a..b" passes.
bool storedPathHasParentStep (const juce::String& text)
{
    for (const auto& part : juce::StringArray::fromTokens (text, "/", {}))
        if (part == "..")
            return true;
    return false;
}

bool isDevicePath (const juce::File& file)
{
    for (const char* root : { "/dev", "/proc", "/sys" })
    {
        const juce::File folder (root);
        if (file == folder || file.isAChildOf (folder))
            return true;
    }
    return false;
}
} // namespace

juce::File getUserDocumentsFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File getApplicationDocumentsFolder()
{
    return getUserDocumentsFolder().getChildFile ("Orvel");
}

juce::String toStoredPath (const juce::File& file)
{
    if (file == juce::File())
        return {};

    for (const auto& entry : storedPathTokens)
    {
        const auto folder = entry.folder();
        if (file.isAChildOf (folder))
            return juce::String (entry.token) + file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
    }
    return file.getFullPathName();
}

juce::File fromStoredPath (const juce::String& text)
{
    if (text.isEmpty() || text.containsChar (0) || storedPathHasParentStep (text))
        return {};
    for (juce::juce_wchar c : text)
        if (c < 0x20 || c == 0x7f)
            return {};

    for (const auto& entry : storedPathTokens)
    {
        const juce::String token (entry.token);
        if (text.startsWith (token))
        {
            const auto folder = entry.folder();
            const auto rest = text.fromFirstOccurrenceOf (token, false, false);
            const auto file = folder.getChildFile (rest);
            // A bare token names no file. A rest that starts with "/" would be taken as an
            // absolute path by getChildFile() and drop the token's folder.
            return rest.isNotEmpty() && ! rest.startsWithChar ('/') && file.isAChildOf (folder) ? file : juce::File();
        }
    }

    if (! juce::File::isAbsolutePath (text))
        return {};
    const juce::File file (text);
    return isDevicePath (file) ? juce::File() : file;
}

// For "abc": 97, then 97 * 101 + 98 = 9895, then 9895 * 101 + 99 = 999494, which is f4046 in
// hexadecimal. Changing the formula would orphan existing recovery files.
std::uint64_t hashPathText (const juce::String& text) noexcept
{
    std::uint64_t hash = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + static_cast<std::uint64_t> (p.getAndAdvance());
    return hash;
}

juce::String hashPathTextAsHex (const juce::String& text)
{
    return juce::String::toHexString (static_cast<juce::uint64> (hashPathText (text))).toLowerCase();
}

juce::File getRecoveryFileFor (const juce::File& projectFile, const juce::File& recoveryFolder)
{
    if (projectFile == juce::File() || ! projectFile.existsAsFile())
        return recoveryFolder.getChildFile ("untitled.ovi.recovery");

    const auto primary = recoveryFolder.getChildFile (hashPathTextAsHex (toStoredPath (projectFile)) + ".ovi.recovery");
    const auto older = recoveryFolder.getChildFile (hashPathTextAsHex (projectFile.getFullPathName()) + ".ovi.recovery");
    // The primary name wins when both files exist, and is also the answer when neither does, so
    // new recovery files get it.
    if (primary.existsAsFile())
        return primary;
    return older.existsAsFile() ? older : primary;
}

} // namespace orvel
