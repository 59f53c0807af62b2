/*
 * Edits the plug-in search folders per format, keeping the user's folders apart from the format's
 * defaults. The constructor builds one section for each format with usable default folders and
 * splits the saved search path, so that only folders beyond the defaults are editable. A section's
 * customFolders array is the shared state: the list model reads it by reference, and adding or
 * removing changes it. Each such change updates the list, joins defaults and custom folders again
 * for saving, and lays out the sections anew, because list heights depend on the folder count. The
 * content component paints the lines and list frames from that layout.
 */
#include "ui/settings/PluginSettingsPanel.h"

#include "ui/dialogs/FileDialogs.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/settings/SettingsHeading.h"

namespace orvel
{

namespace
{
/** The folders of a search path in its text form, in order, as full paths. Entries that are not
    absolute paths (a hand-edited or damaged settings file) are left out. */
juce::StringArray foldersOf (const juce::FileSearchPath& path)
{
    // The entries as the text form holds them, split the way the search path splits it.
    juce::StringArray entries;
    // The quote argument keeps a quoted folder whole even if its name contains a semicolon. On
    // macOS or Linux, "/a;b";/c;rel gives /a;b and /c: the quotes are stripped below and the
    // relative entry is dropped.
    entries.addTokens (path.toString(), ";", "\"");
    juce::StringArray folders;
    for (auto entry : entries)
    {
        entry = entry.trim().unquoted();
        // juce::File expects an absolute path, so the test has to come before it is built.
        // Repeated folders are kept once.
        if (entry.isNotEmpty() && juce::File::isAbsolutePath (entry))
            folders.addIfNotAlreadyThere (juce::File (entry).getFullPathName());
    }
    return folders;
}

juce::AudioPluginFormat* findFormat (juce::AudioPluginFormatManager& formats, const juce::String& name)
{
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (auto* format = formats.getFormat (i); format != nullptr && format->getName() == name)
            return format;
    return nullptr;
}
} // namespace

juce::DialogWindow* PluginSettingsPanel::showDialog (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings,
                                                    juce::Component& mainComponent)
{
    auto panel = std::make_unique<PluginSettingsPanel> (formats, settings);
    panel->setSize (defaultWidth, defaultHeight);
    return launchScaledDialog (mainComponent, "Plugin Settings", ThemePalette::getSurfaceColour(), std::move (panel), false);
}

PluginSettingsPanel::PluginSettingsPanel (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings)
    : formatManager (formats), settingsFile (settings)
{
    // False leaves ownership with the panel: content is a member, and a viewport that deleted it
    // would free it a second time.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    // Colours are set on each section's controls, so the sections must exist first. Nothing is
    // positioned here; the layout follows from resized once the panel gets a size.
    populateSections();
    applyThemeColours();
}

PluginSettingsPanel::~PluginSettingsPanel()
{
    // Detaches the lists so that none refers to a model once the members start to be destroyed.
    for (auto& section : sections)
        section->list.setModel (nullptr);
}

// Null when no section has exactly this name. The vector holds pointers, so a section stays at its
// address when the vector grows.
PluginSettingsPanel::FormatSection* PluginSettingsPanel::findSection (const juce::String& formatName) const
{
    for (auto& section : sections)
        if (section->formatName == formatName)
            return section.get();
    return nullptr;
}

// Appends to sections without clearing them; the constructor calls it once.
void PluginSettingsPanel::populateSections()
{
    for (int i = 0; i < formatManager.getNumFormats(); ++i)
    {
        auto* format = formatManager.getFormat (i);
        if (format == nullptr)
            continue;
        const auto defaults = foldersOf (format->getDefaultLocationsToSearch());
        // A format without usable default folders gets no section, and saving leaves its stored
        // path untouched.
        if (defaults.isEmpty())
            continue;

        auto section = std::make_unique<FormatSection>();
        auto* s = section.get();
        s->formatName = format->getName();
        s->defaultFolders = defaults;
        // The plug-in list's own read: a missing (or blank) entry gives the defaults.
        for (const auto& folder : foldersOf (juce::PluginListComponent::getLastSearchPath (settingsFile, *format)))
            if (! s->defaultFolders.contains (folder))
                s->customFolders.addIfNotAlreadyThere (folder);

        s->titleLabel.setText (s->formatName, juce::dontSendNotification);
        SettingsHeading::style (s->titleLabel);

        // One heading line plus one line per folder; layoutSections reserves 16 pixels for each of
        // them, so the two must change together.
        juce::String defaultsText ("Default paths:");
        for (const auto& folder : s->defaultFolders)
            defaultsText << "\n  " << folder;
        s->defaultPathsLabel.setText (defaultsText, juce::dontSendNotification);
        s->defaultPathsLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        s->defaultPathsLabel.setJustificationType (juce::Justification::topLeft);
        s->defaultPathsLabel.setBorderSize ({});
        // A scale of 1 stops the label from squeezing long paths horizontally.
        s->defaultPathsLabel.setMinimumHorizontalScale (1.0f);

        s->customPathsLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        s->customPathsLabel.setBorderSize ({});

        for (auto* label : { &s->titleLabel, &s->defaultPathsLabel, &s->customPathsLabel })
            content.addAndMakeVisible (label);

        // The model keeps a reference to customFolders, and the button handlers keep the raw
        // section pointer. Both stay valid because the section lives on the heap: moving its
        // unique_ptr into the vector does not move the section.
        s->model = std::make_unique<CustomPathListModel> (s->customFolders);
        s->list.setModel (s->model.get());
        s->list.setRowHeight (24);
        s->list.setOutlineThickness (0);
        s->list.setTitle (s->formatName + " custom folders");
        content.addAndMakeVisible (s->list);

        s->addButton.setTooltip ("Add a folder to scan for " + s->formatName + " plugins");
        s->removeButton.setTooltip ("Remove the selected custom folder");
        s->addButton.onClick = [this, s] { addPathForSection (*s); };
        s->removeButton.onClick = [this, s] { removeSelectedPath (*s); };
        content.addAndMakeVisible (s->addButton);
        content.addAndMakeVisible (s->removeButton);

        sections.push_back (std::move (section));
    }
}

// The pick arrives through a callback, by which time the panel may be gone. The weak pointer
// expires with the panel's alive member, so it is tested before anything reached through this. The
// format name is captured by value, not the section.
void PluginSettingsPanel::addPathForSection (FormatSection& section)
{
    const auto formatName = section.formatName;
    dialogs::launchOpenDialog ("Choose a " + formatName + " plugin folder...", juce::File(), {},
                               [weak = std::weak_ptr<bool> (alive), this, formatName] (const dialogs::PickedFile& picked)
                               {
                                   if (weak.expired())
                                       return;
                                   // The section is found again by name: the panel may have been rebuilt.
                                   if (auto* s = findSection (formatName))
                                       addFolder (*s, picked.file.getFullPathName());
                               },
                               dialogs::chooseFolder);
}

bool PluginSettingsPanel::addFolder (FormatSection& section, const juce::String& path)
{
    // An empty file has an empty path and is refused here. The comparisons are exact and case
    // sensitive.
    if (path.isEmpty() || section.customFolders.contains (path) || section.defaultFolders.contains (path))
        return false;
    // The array changes first, then the list is told, since a list box does not notice a new row
    // count by itself. Layout comes last because a longer list can push the sections below it
    // down.
    section.customFolders.add (path);
    section.list.updateContent();
    section.list.repaint();
    saveCustomPaths();
    layoutSections();
    return true;
}

void PluginSettingsPanel::removeSelectedPath (FormatSection& section)
{
    const int row = section.list.getSelectedRow();
    // The selected row is -1 when nothing is selected, which this test also rejects.
    if (! juce::isPositiveAndBelow (row, section.customFolders.size()))
        return;
    section.customFolders.remove (row);
    // Without this the next folder would move into the selected row, and a second click on
    // "Remove" would delete it.
    section.list.deselectAllRows();
    section.list.updateContent();
    section.list.repaint();
    saveCustomPaths();
    layoutSections();
}

// Writes every section, not just the edited one. Each path starts from the format's current
// defaults and appends the custom folders, the reverse of the split in populateSections: default
// /A and custom /B are saved as /A;/B.
void PluginSettingsPanel::saveCustomPaths()
{
    for (auto& section : sections)
    {
        auto* format = findFormat (formatManager, section->formatName);
        if (format == nullptr)
            continue;
        auto path = format->getDefaultLocationsToSearch();
        for (const auto& folder : section->customFolders)
            path.add (juce::File (folder));
        juce::PluginListComponent::setLastSearchPath (settingsFile, *format, path);
    }
    // Writes the file only if a property has changed since the last save.
    settingsFile.saveIfNeeded();
}

// Stacks the sections in content and rebuilds the title lines. For a first section with 2 default
// folders and 1 custom folder, the title spans y 0 to 14, the defaults 22 to 70, the custom
// heading 76 to 92, the list 97 to 167 and the buttons 176 to 202; the next section starts at 222.
void PluginSettingsPanel::layoutSections()
{
    titleRules.clear();
    // The scroll bar's width is reserved even when the bar is hidden, so its appearance does not
    // shift the controls.
    const int w = viewport.getWidth() - viewport.getScrollBarThickness();

    int y = 0;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& s = *sections[i];
        if (i > 0)
            y += 20;
        s.titleLabel.setBounds (0, y, w, 14);
        if (const auto rule = SettingsHeading::ruleAfter (s.titleLabel.getBounds(), s.formatName); ! rule.isEmpty())
            titleRules.push_back (rule);

        const int n = s.defaultFolders.size();
        s.defaultPathsLabel.setBounds (0, y + 22, w, 16 + 16 * n);
        const int e = y + 16 * n;
        s.customPathsLabel.setBounds (0, e + 44, w, 16);
        // Room for the folders plus one spare 24 pixel row, within limits: up to 2 folders give 72
        // pixels, 3 or more give 96, and longer lists scroll.
        const int h = juce::jlimit (72, 96, 24 * (s.customFolders.size() + 1));
        // Inset by one pixel on each side for the frame that the content component paints around
        // the list.
        s.list.setBounds (1, e + 65, w - 2, h - 2);
        const int a = juce::jmin (w, 84);
        s.addButton.setBounds (w - a, e + 72 + h, a, 26);
        // "Remove" gets what is left beside "Add..." and an 8 pixel gap, down to zero width in a
        // narrow panel.
        const int r = juce::jmin (juce::jmax (0, w - a - 8), 84);
        s.removeButton.setBounds (w - a - 8 - r, e + 72 + h, r, 26);
        y = e + 98 + h;
    }
    content.setSize (juce::jmax (0, w), sections.empty() ? 0 : y);
    // Setting an unchanged size repaints nothing, though lines and frames may have moved.
    content.repaint();
}

