/*
 * Shows the scene slots as a row of buttons and turns presses and menu choices into calls on the
 * project's scene manager. Results come back through the listener methods, which re-read the
 * manager into the buttons and tell the owner through callbacks. While a recall is pending or a
 * crossfade runs, a timer repaints the pulsing slots and the progress bar. The strip also
 * remembers the slot it last asked to fade to, so it can tell a fade that was refused from an
 * ordinary instant recall.
 */
#include "ui/scenes/ScenePanel.h"

#include "base/DelayedCall.h"
#include "core/project/OrvelProject.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{
constexpr int timerHz = 30;
constexpr int repeatDelayMs = 50;
constexpr int slotWidth = 28, slotGap = 2;
constexpr int marginX = 4, marginY = 2;
constexpr int fadeGap = 12, fadeLabelWidth = 32, fadeLabelGap = 2, fadeBoxWidth = 80;

// Ids start at 1 because JUCE reports 0 when a menu is dismissed without a choice.
enum MenuItem
{
    captureItem = 1,
    renameItem = 2,
    clearItem = 3
};
} // namespace

//==============================================================================
ScenePanel::SceneSlotButton::SceneSlotButton (ScenePanel& owner, int slotIndex)
    : panel (owner), slot (slotIndex)
{
    setTitle ("Scene " + juce::String (slotIndex + 1));
    setTooltip ("Click: recall this scene. Ctrl+click: capture the current project here. "
                "Right-click: capture, rename or clear");
}

juce::String ScenePanel::SceneSlotButton::getShownText() const
{
    // A scene named "Verse" shows "Ve"; an unnamed one in slot index 4 shows "5".
    return name.isNotEmpty() ? name.substring (0, 2) : juce::String (slot + 1);
}

void ScenePanel::SceneSlotButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showContextMenu();
        return;
    }
    // Touch and pen presses act on release, while a mouse press acts at once. The modifiers are
    // kept from the press, since those held at release may differ.
    if (e.source.isTouch() || e.source.isPen())
    {
        waitingForRelease = true;
        pressMods = e.mods;
        return;
    }
    act (e.mods);
}

void ScenePanel::SceneSlotButton::mouseUp (const juce::MouseEvent&)
{
    // A mouse press has already acted in mouseDown, so its release must not act a second time.
    if (! waitingForRelease)
        return;
    waitingForRelease = false;
    act (pressMods);
}

void ScenePanel::SceneSlotButton::act (juce::ModifierKeys mods)
{
    if (panel.project == nullptr)
        return;
    // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS.
    if (mods.isCommandDown())
        panel.captureSlot (slot);
    else
        panel.recallSlot (slot);
}

juce::PopupMenu ScenePanel::SceneSlotButton::buildContextMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (captureItem, "Capture Here");
    // An empty slot has nothing to rename or clear, so its menu offers capture alone.
    if (stored)
    {
        menu.addItem (renameItem, "Rename...");
        menu.addSeparator();
        menu.addItem (clearItem, "Clear");
    }
    return menu;
}

void ScenePanel::SceneSlotButton::showContextMenu()
{
    juce::Component::SafePointer<SceneSlotButton> weak (this);
    // The menu answers after this call has returned, when the button may be gone. The safe pointer
    // then reads as null and handleMenuResult does nothing.
    buildContextMenu().showMenuAsync (menuOptionsFor (*this), [weak] (int result) { handleMenuResult (weak, result); });
}

void ScenePanel::SceneSlotButton::handleMenuResult (juce::Component::SafePointer<SceneSlotButton> button, int result)
{
    if (button == nullptr)
        return;
    auto& strip = button->panel;
    switch (result)
    {
        case captureItem:
            strip.captureSlot (button->slot);
            break;

        case renameItem:
            button->showRenameAlert();
            break;

        case clearItem:
            if (strip.project != nullptr)
            {
                strip.project->getSceneManager().clearScene (button->slot);
                if (strip.onScenesEdited)
                    strip.onScenesEdited();
            }
            break;

        default:
            break;
    }
}

