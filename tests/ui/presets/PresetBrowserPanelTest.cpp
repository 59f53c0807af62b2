// The preset browser over preset files the tests write: its filters and chips, the star column,
// deleting, the top-edge resize and bad files.

#include "TestSupport.h"
#include "core/presets/PresetManager.h"
#include "engine/playback/RenderTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/presets/PresetBrowserPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::presetBrowserPanelTest
{
namespace
{

struct PresetSpec
{
    juce::String name, category, tags;
    bool favorite = false, factory = false;
    juce::String description, author;
};

/** The presets folder inside a private folder of its own, so that what a preset's path could
    reach next to it is the test's alone (the system temporary folder is shared). */
struct PresetsFolder
{
    TempFolder root;
    juce::File folder { root / "Presets" };
    PresetsFolder() { folder.createDirectory(); }
    const juce::File& get() const noexcept { return folder; }
};

struct PresetBrowser : ::testing::Test
{
    PresetsFolder folder;
    PresetManager manager { folder.get() };
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<PresetBrowserPanel> panel;

    PresetBrowser() { tolerateXErrors(); }
    ~PresetBrowser() override { close(); }

    juce::File write (const PresetSpec& spec)
    {
        juce::XmlElement root ("OrvelPreset");
        auto* meta = root.createNewChildElement ("Metadata");
        meta->setAttribute ("name", spec.name);
        meta->setAttribute ("category", spec.category);
        meta->setAttribute ("tags", spec.tags);
        meta->setAttribute ("favorite", spec.favorite ? 1 : 0);
        meta->setAttribute ("isFactory", spec.factory ? 1 : 0);
        meta->setAttribute ("description", spec.description);
        meta->setAttribute ("author", spec.author);
        root.createNewChildElement ("NodeState")->setAttribute ("type", 0);
        const auto file = folder.get().getChildFile (juce::File::createLegalFileName (spec.name) + ".ovp");
        EXPECT_TRUE (file.replaceWithText (root.toString()));
        return file;
    }

    PresetBrowserPanel& open (int width = 1600, int height = 300)
    {
        close();
        manager.scan();
        panel = std::make_unique<PresetBrowserPanel> (&manager);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (20, 20, width, height);
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    void close()
    {
        if (panel == nullptr)
            return;
        panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
        panel.reset();
    }

    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (const auto& p : panel->getListedPresets())
            names.add (p.name);
        return names;
    }

    juce::StringArray chipTexts() const
    {
        juce::StringArray texts;
        for (const auto& chip : panel->getTagChips())
            texts.add (chip->getButtonText());
        return texts;
    }

    void clickChip (const juce::String& tag)
    {
        auto* chip = panel->findChip (tag);
        ASSERT_NE (chip, nullptr) << tag;
        panel->chipViewport.setViewPosition (chip->getX(), 0);
        startNewClickSequence();
        clickComponent (*chip);
        pumpUiMessages (30);
    }

    /** For each of the list's first four row slots as the panel draws them, whether anything
        besides a plain fill is painted there (a name, a star, tags). */
    std::vector<bool> drawnRows() const
    {
        auto& list = panel->presetList;
        const auto image = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
        std::vector<bool> drawn;
        for (int row = 0; row < 4; ++row)
        {
            const auto slot = list.getRowPosition (row, true).getIntersection (image.getBounds());
            const auto fill = image.getPixelAt (slot.getX(), slot.getY());
            bool painted = false;
            for (int y = slot.getY(); y < slot.getBottom() && ! painted; ++y)
                for (int x = slot.getX(); x < slot.getRight() && ! painted; ++x)
                    painted = image.getPixelAt (x, y) != fill;
            drawn.push_back (painted);
        }
        return drawn;
    }

    void selectRow (int row)
    {
        panel->presetList.selectRow (row);
    }

    /** The "favorite" attribute of a file as xmllint reads it. */
    static std::string favoriteAttributeOf (const juce::File& file)
    {
        const auto result = runProcess ({ "/usr/bin/xmllint", "--xpath", "string(/OrvelPreset/Metadata/@favorite)",
                                          file.getFullPathName().toStdString() });
        EXPECT_EQ (result.exitCode, 0) << result.err;
        return juce::String (result.out).trim().toStdString();
    }

    void writeLibrary()
    {
        write ({ "Warm Pad", "Ambrel", "warm, wide, soft", true });
        write ({ "Wide PAD Cold", "Ambrel", "wide, cold", true });
        write ({ "Padded Warm", "Ambrel", "warm, wide", false });
        write ({ "Bass", "Ambrel", "warm, wide", true, false, "a pad-like bass" });
        write ({ "Pad Keys", "Tidwel", "warm, wide", true });
        write ({ "Lead", "Ambrel", "bright", true });
    }
};

TEST_F (PresetBrowser, CombinedFiltersKeepOnlyPresetsPassingEveryOneAndOfferTheirTags)
{
    ASSERT_TRUE (displayAvailable());
    writeLibrary();
    auto& p = open();
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Bass", "Lead", "Padded Warm", "Warm Pad", "Wide PAD Cold", "Pad Keys" }));
    EXPECT_EQ (chipTexts(), juce::StringArray ({ "bright", "cold", "soft", "warm", "wide" }));

    struct Step
    {
        std::function<void()> act;
        juce::StringArray listed, chips;
    };
    const std::vector<Step> steps {
        { [&] { p.searchField.setText ("pad", true); },
          { "Bass", "Padded Warm", "Warm Pad", "Wide PAD Cold", "Pad Keys" }, { "cold", "soft", "warm", "wide" } },
        { [&] { p.setCategoryFilter ("Ambrel"); },
          { "Bass", "Padded Warm", "Warm Pad", "Wide PAD Cold" }, { "cold", "soft", "warm", "wide" } },
        { [&] { clickComponent (p.favouritesOnly); },
          { "Bass", "Warm Pad", "Wide PAD Cold" }, { "cold", "soft", "warm", "wide" } },
        { [&] { clickChip ("warm"); },
          { "Bass", "Warm Pad" }, { "soft", "warm", "wide" } },
        { [&] { clickChip ("wide"); },
          { "Bass", "Warm Pad" }, { "soft", "warm", "wide" } },
        { [&] { clickChip ("soft"); },
          { "Warm Pad" }, { "soft", "warm", "wide" } },
        { [&] { p.clearFilters(); },
          { "Bass", "Lead", "Padded Warm", "Warm Pad", "Wide PAD Cold", "Pad Keys" }, { "bright", "cold", "soft", "warm", "wide" } },
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        steps[i].act();
        pumpUiMessages (20);
        EXPECT_EQ (listedNames(), steps[i].listed) << "step " << i;
        EXPECT_EQ (chipTexts(), steps[i].chips) << "step " << i;
    }
    EXPECT_TRUE (p.getSelectedTags().isEmpty());
    for (const auto& chip : p.getTagChips())
        EXPECT_FALSE (chip->getToggleState());
}

TEST_F (PresetBrowser, SelectedTagsOutliveAnEmptyListUntilTheFiltersAreCleared)
{
    ASSERT_TRUE (displayAvailable());
    writeLibrary();
    auto& p = open();
    clickChip ("bright");
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Lead" }));
    p.searchField.setText ("no such preset", true);
    pumpUiMessages (20);
    EXPECT_TRUE (listedNames().isEmpty());
    EXPECT_TRUE (chipTexts().isEmpty()) << "no listed preset, no chips";
    p.searchField.setText ({}, true);
    pumpUiMessages (20);
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Lead" })) << "the selected tag is still in force";
    ASSERT_NE (p.findChip ("bright"), nullptr);
    EXPECT_TRUE (p.findChip ("bright")->getToggleState());
}

TEST_F (PresetBrowser, CategoryFilterFollowsRescansAndIgnoresUnknownCategories)
{
    ASSERT_TRUE (displayAvailable());
    write ({ "One", "Ambrel" });
    const auto tidwelFile = write ({ "Two", "Tidwel" });
    write ({ "Three", "Pattern" });
    auto& p = open();

    struct Case
    {
        juce::String chosen;
        std::function<void()> change;
        juce::String after;
    };
    const std::vector<Case> cases {
        { "Tidwel", [&] { write ({ "Four", "Quarro" }); manager.rescan(); }, "Tidwel" },
        { "Tidwel", [&] { PresetInfo info = PresetManager::readPresetInfo (tidwelFile); manager.deletePreset (info); }, "All Categories" },
        { "Pattern", [&] { p.setCategoryFilter ("Nobody's category"); }, "Pattern" },
    };
    for (const auto& c : cases)
    {
        p.setCategoryFilter (c.chosen);
        ASSERT_EQ (p.categoryList.getText(), c.chosen);
        c.change();
        EXPECT_EQ (p.categoryList.getText(), c.after) << c.chosen;
    }
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Three" }));
}

TEST_F (PresetBrowser, TheStarColumnRewritesFavoriteAndKeepsTheRowOtherClicksOnlySelect)
{
    ASSERT_TRUE (displayAvailable());
    const auto first = write ({ "Alpha", "Ambrel" });
    write ({ "Beta", "Ambrel" });
    auto& p = open();
    ASSERT_EQ (favoriteAttributeOf (first), "0");

    struct Click
    {
        int x;   // from the list's right edge
        std::string fileFavorite;
        bool selected;
    };
    // A click on the name selects only; one in the star column marks and then unmarks.
    const std::vector<Click> clicks { { 600, "0", true }, { 12, "1", true }, { 12, "0", true } };
    for (const auto& click : clicks)
    {
        const auto row = p.presetList.getRowPosition (0, true);
        const juce::Point<float> at ((float) (row.getRight() - click.x), (float) row.getCentreY());
        startNewClickSequence();
        sendMouseEvent (p.presetList, at, {});
        sendMouseEvent (p.presetList, at, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (p.presetList, at, {});
        pumpUiMessages (20);
        EXPECT_EQ (favoriteAttributeOf (first), click.fileFavorite) << click.x;
        EXPECT_EQ (listedNames(), juce::StringArray ({ "Alpha", "Beta" })) << "the row stays in place";
        EXPECT_EQ (p.presetList.getSelectedRow() == 0, click.selected);
        EXPECT_EQ (p.getListedPresets()[0].favorite, click.fileFavorite == "1");
    }
}

TEST_F (PresetBrowser, DeleteAsksNamingThePresetAndSparesFactoryPresets)
{
    ASSERT_TRUE (displayAvailable());
    const auto factory = write ({ "Factory Sound", "Ambrel", {}, false, true });
    const auto mine = write ({ "My Sound", "Ambrel" });
    auto& p = open();
    std::vector<juce::String> asked;
    std::function<void (bool)> pending;
    p.askToConfirm = [&] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
    {
        asked.push_back (title + "|" + message);
        pending = std::move (answer);
    };

    selectRow (0);   // "Factory Sound"
    clickComponent (p.deleteButton);
    EXPECT_TRUE (asked.empty()) << "a factory preset is never offered for deletion";
    EXPECT_TRUE (factory.existsAsFile());

    selectRow (1);
    clickComponent (p.deleteButton);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0], "Delete Preset|Delete preset \"My Sound\"? This cannot be undone.");
    pending (false);
    EXPECT_TRUE (mine.existsAsFile()) << "Cancel changes nothing";
    EXPECT_EQ (listedNames().size(), 2);

    clickComponent (p.deleteButton);
    ASSERT_EQ (asked.size(), 2u);
    pending (true);
    EXPECT_FALSE (mine.existsAsFile());
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Factory Sound" }));

    // An answer arriving after the panel has gone does nothing.
    write ({ "Late", "Ambrel" });
    auto& again = open();
    again.askToConfirm = [&] (const juce::String&, const juce::String&, std::function<void (bool)> answer) { pending = std::move (answer); };
    selectRow (1);
    clickComponent (again.deleteButton);
    close();
    pending (true);
    EXPECT_TRUE (folder.get().getChildFile ("Late.ovp").existsAsFile());
}

TEST_F (PresetBrowser, ExportAndImportGoThroughTheFileDialogsAndLateAnswersDoNothing)
{
    ASSERT_TRUE (displayAvailable());
    TempFolder elsewhere;
    write ({ "Glass", "Ambrel", "warm" });
    std::vector<dialogs::PickRequest> requests;
    std::function<void (const juce::Array<juce::URL>&)> pendingAnswer;
    dialogs::setPicker ([&] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> answer)
                        {
                            requests.push_back (request);
                            pendingAnswer = std::move (answer);
                        });
    const juce::ScopeGuard noPicker { [] { dialogs::setPicker ({}); } };
    const auto answer = [&] (const juce::File& file) { pendingAnswer (juce::Array<juce::URL> { juce::URL (file) }); };

    auto& p = open();
    selectRow (0);
    startNewClickSequence();
    clickComponent (p.exportButton);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (requests[0].saving);
    EXPECT_EQ (requests[0].title, "Export Preset");
    EXPECT_EQ (requests[0].initialLocation.getFileName(), "Glass.ovp");
    EXPECT_EQ (requests[0].patterns, "*.ovp");
    const auto exported = elsewhere / "Copy.ovp";
    answer (exported);
    EXPECT_TRUE (exported.existsAsFile());

    struct Case
    {
        const char* name;
        juce::String content;
        bool listed;
    };
    const std::vector<Case> cases {
        { "broken XML", "<OrvelPreset><Metadata", false },
        { "another root", "<Something/>", false },
        { "a good preset", "<OrvelPreset><Metadata name=\"Imported One\" category=\"Tidwel\"/><NodeState/></OrvelPreset>", true },
        { "an escaping category", "<OrvelPreset><Metadata name=\"Sneaky\" category=\"../x\"/><NodeState/></OrvelPreset>", true },
    };
    int expected = 1;
    for (const auto& c : cases)
    {
        const auto source = elsewhere / (juce::String (c.name).removeCharacters (" ") + ".ovp");
        ASSERT_TRUE (source.replaceWithText (c.content));
        startNewClickSequence();
        clickComponent (p.importButton);
        EXPECT_EQ (requests.back().title, "Import Preset");
        answer (source);
        expected += c.listed ? 1 : 0;
        EXPECT_EQ (listedNames().size(), expected) << c.name;
    }
    EXPECT_TRUE (listedNames().contains ("Imported One"));
    EXPECT_TRUE (listedNames().contains ("Sneaky"));
    EXPECT_FALSE (folder.get().getParentDirectory().getChildFile ("x").exists()) << "nothing lands outside the presets folder";

    // A dialog answered after the panel went does nothing.
    startNewClickSequence();
    clickComponent (p.importButton);
    const auto late = elsewhere / "Late.ovp";
    ASSERT_TRUE (late.replaceWithText ("<OrvelPreset><Metadata name=\"Late\" category=\"Tidwel\"/><NodeState/></OrvelPreset>"));
    close();
    answer (late);
    manager.scan();
    for (const auto& preset : manager.getPresets())
        EXPECT_NE (preset.name, "Late");
}

