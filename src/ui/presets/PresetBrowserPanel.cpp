/*
 * Shows a filtered copy of the manager's presets and turns clicks into requests to load, save,
 * delete, export, import or mark them. The filter controls and presetsChanged lead to refreshList,
 * which fills listed and then renews the rows, the tag chips and the info line from it. Rows are
 * indexes into listed, so a row number or a pointer from selectedPreset holds only until the next
 * refresh. Handlers that wait for a dialog therefore copy the preset and check alive before they
 * touch the panel. Dragging the top edge only stores a height, which the parent's layout then
 * applies.
 */
#include "ui/presets/PresetBrowserPanel.h"

#include "base/Logger.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

namespace
{
juce::Font rowFont() { return OrvelLookAndFeel::getFont (1, 13.0f); }

void showDeleteAlert (const juce::String& title, const juce::String& message, std::function<void (bool)> answer,
                      juce::Component* associated)
{
    // With two buttons the alert answers 1 for the first one added and 0 for the other, so
    // "Delete" has to stay first for the test on the result to mean yes.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("Delete")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (associated),
                                  [answer] (int result) { answer (result == 1); });
}
} // namespace

PresetBrowserPanel::PresetBrowserPanel (PresetManager* presetManager) : manager (presetManager)
{
    searchField.setMultiLine (false);
    searchField.setTextToShowWhenEmpty ("Search presets...", ThemePalette::getSecondaryTextColour());
    searchField.setFont (rowFont());
    searchField.setTitle ("Search presets");
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchField.onTextChange = [this] { refreshList(); };

    categoryList.setTitle ("Category");
    categoryList.setTooltip ("Show the presets of one category");
    categoryList.onChange = [this] { refreshList(); };

    favouritesOnly.setButtonText (juce::String::charToString (filledStar));
    favouritesOnly.setTitle ("Favourites only");
    favouritesOnly.setTooltip ("Show only favourite presets");
    favouritesOnly.onClick = [this] { refreshList(); };

    // False leaves ownership with the panel: the strip is a member, and the viewport must not
    // delete it.
    chipViewport.setViewedComponent (&chipStrip, false);
    chipViewport.setScrollBarsShown (false, true);
    chipViewport.setScrollBarThickness (6);

    presetList.setRowHeight (rowHeight);
    presetList.setOutlineThickness (0);
    presetList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    presetList.setTitle ("Presets");

    loadButton.setTooltip ("Load the selected preset onto the selected node");
    saveAsButton.setTooltip ("Save the selected node as a new preset");
    deleteButton.setTooltip ("Delete the selected preset");
    exportButton.setTooltip ("Save a copy of the selected preset file");
    importButton.setTooltip ("Add a preset file to the library");
    loadButton.onClick = [this]
    {
        if (auto* preset = selectedPreset(); preset != nullptr && onLoadPreset != nullptr)
            onLoadPreset (*preset);
    };
    saveAsButton.onClick = [this]
    {
        if (onSaveAsRequested != nullptr)
            onSaveAsRequested();
    };
    deleteButton.onClick = [this] { handleDelete(); };
    exportButton.onClick = [this] { handleExport(); };
    importButton.onClick = [this] { handleImport(); };

    infoLabel.setFont (rowFont());
    infoLabel.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1 keeps long descriptions from being squeezed; they are cut short instead.
    infoLabel.setMinimumHorizontalScale (1.0f);
    emptyHint.setFont (rowFont());
    emptyHint.setJustificationType (juce::Justification::centred);
    // The hint covers the same bounds as the list, so it lets clicks through to what lies below.
    emptyHint.setInterceptsMouseClicks (false, false);

    applyThemeColours();
    for (juce::Component* c : std::initializer_list<juce::Component*> { &searchField, &categoryList, &favouritesOnly, &chipViewport,
                                                                          &presetList, &loadButton, &saveAsButton, &deleteButton,
                                                                          &exportButton, &importButton, &infoLabel })
        addAndMakeVisible (c);
    // Added after the list so that it is drawn on top of it, and hidden until updateInfoLabel
    // finds the list empty.
    addChildComponent (emptyHint);

    if (manager != nullptr)
        manager->addListener (this);
    // The category box is filled first because refreshList reads its selection.
    refreshCategories();
    refreshList();
}

