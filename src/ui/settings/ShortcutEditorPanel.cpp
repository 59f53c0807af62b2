/*
 * Lets the user rebind keyboard commands from a list in a dialog. Categories and their commands
 * are flattened into rows, and captureRow holds the index of the row waiting for a key, or -1. A
 * click starts the wait; the panel listens on the list, so the next key reaches applyBinding,
 * which writes to the manager or first asks about a conflict. Key texts are read from the manager
 * while painting, so a changed binding needs only a repaint. The menu and the conflict box answer
 * later and check the alive token before they touch the panel.
 */
#include "ui/settings/ShortcutEditorPanel.h"

#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

namespace
{
/** The box is not tied to the panel: it may outlive the panel's dialog, and an alert keeps the
    component it was opened over as a plain pointer for later layouts (a theme change). */
void showConflictBox (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
{
    // Only result 1 counts as Reassign; whatever else ends the box answers false.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("Reassign")
                                      .withButton ("Cancel"),
                                  [answer] (int result) { answer (result == 1); });
}
} // namespace

juce::DialogWindow* ShortcutEditorPanel::showDialog (KeyboardShortcutManager& manager, juce::Component& parent,
                                                    std::function<void()> onBindingsChanged)
{
    auto panel = std::make_unique<ShortcutEditorPanel> (manager);
    panel->setSize (defaultWidth, defaultHeight);
    // The callback has to be set before the panel is moved into the launcher, as the pointer is
    // empty afterwards.
    panel->onBindingsChanged = std::move (onBindingsChanged);
    return launchScaledDialog (parent, "Keyboard Shortcuts", ThemePalette::getSurfaceColour(), std::move (panel), false, false);
}

ShortcutEditorPanel::ShortcutEditorPanel (KeyboardShortcutManager& shortcutManager) : manager (shortcutManager)
{
    list.setRowHeight (rowHeight);
    list.setModel (this);
    list.setTitle ("Keyboard shortcuts");
    // JUCE asks a component's key listeners before its own keyPressed, so during a capture an
    // arrow key is bound instead of moving the list's selection.
    list.addKeyListener (this);

    resetAllButton.setTooltip ("Restore every keyboard shortcut to its default");
    resetAllButton.onClick = [this]
    {
        manager.resetAllToDefaults();
        // Ends a running wait as well, so that the next key press does not bind a command straight
        // after the reset.
        captureRow = -1;
        rebuildRows();
        list.updateContent();
        list.repaint();
        bindingsChanged();
    };

    hintLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    hintLabel.setEditable (false);
    hintLabel.setBorderSize ({});
    hintLabel.setJustificationType (juce::Justification::centredLeft);

    applyColours();
    addAndMakeVisible (list);
    addAndMakeVisible (resetAllButton);
    addAndMakeVisible (hintLabel);
    // Keys also arrive when the panel itself has the focus, through the one-argument keyPressed.
    setWantsKeyboardFocus (true);

    rebuildRows();
    // The list caches its row count and has to be told after the rows change.
    list.updateContent();
}

ShortcutEditorPanel::~ShortcutEditorPanel()
{
    // The list holds this panel as a plain pointer, both as listener and as model. The rows vector
    // is declared after the list and is destroyed before it, so the list must be detached while
    // both still exist.
    list.removeKeyListener (this);
    list.setModel (nullptr);
}

// Puts each category's header directly before its commands. Categories of 3 and 2 commands give 7
// rows, with headers at 0 and 4. Row indices may shift, and captureRow is not adjusted here.
void ShortcutEditorPanel::rebuildRows()
{
    rows.clear();
    for (const auto& category : manager.getCategories())
    {
        rows.push_back ({ true, category, {}, {} });
        for (const auto* command : manager.getCommandsInCategory (category))
            rows.push_back ({ false, category, command->id, command->name });
    }
}

juce::String ShortcutEditorPanel::getKeyText (int row) const
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].header)
        return {};
    const auto key = manager.getKeyPressForCommand (rows[(size_t) row].commandId);
    // An unbound command has an invalid key press and shows no text.
    return key.isValid() ? key.getTextDescription() : juce::String();
}

int ShortcutEditorPanel::getNumRows()
{
    return (int) rows.size();
}

void ShortcutEditorPanel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool)
{
    // A JUCE list may ask to paint rows past the last one.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    const auto& r = rows[(size_t) row];

    if (r.header)
    {
        const auto font = OrvelLookAndFeel::getFont (3, 12.0f);
        g.setFont (font);
        g.setColour (ThemePalette::getSecondaryTextColour());
        g.drawText (r.category, 8, 0, w - 16, h, juce::Justification::centredLeft, true);
        // The 16 is the 8 px text inset plus an 8 px gap. Text 60 px wide starts the line at 76,
        // and in a row 400 px wide it runs 316 px, to 392.
        const int lineStart = juce::roundToInt (measureText (font, r.category).getWidth()) + 16;
        if (w - 8 - lineStart > 0)
        {
            g.setColour (ThemePalette::getHairlineColour());
            g.fillRect (lineStart, h / 2, w - 8 - lineStart, 1);
        }
        return;
    }

    g.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    g.setColour (ThemePalette::getTextColour());
    g.drawText (r.commandName, 16, 0, w - 32, h, juce::Justification::centredLeft, true);

    // A row 450 px wide gives a 144 px key column from x 298 to 442; below 160 px the column
    // shrinks with the row.
    const int a = juce::jmin (w, 160) - 16;
    const juce::Rectangle<int> keyBox (w - a - 8, 0, a, h);   // a + 16 from the right edge, 8 in
    if (row == captureRow)
    {
        g.setFont (OrvelLookAndFeel::getFont (1, 13.0f).boldened());
        g.setColour (ThemePalette::getAccentColour());
        g.drawText ("Press a key...", keyBox, juce::Justification::centredRight, true);
        return;
    }
    g.setFont (OrvelLookAndFeel::getFont (2, 12.0f));
    g.setColour (ThemePalette::getSecondaryTextColour());
    g.drawText (getKeyText (row), keyBox, juce::Justification::centredRight, true);
}

void ShortcutEditorPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || rows[(size_t) row].header)
        return;

    if (e.mods.isPopupMenu())
    {
        endCapture();
        juce::PopupMenu menu;
        menu.addItem (1, "Reset to Default");
        // The id is copied because the menu answers later, when the row index may no longer mean
        // the same command.
        const auto id = rows[(size_t) row].commandId;
        menu.showMenuAsync (menuOptionsFor (list), [weak = std::weak_ptr<bool> (alive), this, id] (int chosen)
                            {
                                // A menu dismissed without a choice reports 0. The expiry test
                                // must come before any use of the captured panel pointer.
                                if (chosen != 1 || weak.expired())
                                    return;
                                manager.resetToDefault (id);
                                list.repaint();
                                bindingsChanged();
                            });
        return;
    }

    // A second click on the waiting row cancels the wait.
    if (row == captureRow)
    {
        endCapture();
        return;
    }
    captureRow = row;
    list.repaint();
    // Without the focus on the list, the awaited key would not reach the listener registered
    // there.
    list.grabKeyboardFocus();
}

bool ShortcutEditorPanel::keyPressed (const juce::KeyPress& key)
{
    return keyPressed (key, this);
}

bool ShortcutEditorPanel::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Outside a capture the key is passed on, which leaves the list's own navigation working.
    if (captureRow < 0)
        return false;
    // This comparison matches Escape without modifiers only, so Shift+Escape is treated as a new
    // binding. Backspace and Delete are compared by key code and unbind with modifiers held too.
    if (key == juce::KeyPress::escapeKey)
        endCapture();
    else if (key.getKeyCode() == juce::KeyPress::backspaceKey || key.getKeyCode() == juce::KeyPress::deleteKey)
        applyBinding ({});
    else
        applyBinding (key);
    return true;
}

void ShortcutEditorPanel::applyBinding (const juce::KeyPress& key)
{
    // With no capture running, captureRow is -1 and the call changes nothing.
    if (! juce::isPositiveAndBelow (captureRow, (int) rows.size()))
        return;
    const auto row = rows[(size_t) captureRow];
    if (row.header)
    {
        endCapture();
        return;
    }

    // An invalid key means unbinding, which cannot conflict with another command.
    if (key.isValid())
    {
        const auto otherId = manager.findCommandUsingKeyPress (key, row.commandId);
        if (otherId.isNotEmpty())
        {
            juce::String otherName;
            for (const auto& command : manager.getCommands())
                if (command.id == otherId)
                    otherName = command.name;
            // The wait ends before the question is asked, and the manager is still unchanged, so
            // Cancel keeps both old bindings.
            endCapture();

            const auto message = "\"" + key.getTextDescription() + "\" is already assigned to \"" + otherName + "\".\n\nReassign it?";
            auto answer = [weak = std::weak_ptr<bool> (alive), this, otherId, id = row.commandId, key] (bool reassign)
            {
                if (! reassign || weak.expired())
                    return;
                // The old holder is cleared first so that the two commands do not share the key.
                // Moving Ctrl+D from command A to command B leaves A unbound and tells the owner
                // once, after both writes.
                manager.setKeyPressForCommand (otherId, {});
                manager.setKeyPressForCommand (id, key);
                list.repaint();
                bindingsChanged();
            };
            showConflictBox ("Shortcut Conflict", message, std::move (answer));
            return;
        }
    }

    manager.setKeyPressForCommand (row.commandId, key);
    endCapture();
    // The owner is told last, when the manager already holds the new binding and the capture is
    // over.
    bindingsChanged();
}

void ShortcutEditorPanel::endCapture()
{
    captureRow = -1;
    list.repaint();
}

void ShortcutEditorPanel::bindingsChanged()
{
    if (onBindingsChanged != nullptr)
        onBindingsChanged();
}

void ShortcutEditorPanel::applyColours()
{
    // The list stays transparent so that the rounded box drawn by paint shows through.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    hintLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    resetAllButton.setColour (juce::TextButton::textColourOffId, ThemePalette::getErrorColour().withAlpha (0.9f));
}

void ShortcutEditorPanel::lookAndFeelChanged()
{
    // setColour stores fixed values in the children, so a theme change has to set them again.
    applyColours();
    repaint();
}

void ShortcutEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
    // One pixel larger than the list, matching the pixel by which resized shrinks it, so the
    // border lies outside the rows.
    const auto box = list.getBounds().expanded (1).toFloat();
    g.setColour (ThemePalette::getFieldBackgroundColour());
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (ThemePalette::getHairlineColour());
    // The half pixel inset centres the 1 px stroke inside the pixel row, which keeps straight
    // edges sharp.
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
}

void ShortcutEditorPanel::resized()
{
    // At 450 by 550 the inner area is 426 by 526. The bottom strip takes 26 px, with the button 84
    // wide and the hint 334; after the 8 px gap the list gets 424 by 490 at (13, 13).
    auto area = getLocalBounds().reduced (12);
    auto bottom = area.removeFromBottom (juce::jmin (area.getHeight(), 26));
    resetAllButton.setBounds (bottom.removeFromRight (juce::jmin (bottom.getWidth(), 84)));
    bottom.removeFromRight (juce::jmin (bottom.getWidth(), 8));
    hintLabel.setBounds (bottom);
    area.removeFromBottom (juce::jmin (area.getHeight(), 8));
    list.setBounds (area.reduced (1));
}

} // namespace orvel
