#pragma once

#include "song/model/ParameterAddress.h"

#include <juce_core/juce_core.h>

namespace orvel
{

class MixerPanel;

/** The two bus-effect returns of a MixerPanel: sets up their fader, mute and label, keeps their
    meters fed from the return tracks' level measurers, and lets the faders follow the Song's
    automation of them while it plays. The controls and meter taps are the panel's; this part
    works on them. Message thread only. */
class MixerBusReturns
{
public:
    explicit MixerBusReturns (MixerPanel& owner) noexcept : panel (owner) {}

    void setupBusReturnControls();
    /** Attaches each return's tap to its track's measurer and eases its display level. */
    void updateReturnMeters();
    /** The return faders show the Song's automation of them while it plays, then the user's
        settings again; a fader the user holds keeps their value. */
    void followSongAutomationOnReturns();
    song::ParameterAddress returnVolumeAddress (int k) const;
    /** Lets go of every return's meter tap. */
    void detachReturnTaps();

private:
    MixerPanel& panel;

    JUCE_DECLARE_NON_COPYABLE (MixerBusReturns)
};

} // namespace orvel