PresetBrowserPanel::~PresetBrowserPanel()
{
    // Unregistered before anything is torn down, so that no presetsChanged call reaches a
    // half-destroyed panel.
    if (manager != nullptr)
        manager->removeListener (this);
    chips.clear();
    // listed is declared after presetList and so is destroyed before it; without a model the list
    // can no longer ask for rows that are gone.
    presetList.setModel (nullptr);
}

//==============================================================================
void PresetBrowserPanel::setCategoryFilter (const juce::String& category)
{
    // Matches by the shown text. The selection is set without a notification, so the list is
    // filtered once, by the direct call, and not again through onChange.
    for (int i = 0; i < categoryList.getNumItems(); ++i)
        if (categoryList.getItemText (i) == category)
        {
            categoryList.setSelectedItemIndex (i, juce::dontSendNotification);
            refreshList();
            return;
        }
}

void PresetBrowserPanel::clearFilters()
{
    // Id 1 is the "All Categories" entry. Each control is reset silently, so the list is filtered
    // once at the end rather than after every step with some of the old filters still on.
    categoryList.setSelectedId (1, juce::dontSendNotification);
    searchField.setText ({}, false);
    favouritesOnly.setToggleState (false, juce::dontSendNotification);
    selectedTags.clear();
    for (auto& chip : chips)
        chip->setToggleState (false, juce::dontSendNotification);
    refreshList();
}

void PresetBrowserPanel::presetsChanged()
{
    // The categories go first: if the chosen one has vanished, the box falls back to all, and the
    // list must be filtered by that new choice.
    refreshCategories();
    refreshList();
}

void PresetBrowserPanel::refreshCategories()
{
    // The choice is remembered by its text, since ids follow the position in the manager's list
    // and shift when a category is added or removed.
    const auto remembered = categoryList.getText();
    categoryList.clear (juce::dontSendNotification);
    categoryList.addItem ("All Categories", 1);
    if (manager != nullptr)
    {
        const auto categories = manager->getCategories();
        // Ids start at 2 because 1 means all categories and a combo box keeps 0 for "nothing
        // selected". The first category gets id 2, the second id 3.
        for (int i = 0; i < categories.size(); ++i)
            categoryList.addItem (categories[i], i + 2);
    }

    if (remembered.isNotEmpty() && remembered != "All Categories")
        for (int i = 1; i < categoryList.getNumItems(); ++i)
            if (categoryList.getItemText (i) == remembered)
            {
                categoryList.setSelectedItemIndex (i, juce::dontSendNotification);
                return;
            }
    // Reached when nothing was chosen before, when all categories were, or when the remembered
    // category no longer exists.
    categoryList.setSelectedId (1, juce::dontSendNotification);
}

void PresetBrowserPanel::refreshList()
{
    const auto text = searchField.getText();
    const bool favouritesOnlyOn = favouritesOnly.getToggleState();
    // An empty category means no category filter; this covers both id 1 and a box with no
    // selection.
    const auto category = categoryList.getSelectedId() > 1 ? categoryList.getText() : juce::String();

    std::vector<PresetInfo> kept;
    if (manager != nullptr)
        kept = text.isNotEmpty() ? manager->search (text) : manager->getPresets();

    // The filters combine: a preset stays only if it passes each one that is on. With the tags
    // "Warm" and "Pad" selected it must carry both, and the comparison is case-sensitive.
    std::erase_if (kept, [&] (const PresetInfo& p)
                   {
                       if (category.isNotEmpty() && p.category != category)
                           return true;
                       if (favouritesOnlyOn && ! p.favorite)
                           return true;
                       for (const auto& tag : selectedTags)
                           if (! p.tags.contains (tag))
                               return true;
                       return false;
                   });

    listed = std::move (kept);
    // listed has to be replaced before this call, as the list asks getNumRows again and may report
    // a changed selection, which reads listed through updateInfoLabel.
    presetList.updateContent();
    presetList.repaint();
    rebuildTagChips();
    // The selection is a row number, so the same row may now stand for another preset, or for
    // none; the buttons and the text have to be worked out again.
    updateInfoLabel();
}

int PresetBrowserPanel::chipWidthFor (const juce::String& tag) noexcept
{
    // A two-letter tag gives 16, which is raised to 20, so its chip is 50 wide; a three-letter tag
    // gives 24 and a chip of 54.
    const int w = 8 * tag.length();
    return (w <= 16 ? 20 : w) + 30;
}

juce::ToggleButton* PresetBrowserPanel::findChip (const juce::String& tag) const
{
    // The button text is the tag itself, so an exact match finds it. The pointer is good only
    // until the next rebuildTagChips, which destroys the chips.
    for (auto& chip : chips)
        if (chip->getButtonText() == tag)
            return chip.get();
    return nullptr;
}

