#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvel::song
{
class SongBridgeProject;
class SongDocument;
class SongParameterRegistry;
struct ParameterAddress;

/** Connects the song layer to the open project: fills the song parameter registry with a
    descriptor and a binding for every control of the project that song automation can name
    (node parameters, Plugin-node gain and pan, engine plug-in parameters, node states, mixer
    channels, sends, bus returns, the mastering chain, modulation and the song tempo), and
    installs the song automation plug-ins that play runtime plans on the engine tracks.

    Every accessor it installs holds the project's lifetime token weakly and checks it first:
    once the project is gone a live getter gives 0, a capture getter NaN and a setter does
    nothing.

    For playback it prepares the song's modulation on one worker thread (results of outdated
    inputs are dropped), installs runtime plans, writes native parameters' song automation into
    their engine curves after backing them up in the edit, keeps live overrides, and gives every
    control its live value back afterwards; backups that an interrupted playback left in the
    edit are repaired by the next refresh. Owned by the song controller; message thread only. */
class SongParameterBridge
{
public:
    class Impl;

    /** Registers nothing: the registry stays as it was. */
    SongParameterBridge (std::shared_ptr<SongBridgeProject> project, SongParameterRegistry& registry);
    ~SongParameterBridge();

    /** Called on the message thread when a preparation finishes; empty at construction. */
    std::function<void()> onPreparationFinished;

    /** Ends song automation, repairs stale backups and registers every control again. */
    void refresh();
    /** Undoes everything done to the live project and forgets all state; waits a bounded time
        for a running preparation. Safe to call more than once; the bridge can be refreshed again. */
    void shutdown();
    /** Starts (or keeps) the preparation of the document's modulation. */
    void prepare (const SongDocument& document);
    bool isPreparing() const noexcept;
    /** Empty after a successful preparation. */
    juce::String getPreparationError() const;
    /** Installs song automation for the document; empty when installed (or already current), else why not. */
    juce::String beginPlayback (const SongDocument& document);
    /** Removes every effect of song automation from the live project. */
    void restoreLiveParameters();
    /** A finite plain value makes the control follow it instead of its automation; none ends that override. */
    void applyLiveOverride (const ParameterAddress& address, std::optional<float> plainValue);
    /** Ends every live override. */
    void clearLiveOverrides();
    /** The plain value the installed song automation plays on the control now; none when it
        does not drive the control (no automation installed, or none for this control). */
    std::optional<float> automatedValue (const ParameterAddress& address) const;
    /** Takes the effect of every live override away (the controls follow their automation)
        until resumeLiveOverrides plays them again with the values they had. */
    void suspendLiveOverrides();
    void resumeLiveOverrides();
    /** Frees the plans no audio block reads any more. */
    void collectRetiredPlans();

    Impl& getImpl() noexcept { return *impl; }

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (SongParameterBridge)
};

} // namespace orvel::song
