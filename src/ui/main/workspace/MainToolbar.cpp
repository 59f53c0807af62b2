/*
 * Fits a row of buttons and key boxes into the available width, moves the rest into an overflow
 * menu, and keeps the key boxes and the project's master key in step. The table from getItemSpecs
 * drives both the fit calculation and the placing, and its positions are the indices
 * getItemComponent takes. A resize rebuilds overflowItems and toolbarSeparators; paint reads the
 * separators and the menu code reads the overflow items. Menu results go back through the hidden
 * controls themselves, so they run the same callbacks as a direct click or choice.
 */
#include "ui/main/workspace/MainToolbar.h"

#include "composition/theory/ScaleLibrary.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

namespace
{
// A null label gives the glyph alone, as for the "more" button.
juce::String toolbarIconText (juce::juce_wchar glyph, const char* label)
{
    juce::String text;
    text << juce::String::charToString (glyph);
    if (label != nullptr)
        text << " " << label;
    return text;
}

// Both the first combo id and the distance between two combos' id ranges. A hidden combo box needs
// fewer than 1000 entries, or its ids would run into the next range; button ids stay at 9 or
// below.
constexpr int toolbarOverflowComboBase = 1000;
} // namespace

// The order must match getItemComponent. An item that starts a group takes groupStartWidth in
// place of its own gapBefore, hence the 0 there. With nothing hidden the row needs 908 px.
const std::array<MainToolbar::ItemSpec, MainToolbar::numItems>& MainToolbar::getItemSpecs()
{
    static const std::array<ItemSpec, numItems> specs { {
        { "Modules", 95, 0, false, 1, 0 },
        { "Instruments", 110, 4, false, 2, 0 },
        { "Effects", 80, 4, false, 3, 0 },
        { "QWERTY", 85, 0, true, 8, 0 },
        { "Mixer", 70, 4, false, 6, 0 },
        { "Presets", 80, 4, false, 5, 0 },
        { "Mod Matrix", 110, 4, false, 7, 0 },
        { "Key", 64, 0, true, 9, 1 },
        { "Scale", 140, 4, false, 10, 1 },
    } };
    return specs;
}

// Has to count the same gaps as layoutToolbarItems, or items would be kept that have no room. With
// Key and Scale hidden, the other seven need 675 px plus 40 for the more button, 715 in all.
int MainToolbar::requiredWidth (const std::array<bool, numItems>& present, bool anyHidden)
{
    const auto& specs = getItemSpecs();
    int required = anyHidden ? moreButtonRoom : 0;
    bool first = true;
    for (int i = 0; i < numItems; ++i)
    {
        if (! present[(size_t) i])
            continue;
        // The separator belongs to the item that starts the group and goes when that item is
        // hidden: without QWERTY, Mixer follows Effects after its plain 4 px gap.
        if (! first)
            required += specs[(size_t) i].startsGroup ? groupStartWidth : specs[(size_t) i].gapBefore;
        required += specs[(size_t) i].width;
        first = false;
    }
    return required;
}

// Hides one item or group at a time, greatest hidePriority first, and measures again. A width of
// 908 hides nothing; 907 drops Scale and with it Key; 700 is still below the 715 then needed, so
// QWERTY goes too, which leaves 605 and gives the positions 3, 7, 8.
std::vector<int> MainToolbar::hiddenPositionsForWidth (int width)
{
    const auto& specs = getItemSpecs();
    std::array<bool, numItems> present;
    present.fill (true);
    std::vector<int> hidden;

    for (;;)
    {
        // The more button's room counts only once something is hidden, so a row that fits exactly
        // is not charged for it.
        if (width >= requiredWidth (present, ! hidden.empty()))
            break;

        int victim = -1;
        for (int i = 0; i < numItems; ++i)
            if (present[(size_t) i] && (victim < 0 || specs[(size_t) i].hidePriority > specs[(size_t) victim].hidePriority))
                victim = i;
        // Below 40 px even the more button's room does not fit; with nothing left to hide, the
        // loop must still end.
        if (victim < 0)
            break;

        const int group = specs[(size_t) victim].group;
        for (int i = 0; i < numItems; ++i)
        {
            if (! present[(size_t) i])
                continue;
            // Group 0 means no group. Without that test, hiding one ungrouped item would take the
            // other ungrouped ones along.
            if (i == victim || (group != 0 && specs[(size_t) i].group == group))
            {
                present[(size_t) i] = false;
                hidden.push_back (i);
            }
        }
    }

    // Positions were added in hiding order, such as 7, 8, 3; the overflow menu lists them in
    // toolbar order.
    std::stable_sort (hidden.begin(), hidden.end());
    return hidden;
}