void PresetBrowserPanel::rebuildTagChips()
{
    chips.clear();

    // Tags are gathered from the listed presets only, so a chip offered here always matches at
    // least one of them. An empty list gives no chips.
    juce::StringArray tags;
    for (const auto& preset : listed)
        for (const auto& tag : preset.tags)
            tags.addIfNotAlreadyThere (tag);
    // Case is ignored for the order only: "Bass" and "bass" remain two tags, and the stable sort
    // keeps them in the order they were found.
    std::stable_sort (tags.begin(), tags.end(), [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });
    // Presets with huge tag lists would make thousands of buttons: past the limit only the
    // selected tags keep their chips.
    if (tags.size() > maxTagChips)
    {
        juce::StringArray limited;
        // Room is held back for the selected tags. With three selected, tags are taken freely
        // until 197 are in; after that only selected ones are added, so the total cannot pass 200
        // and the sorted order is kept.
        for (const auto& tag : tags)
            if (limited.size() < maxTagChips - selectedTags.size() || selectedTags.contains (tag))
                limited.add (tag);
        tags = limited;
    }

    int x = 0;
    for (const auto& tag : tags)
    {
        auto chip = std::make_unique<juce::ToggleButton> (tag);
        chip->setColour (juce::ToggleButton::textColourId, ThemePalette::getSecondaryTextColour());
        chip->setColour (juce::ToggleButton::tickColourId, ThemePalette::getAccentColour());
        chip->setToggleState (selectedTags.contains (tag), juce::dontSendNotification);
        chip->setTitle ("Tag " + tag);
        // The button owns its handler, so the raw pointer is valid whenever the handler runs. The
        // tag is captured by value because the loop's array is gone by then.
        auto* raw = chip.get();
        chip->onClick = [this, raw, tag]
        {
            if (raw->getToggleState())
                selectedTags.addIfNotAlreadyThere (tag);
            else
                selectedTags.removeString (tag);
            // The chips are rebuilt inside: the click handler must not run on after this.
            juce::Component::SafePointer<PresetBrowserPanel> self (this);
            // The safe pointer turns null if the panel is deleted before the message is delivered,
            // and the refresh is then skipped.
            juce::MessageManager::callAsync ([self]
                                             {
                                                 if (self != nullptr)
                                                     self->refreshList();
                                             });
        };
        const int w = chipWidthFor (tag);
        chip->setBounds (x, 0, w, 20);
        x += w + 4;
        chipStrip.addAndMakeVisible (*chip);
        chips.push_back (std::move (chip));
    }
    // x already includes the gap after the last chip, which is taken off. Chips of 50 and 54 leave
    // x at 112 and an extent of 108.
    const int extent = chips.empty() ? 0 : x - 4;
    // The strip is never narrower than the viewport; a wider one makes the viewport scroll
    // sideways.
    chipStrip.setSize (juce::jmax (chipViewport.getWidth(), extent), 20);
}

void PresetBrowserPanel::updateInfoLabel()
{
    const auto* preset = selectedPreset();
    loadButton.setEnabled (preset != nullptr);
    exportButton.setEnabled (preset != nullptr);
    deleteButton.setEnabled (preset != nullptr && ! preset->isFactory);

    // Asks the manager rather than listed, to tell a library with no presets at all from filters
    // that hide every one.
    const bool anyPreset = manager != nullptr && ! manager->getPresets().empty();
    emptyHint.setText (anyPreset ? "No presets match these filters."
                                 : "No presets yet. Select a node and choose Save As... to keep its sound.",
                       juce::dontSendNotification);
    emptyHint.setVisible (listed.empty());

    if (preset == nullptr)
    {
        infoLabel.setText ({}, juce::dontSendNotification);
        return;
    }
    // Description and author are joined by a dash when both are present; with only one of them,
    // that one stands alone.
    auto text = preset->description;
    if (preset->author.isNotEmpty())
        text = text.isEmpty() ? preset->author : text + "  -  " + preset->author;
    infoLabel.setText (text, juce::dontSendNotification);
}

const PresetInfo* PresetBrowserPanel::selectedPreset() const
{
    // The list gives -1 when no row is selected, and the range check turns this, or a row past the
    // end, into null. The pointer leads into listed, so it must not be kept across a refresh.
    const int row = presetList.getSelectedRow();
    return juce::isPositiveAndBelow (row, (int) listed.size()) ? &listed[(size_t) row] : nullptr;
}

