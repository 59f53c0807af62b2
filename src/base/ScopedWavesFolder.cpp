/*
 * Keeps one folder in a function-local static, which each scope object replaces and later restores
 * from its own copy; readers use it or the temporary fallback.
 */
#include "base/ScopedWavesFolder.h"

#include "base/UserTempRoot.h"

namespace orvel
{

namespace
{
juce::File& currentWavesFolder()
{
    static juce::File folder;
    return folder;
}
} // namespace

// The initialiser copies the old folder before the body overwrites it.
ScopedWavesFolder::ScopedWavesFolder (const juce::File& folder)
    : previous (currentWavesFolder())
{
    currentWavesFolder() = folder;
}

ScopedWavesFolder::~ScopedWavesFolder()
{
    currentWavesFolder() = previous;
}

juce::File ScopedWavesFolder::getCurrent()
{
    return currentWavesFolder();
}

juce::File ScopedWavesFolder::getEffective()
{
    if (currentWavesFolder() != juce::File())
        return currentWavesFolder();

    const auto root = UserTempRoot::get();
    return root == juce::File() ? juce::File() : root.getChildFile ("orvel_waves");
}

} // namespace orvel
