/*
 * Carries tempo, start/stop and phase between the project and one engine Link object. Requests
 * from the transport go out to the attached object and are dropped while there is none; its
 * callbacks are applied to the project, the edit's transport and the clock. attach registers the
 * listener before it enables the object and detach undoes both, so one object at most is listened
 * to at a time.
 */
#include "core/project/playback/ProjectLinkHost.h"

#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

juce::String linkModeToString (int mode)
{
    switch (mode)
    {
        case 1:  return "Link";
        case 2:  return "LinkAudio";
        default: return "Off";
    }
}

int linkModeFromString (const juce::String& text)
{
    if (text == "Link")
        return 1;
    if (text == "LinkAudio")
        return 2;
    return 0;
}

//==============================================================================
ProjectLinkHost::ProjectLinkHost (OrvelProject& p) : project (p) {}

ProjectLinkHost::~ProjectLinkHost()
{
    // The Link object keeps a pointer to this listener, which has to be withdrawn before the host
    // goes.
    detach();
}

bool ProjectLinkHost::isLinkOn() const
{
    return project.getLinkMode() == 1;
}

bool ProjectLinkHost::isStartStopSyncOn() const
{
    return project.isLinkStartStopSyncOn();
}

void ProjectLinkHost::requestStartStop (bool shouldPlay)
{
    if (attached != nullptr)
        attached->requestStartStopChange (shouldPlay);
}

void ProjectLinkHost::requestTempo (double bpm)
{
    if (attached != nullptr)
        attached->requestTempoChange (bpm);
}

void ProjectLinkHost::attach (engine::AbletonLink& link, bool joinNetwork, bool startStopSync)
{
    // Attaching the same object again only refreshes the two flags, so the listener is not added
    // twice.
    if (attached != &link)
    {
        detach();
        attached = &link;
        link.addListener (this);
    }
    link.enableStartStopSync (startStopSync);
    if (joinNetwork != link.isEnabled())
        link.setEnabled (joinNetwork);
}

void ProjectLinkHost::detach()
{
    if (attached == nullptr)
        return;
    // Listening ends first, so a change caused by disabling the object is not applied to the
    // project.
    attached->removeListener (this);
    attached->setEnabled (false);
    attached = nullptr;
}

//==============================================================================
void ProjectLinkHost::linkStartStopChanged (bool isPlaying)
{
    ORVEL_LOG_INFO ("Link start/stop change: %s", isPlaying ? "play" : "stop");
    // The canvas transport follows directly, without asking Link again.
    if (isPlaying)
        project.startPlayback();
    else
        project.stopPlayback();
}

void ProjectLinkHost::linkTempoChanged (double bpm)
{
    project.followLinkTempo (bpm);
}

void ProjectLinkHost::linkConnectionChanged()
{
    ORVEL_LOG_INFO ("Link connection changed: %zu peers", (size_t) project.getLinkPeerCount());
    project.notifyLinkListeners();
}

void ProjectLinkHost::linkPositionAdjusted (double beats)
{
    // Phase corrections only mean something while the transport runs.
    auto* edit = project.getEdit();
    if (edit == nullptr || ! std::isfinite (beats))
        return;
    auto& transport = edit->getTransport();
    if (transport.getCurrentPlaybackContext() == nullptr || ! (transport.isPlaying() || project.isPlaying()))
        return;

    auto& tempo = edit->getTempoSequence();
    // The shift is in beats, so it goes through the tempo sequence: at a steady 120 bpm, 10 s is
    // beat 20, and a shift of 0.5 gives beat 20.5, or 10.25 s.
    const double target = tempo.toTime (tempo.toBeats (transport.getPosition()) + beats);
    transport.setPosition (std::max (0.0, target));
    project.getClock().requestNudge (beats);
}

} // namespace orvel
