/*
 * Lets the user switch MIDI inputs on and off, set the octave and velocity of QWERTY playing, and
 * delete controller bindings. Device and QWERTY controls write straight to the input manager. The
 * binding list has no copy of its own: its model reads the binding manager on each call, and
 * change notices only schedule a refresh on the message thread. Edits made here run that refresh
 * at once and then tell the owner. The layout pass also collects the heading rules that paint
 * draws later.
 */
#include "ui/settings/MidiSettingsPanel.h"

#include "core/control/MidiInputManager.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/settings/SettingsHeading.h"

#include <cmath>

namespace orvel
{

namespace
{
// Shared by the painting and the click test, so the icon and the area that reacts stay together.
constexpr int bindingDeleteAreaWidth = 32;
} // namespace

//==============================================================================
MidiSettingsPanel::BindingListModel::BindingListModel (MidiSettingsPanel& owner, MidiCCBindingManager& manager)
    : panel (owner), bindings (&manager)
{
}

int MidiSettingsPanel::BindingListModel::getNumRows()
{
    return (int) bindings->getBindings().size();
}

juce::String MidiSettingsPanel::BindingListModel::rowText (int row) const
{
    const auto& list = bindings->getBindings();
    // An empty text stands for a row that no longer exists, and paintListBoxItem then draws
    // nothing for it.
    if (row < 0 || row >= (int) list.size())
        return {};
    const auto& binding = list[(size_t) row];
    return "CC" + juce::String (binding.ccNumber) + " -> " + binding.displayName;
}

void MidiSettingsPanel::BindingListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list may be shorter than the rows shown until the scheduled refresh runs.
    const auto text = rowText (row);
    if (text.isEmpty())
        return;

    if (selected)
    {
        g.setColour (ThemePalette::getAccentColour().withAlpha (0.25f));
        g.fillRect (0, 0, width, height);
    }

    g.setColour (ThemePalette::getTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    // The text starts at 8 and is 40 narrower than the row, so it ends where the delete area
    // begins. In a row 300 wide it covers 8 to 268, and clicks beyond 268 delete.
    g.drawText (text, 8, 0, juce::jmax (0, width - 40), height, juce::Justification::centredLeft, true);

    g.setColour (ThemePalette::getSecondaryTextColour());
    g.setFont (OrvelLookAndFeel::getIconFont (14.0f));
    g.drawText (juce::String::charToString ((juce::juce_wchar) 0xE872), width - bindingDeleteAreaWidth, 0, 24, height,
                juce::Justification::centred, false);
}

void MidiSettingsPanel::BindingListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // The click position is relative to the component that received it, so that component's width
    // is the right measure. The list's visible row width is the fallback.
    const int rowWidth = e.eventComponent != nullptr ? e.eventComponent->getWidth() : panel.bindingList.getVisibleRowWidth();
    if (e.x > rowWidth - bindingDeleteAreaWidth)
        panel.removeBinding (row);
}

//==============================================================================
juce::DialogWindow* MidiSettingsPanel::showDialog (MidiInputManager& inputManager, MidiCCBindingManager& bindingManager,
                                                   juce::Component& parent, std::function<void()> onBindingsEdited)
{
    auto panel = std::make_unique<MidiSettingsPanel> (inputManager, bindingManager);
    // The size and the callback are set while the panel is still held here, as the launch below
    // takes ownership of it.
    panel->setSize (defaultWidth, defaultHeight);
    panel->onBindingsEdited = std::move (onBindingsEdited);
    return launchScaledDialog (parent, "MIDI Settings", ThemePalette::getSurfaceColour(), std::move (panel), false);
}