void ScenePanel::SceneSlotButton::showRenameAlert()
{
    TextPromptOptions options;
    options.title = "Rename Scene";
    options.message = "Enter a new name:";
    options.text = name;
    juce::Component::SafePointer<SceneSlotButton> weak (this);
    launchTextPrompt (this, options, [weak] (const juce::String& text)
    {
        // The prompt may be answered long after it opened, so both the button and the strip's
        // current project are checked at that moment.
        if (weak != nullptr && weak->panel.project != nullptr)
        {
            weak->panel.project->getSceneManager().setSceneName (weak->slot, text);
            if (weak->panel.onScenesEdited)
                weak->panel.onScenesEdited();
        }
    });
}

void ScenePanel::SceneSlotButton::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    const auto accent = ThemePalette::getAccentColour();
    const auto surface = ThemePalette::getSurfaceColour();
    // The millisecond clock drives both pulses below. A factor of 0.008 gives a cycle of about 785
    // ms with alpha between 0.2 and 0.5; 0.005 gives about 1257 ms with alpha between 0.3 and 0.7.
    // The motion is visible only because timerCallback keeps repainting the slot.
    const double t = (double) juce::Time::getMillisecondCounter();

    // A slot can be in several states at once, and the first match wins: active, pending,
    // crossfade target, stored, empty.
    juce::Colour fill;
    if (active)
        fill = accent;
    else if (pending)
        fill = accent.withAlpha ((float) (0.2 + 0.3 * (0.5 + 0.5 * std::sin (0.008 * t))));
    else if (crossfadeTarget)
        fill = accent.withAlpha ((float) (0.3 + 0.4 * (0.5 + 0.5 * std::sin (0.005 * t))));
    else if (stored)
        fill = surface.brighter (0.15f);
    else
        fill = surface.darker (0.1f);
    g.setColour (fill);
    g.fillRoundedRectangle (box, 4.0f);

    if (active || pending || crossfadeTarget)
        g.setColour (accent.withAlpha (pending ? 0.5f : 0.8f));
    else
        g.setColour (ThemePalette::getHairlineColour());
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    const auto text = ThemePalette::getTextColour();
    g.setColour (active ? text : (stored ? text.withAlpha (0.8f) : ThemePalette::getSecondaryTextColour()));
    g.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    g.drawText (getShownText(), box, juce::Justification::centred, false);
}

//==============================================================================
ScenePanel::ScenePanel()
{
    for (int i = 0; i < SceneManager::numSlots; ++i)
    {
        buttons[(size_t) i] = std::make_unique<SceneSlotButton> (*this, i);
        addAndMakeVisible (*buttons[(size_t) i]);
    }

    // The item ids are what getFadeLengthBeats switches on, so a new or renumbered entry needs a
    // matching case there.
    fadeBox.addItem ("Instant", 1);
    fadeBox.addItem ("1 beat", 2);
    fadeBox.addItem ("2 beats", 3);
    fadeBox.addItem ("4 beats", 4);
    fadeBox.addItem ("8 beats", 5);
    fadeBox.addItem ("16 beats", 6);
    // Id 4 is "4 beats", the fade used until the user picks another.
    fadeBox.setSelectedId (4, juce::dontSendNotification);
    fadeBox.setTitle ("Scene Fade");
    fadeBox.setTooltip ("How long a scene recall crossfades while playing");
    fadeLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    fadeLabel.setInterceptsMouseClicks (false, false);
    applyColours();

    addAndMakeVisible (fadeLabel);
    addAndMakeVisible (fadeBox);
}

ScenePanel::~ScenePanel()
{
    // Without this the scene manager would keep calling a strip that no longer exists.
    if (project != nullptr)
        project->getSceneManager().removeListener (this);
    stopTimer();
}

void ScenePanel::applyColours()
{
    fadeLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    fadeBox.setColour (juce::ComboBox::backgroundColourId, ThemePalette::getSurfaceColour());
    fadeBox.setColour (juce::ComboBox::textColourId, ThemePalette::getTextColour());
}

void ScenePanel::lookAndFeelChanged()
{
    applyColours();
    repaint();
}

