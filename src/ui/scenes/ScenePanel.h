#pragma once

#include "core/scenes/SceneManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace orvel
{

class OrvelProject;

/** The strip of sixteen scene slots in the main window with the crossfade length choice. A click
    recalls a stored scene with the chosen fade, Ctrl+click captures the project into the slot and
    a right click opens the slot's menu (capture, rename, clear). It mirrors the project's scene
    manager: the active slot, a recall waiting for the bar line, the slot a crossfade moves to and
    the crossfade's progress along the bottom. Message thread only. */
class ScenePanel : public juce::Component,
                   public SceneManager::Listener,
                   private juce::Timer
{
public:
    class SceneSlotButton : public juce::Component,
                            public juce::SettableTooltipClient
    {
    public:
        SceneSlotButton (ScenePanel& owner, int slotIndex);

        /** The slot's menu: "Capture Here" (1), and for a stored slot "Rename..." (2) and "Clear" (3). */
        juce::PopupMenu buildContextMenu() const;
        void showContextMenu();
        /** Acts on a menu result while the button still exists. */
        static void handleMenuResult (juce::Component::SafePointer<SceneSlotButton> button, int result);
        /** Opens the "Rename Scene" alert; its result reaches the scene only while the button and
            the strip's project still exist. */
        void showRenameAlert();

        /** The text the button shows: the name's first two characters, or the slot number. */
        juce::String getShownText() const;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        int getSlotIndex() const noexcept { return slot; }

        bool stored = false, active = false, crossfadeTarget = false, pending = false;
        juce::String name;

    private:
        void act (juce::ModifierKeys mods);

        ScenePanel& panel;
        const int slot;
        bool waitingForRelease = false;
        juce::ModifierKeys pressMods;
    };

    ScenePanel();
    ~ScenePanel() override;

    /** Listens to another project's scene manager (or none) and refreshes. */
    void setProject (OrvelProject* newProject);
    OrvelProject* getProject() const noexcept { return project; }

    /** Reads the scene manager into the sixteen buttons. */
    void refreshSlots();
    /** The chosen crossfade length: 0 (instant), 1, 2, 4, 8 or 16 beats. */
    double getFadeLengthBeats() const;
    /** Recalls a slot with the chosen fade, as a click on it does; an empty slot: nothing. */
    void recallSlot (int slotIndex);
    /** Recalls a slot with a fade length; the strip remembers a fade it asked for, so that it can
        tell when the scene manager applied the scene at once because the node set had changed. */
    void recallSlotWithFade (int slotIndex, double fadeBeats);
    /** Captures the project into a slot. */
    void captureSlot (int slotIndex);

    SceneSlotButton& getSlotButton (int slotIndex) { return *buttons[(size_t) slotIndex]; }
    float getCrossfadeProgress() const noexcept { return progress; }
    bool isShowingCrossfade() const noexcept { return crossfading; }

    /** A scene was applied (at once or at the end of a crossfade): the owner refreshes what shows it. */
    std::function<void()> onSceneRecalled;
    /** A recall asked with a fade was applied at once because the node set changed since the capture. */
    std::function<void (int slot)> onRecalledAtOnce;
    /** The project's scenes changed through the strip (capture, rename, clear). */
    std::function<void()> onScenesEdited;

    void activeSceneChanged (int index) override;
    void crossfadeStarted (int index) override;
    void crossfadeProgress (float newProgress) override;
    void crossfadeCompleted (int index) override;
    void sceneContentChanged (int index) override;
    void scenePending (int index) override;

    /** The width the slots and the fade choice take, with the strip's margins. */
    static int getContentWidth();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::ComboBox fadeBox;
    juce::Label fadeLabel { {}, "Fade:" };

private:
    void timerCallback() override;
    void refreshLater();
    void sceneApplied();
    void applyColours();

    OrvelProject* project = nullptr;
    std::array<std::unique_ptr<SceneSlotButton>, SceneManager::numSlots> buttons;
    float progress = 0.0f;
    bool crossfading = false;
    int fadeAskedSlot = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScenePanel)
};

} // namespace orvel