void PluginSettingsPanel::applyThemeColours()
{
    for (auto& s : sections)
    {
        for (auto* label : { &s->titleLabel, &s->defaultPathsLabel, &s->customPathsLabel })
            label->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
        // The list is transparent so that the rounded field painted behind it by the content
        // component shows through.
        s->list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        s->removeButton.setColour (juce::TextButton::textColourOffId, ThemePalette::getErrorColour().withAlpha (0.9f));
    }
    repaint();
}

void PluginSettingsPanel::lookAndFeelChanged()
{
    applyThemeColours();
}

void PluginSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour());
}

void PluginSettingsPanel::resized()
{
    // The viewport comes first because layoutSections takes its width from it.
    viewport.setBounds (getLocalBounds().reduced (12));
    layoutSections();
}

void PluginSettingsPanel::ContentComponent::paint (juce::Graphics& g)
{
    g.setColour (ThemePalette::getHairlineColour());
    for (const auto& rule : panel.getTitleRules())
        g.fillRect (rule);
    for (const auto& section : panel.getSections())
    {
        // Growing the list's bounds by one pixel restores the full frame that layoutSections
        // inset. The outline is drawn half a pixel further in, so that its one pixel stroke stays
        // inside the box.
        const auto box = section->list.getBounds().expanded (1).toFloat();
        g.setColour (ThemePalette::getFieldBackgroundColour());
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (ThemePalette::getHairlineColour());
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    }
}

void PluginSettingsPanel::CustomPathListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A row outside the folder array draws nothing.
    if (! juce::isPositiveAndBelow (row, paths.size()))
        return;
    if (selected)
        g.fillAll (ThemePalette::getAccentColour().withAlpha (0.25f));
    g.setColour (ThemePalette::getTextColour());
    g.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    g.drawText (paths[row], 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

} // namespace orvel
