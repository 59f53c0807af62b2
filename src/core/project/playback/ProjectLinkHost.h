#pragma once

#include "core/seams/LinkTransportHost.h"
#include "engine/devices/AbletonLink.h"

#include <juce_core/juce_core.h>

namespace orvel
{

class OrvelProject;

/** The project file's text of a Link mode: 1 "Link", 2 "LinkAudio", anything else "Off". */
juce::String linkModeToString (int mode);
/** "Link" 1, "LinkAudio" 2 (exact, case-sensitive), anything else 0. */
int linkModeFromString (const juce::String& text);

/** The project's side of the edit's Ableton Link session: the transport asks the session for
    tempo and start/stop through it, and it listens to what the session decides and applies that
    to the project (tempo to clock, edit and Waveforms; play and stop; phase nudges). One per
    project; it follows the project's edit as it is replaced. Message thread. */
class ProjectLinkHost final : public LinkTransportHost,
                              public engine::AbletonLink::Listener
{
public:
    explicit ProjectLinkHost (OrvelProject& project);
    ~ProjectLinkHost() override;

    // LinkTransportHost
    bool isLinkOn() const override;
    bool isStartStopSyncOn() const override;
    void requestStartStop (bool shouldPlay) override;
    void requestTempo (double bpm) override;

    // engine::AbletonLink::Listener
    void linkStartStopChanged (bool isPlaying) override;
    void linkTempoChanged (double bpm) override;
    void linkConnectionChanged() override;
    void linkPositionAdjusted (double beats) override;

    /** Listens to the Link object (enabling it only when joinNetwork) with the start/stop flag;
        another object is left first. */
    void attach (engine::AbletonLink& link, bool joinNetwork, bool startStopSync);
    /** Stops listening and disables the object it listened to. */
    void detach();
    engine::AbletonLink* getAttached() const noexcept { return attached; }

private:
    OrvelProject& project;
    engine::AbletonLink* attached = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ProjectLinkHost)
};

} // namespace orvel
