// The list of scanned plug-ins kept in "KnownPlugins.xml": what a change (a scan, the plug-in
// list dialog) leaves in the list comes back at the next start, and a file that cannot be read
// is ignored with one warning and reported, never read half.

#include "core/host/HostTestSupport.h"
#include "core/host/KnownPluginStore.h"
#include "core/host/OrvelEngine.h"
#include "engine/plugins/PluginManager.h"

#include <gtest/gtest.h>

namespace orvel::test::knownPluginStoreTest
{

namespace
{
juce::PluginDescription description (const juce::String& name, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "LV2";
    d.category = instrument ? "Instrument" : "Effect";
    d.manufacturerName = "Maker";
    d.fileOrIdentifier = "urn:test:" + name;
    d.uniqueId = name.hashCode();
    d.isInstrument = instrument;
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    return d;
}

/** Waits for the store's quiet moment after a change to pass and its write to land. */
bool waitForWrite (const juce::File& file, const juce::String& text)
{
    return waitFor ([&] { return file.loadFileAsString().contains (text); }, 5000);
}
} // namespace

TEST (KnownPluginStore, WhatAChangeLeavesInTheListComesBackInTheNextStore)
{
    TempFolder folder;
    const auto file = folder / KnownPluginStore::fileName;
    {
        juce::KnownPluginList list;
        KnownPluginStore store (list, file);
        EXPECT_EQ (store.getLoadResult(), KnownPluginStore::LoadResult::noFile);
        list.addType (description ("Pad Synth", true));
        list.addType (description ("Tape Echo", false));
        list.addToBlacklist ("/usr/lib/lv2/broken.lv2");
        ASSERT_TRUE (waitForWrite (file, "Tape Echo")) << "written a moment after the change";
        for (const auto& type : list.getTypes())
            if (type.name == "Tape Echo")
                list.removeType (type);
        ASSERT_TRUE (waitFor ([&] { return ! file.loadFileAsString().contains ("Tape Echo"); }, 5000)) << "a removal is kept too";
    }

    juce::KnownPluginList next;
    KnownPluginStore again (next, file);
    EXPECT_EQ (again.getLoadResult(), KnownPluginStore::LoadResult::loaded);
    ASSERT_EQ (next.getNumTypes(), 1);
    EXPECT_EQ (next.getTypes()[0].name, "Pad Synth");
    EXPECT_TRUE (next.getTypes()[0].isInstrument);
    EXPECT_EQ (next.getBlacklistedFiles(), juce::StringArray ("/usr/lib/lv2/broken.lv2"));

    // Read back, the list is not written again: nothing changed.
    const auto modified = file.getLastModificationTime();
    pumpMessages (KnownPluginStore::saveDelayMs * 2);
    EXPECT_EQ (file.getLastModificationTime(), modified);
}

TEST (KnownPluginStore, AChangeJustBeforeTheStoreGoesIsWritten)
{
    TempFolder folder;
    const auto file = (folder / "settings").getChildFile (KnownPluginStore::fileName);
    {
        juce::KnownPluginList list;
        KnownPluginStore store (list, file);
        list.addType (description ("Last Minute", true));
        pumpMessages (10);   // the change is seen, its quiet moment has not passed
    }
    EXPECT_TRUE (file.loadFileAsString().contains ("Last Minute"));
}

TEST (KnownPluginStore, AFileThatCannotBeReadIsIgnoredWithOneWarningUntilTheNextList)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };
    const auto good = [] (const juce::File& f)
    {
        juce::KnownPluginList list;
        list.addType (description ("Pad Synth", true));
        list.addType (description ("Tape Echo", false));
        return f.replaceWithText (list.createXml()->toString());
    };
    const Case cases[] = {
        { "cut short", [&good] (const juce::File& f) { ASSERT_TRUE (good (f)); const auto text = f.loadFileAsString(); ASSERT_TRUE (f.replaceWithText (text.substring (0, text.length() / 2))); } },
        { "not text", [] (const juce::File& f) { const char bytes[] = { 0, 1, 2, (char) 0xff, 'x' }; ASSERT_TRUE (f.replaceWithData (bytes, sizeof (bytes))); } },
        { "another document", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<OrvelProject schemaVersion=\"3\"/>")); } },
        { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder folder;
        const auto file = folder / KnownPluginStore::fileName;
        c.make (file);
        const auto before = file.isDirectory() ? juce::String() : file.loadFileAsString();
        LogCounter warning ("WARN", "Ignored the list of scanned plug-ins " + file.getFullPathName());

        juce::KnownPluginList list;
        {
            KnownPluginStore store (list, file);
            EXPECT_EQ (store.getLoadResult(), KnownPluginStore::LoadResult::unreadable);
            EXPECT_EQ (list.getNumTypes(), 0) << "nothing is read half";
            pumpMessages (KnownPluginStore::saveDelayMs * 2);
        }
        EXPECT_EQ (warning.count(), 1);
        if (! file.isDirectory())
        {
            EXPECT_EQ (file.loadFileAsString(), before) << "left alone while nothing was scanned";

            // The next scan's list takes its place.
            KnownPluginStore store (list, file);
            list.addType (description ("Found Again", true));
            EXPECT_TRUE (waitForWrite (file, "Found Again"));
        }
    }
}

