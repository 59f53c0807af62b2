/*
 * Lays out one lane's row of controls and carries each edit into the Pattern. An edit takes the
 * node mutex in a short scope, changes the lane and releases the mutex before onChange runs, so
 * listeners are not called under that lock. refreshControls() then reads the lane back where the
 * strip shows the changed value. A delayed on/off switch lives in the lane's pendingToggle (0
 * none, 1 on, 2 off), which applyControls() sets and timerCallback() follows until it is settled.
 */
#include "ui/pattern/LaneControlStrip.h"

#include "composition/sources/Pattern.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/pattern/LaneSettingsContent.h"
#include "ui/pattern/PatternLaneColours.h"
#include "ui/widgets/ScaledCallOutContent.h"

#include <cmath>

namespace orvel
{

namespace
{

// Must keep the order and length of speedRatios: the constructor pairs text and ratio by index.
const char* const laneSpeedTexts[] = { "1/4", "1/2", "1", "2" };

juce::Font laneStripButtonFont()
{
    return OrvelLookAndFeel::getFont (2, 12.0f);
}

} // namespace

// The index is clamped once here, so later accesses to the pattern's lanes use it unchecked.
LaneControlStrip::LaneControlStrip (int laneIndex)
    : lane (juce::jlimit (0, Pattern::numLanes - 1, laneIndex))
{
    nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    const auto colour = getPatternLaneColour (lane);

    laneButton.setButtonText (juce::String (lane + 1));
    // The button flips its state before onClick runs, so applyControls() finds the wanted state in
    // it.
    laneButton.setClickingTogglesState (true);
    laneButton.setColour (juce::TextButton::buttonOnColourId, colour.withAlpha (0.6f));
    laneButton.setTitle ("Lane " + juce::String (lane + 1));
    laneButton.setTooltip ("Switch lane " + juce::String (lane + 1) + " on or off");
    laneButton.onClick = [this] { applyControls(); };
    addAndMakeVisible (laneButton);

    // Ids are the direction value plus one, since id 0 means no selection in a ComboBox.
    directionList.addItem ("Fwd", 1);
    directionList.addItem ("Rev", 2);
    directionList.addItem ("Pend", 3);
    directionList.setJustificationType (juce::Justification::centredLeft);
    directionList.setTitle ("Lane Direction");
    directionList.onChange = [this] { applyControls(); };
    addAndMakeVisible (directionList);

    octaveDownButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE313));
    octaveDownButton.setTitle ("Octave Down");
    octaveDownButton.onClick = [this] { shiftOctave (-1); };
    addAndMakeVisible (octaveDownButton);

    octaveUpButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE316));
    octaveUpButton.setTitle ("Octave Up");
    octaveUpButton.onClick = [this] { shiftOctave (1); };
    addAndMakeVisible (octaveUpButton);

    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        auto& b = speedButtons[i];
        b.setButtonText (laneSpeedTexts[i]);
        b.setTitle ("Speed " + juce::String (laneSpeedTexts[i]));
        setButtonRole (b, ButtonRole::segment);
        const float ratio = speedRatios[i];
        b.onClick = [this, ratio] { setSpeed (ratio); };
        addAndMakeVisible (b);
    }

    settingsButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE8B8));
    settingsButton.setTitle ("Lane Settings");
    settingsButton.setTooltip ("Speed, pitch, velocity, inversion and looping of this lane");
    settingsButton.onClick = [this] { showSettingsPopup(); };
    addAndMakeVisible (settingsButton);
}

LaneControlStrip::~LaneControlStrip()
{
    stopTimer();
}

void LaneControlStrip::setPattern (Pattern* newPattern)
{
    // The strip does not own the Pattern. With null the controls keep their last look and edits do
    // nothing.
    pattern = newPattern;
    refreshControls();
}

void LaneControlStrip::setTextMeasure (TextMeasure measure)
{
    textMeasure = std::move (measure);
    resized();
}

