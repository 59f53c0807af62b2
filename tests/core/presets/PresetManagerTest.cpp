// The preset manager over a folder of hand-made preset files: which files it lists and in which
// order, searches, categories and tags, and the file actions (delete, import, export, favourite)
// with the inputs that must not write outside the presets folder.

#include "TestSupport.h"

#include "core/presets/PresetFiles.h"
#include "core/presets/PresetManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test::presetManagerTest
{
namespace
{

// GoogleTest builds a new fixture for each test, so each gets its own empty folder. The presets
// root sits one level below the temporary folder, which lets a test look for files that landed
// beside it. The root does not exist until a preset is written or a manager is constructed on it.
struct PresetFolder : ::testing::Test
{
    TempFolder temp;
    juce::File root = temp.get().getChildFile ("Presets");

    /** Writes a preset file; an empty category or name leaves the key out. */
    juce::File write (const juce::String& path, const juce::String& name, const juce::String& category,
                      const juce::String& extra = {})
    {
        // Values go into the XML unescaped, so callers must pass text without quotes or angle
        // brackets; extra is inserted as ready-made attributes.
        juce::String meta = "<Metadata";
        if (name.isNotEmpty())
            meta << " name=\"" << name << "\"";
        if (category.isNotEmpty())
            meta << " category=\"" << category << "\"";
        meta << " " << extra << "/>";
        return writeText (path, "<OrvelPreset>" + meta + "<NodeState type=\"0\" name=\"P\"/></OrvelPreset>");
    }

    juce::File writeText (const juce::String& path, const juce::String& text)
    {
        auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Joins each entry as "category:name" in list order, so one comparison checks contents and
    // sorting together.
    static juce::StringArray names (const std::vector<PresetInfo>& list)
    {
        juce::StringArray result;
        for (const auto& p : list)
            result.add (p.category + ":" + p.name);
        return result;
    }
};

TEST_F (PresetFolder, TheConstructorMakesTheFolderAndDoesNotScan)
{
    write ("x.ovp", "X", "Pattern");
    // None of the three levels below the temporary folder exists yet; the constructor has to
    // create them all.
    auto fresh = temp.get().getChildFile ("a/b/Presets");
    PresetManager made (fresh);
    EXPECT_TRUE (fresh.isDirectory());

    PresetManager manager (root);
    // x.ovp is already on disk, so an empty list here shows that only scan fills it.
    EXPECT_TRUE (manager.getPresets().empty());
    manager.scan();
    EXPECT_EQ (manager.getPresets().size(), 1u);
}

TEST_F (PresetFolder, ScanListsOnlyNamedPresetFilesSortedCaseSensitively)
{
    write ("one/two/deep.ovp", "Deep", "Pattern");
    write ("b.ovp", "b", "Bass");
    write ("a.ovp", "a", "bass");
    write ("other.xml", "Other", "Pattern");
    write ("nameless.ovp", "", "Pattern");
    writeText ("foreign.ovp", "<SomethingElse><Metadata name=\"F\" category=\"Pattern\"/></SomethingElse>");
    writeText ("nometa.ovp", "<OrvelPreset><NodeState/></OrvelPreset>");
    writeText ("broken.ovp", "not xml at all <<<");

    PresetManager manager (root);
    manager.scan();
    // Capitals sort before small letters and the category is compared before the name: "Bass",
    // "Pattern", "bass". The other files drop out for a wrong extension, an empty name, a foreign
    // root element, absent metadata or unreadable XML, while the file two folders down is found.
    EXPECT_EQ (names (manager.getPresets()), juce::StringArray ({ "Bass:b", "Pattern:Deep", "bass:a" }));
}

TEST_F (PresetFolder, ALinkBackUpTheTreeIsScannedOnce)
{
    write ("Keys/pad.ovp", "Pad", "Keys");
    // The link sits inside Keys and points back at the root. Followed blindly, it would list the
    // same preset again as Keys/loop/Keys/pad.ovp, and so on without end.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("Keys/loop"), true));

    PresetManager manager (root);
    manager.scan();
    EXPECT_EQ (manager.getPresets().size(), 1u);
}

TEST_F (PresetFolder, CategoriesAreDistinctAndSortedIgnoringCase)
{
    write ("1.ovp", "One", "bass");
    write ("2.ovp", "Two", "Bass");
    write ("3.ovp", "Three", "Arp");
    write ("4.ovp", "Four", "Bass");

    PresetManager manager (root);
    manager.scan();
    const auto categories = manager.getCategories();
    // Four files give three categories: the repeated "Bass" is merged, but "bass" differs in case
    // and stays separate.
    ASSERT_EQ (categories.size(), 3);
    EXPECT_EQ (categories[0], "Arp");
    // The false argument asks for a case-sensitive lookup. Which of the two spellings comes first
    // is left open, since they are equal when case is ignored.
    EXPECT_TRUE (categories.contains ("bass", false) && categories.contains ("Bass", false));
}

TEST_F (PresetFolder, SearchLooksAtNameDescriptionCategoryAndTagsButNotTheAuthor)
{
    write ("1.ovp", "Tagged", "Pattern", "tags=\"warm, lead\"");
    write ("2.ovp", "Authored", "Pattern", "author=\"Lead Person\"");
    write ("3.ovp", "Described", "Pattern", "description=\"a LEADing line\"");
    write ("4.ovp", "Plain", "Generator");

    PresetManager manager (root);
    manager.scan();
    // "Described" matches inside "LEADing" and "Tagged" through its second tag, both regardless of
    // case. "Authored" has the word only in its author field and must not appear.
    EXPECT_EQ (names (manager.search ("LEAD")), juce::StringArray ({ "Pattern:Described", "Pattern:Tagged" }));
    EXPECT_EQ (names (manager.search ("generator")), juce::StringArray ({ "Generator:Plain" }));
    // An empty query filters nothing out.
    EXPECT_EQ (manager.search ({}).size(), 4u);
}

TEST_F (PresetFolder, TagsAreTrimmedAndBlankPiecesDropped)
{
    const auto file = write ("t.ovp", "T", "Pattern", "tags=\" warm , , dark \"");
    // readPresetInfo is static and reads straight from the file, so neither a manager nor a scan
    // is needed.
    const auto info = PresetManager::readPresetInfo (file);
    EXPECT_EQ (info.tags, juce::StringArray ({ "warm", "dark" }));
}

TEST_F (PresetFolder, FactoryPresetsAreNotDeletedOthersAre)
{
    const auto factory = write ("f.ovp", "Factory", "Pattern", "isFactory=\"1\"");
    const auto own = write ("o.ovp", "Own", "Pattern");
    PresetManager manager (root);
    manager.scan();

    // What protects the preset is the isFactory attribute in its own metadata, not its location:
    // both files lie in the same folder.
    EXPECT_FALSE (manager.deletePreset (PresetManager::readPresetInfo (factory)));
    EXPECT_TRUE (factory.existsAsFile());
    EXPECT_TRUE (manager.deletePreset (PresetManager::readPresetInfo (own)));
    EXPECT_FALSE (own.existsAsFile());
    // No second scan is called here, so the deletion itself has to refresh the list.
    EXPECT_EQ (names (manager.getPresets()), juce::StringArray ({ "Pattern:Factory" }));
}

// Counts change notifications, so that tests can require exactly one per action.
struct Counter : PresetManager::Listener
{
    void presetsChanged() override { ++calls; }
    int calls = 0;
};

TEST_F (PresetFolder, ImportFilesByCategoryAndNumbersTakenNames)
{
    TempFolder outside;
    write ("Keys/Pad.ovp", "Pad", "Keys");
    write ("Keys/Pad 2.ovp", "Pad 2", "Keys");
    auto source = outside.get().getChildFile ("Pad.ovp");
    // The metadata name differs from the file name on purpose: the stored copy is named after the
    // source file, in a folder named after the category.
    ASSERT_TRUE (source.replaceWithText ("<OrvelPreset><Metadata name=\"Pad new\" category=\"Keys\"/><NodeState/></OrvelPreset>"));

    PresetManager manager (root);
    Counter counter;
    manager.addListener (&counter);
    ASSERT_TRUE (manager.importPreset (source));
    // "Pad" and "Pad 2" are both taken, so the number goes on to 3 and neither existing file is
    // overwritten.
    EXPECT_TRUE (root.getChildFile ("Keys/Pad 3.ovp").existsAsFile());
    EXPECT_EQ (counter.calls, 1);
    EXPECT_EQ (manager.getPresets().size(), 3u) << "the import rescans";
    // The counter is declared after the manager and therefore destroyed first; unregistering it
    // leaves the manager no pointer to a dead listener.
    manager.removeListener (&counter);
}

TEST_F (PresetFolder, ImportRefusesWhatIsNotAPresetAndFilesUnsafeCategoriesUnderImported)
{
    TempFolder outside;
    const auto make = [&] (const juce::String& fileName, const juce::String& text)
    {
        auto f = outside.get().getChildFile (fileName);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    };
    PresetManager manager (root);

    // The contents are a proper preset, so the refusal comes from the extension alone.
    EXPECT_FALSE (manager.importPreset (make ("valid.xml", "<OrvelPreset><Metadata name=\"V\" category=\"Keys\"/></OrvelPreset>")));
    EXPECT_FALSE (manager.importPreset (make ("foreign.ovp", "<Other/>")));
    EXPECT_FALSE (manager.importPreset (make ("text.ovp", "hello")));
    EXPECT_FALSE (manager.importPreset (outside.get().getChildFile ("missing.ovp")));

    // Each row gives the file name, its metadata and the folder it must land in. Absent
    // categories, absolute ones and those with a ".." part all fall back to "Imported". "Keys/.."
    // would lead back to the root itself, whereas the slash in "Transformer/Humanize" merely makes
    // a nested folder.
    const struct { const char* file; const char* metadata; const char* folder; } cases[] = {
        { "none.ovp", "", "Imported" },
        { "nocat.ovp", "<Metadata name=\"N\"/>", "Imported" },
        { "climb.ovp", "<Metadata name=\"C\" category=\"../x\"/>", "Imported" },
        { "absolute.ovp", "<Metadata name=\"A\" category=\"/tmp\"/>", "Imported" },
        { "dots.ovp", "<Metadata name=\"D\" category=\"Keys/..\"/>", "Imported" },
        { "kind.ovp", "<Metadata name=\"K\" category=\"Transformer/Humanize\"/>", "Transformer/Humanize" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (manager.importPreset (make (c.file, juce::String ("<OrvelPreset>") + c.metadata + "</OrvelPreset>"))) << c.file;
        EXPECT_TRUE (root.getChildFile (c.folder).getChildFile (c.file).existsAsFile()) << c.file;
    }
    // "../x" taken literally from the presets root would have created this folder beside it.
    EXPECT_FALSE (temp.get().getChildFile ("x").exists());
}

TEST_F (PresetFolder, FavouriteIsWrittenIntoTheFileAndTheList)
{
    const auto file = write ("f.ovp", "Fav", "Pattern");
    PresetManager manager (root);
    manager.scan();
    Counter counter;
    manager.addListener (&counter);

    // This is a copy, so setFavorite has three places to update: the entry passed in, the
    // manager's own list and the file.
    auto entry = manager.getPresets().front();
    manager.setFavorite (entry, true);
    EXPECT_TRUE (entry.favorite);
    EXPECT_TRUE (manager.getPresets().front().favorite);
    EXPECT_TRUE (PresetManager::readPresetInfo (file).favorite);
    EXPECT_EQ (counter.calls, 1);

    PresetInfo missing;
    missing.file = root.getChildFile ("gone.ovp");
    manager.setFavorite (missing, true);
    EXPECT_TRUE (missing.favorite);
    EXPECT_EQ (counter.calls, 1) << "a missing file changes only the entry";
    manager.removeListener (&counter);
}

TEST_F (PresetFolder, ExportCopiesTheFile)
{
    TempFolder outside;
    const auto file = write ("e.ovp", "E", "Pattern");
    PresetManager manager (root);
    const auto target = outside.get().getChildFile ("copy.ovp");
    EXPECT_TRUE (manager.exportPreset (PresetManager::readPresetInfo (file), target));
    EXPECT_EQ (target.loadFileAsString(), file.loadFileAsString());

    PresetInfo missing;
    missing.file = root.getChildFile ("gone.ovp");
    // With no source file to copy, the export reports failure.
    EXPECT_FALSE (manager.exportPreset (missing, outside.get().getChildFile ("none.ovp")));
}

TEST_F (PresetFolder, NodeStateIsTheNodeStateChildOrInvalid)
{
    const auto file = write ("n.ovp", "N", "Pattern");
    EXPECT_TRUE (PresetManager::loadNodeState (PresetManager::readPresetInfo (file)).hasType ("NodeState"));
    PresetInfo broken;
    // Text that does not parse yields an invalid tree, which callers can detect with isValid.
    broken.file = writeText ("broken.ovp", "<<<");
    EXPECT_FALSE (PresetManager::loadNodeState (broken).isValid());
}

} // namespace
} // namespace orvel::test::presetManagerTest