MidiSettingsPanel::MidiSettingsPanel (MidiInputManager& inputManager, MidiCCBindingManager& manager)
    : bindingModel (*this, manager), inputs (inputManager), bindingManager (manager)
{
    for (auto* heading : { &devicesHeading, &qwertyHeading, &bindingsHeading })
    {
        SettingsHeading::style (*heading);
        addAndMakeVisible (*heading);
    }

    noDevicesLabel.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    noDevicesLabel.setBorderSize ({});
    // Added hidden; refreshDeviceList decides whether it shows.
    addChildComponent (noDevicesLabel);

    refreshButton.setTooltip ("Rescan for connected MIDI input devices");
    refreshButton.onClick = [this] { refreshDeviceList(); };
    addAndMakeVisible (refreshButton);

    for (auto* label : { &octaveLabel, &velocityLabel })
    {
        label->setFont (OrvelLookAndFeel::getFont (1, 13.0f));
        label->setBorderSize ({});
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*label);
    }

    octaveSlider.setTooltip ("Octave of the lowest note row on the QWERTY keyboard");
    octaveSlider.setRange (0.0, 8.0, 1.0);
    octaveSlider.setDoubleClickReturnValue (true, MidiInputManager::defaultBaseOctave);
    octaveSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    // Set after the range, so the value is fitted to it, and without a notification, so opening
    // the panel does not write the setting back.
    octaveSlider.setValue (inputs.getBaseOctave(), juce::dontSendNotification);
    octaveSlider.onValueChange = [this]
    {
        // Converting a NaN or infinite value to int is undefined in C++, so such values are
        // dropped.
        if (std::isfinite (octaveSlider.getValue()))
            inputs.setBaseOctave ((int) octaveSlider.getValue());
    };
    addAndMakeVisible (octaveSlider);

    velocitySlider.setTooltip ("Note velocity used for QWERTY keyboard input");
    velocitySlider.setRange (0.0, 1.0, 0.01);
    velocitySlider.setDoubleClickReturnValue (true, MidiInputManager::defaultQwertyVelocity);
    velocitySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
    velocitySlider.setValue (inputs.getQwertyVelocity(), juce::dontSendNotification);
    velocitySlider.onValueChange = [this]
    {
        if (std::isfinite (velocitySlider.getValue()))
            inputs.setQwertyVelocity ((float) velocitySlider.getValue());
    };
    addAndMakeVisible (velocitySlider);

    clearAllButton.setTooltip ("Remove all MIDI CC bindings");
    clearAllButton.onClick = [this]
    {
        bindingManager.clearBindings();
        // Carries out the refresh that the change notice scheduled, so the list already shows the
        // new state when the owner's callback runs.
        handleUpdateNowIfNeeded();
        if (onBindingsEdited)
            onBindingsEdited();
    };
    addAndMakeVisible (clearAllButton);

    bindingList.setModel (&bindingModel);
    bindingList.setRowHeight (24);
    bindingList.setTitle ("CC Bindings");
    addAndMakeVisible (bindingList);

    applyColours();
    bindingManager.addListener (this);
    // Builds the first set of device rows and, through its call to resized, lays out the controls
    // added above.
    refreshDeviceList();
}

MidiSettingsPanel::~MidiSettingsPanel()
{
    // After this no notice can arrive; one already scheduled is cancelled with the updater.
    bindingManager.removeListener (this);
    cancelPendingUpdate();
    // The model is a member of this panel too, so the list drops its pointer before the members
    // are destroyed.
    bindingList.setModel (nullptr);
}

void MidiSettingsPanel::applyColours()
{
    const auto secondary = ThemePalette::getSecondaryTextColour();
    for (auto* label : { &devicesHeading, &qwertyHeading, &bindingsHeading, &noDevicesLabel, &octaveLabel, &velocityLabel })
        label->setColour (juce::Label::textColourId, secondary);
    bindingList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    clearAllButton.setColour (juce::TextButton::textColourOffId, ThemePalette::getErrorColour().withAlpha (0.9f));
    clearAllButton.setColour (juce::TextButton::textColourOnId, ThemePalette::getErrorColour().withAlpha (0.9f));
}

void MidiSettingsPanel::lookAndFeelChanged()
{
    applyColours();
    repaint();
}

//==============================================================================
void MidiSettingsPanel::refreshDeviceList()
{
    // The rows own their toggles, so each is taken off the panel before clear destroys it.
    for (auto& row : deviceRows)
        removeChildComponent (row.toggle.get());
    deviceRows.clear();

    for (const auto& info : inputs.getAvailableDevices())
    {
        DeviceRow row { info.identifier, std::make_unique<juce::ToggleButton> (info.name) };
        row.toggle->setTitle (info.name);
        // Shows the manager's state without a notification, so a rescan does not enable or disable
        // a device by itself.
        row.toggle->setToggleState (inputs.isDeviceEnabled (info.identifier), juce::dontSendNotification);
        // The raw pointer stays valid when the row moves into the vector, since the move hands
        // over the unique_ptr and leaves the button where it is. The callback belongs to that
        // button and cannot outlive it. The identifier is copied because info is gone after the
        // loop.
        auto* toggle = row.toggle.get();
        toggle->onClick = [this, toggle, identifier = info.identifier]
        {
            if (toggle->getToggleState())
                inputs.enableDevice (identifier);
            else
                inputs.disableDevice (identifier);
        };
        addAndMakeVisible (*toggle);
        deviceRows.push_back (std::move (row));
    }

    // Must come before resized, which reserves space for the label only when it is visible.
    noDevicesLabel.setVisible (deviceRows.empty());
    resized();
}

