// The plug-in folders dialog on the engine host's own format manager and settings file, under a
// temporary HOME: its sections, folders added through the picker seam, what the scanner then
// offers, removal, bad saved paths and the layout.

#include "core/host/HostTestSupport.h"
#include "core/host/OrvelEngine.h"
#include "engine/EngineTestSupport.h"
#include "engine/PropertyStorage.h"
#include "engine/plugins/PluginManager.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/settings/PluginSettingsPanel.h"

#include <gtest/gtest.h>

namespace orvel::test::pluginSettingsPanelTest
{
namespace
{

// Runs the panel on a real engine host. The order of the members matters: the temporary HOME must
// be in place before the host is constructed, because the host takes its settings file from there,
// and it must outlast the host.
struct PluginSettings : ::testing::Test
{
    ScopedHome home;
    OrvelEngine host { fakeDevice (2, 0) };
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<PluginSettingsPanel> panel;
    juce::File picked;                       // what the picker answers; none: cancelled
    // Every request the panel made to the picker, so that tests can check its title and whether
    // folders were asked for.
    std::vector<dialogs::PickRequest> requests;

    PluginSettings()
    {
        tolerateXErrors();
        // Set as the default and not on the panel, so that other windows opened in a test use it
        // too.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // Replaces the file chooser for the whole program and answers within the call itself. It
        // captures the fixture, so the destructor has to remove it.
        dialogs::setPicker ([this] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> answer)
                            {
                                requests.push_back (request);
                                juce::Array<juce::URL> results;
                                // An empty file stands for a cancelled chooser: the answer is then
                                // an empty list, not a list with an empty entry.
                                if (picked != juce::File())
                                    results.add (juce::URL (picked));
                                answer (results);
                            });
    }

    ~PluginSettings() override
    {
        // The panel goes first, while the picker and the look and feel are still in place. The
        // default look and feel is reset before the member it points to is destroyed.
        close();
        dialogs::setPicker ({});
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The engine's own objects and not copies, so what the panel saves is what the engine's
    // plug-in scanner reads.
    juce::AudioPluginFormatManager& formats() { return host.getEngine().getPluginManager().pluginFormatManager; }
    juce::PropertiesFile& settings() { return host.getEngine().getPropertyStorage().getPropertiesFile(); }

    // An unknown name fails the test but still returns the first format, because a reference has
    // to refer to something.
    juce::AudioPluginFormat& format (const juce::String& name)
    {
        for (int i = 0; i < formats().getNumFormats(); ++i)
            if (formats().getFormat (i)->getName() == name)
                return *formats().getFormat (i);
        ADD_FAILURE() << "no format " << name;
        return *formats().getFormat (0);
    }

    // Builds a new panel, which reads the saved paths again. Section pointers taken from an
    // earlier panel are invalid afterwards.
    PluginSettingsPanel& open()
    {
        close();
        panel = std::make_unique<PluginSettingsPanel> (formats(), settings());
        panel->setBounds (30, 30, PluginSettingsPanel::defaultWidth, PluginSettingsPanel::defaultHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    void close()
    {
        if (panel == nullptr)
            return;
        panel->removeFromDesktop();
        panel.reset();
    }

    // Creates missing parent folders as well, so a name such as "Studio/Plug-ins/VST3" works. The
    // folder lies inside the temporary HOME.
    juce::File makeFolder (const juce::String& name)
    {
        auto folder = home.home.get().getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());
        return folder;
    }

    /** "Add..." of a section answered by the picker with the folder. */
    void addThroughPicker (const juce::String& formatName, const juce::File& folder)
    {
        // Must be set before the click, since the picker answers during it. The value stays until
        // the next call replaces it.
        picked = folder;
        auto* section = panel->findSection (formatName);
        ASSERT_NE (section, nullptr);
        startNewClickSequence();
        // Scrolls until the button is 10 pixels below the top of the view; the button of a lower
        // section could otherwise be out of sight and miss the click.
        panel->getViewport().setViewPosition (0, section->addButton.getY() - 10);
        clickComponent (section->addButton);
        pumpUiMessages (20);
    }

    /** The value written in Settings.xml for the format, as it stands on disk. */
    juce::String savedPathOnDisk (const juce::String& formatName)
    {
        // Loads the file afresh instead of asking settings(), so a value that is only in memory
        // and not yet written does not count.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return juce::PropertiesFile (home.settingsFile(), options).getValue ("lastPluginScanPath_" + formatName);
    }

    // JUCE replaces a leading "~" with the home folder, so "~/.vst3" becomes the .vst3 folder
    // under the temporary HOME.
    static juce::String expanded (const juce::String& path) { return juce::File (path).getFullPathName(); }
};

TEST_F (PluginSettings, EachFormatWithDefaultFoldersGetsASectionWithJuceLinuxDefaults)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    juce::StringArray names;
    for (const auto& s : p.getSections())
        names.add (s->formatName);
    // Only these two are required; a build with further plug-in formats passes as well.
    for (const auto* expected : { "VST3", "LV2" })
        EXPECT_TRUE (names.contains (expected)) << names.joinIntoString (",").toStdString();

    auto* vst3 = p.findSection ("VST3");
    ASSERT_NE (vst3, nullptr);
    // The order is part of the check, because the saved search path lists the defaults in this
    // same order.
    EXPECT_EQ (vst3->defaultFolders, juce::StringArray (expanded ("~/.vst3"), "/usr/lib/vst3", "/usr/local/lib/vst3"));
    EXPECT_TRUE (vst3->customFolders.isEmpty());
    EXPECT_EQ (vst3->defaultPathsLabel.getText(),
               "Default paths:\n  " + expanded ("~/.vst3") + "\n  /usr/lib/vst3\n  /usr/local/lib/vst3");
    // Guards the whole fixture: if this fails, the tests are working on the user's real home
    // folder.
    EXPECT_TRUE (vst3->defaultFolders[0].startsWith (home.home.get().getFullPathName())) << "the temporary HOME";
    EXPECT_EQ (vst3->addButton.getTooltip(), "Add a folder to scan for VST3 plugins");
}

TEST_F (PluginSettings, AnAddedFolderIsSavedAfterTheDefaultsAndTheScannerOffersIt)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const auto mine = makeFolder ("my vst3");
    addThroughPicker ("VST3", mine);

    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Choose a VST3 plugin folder...");
    EXPECT_TRUE (requests[0].folders);
    EXPECT_EQ (p.findSection ("VST3")->customFolders, juce::StringArray ({ mine.getFullPathName() }));
    // Checked twice: against the string JUCE itself builds from its defaults, and against the
    // literal text. The custom folder follows the defaults after a semicolon.
    EXPECT_EQ (savedPathOnDisk ("VST3"), format ("VST3").getDefaultLocationsToSearch().toString() + ";" + mine.getFullPathName());
    EXPECT_EQ (savedPathOnDisk ("VST3"), "~/.vst3/;/usr/lib/vst3/;/usr/local/lib/vst3/;" + mine.getFullPathName());