//==============================================================================
MainToolbar::MainToolbar (OrvelProject& projectToEdit)
    : project (projectToEdit)
{
    setupButton (modulesButton, toolbarIconText (0xe871, "Modules"), 0, "Add Pattern, Generator, Rhythm, Sequencer, MIDI Input, or MIDI Output",
                 "Add Module", "Opens menu to add source, I/O, or transformer modules", &onModules);
    setupButton (instrumentsButton, toolbarIconText (0xe405, "Instruments"), 0, "Add internal or plugin instrument",
                 "Add Instrument", "Opens menu to add an instrument plugin", &onInstruments);
    setupButton (effectsButton, toolbarIconText (0xe429, "Effects"), 0, "Add audio effect",
                 "Add Effect", "Opens menu to add an audio effect", &onEffects);
    setupButton (mixerButton, toolbarIconText (0xe260, "Mixer"), 3, "Toggle mixer panel",
                 "Toggle Mixer", "Shows or hides the mixer panel", &onMixer);
    setupButton (presetsButton, toolbarIconText (0xe2c8, "Presets"), 3, "Toggle preset browser",
                 "Presets", "Opens the preset browser", &onPresets);
    setupButton (modMatrixButton, toolbarIconText (0xe3c9, "Mod Matrix"), 3, "Toggle modulation matrix panel",
                 {}, {}, &onModMatrix);
    setupButton (qwertyButton, toolbarIconText (0xe312, "Qwerty"), 3, "Toggle QWERTY keyboard input",
                 "QWERTY Keyboard", "Toggle computer keyboard as MIDI input", &onQwerty);
    setupButton (panicButton, toolbarIconText (0xe000, "Panic"), 7, "All notes off",
                 "MIDI Panic", "Stops all playing notes", &onPanic);
    setupButton (moreButton, toolbarIconText (0xe5d4, nullptr), 2, "Controls that do not fit the toolbar",
                 "More toolbar controls", {}, nullptr);
    moreButton.onClick = [this] { showToolbarOverflowMenu(); };
    moreButton.setVisible (false);

    // Id 1 stands for no key and the roots follow as ids 2 to 13, so a root is its id minus 2: G
    // has id 9 and root 7. updateMasterKeyControls, rootChanged and scaleChanged rely on this
    // offset.
    keyRootBox.addItem ("---", 1);
    const juce::StringArray rootNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int i = 0; i < rootNames.size(); ++i)
        keyRootBox.addItem (rootNames[i], i + 2);
    keyRootBox.setSelectedId (1, juce::dontSendNotification);
    keyRootBox.setTitle ("Key Root");
    keyRootBox.setDescription ("Master key root note");
    keyRootBox.onChange = [this] { rootChanged(); };
    addAndMakeVisible (keyRootBox);

    // Advances for added names only, so leaving out Chromatic makes no gap in the ids. The project
    // is given the box's text, not its id.
    int scaleId = 1;
    for (const auto& name : getScaleNames())
        if (name != "Chromatic")
            keyScaleBox.addItem (name, scaleId++);
    // A starting text. updateMasterKeyControls below replaces it when the project's key is
    // enabled, and otherwise leaves it, since the box is then not empty.
    keyScaleBox.setText ("Major", juce::dontSendNotification);
    keyScaleBox.setEnabled (false);
    keyScaleBox.setTitle ("Key Scale");
    keyScaleBox.setDescription ("Master scale type");
    keyScaleBox.onChange = [this] { scaleChanged(); };
    addAndMakeVisible (keyScaleBox);

    cpuLabel.setTitle ("CPU Usage");
    cpuLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    cpuLabel.setJustificationType (juce::Justification::centredRight);
    // Keeps the text from being squeezed horizontally when it is wider than the label.
    cpuLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (cpuLabel);

    applyToolbarColours();
    updateMasterKeyControls();
}

MainToolbar::~MainToolbar() = default;

void MainToolbar::setupButton (juce::TextButton& button, const juce::String& text, int role, const juce::String& tooltip,
                               const juce::String& title, const juce::String& description, std::function<void()>* action)
{
    button.setButtonText (text);
    if (role != 0)
        setButtonRole (button, role);
    button.setTooltip (tooltip);
    if (title.isNotEmpty())
        button.setTitle (title);
    if (description.isNotEmpty())
        button.setDescription (description);
    // The button holds the address of the callback member and reads it at click time, so a
    // callback assigned after construction still takes effect and an unset one does nothing. The
    // pointed-to function must live as long as the button, as the toolbar's own members do.
    if (action != nullptr)
        button.onClick = [action]
        {
            if (*action != nullptr)
                (*action)();
        };
    addAndMakeVisible (button);
}