TEST_F (PresetBrowser, ChipWidthsFollowTheTagLength)
{
    struct Case
    {
        juce::String tag;
        int width;
    };
    for (const auto& c : std::vector<Case> { { "a", 50 }, { "ab", 50 }, { "abc", 54 }, { "abcdefghij", 110 } })
        EXPECT_EQ (PresetBrowserPanel::chipWidthFor (c.tag), c.width) << c.tag;

    ASSERT_TRUE (displayAvailable());
    write ({ "One", "Ambrel", "ab, abcdefghij" });
    open();
    ASSERT_EQ (panel->getTagChips().size(), 2u);
    EXPECT_EQ (panel->getTagChips()[0]->getBounds(), juce::Rectangle<int> (0, 0, 50, 20));
    EXPECT_EQ (panel->getTagChips()[1]->getBounds(), juce::Rectangle<int> (54, 0, 110, 20));
}

TEST_F (PresetBrowser, DraggingTheTopEdgeSetsAHeightBetween150And800)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open (800, 300);
    EXPECT_EQ (p.getPreferredHeight(), -1);
    EXPECT_EQ (p.getLayoutHeight(), 300);

    struct Drag
    {
        float dy;
        int height;
    };
    // Each drag starts from the height the window gave the panel after the previous one.
    for (const auto& d : std::vector<Drag> { { -100.0f, 400 }, { -1000.0f, 800 }, { 700.0f, 150 }, { -50.0f, 200 } })
    {
        const juce::Point<float> grip (400.0f, 2.0f);
        sendMouseEvent (p, grip, {});
        sendMouseEvent (p, grip, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (p, grip + juce::Point<float> (0.0f, d.dy * 0.5f), juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (p, grip + juce::Point<float> (0.0f, d.dy), juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (p, grip + juce::Point<float> (0.0f, d.dy), {});
        EXPECT_EQ (p.getPreferredHeight(), d.height) << d.dy;
        p.setSize (p.getWidth(), p.getPreferredHeight());
    }
    // A press below the strip starts no resize.
    const auto before = p.getPreferredHeight();
    sendMouseEvent (p, { 400.0f, 8.0f }, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (p, { 400.0f, -200.0f }, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (p, { 400.0f, -200.0f }, {});
    EXPECT_EQ (p.getPreferredHeight(), before);
}

TEST_F (PresetBrowser, TheInfoLabelShowsDescriptionAndAuthor)
{
    ASSERT_TRUE (displayAvailable());
    write ({ "A", "Ambrel", {}, false, false, "Soft strings", "Mia" });
    write ({ "B", "Ambrel", {}, false, false, {}, "Mia" });
    write ({ "C", "Ambrel", {}, false, false, "Only words", {} });
    auto& p = open();
    const juce::StringArray expected { "Soft strings  -  Mia", "Mia", "Only words" };
    for (int row = 0; row < 3; ++row)
    {
        selectRow (row);
        EXPECT_EQ (p.infoLabel.getText(), expected[row]);
    }
    p.presetList.deselectAllRows();
    EXPECT_TRUE (p.infoLabel.getText().isEmpty());
}

TEST_F (PresetBrowser, TheButtonsFollowTheSelectionAndAnEmptyListSaysWhy)
{
    ASSERT_TRUE (displayAvailable());
    {
        auto& empty = open();
        EXPECT_TRUE (empty.emptyHint.isVisible());
        EXPECT_EQ (empty.emptyHint.getText(), "No presets yet. Select a node and choose Save As... to keep its sound.");
        EXPECT_FALSE (empty.loadButton.isEnabled());
        EXPECT_FALSE (empty.exportButton.isEnabled());
        EXPECT_FALSE (empty.deleteButton.isEnabled());
        EXPECT_TRUE (empty.saveAsButton.isEnabled()) << "saving needs a node, not a preset";
        EXPECT_TRUE (empty.importButton.isEnabled());
    }

    write ({ "Factory Sound", "Ambrel", {}, false, true });
    write ({ "My Sound", "Ambrel" });
    auto& p = open();
    EXPECT_FALSE (p.emptyHint.isVisible());

    struct Case
    {
        int row;
        bool load, remove;
    };
    // -1: nothing selected. Factory content can be loaded and exported, never deleted.
    for (const auto& c : { Case { -1, false, false }, Case { 0, true, false }, Case { 1, true, true } })
    {
        SCOPED_TRACE (c.row);
        if (c.row < 0)
            p.presetList.deselectAllRows();
        else
            selectRow (c.row);
        EXPECT_EQ (p.loadButton.isEnabled(), c.load);
        EXPECT_EQ (p.exportButton.isEnabled(), c.load);
        EXPECT_EQ (p.deleteButton.isEnabled(), c.remove);
    }

    p.searchField.setText ("nothing like it", true);
    ASSERT_TRUE (engine::test::waitFor ([this] { return listedNames().isEmpty(); }));
    EXPECT_TRUE (p.emptyHint.isVisible());
    EXPECT_EQ (p.emptyHint.getText(), "No presets match these filters.");
}

TEST_F (PresetBrowser, BrokenFilesHugeTagListsAndStrangeCategoriesAreListedSafely)
{
    ASSERT_TRUE (displayAvailable());
    folder.get().getChildFile ("broken.ovp").replaceWithText ("<OrvelPreset><Metadata name=\"x\"");
    juce::StringArray many;
    for (int i = 0; i < 5000; ++i)
        many.add ("tag" + juce::String (i));
    write ({ "Many Tags", "Ambrel", many.joinIntoString (",") });
    write ({ "Escaping", "../x" });
    auto& p = open();
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Escaping", "Many Tags" }));
    EXPECT_EQ (drawnRows(), (std::vector<bool> { true, true, false, false })) << "the broken file shows no row";
    EXPECT_EQ ((int) p.getTagChips().size(), PresetBrowserPanel::maxTagChips);
    p.setCategoryFilter ("../x");
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Escaping" }));
    p.clearFilters();
    const auto tag = p.getTagChips()[150]->getButtonText();
    clickChip (tag);
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Many Tags" }));
    ASSERT_NE (p.findChip (tag), nullptr) << "a selected tag keeps its chip";
    EXPECT_TRUE (p.findChip (tag)->getToggleState());
    EXPECT_EQ (drawnRows(), (std::vector<bool> { true, false, false, false }));
}

TEST_F (PresetBrowser, ALongCategoryOrNameStopsAGapShortOfTheNextColumn)
{
    ASSERT_TRUE (displayAvailable());
    write ({ "A preset whose name is far too long for the name column of a narrow browser", "Transformer/Humanize", "groove, swing" });
    for (const int width : { 1600, 700 })
    {
        SCOPED_TRACE (width);
        open (width, 300);
        pumpUiMessages (20);
        auto& list = panel->presetList;
        const auto image = list.createComponentSnapshot (list.getLocalBounds(), true, 1.0f);
        const auto row = list.getRowPosition (0, true);
        const auto columns = PresetBrowserPanel::rowColumnsFor (row.getWidth(), row.getHeight());
        const auto blank = [&] (int x0, int x1)
        {
            const auto fill = image.getPixelAt (row.getX() + x0, row.getY() + 1);
            for (int y = row.getY(); y < row.getBottom(); ++y)
                for (int x = x0; x < x1; ++x)
                    if (image.getPixelAt (row.getX() + x, y) != fill)
                        return false;
            return true;
        };
        EXPECT_TRUE (blank (columns.tags.getX() - PresetBrowserPanel::columnGap, columns.tags.getX())) << "nothing runs into the tags";
        EXPECT_TRUE (blank (columns.category.getRight(), columns.category.getRight() + PresetBrowserPanel::columnGap)) << "nor into the category";
        EXPECT_FALSE (blank (columns.category.getX(), columns.category.getRight())) << "the category is drawn";
        EXPECT_FALSE (blank (columns.tags.getX(), columns.tags.getRight())) << "and the tags";
    }
}

TEST_F (PresetBrowser, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    write ({ "Glass Pad", "Ambrel", "warm, wide, evolving", true, false, "Slow glassy pad", "Orvel" });
    write ({ "Night Drive", "Ambrel", "dark, bass", false, false, "Deep filtered bass line" });
    write ({ "Brass Stab", "Tidwel", "bright, short", false });
    write ({ "Chord Walker", "Pattern", "chords, jazz", true, false, {}, "Mia" });
    write ({ "Shimmer", "Effect", "space, wide", false });
    write ({ "Humanize Loose", "Transformer/Humanize", "groove", false });
    auto& p = open (1600, 300);
    selectRow (0);
    pumpUiMessages (20);
    const auto file = saveScreenshot (p, "preset-browser");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 300);
}

} // namespace
} // namespace orvel::test::presetBrowserPanelTest