    // The scanner of the "Plugins" window reads the same key of the same file.
    juce::Component::SafePointer<juce::DialogWindow> window (host.showPluginList());
    ASSERT_NE (window, nullptr);
    auto* list = dynamic_cast<juce::PluginListComponent*> (window->getContentComponent());
    ASSERT_NE (list, nullptr);
    // Opens the scanner's prompt, with the folder list in a window of its own. Messages are pumped
    // before the search so that it is there.
    list->scanFor (format ("VST3"));
    pumpUiMessages (50);
    juce::FileSearchPathListComponent* offered = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // The prompt is not reachable through the plug-in window, so every desktop window is searched
    // until the first folder list turns up.
    for (int i = 0; i < desktop.getNumComponents() && offered == nullptr; ++i)
        offered = findChild<juce::FileSearchPathListComponent> (*desktop.getComponent (i), [] (auto&) { return true; });
    ASSERT_NE (offered, nullptr) << "the scanner's folder list";
    EXPECT_TRUE (offered->getPath().toString().contains (mine.getFullPathName()));
    EXPECT_TRUE (offered->getPath().toString().startsWith ("~/.vst3/"));
    // Goes backwards because closing a window can shorten the desktop's list. A result of 0
    // cancels the prompt, so no scan starts.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            alert->exitModalState (0);
    pumpUiMessages (50);
    // The test deletes the window itself, after the prompt above it has gone. If it had already
    // closed, the safe pointer would be null and the delete would do nothing.
    delete window.getComponent();
    pumpUiMessages (20);
}

TEST_F (PluginSettings, DuplicatesDefaultsAndCancelledPicksChangeNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const auto mine = makeFolder ("plugins");
    addThroughPicker ("VST3", mine);
    // The state after one valid folder; none of the following picks may alter it.
    const auto saved = savedPathOnDisk ("VST3");

    struct Case
    {
        const char* name;
        juce::File pick;
    };
    const juce::File defaultFolder (expanded ("~/.vst3"));
    // Created on disk because the temporary HOME starts without it. The pick is then an existing
    // folder, and being a default is the only reason to leave it out.
    defaultFolder.createDirectory();
    for (const auto& c : { Case { "the same folder again", mine }, Case { "a default folder", defaultFolder }, Case { "cancelled", {} } })
    {
        addThroughPicker ("VST3", c.pick);
        EXPECT_EQ (p.findSection ("VST3")->customFolders, juce::StringArray ({ mine.getFullPathName() })) << c.name;
        EXPECT_EQ (savedPathOnDisk ("VST3"), saved) << c.name;
    }
    // A pick that is not a folder is refused by the picker seam itself.
    const auto file = mine.getChildFile ("not a folder.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    std::vector<juce::String> alerts;
    // Collects the alert titles in a local list instead of showing windows. It is taken out again
    // below, before that list goes out of scope.
    dialogs::setAlertShower ([&] (const juce::String& title, const juce::String&) { alerts.push_back (title); });
    addThroughPicker ("VST3", file);
    dialogs::setAlertShower ({});
    EXPECT_EQ (p.findSection ("VST3")->customFolders.size(), 1);
    EXPECT_EQ (alerts, std::vector<juce::String> { "Couldn't open folder" });
}

TEST_F (PluginSettings, AFolderChosenAfterThePanelWentChangesNothing)
{
    ASSERT_TRUE (displayAvailable());
    // The chooser keeps its answer until the test gives it, as a real one does while it is open.
    std::function<void (const juce::Array<juce::URL>&)> pendingAnswer;
    // Takes the place of the fixture's picker, which answers at once and so could never answer
    // after the panel has gone.
    dialogs::setPicker ([&] (const dialogs::PickRequest&, std::function<void (const juce::Array<juce::URL>&)> answer)
                        { pendingAnswer = std::move (answer); });

    struct Case
    {
        const char* name;
        bool panelStaysOpen;
        juce::String savedAfterwards;
    };
    const auto mine = makeFolder ("late");
    const juce::String defaults = "~/.vst3/;/usr/lib/vst3/;/usr/local/lib/vst3/";
    for (const auto& c : { Case { "answered while open", true, defaults + ";" + mine.getFullPathName() },
                           Case { "answered after the panel went", false, {} } })
    {
        // Both cases start with no saved path. Saving at once matters, because the check before
        // the answer reads the file on disk.
        settings().removeValue ("lastPluginScanPath_VST3");
        settings().saveIfNeeded();
        auto& p = open();
        auto* section = p.findSection ("VST3");
        ASSERT_NE (section, nullptr);
        pendingAnswer = nullptr;
        startNewClickSequence();
        p.getViewport().setViewPosition (0, section->addButton.getY() - 10);
        clickComponent (section->addButton);
        pumpUiMessages (20);
        // Fatal, because calling an empty std::function below would throw.
        ASSERT_TRUE (pendingAnswer != nullptr) << c.name << ": the chooser is open";
        EXPECT_EQ (savedPathOnDisk ("VST3"), "") << c.name << ": nothing before the answer";

        // From here on p and section refer to a destroyed panel in this case, so the check on the
        // section further down runs only when the panel stayed open.
        if (! c.panelStaysOpen)
            close();
        // In the second case the answer reaches a callback whose panel is gone; it must neither
        // touch the panel nor write a path.
        pendingAnswer (juce::Array<juce::URL> { juce::URL (mine) });
        pumpUiMessages (20);
        EXPECT_EQ (savedPathOnDisk ("VST3"), c.savedAfterwards) << c.name;
        // Looks at the value in memory too: a change made there but not yet saved would escape the
        // check on disk.
        EXPECT_EQ (settings().getValue ("lastPluginScanPath_VST3"), c.savedAfterwards) << c.name;
        if (c.panelStaysOpen)
        {
            EXPECT_EQ (p.findSection ("VST3")->customFolders, juce::StringArray ({ mine.getFullPathName() })) << c.name;
        }
        close();
    }
}

TEST_F (PluginSettings, RemovingTheLastCustomFolderStoresExactlyTheDefaults)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    addThroughPicker ("VST3", makeFolder ("a"));
    addThroughPicker ("VST3", makeFolder ("b"));
    auto* vst3 = p.findSection ("VST3");
    ASSERT_EQ (vst3->customFolders.size(), 2);

    // Nothing is selected yet, so the button must leave both folders in place.
    clickComponent (vst3->removeButton);
    EXPECT_EQ (vst3->customFolders.size(), 2) << "no selection, no removal";
    // Counts down the expected size: 1 after the first removal, 0 after the second. Row 0 is
    // selected anew each time, as the remaining folder moves up.
    for (int remaining = 1; remaining >= 0; --remaining)
    {
        vst3->list.selectRow (0);
        clickComponent (vst3->removeButton);
        EXPECT_EQ (vst3->customFolders.size(), remaining);
    }
    // The key is not deleted; the defaults alone are written, without a trailing separator for the
    // missing custom part.
    EXPECT_EQ (savedPathOnDisk ("VST3"), "~/.vst3/;/usr/lib/vst3/;/usr/local/lib/vst3/");

    // Opened again, the dialog finds no custom folder.
    auto& again = open();
    EXPECT_TRUE (again.findSection ("VST3")->customFolders.isEmpty());
}

TEST_F (PluginSettings, BlankMalformedAndOverlappingSavedPathsAreReadSafely)
{
    ASSERT_TRUE (displayAvailable());
    // A saved path and the custom folders the panel must make of it; the defaults never appear
    // among them.
    struct Case
    {
        const char* name;
        juce::String saved;
        juce::StringArray custom;
    };
    // Blank pieces and relative paths are dropped, so the second value leaves only "/opt/vst3". In
    // the third, "/usr/lib/vst3/" is recognised as a default despite its final slash. Quotes
    // protect a separator, so "/srv/a;b" stays one folder.
    const std::vector<Case> cases {
        { "blank", "   ", {} },
        { "empty pieces and a relative path", ";;relative/dir; ;/opt/vst3", { "/opt/vst3" } },
        { "a default among the saved folders", "/usr/lib/vst3/;/srv/plugins", { "/srv/plugins" } },
        { "quoted with a separator inside", "\"/srv/a;b\";/srv/c", { "/srv/a;b", "/srv/c" } },
    };
    for (const auto& c : cases)
    {
        // Has to be set before open(), since the panel takes its folders from the settings when it
        // is built.
        settings().setValue ("lastPluginScanPath_VST3", c.saved);
        auto& p = open();
        auto* vst3 = p.findSection ("VST3");
        ASSERT_NE (vst3, nullptr);
        EXPECT_EQ (vst3->customFolders, c.custom) << c.name;
        // The defaults come from the format and not from the saved text, so there are three even
        // when the text names none.
        EXPECT_EQ (vst3->defaultFolders.size(), 3) << c.name;
    }
}

TEST_F (PluginSettings, ListsAre70PxWithNoFolderAnd94WithThreeAndTitleRulesFollowTheNames)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    auto* vst3 = p.findSection ("VST3");
    ASSERT_NE (vst3, nullptr);
    EXPECT_EQ (vst3->list.getHeight(), 70);
    for (const auto* name : { "one", "two", "three" })
        addThroughPicker ("VST3", makeFolder (name));
    // Three folders raise the height from 70 to 94, and a fourth leaves it there, so 94 is the
    // upper limit.
    EXPECT_EQ (vst3->list.getHeight(), 94);
    addThroughPicker ("VST3", makeFolder ("four"));
    EXPECT_EQ (vst3->list.getHeight(), 94) << "more folders scroll inside";