void LaneControlStrip::refreshControls()
{
    if (pattern == nullptr)
        return;

    // The settings are copied under the lock so that the component calls below run without holding
    // it.
    PatternLaneSettings s;
    int pending = 0;
    {
        const CompositionNode::GraphLock lock (pattern->nodeMutex);
        const auto& l = pattern->lanes[(size_t) lane];
        s = l.getSettings();
        pending = l.pendingToggle;
    }

    laneButton.setToggleState (s.enabled, juce::dontSendNotification);
    if (s.direction >= 0 && s.direction <= 2)
        directionList.setSelectedId (s.direction + 1, juce::dontSendNotification);
    // A ratio set elsewhere, such as 0.75 from the settings popup, matches none of the four and
    // leaves all of them unlit.
    for (size_t i = 0; i < speedButtons.size(); ++i)
        speedButtons[i].setToggleState (std::abs (s.speedRatio - speedRatios[i]) < 0.01f, juce::dontSendNotification);

    // A lane waiting to switch on is already shown bright, and one waiting to switch off stays
    // bright until it is really off.
    const float alpha = s.enabled || pending == 1 ? 1.0f : 0.4f;
    for (juce::Component* c : { (juce::Component*) &directionList, (juce::Component*) &octaveDownButton,
                                (juce::Component*) &octaveUpButton, (juce::Component*) &settingsButton })
        c->setAlpha (alpha);
    for (auto& b : speedButtons)
        b.setAlpha (alpha);

    // While a switch is pending, the lane button's opacity belongs to the blinking in
    // timerCallback().
    if (pending == 0)
        laneButton.setAlpha (1.0f);
    repaint();
}

// Serves both the lane button and the direction list, so it looks at both: the direction is
// written each time, and the switching part runs only if the button differs from the lane.
void LaneControlStrip::applyControls()
{
    if (pattern == nullptr)
        return;

    const int id = directionList.getSelectedId();
    const bool wanted = laneButton.getToggleState();
    bool switchNow = false;
    {
        const CompositionNode::GraphLock lock (pattern->nodeMutex);
        auto& l = pattern->lanes[(size_t) lane];
        if (id >= 1 && id <= 3)
            l.direction = id - 1;

        if (wanted != l.enabled)
        {
            bool otherRunning = false;
            for (int i = 0; i < Pattern::numLanes; ++i)
                otherRunning = otherRunning || (i != lane && pattern->lanes[(size_t) i].enabled);

            // A second click lands here because the button was set back when the switch became
            // pending. With a lane that is off and waiting to go on, the button shows off, the
            // click flips it to on, and that differs from the lane again.
            if (l.pendingToggle != 0)
            {
                l.pendingToggle = 0;
                laneButton.setToggleState (l.enabled, juce::dontSendNotification);
                stopTimer();
                blinkPhase = false;
            }
            else if (otherRunning)
            {
                l.pendingToggle = wanted ? 1 : 2;
                // The button goes back to the state that still holds; the blinking alone shows the
                // waiting switch.
                laneButton.setToggleState (l.enabled, juce::dontSendNotification);
                pendingSince = nowMs();
                startTimerHz (8);
            }
            else
            {
                // No other lane is running, so there is nothing to line up with and the switch
                // need not wait.
                switchNow = true;
            }
        }
        // The lane's sounding notes are ended and it restarts, the same as a switch the Pattern
        // applies at a whole beat; done while the lock is still held so the clock sees one change.
        if (switchNow)
            pattern->switchLaneNow (lane, wanted);
    }

    refreshControls();
    if (onChange)
        onChange();
}

void LaneControlStrip::timerCallback()
{
    if (pattern == nullptr)
    {
        stopTimer();
        return;
    }

    {
        const CompositionNode::GraphLock lock (pattern->nodeMutex);
        auto& l = pattern->lanes[(size_t) lane];
        // Zero means the switch has been applied or dropped since the last tick; what remains is
        // to stop blinking and update the controls.
        if (l.pendingToggle != 0)
        {
            // Ticks are about 125 ms apart, so at an exact pace the eighth, at 1000 ms, still
            // blinks and the ninth, at 1125 ms, makes the switch.
            if (nowMs() - pendingSince <= pendingTimeoutMs)
            {
                laneButton.setAlpha (blinkPhase ? 1.0f : 0.3f);
                blinkPhase = ! blinkPhase;
                repaint();
                // Returning here keeps the timer running; the other ways out stop it.
                return;
            }
            pattern->switchLaneNow (lane, l.pendingToggle == 1);
        }
    }

    stopTimer();
    // Reset so that the next pending switch starts with the dimmed half of the blink.
    blinkPhase = false;
    refreshControls();
    if (onChange)
        onChange();
}

