#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orvel::song
{
class SongBridgeProject;
class SongParameterRegistry;

/** Connects the song layer to the open project: fills the song parameter registry with a
    descriptor and a binding for every control of the project that song automation can name
    (node parameters, Plugin-node gain and pan, engine plug-in parameters, node states, mixer
    channels, sends, bus returns, the mastering chain, modulation and the song tempo), and
    installs the song automation plug-ins that play runtime plans on the engine tracks.

    Every accessor it installs holds the project's lifetime token weakly and checks it first:
    once the project is gone a live getter gives 0, a capture getter NaN and a setter does
    nothing. Owned by the song controller; message thread only. */
class SongParameterBridge
{
public:
    class Impl;

    /** Registers nothing: the registry stays as it was. */
    SongParameterBridge (std::shared_ptr<SongBridgeProject> project, SongParameterRegistry& registry);
    ~SongParameterBridge();

    /** Called on the message thread when a preparation finishes; empty at construction. */
    std::function<void()> onPreparationFinished;

    Impl& getImpl() noexcept { return *impl; }

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (SongParameterBridge)
};

} // namespace orvel::song