//==============================================================================
void PresetBrowserPanel::handleDelete()
{
    const auto* selected = selectedPreset();
    if (selected == nullptr || selected->isFactory || manager == nullptr)
        return;

    // Copied because the selection and listed may both change while the question is on screen; the
    // answer must apply to the preset named in it.
    const auto preset = *selected;
    const auto message = "Delete preset \"" + preset.name + "\"? This cannot be undone.";
    // alive is destroyed with the panel, so an expired weak pointer means that this is dangling.
    // It has to be tested before manager is reached through it.
    auto answer = [weak = std::weak_ptr<bool> (alive), this, preset] (bool confirmed)
    {
        if (! confirmed || weak.expired())
            return;
        manager->deletePreset (preset);
    };
    if (askToConfirm != nullptr)
        askToConfirm ("Delete Preset", message, std::move (answer));
    else
        showDeleteAlert ("Delete Preset", message, std::move (answer), this);
}

void PresetBrowserPanel::handleExport()
{
    const auto* selected = selectedPreset();
    if (selected == nullptr || manager == nullptr)
        return;
    // A copy for the same reason as in handleDelete: the dialog answers later, when listed may
    // have been replaced. Characters not allowed in file names are dropped from the suggestion, so
    // "Bass/Lead" is offered as "BassLead.ovp".
    const auto preset = *selected;
    // The preset's name is suggested; the dialog starts where open dialogs start, on the desktop.
    const auto suggested = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                               .getChildFile (juce::File::createLegalFileName (preset.name) + ".ovp");
    dialogs::launchSaveDialog ("Export Preset", suggested, "*.ovp",
                               [weak = std::weak_ptr<bool> (alive), this, preset] (const dialogs::PickedFile& picked)
                               {
                                   if (weak.expired())
                                       return;
                                   if (manager->exportPreset (preset, picked.file))
                                       ORVEL_LOG_INFO ("Exported preset '%s'", preset.name.toRawUTF8());
                               },
                               this);
}

void PresetBrowserPanel::handleImport()
{
    if (manager == nullptr)
        return;
    // Nothing here refreshes the list; an imported preset shows up once presetsChanged is called.
    dialogs::launchOpenDialog ("Import Preset", juce::File(), "*.ovp",
                               [weak = std::weak_ptr<bool> (alive), this] (const dialogs::PickedFile& picked)
                               {
                                   if (! weak.expired())
                                       manager->importPreset (picked.file);
                               });
}

//==============================================================================
int PresetBrowserPanel::getNumRows()
{
    return (int) listed.size();
}

void PresetBrowserPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A row outside listed paints nothing, so a repaint that comes with an outdated row number
    // cannot read past the end.
    if (! juce::isPositiveAndBelow (row, (int) listed.size()))
        return;
    const auto& preset = listed[(size_t) row];

    if (selected)
        g.fillAll (ThemePalette::getAccentColour().withAlpha (0.2f));
    else if (row % 2 == 1)
        g.fillAll (ThemePalette::getSurfaceColour().withAlpha (0.15f));

    const auto columns = rowColumnsFor (width, height);
    g.setFont (OrvelLookAndFeel::getIconFont (14.0f));
    g.setColour (preset.favorite ? ThemePalette::getAccentColour() : ThemePalette::getSecondaryTextColour().withAlpha (0.5f));
    g.drawText (juce::String::charToString (preset.favorite ? filledStar : outlinedStar), columns.star, juce::Justification::centred, false);

    g.setFont (rowFont());
    g.setColour (ThemePalette::getSecondaryTextColour());
    // At most 32 tags are joined: the column is no wider than 180 px, and a huge tag list would be
    // built on every repaint only to be cut off.
    g.drawText (preset.tags.joinIntoString (", ", 0, juce::jmin (preset.tags.size(), 32)), columns.tags, juce::Justification::centredLeft, true);
    g.setColour (ThemePalette::getSecondaryTextColour().brighter (0.2f));
    g.drawText (preset.category, columns.category, juce::Justification::centredLeft, true);
    g.setColour (ThemePalette::getTextColour());
    g.drawText (preset.name, columns.name, juce::Justification::centredLeft, true);
}

