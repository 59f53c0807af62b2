/*
 * Runs the two bus-effect returns on controls and meter taps that belong to the panel. A user's
 * edit goes from the control to the Mixer node and to the project, whichever of them exist, and is
 * then reported to the panel. In the other direction, the Song's automation and the measured
 * levels are polled: each call looks up the current node, track and measurer again, so replaced
 * ones are picked up. Setup has to run before the faders, mutes and bindings are of use, and the
 * taps stay registered with their measurers until they are detached or moved.
 */
#include "ui/mixer/MixerBusReturns.h"

#include "composition/nodes/MixerNode.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "song/controller/SongController.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/mixer/MixerPanel.h"

#include <cmath>

namespace orvel
{

namespace
{
/** A level in dB from a meter client as a gain; silence at -60 dB and below. */
float decibelsToMeterGain (float db) noexcept
{
    // 0 dB gives 1.0 and -6 dB about 0.5; -60 dB gives 0 rather than 0.001. NaN fails the
    // comparison and also gives 0.
    return db > -60.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}
} // namespace

void MixerBusReturns::setupBusReturnControls()
{
    for (int k = 0; k < 2; ++k)
    {
        auto& fader = panel.returnFaders[(size_t) k];
        fader.setSliderStyle (juce::Slider::LinearVertical);
        fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        fader.setViewportIgnoreDragFlag (true);
        fader.setRange (MixerNode::minVolumeDb, MixerNode::maxVolumeDb, 0.1);
        // Puts -12 dB at the middle of the travel, which gives the upper levels more room than a
        // linear scale would.
        fader.setSkewFactorFromMidPoint (-12.0);
        fader.setDoubleClickReturnValue (true, 0.0);
        // Set silently; the value handler is installed below, so setup reports no edit.
        fader.setValue (0.0, juce::dontSendNotification);
        fader.setColour (juce::Slider::thumbColourId, ThemePalette::getAccentColour());
        fader.setTitle ("BFX" + juce::String (k + 1) + " Return");
        // Each value change is reported as intermediate, and the end of the drag as the finished
        // edit. The handler captures the index by value and fetches the fader from the panel
        // again.
        fader.onValueChange = [this, k]
        {
            const auto db = (float) panel.returnFaders[(size_t) k].getValue();
            if (auto* mixer = panel.asMixerNode())
                mixer->setBusReturnVolume (k, db);
            if (panel.project != nullptr)
                panel.project->setBusReturnGainDb (k, db);
            panel.report (false);
        };
        fader.onDragEnd = [this] { panel.report (true); };
        panel.returnBindings.add (new SongSliderAutomationBinding (
            panel, fader, [this] { return panel.automationRegistry(); }, [this, k] { return returnVolumeAddress (k); }));

        auto& mute = panel.returnMutes[(size_t) k];
        mute.setButtonText ("M");
        mute.setClickingTogglesState (true);
        mute.setWantsKeyboardFocus (false);
        mute.setMouseClickGrabsKeyboardFocus (false);
        const auto arm = ThemePalette::getArmColour();
        mute.setColour (juce::TextButton::buttonOnColourId, arm);
        mute.setColour (juce::TextButton::buttonColourId, ThemePalette::getSurfaceColour().brighter (0.15f));
        mute.setColour (juce::TextButton::textColourOffId, ThemePalette::getTextColour());
        mute.setColour (juce::TextButton::textColourOnId, ThemePalette::getContrastingTextColour (arm));
        mute.setTitle ("BFX" + juce::String (k + 1) + " Mute");
        mute.onClick = [this, k]
        {
            // The button has already toggled itself when onClick runs, so this reads the new
            // state. A click is a complete edit and is reported as finished at once.
            const bool muted = panel.returnMutes[(size_t) k].getToggleState();
            if (auto* mixer = panel.asMixerNode())
                mixer->setBusReturnMuted (k, muted);
            if (panel.project != nullptr)
                panel.project->setBusReturnMute (k, muted);
            panel.report (true);
        };

        auto& label = panel.returnLabels[(size_t) k];
        label.setText ("BFX" + juce::String (k + 1), juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, ThemePalette::getAccentColour());
        label.setFont (OrvelLookAndFeel::getFont (1, 11.0f));

        // All three start hidden; nothing in this class shows them.
        for (juce::Component* c : { (juce::Component*) &label, (juce::Component*) &mute, (juce::Component*) &fader })
            c->setVisible (false);
    }
}

void MixerBusReturns::detachReturnTaps()
{
    for (auto& tap : panel.returnTaps)
    {
        // The client has to leave the measurer before the pointer to it is cleared, or it would
        // stay registered. The display level restarts from silence.
        if (auto* measurer = tap.measurer.get())
            measurer->removeClient (tap.client);
        tap.measurer = nullptr;
        tap.display = 0.0f;
    }
}

void MixerBusReturns::updateReturnMeters()
{
    for (int k = 0; k < 2; ++k)
    {
        auto& tap = panel.returnTaps[(size_t) k];
        // Stays null if the project, the return track or its level meter plug-in is missing; the
        // tap is then detached below and its display fades out.
        engine::LevelMeasurer* measurer = nullptr;
        if (panel.project != nullptr)
            if (auto* track = panel.project->getBusReturnTrack (k))
                if (auto* meterPlugin = track->getPluginList().getLevelMeterPlugin())
                    measurer = &meterPlugin->measurer;

        // Registration changes only when the measurer does, and the client leaves the old one
        // before joining the new one, so it is never registered with both.
        if (measurer != tap.measurer.get())
        {
            if (auto* old = tap.measurer.get())
                old->removeClient (tap.client);
            tap.measurer = measurer;
            if (measurer != nullptr)
                measurer->addClient (tap.client);
        }

        float raw = 0.0f;
        // Reading clears the stored level, so each call sees the level since the previous one. The
        // louder of the two channels is shown.
        if (tap.measurer.get() != nullptr)
            raw = juce::jmax (decibelsToMeterGain (tap.client.getAndClearAudioLevel (0).dB),
                              decibelsToMeterGain (tap.client.getAndClearAudioLevel (1).dB));
        // An infinite or NaN level would otherwise stay in the eased display value for good.
        if (! std::isfinite (raw))
            raw = 0.0f;
        // Moves 17% of the remaining way per call: from 0 towards 1 it shows 0.17, then about
        // 0.31. The speed therefore depends on how often this is called.
        tap.display += (raw - tap.display) * 0.17f;
        // Ends the fade, which by easing alone would only creep towards zero: 0.0059 eases to
        // 0.0049 and becomes 0.
        if (tap.display < 0.005f)
            tap.display = 0.0f;
    }
}

song::ParameterAddress MixerBusReturns::returnVolumeAddress (int k) const
{
    if (panel.mixerNode == nullptr)
        return {};
    // Return 0 is addressed as "return:0:volumeDb" under the Mixer node's id.
    return { panel.mixerNode->getId(), "return:" + juce::String (k) + ":volumeDb", juce::Uuid::null() };
}

void MixerBusReturns::followSongAutomationOnReturns()
{
    auto* mixer = panel.asMixerNode();
    if (mixer == nullptr || panel.project == nullptr)
        return;
    const auto& song = panel.project->getSongController();
    for (int k = 0; k < 2; ++k)
    {
        auto& fader = panel.returnFaders[(size_t) k];
        // Skipping a held fader also leaves its flag as it was, so if the Song stops meanwhile,
        // the stored volume is restored after release.
        if (fader.isMouseButtonDown())
            continue;
        const auto played = song.getPlayingAutomationValue (returnVolumeAddress (k));
        // The flag remembers that the fader last showed a Song value. When playback ends, one more
        // pass gets through, puts the node's stored volume back and clears the flag; later passes
        // stop here and leave the fader alone.
        if (! played.has_value() && ! panel.returnShowsSong[(size_t) k])
            continue;
        panel.returnShowsSong[(size_t) k] = played.has_value();
        const double shown = played.value_or (mixer->getBusReturn (k).volumeDb);
        // No notification, because the value handler would write the automated value into the node
        // and project as if the user had set it.
        if (std::abs (fader.getValue() - shown) > 1.0e-4)
            fader.setValue (shown, juce::dontSendNotification);
    }
}

} // namespace orvel
