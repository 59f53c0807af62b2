/*
 * Turns clicks and slider moves on a lane's row into writes to the lane's atomic fields, and shows
 * those fields back in the controls. The lane button, the direction box and the speed presets go
 * through controlsChanged(), which ends in refresh() and onChanged; the level slider and the
 * call-out write their fields directly. A switch that has to wait is stored in the lane's
 * pendingState, and timerCallback() blinks the button until the node's beat, a cancel or the
 * timeout settles it. Until setNode() gives a node, the handlers return without effect.
 */
#include "ui/editors/samples/WaveLaneControlStrip.h"

#include "composition/nodes/samples/Waveform.h"
#include "ui/editors/samples/WaveformDisplay.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/widgets/ScaledCallOutContent.h"

#include <cmath>

namespace orvel
{

namespace
{
// Both arrays run parallel to speedRatios: index 2 is "1x", "Normal Speed" and 1.0, so a change of
// order has to be made in all three.
const char* const speedCaptions[] = { "1/4x", "1/2x", "1x", "2x" };
const char* const speedTitles[] = { "Quarter Speed", "Half Speed", "Normal Speed", "Double Speed" };

/** The call-out's free speed, level and loop controls for one lane. */
class LaneSettingsCallOut : public juce::Component
{
public:
    // The controls take the lane's values without notification and before their handlers are set,
    // so opening the call-out edits nothing.
    LaneSettingsCallOut (Waveform& node, int laneIndex, juce::Component::SafePointer<WaveLaneControlStrip> stripToTell)
        : lane (node.getLane (laneIndex)), strip (stripToTell)
    {
        setSize (200, 100);

        speed.setRange (0.1, 4.0, 0.01);
        speed.setValue (lane.speedRatio.load(), juce::dontSendNotification);
        speed.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 50, 20);
        speed.setBounds (10, 10, 180, 25);
        speed.onValueChange = [this]
        {
            lane.speedRatio = (float) speed.getValue();
            if (strip != nullptr)
            {
                // A free speed can reach or leave a preset, so the strip relights its speed
                // buttons before onChanged runs.
                strip->refresh();
                if (strip->onChanged)
                    strip->onChanged();
            }
        };
        addAndMakeVisible (speed);

        level.setRange (0.0, 2.0, 0.01);
        level.setValue (lane.gainScale.load(), juce::dontSendNotification);
        level.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 50, 20);
        level.setBounds (10, 40, 180, 25);
        level.onValueChange = [this]
        {
            lane.gainScale = (float) level.getValue();
            tell();
        };
        addAndMakeVisible (level);

        loop.setToggleState (lane.looping.load(), juce::dontSendNotification);
        loop.setBounds (10, 70, 80, 25);
        loop.onClick = [this]
        {
            lane.looping = loop.getToggleState();
            tell();
        };
        addAndMakeVisible (loop);
    }

    void tell()
    {
        if (strip != nullptr && strip->onChanged)
            strip->onChanged();
    }

    // Bound once at construction: the call-out goes on editing this lane when the strip is given
    // another node, and the node has to outlive it.
    Waveform::Lane& lane;
    // Turns null when the strip is deleted while the call-out is open; the controls then still
    // write the lane but notify nobody.
    juce::Component::SafePointer<WaveLaneControlStrip> strip;
    juce::Slider speed { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::Slider level { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::ToggleButton loop { "Loop" };
};
} // namespace

// An index outside the lanes is moved to the nearest valid one, so the later getLane (lane) calls
// stay in range.
WaveLaneControlStrip::WaveLaneControlStrip (int laneIndex)
    : lane (juce::jlimit (0, Waveform::numLanes - 1, laneIndex))
{
    nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    const auto prefix = "Lane " + juce::String (lane + 1) + " ";

    enableButton.setButtonText (juce::String (lane + 1));
    // The button flips its own toggle state before onClick runs, so controlsChanged() reads the
    // wanted state from it, not the current one.
    enableButton.setClickingTogglesState (true);
    setButtonRole (enableButton, ButtonRole::toggle);
    enableButton.setColour (juce::TextButton::buttonOnColourId, WaveformDisplay::getLaneColour (lane));
    enableButton.setTitle (prefix + "Enable");
    enableButton.onClick = [this] { controlsChanged(); };
    addAndMakeVisible (enableButton);

    directionBox.addItem ("Forward", 1);
    directionBox.addItem ("Reverse", 2);
    directionBox.setTitle (prefix + "Direction");
    directionBox.onChange = [this] { controlsChanged(); };
    addAndMakeVisible (directionBox);

    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        auto& b = speedButtons[i];
        b.setButtonText (speedCaptions[i]);
        b.setTitle (prefix + speedTitles[i]);
        setButtonRole (b, ButtonRole::segment);
        const float ratio = speedRatios[i];
        b.onClick = [this, ratio] { setSpeed (ratio); };
        addAndMakeVisible (b);
    }

    levelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 20);
    levelSlider.setTextValueSuffix ("x");
    levelSlider.setTooltip ("Lane level multiplier");
    levelSlider.setRange (0.0, 2.0, 0.01);
    levelSlider.setValue (1.0, juce::dontSendNotification);
    levelSlider.setDoubleClickReturnValue (true, 1.0);
    levelSlider.setTitle (prefix + "Level");
    levelSlider.onValueChange = [this]
    {
        if (waveform == nullptr)
            return;
        waveform->getLane (lane).gainScale = (float) levelSlider.getValue();
        if (onChanged)
            onChanged();
    };
    addAndMakeVisible (levelSlider);

    settingsButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE8B8));
    setButtonRole (settingsButton, ButtonRole::subtle);
    settingsButton.setTitle (prefix + "Settings");
    settingsButton.onClick = [this] { showSettingsPopup(); };
    addAndMakeVisible (settingsButton);
}

WaveLaneControlStrip::~WaveLaneControlStrip()
{
    stopTimer();
}

// With a null node refresh() returns at once and the controls keep their last values; a timer
// still running stops itself at its next step.
void WaveLaneControlStrip::setNode (Waveform* node)
{
    waveform = node;
    refresh();
}

void WaveLaneControlStrip::refresh()
{
    if (waveform == nullptr)
        return;

    const auto& l = waveform->getLane (lane);
    const bool enabled = l.enabled.load();
    const int pending = l.pendingState.load();
    enableButton.setToggleState (enabled, juce::dontSendNotification);
    // Item ids are the direction plus one, because a ComboBox uses id 0 for no selection;
    // controlsChanged() subtracts it again.
    directionBox.setSelectedId (juce::jlimit (0, 1, l.direction.load()) + 1, juce::dontSendNotification);
    // Within a hundredth, exclusive: a float 0.26 lies a rounding error inside 0.01 of 0.25.
    const float speed = l.speedRatio.load();
    for (size_t i = 0; i < speedButtons.size(); ++i)
        speedButtons[i].setToggleState (std::abs (speed - speedRatios[i]) < 0.0099f, juce::dontSendNotification);
    levelSlider.setValue (l.gainScale.load(), juce::dontSendNotification);

    // A lane waiting to start is already shown at full strength, and one waiting to stop stays so
    // because it is still enabled.
    const float alpha = enabled || pending == Waveform::pendingStart ? 1.0f : 0.4f;
    directionBox.setAlpha (alpha);
    for (auto& b : speedButtons)
        b.setAlpha (alpha);
    levelSlider.setAlpha (alpha);
    settingsButton.setAlpha (alpha);
    // While a switch is pending the button's alpha belongs to the blinking in timerCallback(), so
    // it is reset only when nothing waits.
    if (pending == Waveform::nothingPending)
        enableButton.setAlpha (1.0f);
    repaint();
}

// The ratio is written first, since controlsChanged() then refreshes the preset buttons from the
// lane and notifies.
void WaveLaneControlStrip::setSpeed (float ratio)
{
    if (waveform == nullptr)
        return;
    waveform->setLaneSpeedRatio (lane, ratio);
    controlsChanged();
}

void WaveLaneControlStrip::controlsChanged()
{
    if (waveform == nullptr)
        return;

    auto& l = waveform->getLane (lane);
    const int id = directionBox.getSelectedId();
    if (id == 1 || id == 2)
        l.direction = id - 1;

    const bool wanted = enableButton.getToggleState();
    // The button rests at the applied state, so a difference means a click on it; a direction or
    // speed change leaves both equal and skips the switching below.
    if (wanted != l.enabled.load())
    {
        int pending = l.pendingState.load();
        bool otherPlaying = false;
        for (int i = 0; i < Waveform::numLanes; ++i)
            otherPlaying = otherPlaying || (i != lane && waveform->getLane (i).enabled.load());

        if (pending != Waveform::nothingPending)
        {
            // A cancel that loses to the beat finds the switch already applied.
            l.pendingState.compare_exchange_strong (pending, Waveform::nothingPending);
            enableButton.setToggleState (l.enabled.load(), juce::dontSendNotification);
            stopTimer();
            blinkPhase = false;
        }
        else if (otherPlaying)
        {
            // With lane 1 playing, a click on lane 2 stores pendingStart and puts its button back
            // to off. The next click flips the button to on again, differs from enabled once more
            // and lands in the cancel branch above.
            l.pendingState = wanted ? Waveform::pendingStart : Waveform::pendingStop;
            enableButton.setToggleState (l.enabled.load(), juce::dontSendNotification);
            pendingSince = nowMs();
            startTimerHz (8);
        }
        else
        {
            if (wanted)
            {
                const double start = waveform->loopStart.load();
                // Both positions are set before enabled, so the lane does not begin playing from
                // its old position.
                l.position = start;
                l.displayPosition = start;
            }
            l.enabled = wanted;
        }
    }

    refresh();
    if (onChanged)
        onChanged();
}