void LaneControlStrip::shiftOctave (int direction)
{
    if (pattern == nullptr)
        return;
    {
        const CompositionNode::GraphLock lock (pattern->nodeMutex);
        auto& l = pattern->lanes[(size_t) lane];
        // A positive direction goes up and anything else down, by 12 semitones. At the limit the
        // step is cut short: 40 goes up to 48, and the next step down gives 36. The strip shows no
        // offset, so no control needs refreshing.
        l.pitchOffset = juce::jlimit (-48, 48, l.pitchOffset + (direction > 0 ? 12 : -12));
    }
    if (onChange)
        onChange();
}

void LaneControlStrip::setSpeed (float ratio)
{
    if (pattern == nullptr)
        return;
    {
        const CompositionNode::GraphLock lock (pattern->nodeMutex);
        pattern->lanes[(size_t) lane].speedRatio = ratio;
    }
    refreshControls();
    if (onChange)
        onChange();
}

void LaneControlStrip::showSettingsPopup()
{
    if (pattern == nullptr)
        return;
    // The call-out may outlive the strip; the SafePointer turns null when the strip is deleted,
    // and the callback then does nothing.
    juce::Component::SafePointer<LaneControlStrip> self (this);
    auto content = std::make_unique<LaneSettingsContent> (pattern, lane, [self]
    {
        if (self != nullptr && self->onChange)
            self->onChange();
    });
    launchScaledCallOut (std::move (content), settingsButton.getScreenBounds(), *this);
}

int LaneControlStrip::speedTextWidth (const juce::String& text, const TextMeasure& measure)
{
    const auto font = laneStripButtonFont();
    const float w = measure ? measure (font, text) : measureText (font, text).getWidth();
    return juce::jmax (8, (int) std::ceil (w));
}

int LaneControlStrip::getPreferredWidth (const TextMeasure& measure)
{
    // 254 is the fixed part of resized(): 8 for the side margins, 28 for the gaps, 154 for the
    // five controls of fixed width and 64 for 16 pixels of padding on each of four speed buttons.
    // A change there must be made here too.
    int width = 254;
    for (const auto* text : laneSpeedTexts)
        width += speedTextWidth (text, measure);
    return width;
}

bool LaneControlStrip::isLit() const
{
    if (pattern == nullptr)
        return false;
    const CompositionNode::GraphLock lock (pattern->nodeMutex);
    const auto& l = pattern->lanes[(size_t) lane];
    return l.enabled || l.pendingToggle == 1;
}

void LaneControlStrip::paint (juce::Graphics& g)
{
    const bool lit = isLit();
    const auto colour = getPatternLaneColour (lane);
    g.setColour (colour.withAlpha (lit ? 0.08f : 0.03f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (colour.withAlpha (lit ? 0.6f : 0.2f));
    g.fillRoundedRectangle (0.0f, 2.0f, 3.0f, (float) getHeight() - 4.0f, 1.5f);
}

void LaneControlStrip::resized()
{
    // The width still to be given out. Each gap or control takes at most what is left, so in a
    // narrow strip the right-hand controls shrink to nothing: at 100 pixels there are 92, the
    // direction list leaves 4, the next gap uses those, and the octave buttons and all after them
    // get zero width.
    int left = getWidth() >= 9 ? getWidth() - 8 : 0;
    int x = 4;
    const int h = getHeight();
    const auto gap = [&] (int w)
    {
        const int used = juce::jmin (w, left);
        x += used;
        left -= used;
    };
    const auto place = [&] (juce::Component& c, int w)
    {
        const int used = juce::jmin (w, left);
        c.setBounds (x, 0, used, h);
        x += used;
        left -= used;
    };

    gap (4);
    place (laneButton, 24);
    gap (2);
    place (directionList, 58);
    gap (6);
    place (octaveDownButton, 24);
    gap (1);
    place (octaveUpButton, 24);
    gap (6);
    for (size_t i = 0; i < speedButtons.size(); ++i)
    {
        if (i > 0)
            gap (1);
        // Uses the same text width as getPreferredWidth(), so with the same measure that width
        // fits exactly.
        place (speedButtons[i], speedTextWidth (laneSpeedTexts[i], textMeasure) + 16);
    }
    gap (6);
    place (settingsButton, 24);
}

} // namespace orvel
