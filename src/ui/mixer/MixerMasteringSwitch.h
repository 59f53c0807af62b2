#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class MixerPanel;

/** The mastering controls of a MixerPanel: the on/off button that follows and toggles the
    chain's bypass, and the mastering editor shown in place of the mixer (made on first use)
    or hidden with its preview off and its metering inactive. Message thread only. */
class MixerMasteringSwitch
{
public:
    explicit MixerMasteringSwitch (MixerPanel& owner) noexcept : panel (owner) {}

    void setMasteringVisible (bool visible);
    void updateMasteringButton();
    void toggleMastering();
    /** The mastering panel's preview off and its metering inactive. */
    void quietMastering();

private:
    MixerPanel& panel;

    JUCE_DECLARE_NON_COPYABLE (MixerMasteringSwitch)
};

} // namespace orvel
