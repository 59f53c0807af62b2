#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orvel
{

class AudioInputNode;

/** Where the Audio Input editor gets the audio device's inputs (their names, in the device's
    order) for a node: the engine's wave inputs, reached through the node's track (none while the
    node has no track), unless a scope replaces the list (tests give their own this way). The
    name is what a node stores and what identifies an input. Message thread only. */
class AudioInputDeviceLists
{
public:
    using Lister = std::function<juce::StringArray (const AudioInputNode&)>;

    static juce::StringArray inputsFor (const AudioInputNode& node);

    /** Replaces the list while it lives; an empty lister lists nothing. */
    class ScopedReplacement
    {
    public:
        explicit ScopedReplacement (Lister replacement);
        ~ScopedReplacement();

        ScopedReplacement (const ScopedReplacement&) = delete;
        ScopedReplacement& operator= (const ScopedReplacement&) = delete;

    private:
        Lister previous;
    };

private:
    static Lister& lister();
};

} // namespace orvel