void WaveLaneControlStrip::timerCallback()
{
    if (waveform == nullptr)
    {
        stopTimer();
        return;
    }

    auto& l = waveform->getLane (lane);
    const int pending = l.pendingState.load();
    if (pending != Waveform::nothingPending)
    {
        // At 8 Hz the steps come about 125 ms apart, so the one near 1000 ms may still blink and
        // the one near 1125 ms applies the switch.
        if (nowMs() - pendingSince <= pendingTimeoutMs)
        {
            blinkPhase = ! blinkPhase;
            enableButton.setAlpha (blinkPhase ? 0.3f : 1.0f);
            repaint();
            return;
        }
        // No beat within the timeout: the strip applies the switch, unless the beat takes it first.
        waveform->applyPendingSwitch (lane, pending);
    }

    // Reached both when the beat or a cancel has already cleared the pending state and after the
    // timeout, so either way the controls are refreshed and onChanged is told.
    stopTimer();
    blinkPhase = false;
    refresh();
    if (onChanged)
        onChanged();
}

void WaveLaneControlStrip::showSettingsPopup()
{
    if (waveform == nullptr)
        return;
    auto content = std::make_unique<LaneSettingsCallOut> (*waveform, lane, juce::Component::SafePointer<WaveLaneControlStrip> (this));
    launchScaledCallOut (std::move (content), settingsButton.getScreenBounds(), *this);
}

// The same condition as the full alpha in refresh(), so the row's tint and its controls dim
// together.
bool WaveLaneControlStrip::isActive() const
{
    if (waveform == nullptr)
        return false;
    const auto& l = waveform->getLane (lane);
    return l.enabled.load() || l.pendingState.load() == Waveform::pendingStart;
}

void WaveLaneControlStrip::paint (juce::Graphics& g)
{
    const bool active = isActive();
    const auto colour = WaveformDisplay::getLaneColour (lane);
    g.setColour (colour.withAlpha (active ? 0.08f : 0.03f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (colour.withAlpha (active ? 0.6f : 0.2f));
    g.fillRoundedRectangle (0.0f, 2.0f, 3.0f, juce::jmax (0.0f, (float) getHeight() - 4.0f), 1.5f);
}

// Places the controls from the left with the settings button held at the right edge. At w = 700
// the speed slots end at x = 380 with 284 left after the settings width, so that button spans
// 664..692, 8 pixels short of the edge.
void WaveLaneControlStrip::resized()
{
    const int w = getWidth();
    const bool wide = w >= wideWidth;
    enableButton.setButtonText (w > wideWidth - 1 ? "Lane " + juce::String (lane + 1) : juce::String (lane + 1));

    const int y = 2, h = juce::jmax (0, getHeight() - 4);
    int x = 8;
    int left = juce::jmax (0, w - 16);
    // Hands out at most what is left, so in a narrow strip the later controls shrink to zero width
    // instead of running past the edge.
    const auto take = [&left] (int want)
    {
        const int used = juce::jlimit (0, left, want);
        left -= used;
        return used;
    };
    const auto place = [&] (juce::Component& c, int want)
    {
        const int used = take (want);
        c.setBounds (x, y, used, h);
        x += used;
    };
    const auto gap = [&] (int want) { x += take (want); };

    place (enableButton, wide ? 88 : 40);
    gap (8);
    place (directionBox, 88);
    gap (12);
    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        // Each button sits one pixel inside its slot on both sides; a slot under 3 pixels gets
        // width 0, which keeps slot - 2 from going negative.
        const int slot = take (i >= 2 && ! wide ? 32 : 44);
        speedButtons[i].setBounds (x + 1, y, slot < 3 ? 0 : slot - 2, h);
        x += slot;
    }
    // Taken before the level slider, so the slider is the first to give up width when space runs
    // short.
    const int settingsWidth = take (28);
    settingsButton.setBounds (x + left, y, settingsWidth, h);
    gap (16);
    // The 8 pixels held back separate the slider from the settings button: at w = 400, left is 40
    // here and the slider is 32 wide, spanning 324..356 with the button at 364.
    levelSlider.setBounds (x, y, juce::jlimit (0, 220, left - 8), h);
}

} // namespace orvel