// The engine host keeps the list in its settings folder: a second host (the next start) knows
// what the first one's list held, and says how the list came back.
TEST (KnownPluginStore, TheEngineHostReadsTheListAtStartAndWritesItAfterAChange)
{
    ScopedHome home;
    const auto file = home.dataFolder().getChildFile (KnownPluginStore::fileName);
    {
        OrvelEngine host (noDeviceTypes());
        EXPECT_EQ (host.getKnownPluginListResult(), KnownPluginStore::LoadResult::noFile);
        host.getEngine().getPluginManager().knownPluginList.addType (description ("Pad Synth", true));
        ASSERT_TRUE (waitForWrite (file, "Pad Synth"));
    }
    {
        LogCounter read ("INFO", "Read 1 scanned plug-ins from " + file.getFullPathName());
        OrvelEngine host (noDeviceTypes());
        EXPECT_EQ (host.getKnownPluginListResult(), KnownPluginStore::LoadResult::loaded);
        EXPECT_EQ (host.getEngine().getPluginManager().knownPluginList.getNumTypes(), 1);
        EXPECT_EQ (read.count(), 1);
    }
    ASSERT_TRUE (file.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"Pad"));
    OrvelEngine host (noDeviceTypes());
    EXPECT_EQ (host.getKnownPluginListResult(), KnownPluginStore::LoadResult::unreadable);
}

// A finished scan is in the file the moment its end is told, not after the quiet moment: a
// program killed straight after keeps what the scan found. Also with a scanner installed again.
TEST (KnownPluginStore, WhatAScanFoundIsInTheFileAsSoonAsTheScanEnds)
{
    ScopedHome home;
    const auto file = home.dataFolder().getChildFile (KnownPluginStore::fileName);
    OrvelEngine host (noDeviceTypes());
    auto& list = host.getEngine().getPluginManager().knownPluginList;
    for (const bool installedAgain : { false, true })
    {
        SCOPED_TRACE (installedAgain ? "scanner installed again" : "the host's own scanner");
        if (installedAgain)
            host.installPluginScanner();
        const juce::String name = installedAgain ? "Second Scan Synth" : "First Scan Synth";
        list.addType (description (name, true));   // what the scan's worker found
        list.scanFinished();                        // the pass ends
        EXPECT_TRUE (file.loadFileAsString().contains (name)) << "written before any message is delivered";
    }
}

// The host's start-up lines read as the program's log has always said them.
TEST (OrvelEngineLog, TheLoopFileLibraryAndTheScannerAreReportedInTheProgramsWords)
{
    ScopedHome home;
    const ScopedEnv noLibrary ("ORVEL_REX_PATH", "");
    LogCounter rex ("WARN", "REX SDK not available  -  .rex/.rx2 files will not be loadable");
    LogCounter scanner ("INFO", "Installed plugin scanner (VST3/AU/CLAP/LV2 out-of-process)");
    OrvelEngine host (noDeviceTypes());
    EXPECT_EQ (rex.count(), 1);
    EXPECT_EQ (scanner.count(), 1);
}

} // namespace orvel::test::knownPluginStoreTest