void ScenePanel::setProject (OrvelProject* newProject)
{
    // The strip leaves the old manager before the pointer changes; afterwards that manager could
    // no longer be reached through it.
    if (project != nullptr)
        project->getSceneManager().removeListener (this);
    project = newProject;
    // A remembered request and the shown progress belong to the previous project, so they must not
    // carry over.
    fadeAskedSlot = -1;
    crossfading = false;
    progress = 0.0f;
    stopTimer();
    if (project != nullptr)
    {
        project->getSceneManager().addListener (this);
        refreshSlots();
    }
}

void ScenePanel::refreshSlots()
{
    if (project == nullptr)
        return;
    const auto& scenes = project->getSceneManager();
    const int activeIndex = scenes.getActiveSceneIndex();
    // The target counts only during a crossfade. The -1 used otherwise matches no slot, so no
    // button is marked.
    const int target = scenes.isCrossfading() ? scenes.getCrossfadeTarget() : -1;
    const int pendingIndex = scenes.getPendingSlot();
    for (int i = 0; i < SceneManager::numSlots; ++i)
    {
        auto& b = *buttons[(size_t) i];
        const auto& scene = scenes.getScene (i);
        b.stored = scene.occupied;
        b.active = i == activeIndex;
        b.crossfadeTarget = i == target;
        b.pending = i == pendingIndex;
        b.name = scene.name;
        b.repaint();
    }
}

double ScenePanel::getFadeLengthBeats() const
{
    // "Instant" has id 1 and an empty selection has id 0; both reach the default and give no fade.
    switch (fadeBox.getSelectedId())
    {
        case 2: return 1.0;
        case 3: return 2.0;
        case 4: return 4.0;
        case 5: return 8.0;
        case 6: return 16.0;
        default: return 0.0;
    }
}

void ScenePanel::recallSlot (int slotIndex)
{
    recallSlotWithFade (slotIndex, getFadeLengthBeats());
}

void ScenePanel::recallSlotWithFade (int slotIndex, double fadeBeats)
{
    if (project == nullptr || ! project->getSceneManager().hasScene (slotIndex))
        return;
    // Noted before the call so that it is already in place if the manager reports back during it.
    // An instant recall stores -1, as there is no fade that could be refused.
    fadeAskedSlot = fadeBeats > 0.0 ? slotIndex : -1;
    project->getSceneManager().recallScene (slotIndex, *project, fadeBeats);
}

void ScenePanel::captureSlot (int slotIndex)
{
    if (project == nullptr || slotIndex < 0 || slotIndex >= SceneManager::numSlots)
        return;
    project->getSceneManager().saveScene (slotIndex, *project);
    if (onScenesEdited)
        onScenesEdited();
}

//==============================================================================
void ScenePanel::sceneApplied()
{
    if (onSceneRecalled)
        onSceneRecalled();
    // The strip may be destroyed during the delay, so the second call goes through a safe pointer.
    juce::Component::SafePointer<ScenePanel> weak (this);
    // Once more a moment later, for what the scene's values set off on their way (engine tracks,
    // modulation) to show too.
    DelayedCall::start (repeatDelayMs, [weak]
    {
        if (weak != nullptr && weak->onSceneRecalled)
            weak->onSceneRecalled();
    });
}

// Puts the refresh on the message queue, so the slots are read after the manager's notice has
// returned and not in the middle of it.
void ScenePanel::refreshLater()
{
    juce::Component::SafePointer<ScenePanel> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (weak != nullptr)
            weak->refreshSlots();
    });
}

// Compares the applied scene with the remembered fade request. If a 4 beat fade to slot 3 was
// asked and slot 3 becomes active during playback while the manager cannot crossfade to it,
// onRecalledAtOnce gets 3. An index of -1 needs the explicit check, because it would equal a
// fadeAskedSlot of -1.
void ScenePanel::activeSceneChanged (int index)
{
    refreshSlots();
    // A fade was asked while playing, but the scene was applied without one: when that is because
    // the node set differs from the capture's, the owner tells the user. (Stopped, every recall is
    // instant by design.)
    const bool fadeRefused = index >= 0 && index == fadeAskedSlot && project != nullptr && project->isPlaying()
                             && ! project->getSceneManager().canCrossfadeTo (index, *project);
    // Reset after the test above has read it but before the callbacks run, so a recall made from a
    // callback keeps its own request.
    fadeAskedSlot = -1;
    sceneApplied();
    if (fadeRefused && onRecalledAtOnce)
        onRecalledAtOnce (index);
}

