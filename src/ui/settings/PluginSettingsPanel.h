#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace orvel
{

/** The content of the "Plugin Settings" dialog: for each plug-in format that has default search
    folders, those folders (read only) and the user's own folders, added through the folder
    picker and removed again. Every change is saved at once as the format's search path (the
    defaults, then the user's folders) under the key the plug-in list reads when it scans
    ("lastPluginScanPath_" + the format's name) in the engine's settings file. It starts no scan.
    The format manager and the settings file must outlive the panel. Message thread only. */
class PluginSettingsPanel : public juce::Component
{
public:
    static constexpr int defaultWidth = 500, defaultHeight = 520;
    static constexpr const char* searchPathKeyPrefix = "lastPluginScanPath_";

    class CustomPathListModel : public juce::ListBoxModel
    {
    public:
        explicit CustomPathListModel (juce::StringArray& folders) : paths (folders) {}
        int getNumRows() override { return paths.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    private:
        juce::StringArray& paths;
    };

    struct FormatSection
    {
        juce::String formatName;
        juce::StringArray defaultFolders, customFolders;
        juce::Label titleLabel, defaultPathsLabel, customPathsLabel { {}, "Custom paths:" };
        std::unique_ptr<CustomPathListModel> model;
        juce::ListBox list;
        juce::TextButton addButton { "Add..." }, removeButton { "Remove" };
    };

    class ContentComponent : public juce::Component
    {
    public:
        explicit ContentComponent (PluginSettingsPanel& p) : panel (p) {}
        void paint (juce::Graphics& g) override;

    private:
        PluginSettingsPanel& panel;
    };

    /** Opens the dialog over the main component and returns the window at once. */
    static juce::DialogWindow* showDialog (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings,
                                           juce::Component& mainComponent);

    PluginSettingsPanel (juce::AudioPluginFormatManager& formats, juce::PropertiesFile& settings);
    ~PluginSettingsPanel() override;

    void populateSections();
    /** "Add...": picks a folder and adds it when the section lists it nowhere yet. */
    void addPathForSection (FormatSection& section);
    /** Adds a folder to a section (what a pick does); false for a duplicate or a default folder. */
    bool addFolder (FormatSection& section, const juce::String& path);
    /** "Remove": the selected custom folder, when one is selected. */
    void removeSelectedPath (FormatSection& section);
    void saveCustomPaths();
    void layoutSections();

    const std::vector<std::unique_ptr<FormatSection>>& getSections() const noexcept { return sections; }
    FormatSection* findSection (const juce::String& formatName) const;
    const std::vector<juce::Rectangle<int>>& getTitleRules() const noexcept { return titleRules; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    ContentComponent& getContent() noexcept { return content; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    void applyThemeColours();

    juce::AudioPluginFormatManager& formatManager;
    juce::PropertiesFile& settingsFile;
    juce::Viewport viewport;
    ContentComponent content { *this };
    std::vector<std::unique_ptr<FormatSection>> sections;
    std::vector<juce::Rectangle<int>> titleRules;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSettingsPanel)
};

} // namespace orvel