    const auto& rules = p.getTitleRules();
    ASSERT_EQ (rules.size(), p.getSections().size());
    // The layout leaves room for the vertical scroll bar, so the rules end at its left edge and
    // not at the edge of the view.
    const int w = p.getViewport().getWidth() - p.getViewport().getScrollBarThickness();
    for (size_t i = 0; i < rules.size(); ++i)
    {
        const auto& title = p.getSections()[i]->titleLabel;
        // Each rule is one pixel high, 7 pixels below the top of its title, and belongs to the
        // section with the same index.
        EXPECT_EQ (rules[i].getY(), title.getY() + 7);
        EXPECT_EQ (rules[i].getRight(), w);
        EXPECT_EQ (rules[i].getHeight(), 1);
    }
    EXPECT_EQ (p.getContent().getHeight(), p.getSections().back()->addButton.getBottom())
        << "the content ends with the last section's buttons";
}

TEST_F (PluginSettings, Screenshot)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    addThroughPicker ("VST3", makeFolder ("Studio/Plug-ins/VST3"));
    addThroughPicker ("VST3", makeFolder ("Downloads/vst3"));
    // Selects the second folder, so that the picture shows a selected and an unselected row.
    p.findSection ("VST3")->list.selectRow (1);
    // Adding folders scrolled the view down to the button; the picture should start at the first
    // section.
    p.getViewport().setViewPosition (0, 0);
    pumpUiMessages (20);
    const auto file = saveScreenshot (p, "plugin-settings");
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 500);
    EXPECT_EQ (image.getHeight(), 520);
}

} // namespace
} // namespace orvel::test::pluginSettingsPanelTest
