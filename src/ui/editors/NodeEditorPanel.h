#pragma once

#include "ui/editors/AutomationRegistry.h"
#include "ui/editors/EditorModulationView.h"
#include "ui/framework/FunctionTimer.h"
#include "ui/widgets/ParamKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class CompositionNode;
class OrvelProject;

/** The base of every node editor: a 40 px header with the node's editable name, a subtitle and
    a freeze toggle; a resize grip on the top edge; a 30 Hz timer that refreshes knob value labels
    (15 Hz), shows modulated values on knobs and calls refresh (2 Hz); automation hooks that turn
    slider gestures into automation gestures and offer "Show Automation"; slider readouts for the
    status bar. Message thread only. */
class NodeEditorPanel : public juce::Component,
                        public juce::Label::Listener,
                        public ParamKnob::Host
{
public:
    /** Ties one slider to automation: gestures, and a pop-up menu with "Show Automation". */
    class SliderAutomationHook : public juce::Slider::Listener,
                                 public juce::MouseListener
    {
    public:
        SliderAutomationHook (NodeEditorPanel& owner, juce::Slider& s);
        ~SliderAutomationHook() override;

        void sliderValueChanged (juce::Slider*) override;
        void sliderDragStarted (juce::Slider*) override;
        void sliderDragEnded (juce::Slider*) override;
        void mouseDown (const juce::MouseEvent& e) override;

        /** The menu the hook shows: one item, id 1, "Show Automation", enabled when the slider's
            parameter has an automatable descriptor. */
        juce::PopupMenu buildMenu() const;
        /** Shows the menu asynchronously at the slider; no registry or no slider: nothing. */
        void menu();
        /** Acts on the menu's result (1 shows the automation). */
        static void handleMenuResult (juce::Component::SafePointer<NodeEditorPanel> target, int result,
                                      const song::ParameterAddress& address, const juce::Uuid& occurrence);

        NodeEditorPanel* panel;
        juce::Component::SafePointer<juce::Slider> slider;
        juce::String label;
        juce::String parameterId;
        bool dragging = false;

    private:
        void reportGesture (song::ParameterGesturePhase phase);
    };

    explicit NodeEditorPanel (CompositionNode* nodeToShow);
    ~NodeEditorPanel() override;

    /** A new editor for the node, of the class its kind and internal type call for, or none. */
    static std::unique_ptr<NodeEditorPanel> createForNode (CompositionNode* candidate);
    /** The name of the editor class createForNode picks for a node; empty when it picks none. */
    static juce::String editorClassNameFor (const CompositionNode* candidate);

    static constexpr int headerHeight = 40;
    static constexpr int resizeGripHeight = 5;
    static constexpr int minimumUserHeight = 120, maximumUserHeight = 800;
    static constexpr int timerHz = 30;

    virtual void setNode (CompositionNode* newNode);
    virtual int getPreferredHeight() { return 56; }
    virtual int getMinimumHeight() { return 0; }
    void labelTextChanged (juce::Label* label) override;
    virtual void applyThemeColours() {}
    virtual void refresh() {}
    void addKnob (ParamKnob* knob) override;
    void removeKnob (ParamKnob* knob) override;

    CompositionNode* getNode() const noexcept { return node; }
    void updateHeader();
    juce::Rectangle<int> getContentBounds() const;

    void addModulatedKnob (ParamKnob& knob, const juce::String& targetSuffix);
    void clearModulatedKnobs() { modulatedKnobs.clear(); }
    /** The registered knobs' target suffixes, in the order they were added. */
    juce::StringArray getModulatedKnobTargets() const;
    /** The knob registered under a target suffix, or null. */
    ParamKnob* findModulatedKnob (const juce::String& targetSuffix) const;
    SliderAutomationHook& bindAutomationSlider (juce::Slider& slider, const juce::String& label, const juce::String& parameterId);
    void setupSliderReadout (juce::Slider& slider, const juce::String& label, const juce::String& suffix, int decimals);
    /** The parameter a hooked slider automates, or the empty address. */
    song::ParameterAddress resolveAutomationTarget (const SliderAutomationHook& hook) const;
    /** The hook of a slider, or null. */
    SliderAutomationHook* findHook (const juce::Slider& slider) const;
    /** The registry automation goes to: the Song workspace's when set, else the live project's. */
    AutomationRegistry* getActiveAutomationRegistry() const noexcept
    {
        return songAutomation != nullptr ? songAutomation : automation;
    }

    /** One tick of the panel timer (30 a second). */
    void panelTimerTick();
    FunctionTimer& getPanelTimer() noexcept { return panelTimer; }
    const std::vector<ParamKnob*>& getHostedKnobs() const noexcept { return hostedKnobs; }

    int getHeightOverride() const noexcept { return heightOverride; }
    void setHeightOverride (int height) noexcept { heightOverride = height; }
    bool isResizing() const noexcept { return resizing; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onResizeRequested;
    std::function<void (const juce::String&)> onStatusMessage;
    std::function<void (bool snapshotNow)> onNodeChanged;
    /** After the user renamed the node in the header (before onNodeChanged). */
    std::function<void()> onNodeRenamed;

    /** The live project; null until the owner sets it. */
    OrvelProject* project = nullptr;
    /** The project's modulation matrix as the editor reads it; null: no modulation display. */
    EditorModulationView* modulation = nullptr;
    /** The live project's parameter registry; null: no automation. */
    AutomationRegistry* automation = nullptr;
    /** Set only while the panel edits a node copy in the Song workspace; used instead of automation. */
    AutomationRegistry* songAutomation = nullptr;
    juce::Uuid songOccurrenceId { juce::Uuid::null() };

protected:
    void applyHeaderColours();

    CompositionNode* node = nullptr;

public:
    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::TextButton freezeButton;

private:
    struct ModulatedKnob
    {
        juce::Component::SafePointer<ParamKnob> knob;
        juce::String targetSuffix;
        bool wasModulated = false;
    };

    std::vector<std::unique_ptr<SliderAutomationHook>> automationHooks;
    std::vector<ParamKnob*> hostedKnobs;
    FunctionTimer panelTimer;
    int tickCount = 0;
    std::vector<ModulatedKnob> modulatedKnobs;
    int heightOverride = -1;
    bool resizing = false;
    int dragStartHeight = 0, dragStartY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeEditorPanel)
};

} // namespace orvel