void MidiSettingsPanel::removeBinding (int row)
{
    // The size before and after shows whether the manager removed anything. If the row was not
    // removed, the owner is not told of an edit.
    const auto before = bindingManager.getBindings().size();
    bindingManager.removeBinding (row);
    if (bindingManager.getBindings().size() == before)
        return;

    handleUpdateNowIfNeeded();
    if (onBindingsEdited)
        onBindingsEdited();
}

void MidiSettingsPanel::learnStateChanged (bool)
{
    // Learn notices take the same deferred path as binding changes, so a burst of both can end in
    // a single refresh.
    triggerAsyncUpdate();
}

void MidiSettingsPanel::bindingsChanged()
{
    // Called with the manager's lock held, maybe from another thread: only schedule the refresh.
    triggerAsyncUpdate();
}

void MidiSettingsPanel::handleAsyncUpdate()
{
    // Triggers that arrive before this runs are merged by AsyncUpdater, so this counts refreshes
    // and not notices.
    ++bindingRefreshes;
    bindingList.updateContent();
    bindingList.repaint();
    repaint();
}

//==============================================================================
void MidiSettingsPanel::layoutSectionHeader (juce::Label& heading, juce::Rectangle<int>& area, bool first)
{
    // Sections after the first get 20 pixels of space above their heading.
    if (! first)
        area.removeFromTop (20);

    const auto row = area.removeFromTop (14);
    heading.setBounds (row);

    // The line beside the heading is kept for paint. An empty rectangle means there is nothing to
    // draw and is left out.
    if (const auto rule = SettingsHeading::ruleAfter (row, heading.getText()); ! rule.isEmpty())
        rules.push_back (rule);

    area.removeFromTop (8);
}

void MidiSettingsPanel::resized()
{
    // Every layout adds the rules again, so without this they would pile up with each resize.
    rules.clear();
    auto area = getLocalBounds().reduced (12);

    layoutSectionHeader (devicesHeading, area, true);
    // The order of the cuts below sets the order on screen, because each one takes its strip from
    // what the previous ones left.
    if (noDevicesLabel.isVisible())
        noDevicesLabel.setBounds (area.removeFromTop (24));
    for (auto& row : deviceRows)
    {
        row.toggle->setBounds (area.removeFromTop (24));
        area.removeFromTop (2);
    }
    area.removeFromTop (4);
    refreshButton.setBounds (area.removeFromTop (26).removeFromRight (84));

    layoutSectionHeader (qwertyHeading, area, false);
    const auto sliderRow = [&area] (juce::Label& label, juce::Slider& slider, int maxWidth)
    {
        auto row = area.removeFromTop (28);
        label.setBounds (row.removeFromLeft (150));
        row.removeFromLeft (8);
        // A slider 24 high sits 2 below the top of its 28 high row, which centres it. It narrows
        // when less than maxWidth remains.
        slider.setBounds (row.removeFromLeft (juce::jmin (maxWidth, row.getWidth())).withTrimmedTop (2).withHeight (24));
    };
    sliderRow (octaveLabel, octaveSlider, 170);
    area.removeFromTop (6);
    sliderRow (velocityLabel, velocitySlider, 180);

    area.removeFromTop (6);
    layoutSectionHeader (bindingsHeading, area, false);
    // The button and its gap are cut from the bottom first, so the list can take all the height
    // that remains.
    clearAllButton.setBounds (area.removeFromBottom (26).removeFromRight (84));
    area.removeFromBottom (8);
    // The one pixel left free on each side is where paint draws the frame.
    bindingList.setBounds (area.reduced (1));
}

void MidiSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());

    g.setColour (ThemePalette::getHairlineColour());
    for (const auto& rule : rules)
        g.fillRect (rule);

    // The box starts one pixel above and left of the list and ends at its right and bottom edges.
    // Shifted by half a pixel, the outline fills the ring just outside: for a list from x 20 to
    // 120 the box spans 19 to 120 and the stroke is centred on 19.5 and 120.5, so the rows do not
    // cover it.
    const auto box = bindingList.getBounds().toFloat().withTrimmedLeft (-1.0f).withTrimmedTop (-1.0f)
                         .withWidth ((float) bindingList.getWidth() + 1.0f).withHeight ((float) bindingList.getHeight() + 1.0f);
    g.setColour (ThemePalette::getFieldBackgroundColour());
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (ThemePalette::getHairlineColour());
    g.drawRoundedRectangle (box.translated (0.5f, 0.5f), 4.0f, 1.0f);
}

} // namespace orvel
