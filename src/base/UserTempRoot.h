#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The private per-user folder under which every temporary folder of the program lives
    ("orvel_waves", "orvel_inbox", ...). /tmp is shared by all users on Linux, so temporary files
    go to $XDG_RUNTIME_DIR/orvel when that is set, else to ~/.cache/Orvel/tmp. The root is
    created with mode 0700; a root that is a symbolic link, not a folder, or owned by another
    user is refused, and a root of ours with wider permissions is narrowed to 0700. */
class UserTempRoot
{
public:
    /** The root for this process's environment, created when missing; an empty File (with an
        ERROR logged) when it is refused or cannot be made. */
    static juce::File get();

    /** The same decision from explicit inputs: an empty runtimeDir means "not set". On refusal
        the result is an empty File and the reason is written to refusal when given. */
    static juce::File resolve (const juce::String& runtimeDir, const juce::File& homeDir,
                               juce::String* refusal = nullptr);
};

} // namespace orvel
