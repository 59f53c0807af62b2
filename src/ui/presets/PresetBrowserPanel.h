#pragma once

#include "core/presets/PresetInfo.h"
#include "core/presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

/** The preset browser docked below the canvas: the node presets of the preset manager, filtered
    by a search text, a category, the favourites flag and tag chips, with a star column that
    marks favourites, and buttons to load, save, delete, export and import presets. It only
    views the manager (it never reads preset files itself) and follows its notifications. The
    top 5 px drag the panel's preferred height between 150 and 800. Dialog and alert callbacks
    hold only a weak reference to the panel. Message thread only. */
class PresetBrowserPanel : public juce::Component,
                           public juce::ListBoxModel,
                           public PresetManager::Listener
{
public:
    static constexpr int rowHeight = 22;
    static constexpr int minimumHeight = 150, maximumHeight = 800, defaultHeight = 300;
    static constexpr int starColumnWidth = 28;
    /** The most tag chips offered at once (the selected tags are always among them). */
    static constexpr int maxTagChips = 200;
    static constexpr juce::juce_wchar filledStar = 0xe838, outlinedStar = 0xe83a;

    explicit PresetBrowserPanel (PresetManager* manager);
    ~PresetBrowserPanel() override;

    /** Filters the manager's presets again (the window calls it before showing the panel). */
    void refresh() { refreshList(); }
    /** Selects the category when the list offers it, and filters; otherwise nothing changes. */
    void setCategoryFilter (const juce::String& category);
    /** Every filter back to none: all categories, no search text, no favourites flag, no tags. */
    void clearFilters();

    void refreshCategories();
    void refreshList();
    void rebuildTagChips();
    /** The info line and what depends on the selection: Load and Export need a selected preset,
        Delete one that is not factory content; an empty list says why it is empty. */
    void updateInfoLabel();
    void handleDelete();
    void handleExport();
    void handleImport();

    /** The height dragged by the top edge, or -1 while none has been chosen. */
    int getPreferredHeight() const noexcept { return preferredHeight; }
    /** The height the window docks the panel at: the preferred one, else 300. */
    int getLayoutHeight() const noexcept { return preferredHeight > 0 ? preferredHeight : defaultHeight; }

    const std::vector<PresetInfo>& getListedPresets() const noexcept { return listed; }
    const juce::StringArray& getSelectedTags() const noexcept { return selectedTags; }
    /** The tag chips now offered, in strip order. */
    const std::vector<std::unique_ptr<juce::ToggleButton>>& getTagChips() const noexcept { return chips; }
    /** The chip of a tag, or null when it is not offered. */
    juce::ToggleButton* findChip (const juce::String& tag) const;
    /** A chip's width for its tag: 8 px per character (at least 20) plus 30. */
    static int chipWidthFor (const juce::String& tag) noexcept;

    /** Where a list row of a width draws its texts: the name, the category and the tags columns,
        each text kept a gap short of the column right of it, and the star. */
    struct RowColumns
    {
        juce::Rectangle<int> name, category, tags, star;
    };
    static constexpr int columnGap = 12;
    static RowColumns rowColumnsFor (int width, int height) noexcept;

    // PresetManager::Listener
    void presetsChanged() override;

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** Called with the chosen preset by "Load" and a double click (set by the main window). */
    std::function<void (const PresetInfo&)> onLoadPreset;
    /** "Save As...": the window saves its target node as a new preset. */
    std::function<void()> onSaveAsRequested;
    /** Asks whether to delete; the answer is true for "Delete". The default shows an alert; tests
        put their own answer in. */
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool)>)> askToConfirm;

    /** The favourites-only switch, drawn as the star: filled in the accent colour while on. */
    class FavouritesToggle : public juce::ToggleButton
    {
    public:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    juce::TextEditor searchField;
    juce::ComboBox categoryList;
    FavouritesToggle favouritesOnly;
    juce::Viewport chipViewport;
    juce::Component chipStrip;
    juce::ListBox presetList { "Presets", this };
    juce::TextButton loadButton { "Load" }, saveAsButton { "Save As..." }, deleteButton { "Delete" },
        exportButton { "Export..." }, importButton { "Import..." };
    juce::Label infoLabel;
    /** Shown over the list while it is empty: no presets yet, or none that pass the filters. */
    juce::Label emptyHint;

private:
    void applyThemeColours();
    const PresetInfo* selectedPreset() const;

    PresetManager* manager = nullptr;
    std::vector<PresetInfo> listed;
    juce::StringArray selectedTags;
    std::vector<std::unique_ptr<juce::ToggleButton>> chips;
    int preferredHeight = -1;
    bool resizing = false;
    int dragStartHeight = 0, dragStartScreenY = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserPanel)
};

} // namespace orvel
