/*
 * Switches the project's Ableton Link session on and off and carries tempo from Link into the
 * project. The mode, the start/stop setting and the process-wide permission are only stored
 * values; applyLinkSession turns them into an attached or detached session on the link host. It
 * reads the stored mode, so the mode has to be written before it is called. Listeners are told
 * after the session has been brought up to date.
 */
#include "core/project/OrvelProject.h"

#include "composition/nodes/samples/Waveform.h"
#include "core/project/playback/ProjectLinkHost.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace orvel
{

namespace
{
// Shared by all projects and read when a session is attached, so a change reaches an attached
// session only at the next applyLinkSession.
std::atomic<bool> projectLinkSessionsAllowed { true };
}

void OrvelProject::setLinkSessionsAllowed (bool allowed) noexcept
{
    projectLinkSessionsAllowed.store (allowed);
}

bool OrvelProject::areLinkSessionsAllowed() noexcept
{
    return projectLinkSessionsAllowed.load();
}

LinkTransportHost& OrvelProject::getLinkTransportHost() noexcept
{
    return *linkHost;
}

void OrvelProject::addLinkListener (LinkListener* listener)
{
    if (listener != nullptr)
        linkListeners.addIfNotAlreadyThere (listener);
}

void OrvelProject::removeLinkListener (LinkListener* listener)
{
    linkListeners.removeFirstMatchingValue (listener);
}

void OrvelProject::notifyLinkListeners()
{
    // A listener may remove itself or others while being told.
    const auto snapshot = linkListeners;
    // The copy may hold a listener that an earlier callback removed, so each is looked up in the
    // live list before it is called.
    for (auto* listener : snapshot)
        if (linkListeners.contains (listener))
            listener->linkStatusChanged();
}

void OrvelProject::setLinkMode (int mode)
{
    // LinkAudio behaves exactly as Link; unknown modes are Off.
    const int newMode = (mode == 1 || mode == 2) ? 1 : 0;
    // Modes 1 and 2 both become 1, so switching between them returns here and tells no listener.
    if (newMode == linkMode.load())
        return;

    if (linkMode.load() == 1 && edit != nullptr)
    {
        detachLinkSession();
        ORVEL_LOG_INFO ("Ableton Link disabled");
    }

    linkMode = newMode;

    if (newMode == 1 && edit != nullptr)
    {
        applyLinkSession();
        ORVEL_LOG_INFO ("Ableton Link enabled");
    }

    notifyLinkListeners();
}

// With Link on, the session is attached again to pass the new value on; otherwise the value waits
// for the next attach.
void OrvelProject::setLinkStartStopSync (bool shouldSync)
{
    linkStartStopSync = shouldSync;
    if (linkMode.load() == 1 && edit != nullptr)
        applyLinkSession();
    notifyLinkListeners();
}

// Zero unless Link is on, an edit is loaded and the attached session is enabled.
int OrvelProject::getLinkPeerCount() const
{
    auto* link = linkHost != nullptr ? linkHost->getAttached() : nullptr;
    if (linkMode.load() != 1 || edit == nullptr || link == nullptr || ! link->isEnabled())
        return 0;
    return (int) link->getNumPeers();
}

void OrvelProject::applyLinkSession()
{
    if (edit == nullptr || linkHost == nullptr)
        return;

    if (linkMode.load() != 1)
    {
        detachLinkSession();
        return;
    }

    linkHost->attach (edit->getAbletonLink(), areLinkSessionsAllowed(), linkStartStopSync);
}

void OrvelProject::detachLinkSession()
{
    if (linkHost != nullptr)
        linkHost->detach();
}

void OrvelProject::followLinkTempo (double bpm)
{
    // Clamped as setTempo clamps; a tempo that is not finite keeps the current one but is still
    // applied again below.
    if (std::isfinite (bpm))
        tempo.store (juce::jlimit (PolyrhythmClock::minTempo, PolyrhythmClock::maxTempo, bpm));

    // Read back after the clamp, so clock, edit and waveforms all get the same value.
    const double applied = tempo.load();
    ORVEL_LOG_INFO ("Link tempo change: %.1f BPM", applied);

    // The same re-apply as setTempo's: clock, edit, then every Waveform's length and clips.
    clock.setTempo (applied);
    applyTempoToEdit (applied);
    updateWaveformsForTempo();
}

} // namespace orvel