// The controls keep copies of these colours, so this has to run again after the palette changes.
void MainToolbar::applyToolbarColours()
{
    const auto accent = ThemePalette::getAccentColour();
    modulesButton.setColour (juce::TextButton::buttonColourId, accent.withAlpha (0.15f));
    modulesButton.setColour (juce::TextButton::textColourOffId, accent);
    modulesButton.setColour (juce::TextButton::textColourOnId, accent);
    panicButton.setColour (juce::TextButton::textColourOffId, ThemePalette::getErrorColour().withAlpha (0.9f));
    cpuLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
}

// Renews the CPU label's colour alone; the Modules and panic button colours are set in
// applyToolbarColours.
void MainToolbar::lookAndFeelChanged()
{
    cpuLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
}

void MainToolbar::setCpuText (const juce::String& text)
{
    cpuLabel.setText (text, juce::dontSendNotification);
}

// Showing a state must not count as a click, which would run the callbacks and toggle the panels
// again.
void MainToolbar::setToggleStates (bool mixerShown, bool presetsShown, bool modMatrixShown, bool qwertyOn)
{
    mixerButton.setToggleState (mixerShown, juce::dontSendNotification);
    presetsButton.setToggleState (presetsShown, juce::dontSendNotification);
    modMatrixButton.setToggleState (modMatrixShown, juce::dontSendNotification);
    qwertyButton.setToggleState (qwertyOn, juce::dontSendNotification);
}

//==============================================================================
void MainToolbar::updateMasterKeyControls()
{
    // A disabled key greys the scale box out but leaves the scale it showed.
    const auto& key = project.getMasterKey();
    // An enabled key without a scale name shows the default scale.
    if (key.enabled || keyScaleBox.getText().isEmpty())
        keyScaleBox.setText (key.scale.isNotEmpty() ? key.scale : juce::String (defaultScaleName), juce::dontSendNotification);
    // A root outside 0 to 11 is clamped so that it lands on an existing entry: 14 becomes 11,
    // which is id 13, B.
    keyRootBox.setSelectedId (key.enabled ? juce::jlimit (0, 11, key.root) + 2 : 1, juce::dontSendNotification);
    keyScaleBox.setEnabled (key.enabled);
}

// Choosing "---" switches the key off but hands its root and scale back to the project, so they
// are kept. Choosing a note switches the key on with the scale the box shows, which may be left
// from before it was switched off.
void MainToolbar::rootChanged()
{
    const int id = keyRootBox.getSelectedId();
    const auto& key = project.getMasterKey();
    if (id <= 1)
    {
        project.setMasterKey (false, key.root, key.scale);
        keyScaleBox.setEnabled (false);
    }
    else
    {
        project.setMasterKey (true, id - 2, keyScaleBox.getText());
        keyScaleBox.setEnabled (true);
    }
    if (onMasterKeyEdited != nullptr)
        onMasterKeyEdited();
}

// Without a root there is no key to change, so the project is left alone; rootChanged reads the
// box's text once a root is chosen.
void MainToolbar::scaleChanged()
{
    const int id = keyRootBox.getSelectedId();
    if (id < 2)
        return;
    project.setMasterKey (true, id - 2, keyScaleBox.getText());
    if (onMasterKeyEdited != nullptr)
        onMasterKeyEdited();
}

//==============================================================================
juce::Component* MainToolbar::getItemComponent (int position) noexcept
{
    // Same order as getItemSpecs; a mismatch would give controls each other's widths and menu
    // labels. A position out of range gives null.
    std::array<juce::Component*, numItems> items { &modulesButton, &instrumentsButton, &effectsButton, &qwertyButton, &mixerButton,
                                                   &presetsButton, &modMatrixButton, &keyRootBox, &keyScaleBox };
    return juce::isPositiveAndBelow (position, numItems) ? items[(size_t) position] : nullptr;
}