void ScenePanel::crossfadeStarted (int)
{
    // The fade did start, so the request is settled and a later activeSceneChanged must not take
    // it for a refused one.
    fadeAskedSlot = -1;
    crossfading = true;
    startTimerHz (timerHz);
    refreshLater();
}

void ScenePanel::crossfadeProgress (float newProgress)
{
    // Only stores the value. The timer does the repainting, which ties drawing to the timer rate
    // and not to how often progress is reported.
    progress = juce::jlimit (0.0f, 1.0f, newProgress);
}

void ScenePanel::crossfadeCompleted (int)
{
    // Both values are reset before the repaint, otherwise paint would draw the bar once more.
    crossfading = false;
    progress = 0.0f;
    stopTimer();
    refreshSlots();
    repaint();
    sceneApplied();
}

void ScenePanel::sceneContentChanged (int)
{
    refreshLater();
}

void ScenePanel::scenePending (int)
{
    // A pending slot pulses too, so the timer is needed even when no crossfade is running.
    startTimerHz (timerHz);
    refreshLater();
}

void ScenePanel::timerCallback()
{
    if (project == nullptr)
        return;
    const auto& scenes = project->getSceneManager();
    if (scenes.isCrossfading())
    {
        // The progress is also read from the manager on each tick, so the bar moves on without
        // waiting for a crossfadeProgress notice.
        progress = scenes.getCrossfadeProgress();
        repaint();
        const int target = scenes.getCrossfadeTarget();
        if (target >= 0 && target < SceneManager::numSlots)
            buttons[(size_t) target]->repaint();
    }
    const int pendingIndex = scenes.getPendingSlot();
    // The timer ends itself once nothing is pending and no crossfade runs. A recall that is still
    // waiting keeps it going for the pulse.
    if (pendingIndex < 0)
    {
        if (! scenes.isCrossfading())
            stopTimer();
    }
    else if (pendingIndex < SceneManager::numSlots)
    {
        buttons[(size_t) pendingIndex]->repaint();
    }
}

//==============================================================================
void ScenePanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (ThemePalette::getBackgroundColour());
    g.setColour (ThemePalette::getHairlineColour());
    g.fillRect (0, h - 1, w, 1);
    // The bar grows from the left over the bottom two pixels, covering the hairline: at progress
    // 0.25 a strip 400 wide gets a bar of 100.
    if (crossfading && progress > 0.0f)
    {
        const float barH = (float) juce::jmin (h, 2);
        g.setColour (ThemePalette::getAccentColour().withAlpha (0.5f));
        g.fillRect (0.0f, (float) h - barH, (float) w * progress, barH);
    }
}

// Adds up the same widths and gaps that resized hands out, so a change to one needs the other.
// With sixteen slots it comes to 8 + 448 + 30 + 12 + 32 + 2 + 80 = 612.
int ScenePanel::getContentWidth()
{
    return 2 * marginX + SceneManager::numSlots * slotWidth + (SceneManager::numSlots - 1) * slotGap + fadeGap
           + fadeLabelWidth + fadeLabelGap + fadeBoxWidth;
}

void ScenePanel::resized()
{
    auto area = getLocalBounds().reduced (marginX, marginY);
    // Each cut is limited to the width that is left. In a strip that is too narrow, the rightmost
    // parts shrink to nothing and do not overlap the slots.
    auto take = [&area] (int width) { return area.removeFromLeft (juce::jmin (width, area.getWidth())); };
    for (int i = 0; i < SceneManager::numSlots; ++i)
    {
        if (i > 0)
            take (slotGap);
        buttons[(size_t) i]->setBounds (take (slotWidth));
    }
    take (fadeGap);
    fadeLabel.setBounds (take (fadeLabelWidth));
    take (fadeLabelGap);
    fadeBox.setBounds (take (fadeBoxWidth));
}

} // namespace orvel