PresetBrowserPanel::RowColumns PresetBrowserPanel::rowColumnsFor (int width, int height) noexcept
{
    // Columns are cut from the right and the name gets what remains. For a width of 600 the star
    // covers x 572 to 596, the tags 392 to 572, the category 280 to 380 and the name 4 to 268.
    // Each cut is capped at the width left, so in a narrow row the name shrinks to nothing first
    // and no width turns negative.
    auto area = juce::Rectangle<int> (4, 0, juce::jmax (0, width - 8), juce::jmax (0, height));
    RowColumns columns;
    columns.star = area.removeFromRight (juce::jmin (24, area.getWidth()));
    columns.tags = area.removeFromRight (juce::jmin (juce::jmin (width / 3, 180), area.getWidth()));
    // A long category or name is cut with an ellipsis short of the next column, never touching it.
    columns.category = area.removeFromRight (juce::jmin (juce::jmin (width / 5, 100) + columnGap, area.getWidth()));
    columns.category.removeFromRight (juce::jmin (columnGap, columns.category.getWidth()));
    columns.name = area.withTrimmedRight (juce::jmin (columnGap, area.getWidth()));
    return columns;
}

void PresetBrowserPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, (int) listed.size()) || manager == nullptr)
        return;
    // The 28 px are the 24 px star plus the 4 px margin that rowColumnsFor leaves on the right.
    // Clicks elsewhere in the row only select it.
    if (e.x >= presetList.getWidth() - starColumnWidth)
    {
        // A copy, because the refresh set off by setFavorite replaces listed while the preset is
        // still in use.
        auto preset = listed[(size_t) row];
        // The manager tells its listeners, which filters the list again.
        manager->setFavorite (preset, ! preset.favorite);
        refreshList();
    }
}

void PresetBrowserPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (row, (int) listed.size()) && onLoadPreset != nullptr)
    {
        // Copied so that the preset handed over stays valid even if the callback causes a refresh.
        const auto preset = listed[(size_t) row];
        onLoadPreset (preset);
    }
}

void PresetBrowserPanel::selectedRowsChanged (int)
{
    updateInfoLabel();
}

//==============================================================================
void PresetBrowserPanel::FavouritesToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (ThemePalette::getSurfaceColour().brighter (highlighted || down ? 0.15f : 0.0f));
    g.fillRoundedRectangle (area, 4.0f);
    // The star is chosen from the toggle state, so the button's own text is not read here. The
    // colours are those applyThemeColours stored on the button.
    const bool on = getToggleState();
    g.setFont (OrvelLookAndFeel::getIconFont (16.0f));
    g.setColour (on ? findColour (juce::ToggleButton::tickColourId) : findColour (juce::ToggleButton::textColourId).withAlpha (0.6f));
    g.drawText (juce::String::charToString (on ? filledStar : outlinedStar), getLocalBounds(), juce::Justification::centred, false);
}

void PresetBrowserPanel::applyThemeColours()
{
    // The colours are copied into each child, so a theme change reaches them only by running this
    // again, as lookAndFeelChanged does. Chips made later take theirs in rebuildTagChips, and the
    // two places have to agree.
    const auto surface = ThemePalette::getSurfaceColour();
    const auto text = ThemePalette::getTextColour();
    const auto secondary = ThemePalette::getSecondaryTextColour();
    const auto accent = ThemePalette::getAccentColour();

    searchField.setColour (juce::TextEditor::backgroundColourId, surface);
    searchField.setColour (juce::TextEditor::textColourId, text);
    // The placeholder's colour is stored together with its text, so both are set again.
    searchField.setTextToShowWhenEmpty ("Search presets...", secondary);
    categoryList.setColour (juce::ComboBox::backgroundColourId, surface);
    categoryList.setColour (juce::ComboBox::textColourId, text);
    favouritesOnly.setColour (juce::ToggleButton::textColourId, text);
    favouritesOnly.setColour (juce::ToggleButton::tickColourId, accent);
    presetList.setColour (juce::ListBox::backgroundColourId, surface.withAlpha (0.5f));
    loadButton.setColour (juce::TextButton::buttonColourId, accent.withAlpha (0.3f));
    for (auto* b : { &saveAsButton, &exportButton, &importButton })
        b->setColour (juce::TextButton::buttonColourId, surface);
    setButtonRole (deleteButton, ButtonRole::destructive);
    infoLabel.setColour (juce::Label::textColourId, secondary);
    emptyHint.setColour (juce::Label::textColourId, secondary);
    for (auto& chip : chips)
    {
        chip->setColour (juce::ToggleButton::textColourId, secondary);
        chip->setColour (juce::ToggleButton::tickColourId, accent);
    }
    repaint();
}