// Appends to toolbarSeparators, which the caller must have cleared, but clears overflowItems
// itself.
void MainToolbar::layoutToolbarItems (juce::Rectangle<int> area)
{
    overflowItems.clear();
    const auto hidden = hiddenPositionsForWidth (area.getWidth());
    const auto& specs = getItemSpecs();

    for (const int position : hidden)
    {
        auto* component = getItemComponent (position);
        component->setVisible (false);
        overflowItems.push_back ({ component, specs[(size_t) position].label, position });
    }

    moreButton.setVisible (! overflowItems.empty());
    if (! overflowItems.empty())
    {
        // The button and its gap take 36 + 4 px, the same 40 that requiredWidth counted.
        moreButton.setBounds (area.removeFromRight (moreButtonWidth));
        area.removeFromRight (moreButtonRoom - moreButtonWidth);
    }

    bool first = true;
    for (int i = 0; i < numItems; ++i)
    {
        if (std::find (hidden.begin(), hidden.end(), i) != hidden.end())
            continue;
        const auto& spec = specs[(size_t) i];
        if (! first)
        {
            if (spec.startsGroup)
            {
                // The line is drawn in the first of the 13 px that follow these 12. In a full row
                // the first separator falls at x = 8 + 293 + 12 = 313.
                area.removeFromLeft (groupStartLeading);
                toolbarSeparators.push_back (area.getX());
                area.removeFromLeft (groupStartWidth - groupStartLeading);
            }
            else
            {
                area.removeFromLeft (spec.gapBefore);
            }
        }
        first = false;
        auto* component = getItemComponent (i);
        // Brings back an item that an earlier, narrower layout had hidden.
        component->setVisible (true);
        component->setBounds (area.removeFromLeft (spec.width));
    }
}

// The panic button takes its space first, then the CPU label, and the items share what is left:
// the toolbar's width less 145 px. At 1053 px that is the 908 a full row needs.
void MainToolbar::resized()
{
    auto inner = juce::Rectangle<int> (rowPadding, rowInset, juce::jmax (getWidth() - 2 * rowPadding, 0), juce::jmax (getHeight() - 2 * rowInset, 0));
    panicButton.setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), panicWidth)));
    inner.removeFromRight (juce::jmin (inner.getWidth(), 4));
    cpuLabel.setBounds (inner.removeFromRight (juce::jmin (inner.getWidth(), cpuWidth)));
    // Cleared before layoutToolbarItems adds the new positions, or paint would draw the old lines
    // as well.
    toolbarSeparators.clear();
    layoutToolbarItems (inner);
    repaint();
}

void MainToolbar::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getSurfaceColour());
    g.setColour (ThemePalette::getHairlineColour());
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    for (const int x : toolbarSeparators)
        g.fillRect (x, 8, 1, juce::jmax (getHeight() - 16, 0));
}

//==============================================================================
juce::PopupMenu MainToolbar::buildOverflowMenu() const
{
    // Ids count places in overflowItems, not toolbar positions. With QWERTY, Key and Scale hidden,
    // QWERTY is item 1, the Key entries start at 2000 and the Scale entries at 3000.
    juce::PopupMenu menu;
    for (size_t i = 0; i < overflowItems.size(); ++i)
    {
        const auto& entry = overflowItems[i];
        if (auto* combo = dynamic_cast<juce::ComboBox*> (entry.component))
        {
            juce::PopupMenu sub;
            for (int j = 0; j < combo->getNumItems(); ++j)
                sub.addItem (toolbarOverflowComboBase + toolbarOverflowComboBase * (int) i + j, combo->getItemText (j), true,
                             j == combo->getSelectedItemIndex());
            menu.addSubMenu (entry.label, sub);
        }
        else
        {
            menu.addItem ((int) i + 1, entry.label);
        }
    }
    return menu;
}

// Undoes the numbering of buildOverflowMenu. With QWERTY, Key and Scale hidden, 2003 gives index
// (2003 - 1000) / 1000 = 1, the Key box, and item 3, D, which rootChanged stores as root 2.
void MainToolbar::handleOverflowResult (int result)
{
    if (result <= 0)
        return;

    if (result < toolbarOverflowComboBase)
    {
        // A resize while the menu was open may have rebuilt overflowItems, so the index is checked
        // against its present size.
        const auto index = (size_t) (result - 1);
        if (index < overflowItems.size())
            if (auto* button = dynamic_cast<juce::Button*> (overflowItems[index].component))
                button->triggerClick();
        return;
    }

    const auto index = (size_t) ((result - toolbarOverflowComboBase) / toolbarOverflowComboBase);
    const int item = (result - toolbarOverflowComboBase) % toolbarOverflowComboBase;
    // The synchronous notification runs the box's onChange before this returns, so the project's
    // key follows as if the box itself had been used.
    if (index < overflowItems.size())
        if (auto* combo = dynamic_cast<juce::ComboBox*> (overflowItems[index].component))
            if (item < combo->getNumItems())
                combo->setSelectedItemIndex (item, juce::sendNotificationSync);
}

void MainToolbar::showToolbarOverflowMenu()
{
    // The menu answers later, when the toolbar may be gone; the pointer is then null and the
    // result is dropped.
    juce::Component::SafePointer<MainToolbar> safeThis (this);
    buildOverflowMenu().showMenuAsync (menuOptionsFor (moreButton), [safeThis] (int result)
                                       {
                                           if (auto* self = safeThis.getComponent())
                                               self->handleOverflowResult (result);
                                       });
}

} // namespace orvel