void PresetBrowserPanel::lookAndFeelChanged()
{
    applyThemeColours();
}

void PresetBrowserPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
    g.setColour (ThemePalette::getSecondaryTextColour().withAlpha (0.3f));
    // The grip is 40 px wide and centred, at x 280 in a panel 600 wide. It lies inside the 5 px
    // that react to dragging, and the hairline below marks their end.
    g.fillRect ((getWidth() - 40) / 2, 1, 40, 3);
    g.setColour (ThemePalette::getHairlineColour());
    g.fillRect (0, 5, getWidth(), 1);
}

void PresetBrowserPanel::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8);
    // The 5 px drag strip and a 4 px gap stay free of children: a child lying there would receive
    // the mouse events that resizing depends on.
    area.removeFromTop (juce::jmin (area.getHeight(), 5 + 4));

    // Cuts a piece off the top or the left, never more than is left, so in a panel that is too
    // small the later controls get empty bounds.
    const auto take = [] (juce::Rectangle<int>& from, int size, bool fromTop)
    {
        size = juce::jmin (size, fromTop ? from.getHeight() : from.getWidth());
        return fromTop ? from.removeFromTop (size) : from.removeFromLeft (size);
    };

    auto filterRow = take (area, 24, true);
    searchField.setBounds (take (filterRow, 200, false));
    take (filterRow, 8, false);
    categoryList.setBounds (take (filterRow, 130, false));
    take (filterRow, 8, false);
    favouritesOnly.setBounds (take (filterRow, 24, false));

    take (area, 4, true);
    chipViewport.setBounds (take (area, 22, true));
    // Keeps the width the chips need and only widens the strip when the viewport has become wider
    // than that.
    chipStrip.setSize (juce::jmax (chipViewport.getWidth(), chipStrip.getWidth()), 20);

    // The button row is measured on a copy, so area still reaches the panel's bottom when the
    // list's bounds are worked out from it.
    auto bottom = area;
    bottom.removeFromBottom (juce::jmin (bottom.getHeight(), 4));
    auto buttonRow = bottom.removeFromBottom (juce::jmin (bottom.getHeight(), 26));
    take (area, 4, true);
    // At a height of 300 the buttons take y 270 to 296 and the list 63 to 266. The maximum stops
    // the list's bottom from rising above its top in a very low panel.
    presetList.setBounds (area.withBottom (juce::jmax (area.getY(), buttonRow.getY() - 4)));
    emptyHint.setBounds (presetList.getBounds());

    loadButton.setBounds (take (buttonRow, 60, false));
    take (buttonRow, 6, false);
    saveAsButton.setBounds (take (buttonRow, 80, false));
    take (buttonRow, 6, false);
    deleteButton.setBounds (take (buttonRow, 60, false));
    take (buttonRow, 6, false);
    exportButton.setBounds (take (buttonRow, 70, false));
    take (buttonRow, 6, false);
    importButton.setBounds (take (buttonRow, 70, false));
    take (buttonRow, 12, false);
    // The label takes what the buttons leave: they and their gaps use 376 px, so a panel 600 wide
    // has 208 for the text.
    infoLabel.setBounds (buttonRow);
}

//==============================================================================
void PresetBrowserPanel::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.y < 5 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void PresetBrowserPanel::mouseDown (const juce::MouseEvent& e)
{
    // A press below the strip leaves resizing false, so mouseDrag ignores the drag that follows.
    if (e.y >= 5)
        return;
    resizing = true;
    dragStartHeight = getHeight();
    // Screen coordinates are used because the panel's top edge moves during the drag, which would
    // shift positions measured from it.
    dragStartScreenY = e.getScreenY();
}

void PresetBrowserPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! resizing)
        return;
    // Dragging up makes the panel taller. Starting at height 300 with the pointer at screen y 500,
    // moving to 440 gives 300 + 500 - 440 = 360; moving to 0 would give 800, which is also the
    // upper limit.
    preferredHeight = juce::jlimit (minimumHeight, maximumHeight, dragStartHeight + dragStartScreenY - e.getScreenY());
    // The new height is only stored above; the parent has to lay out again, where
    // PresetBrowserDock::layout reads it through getLayoutHeight.
    if (auto* parent = getParentComponent())
        parent->resized();
}

void PresetBrowserPanel::mouseUp (const juce::MouseEvent&)
{
    resizing = false;
}

} // namespace orvel
