// Which known description a hosted load takes (format preference, kind filter, exact names),
// and the candidate scan that must never leave its plug-in folder.

#include "engine/EngineTestSupport.h"

#include "core/plugins/hosting/HostedPluginChoice.h"
#include "base/Logger.h"
#include "engine/plugins/PluginManager.h"

#include <gtest/gtest.h>

namespace hostedPluginChoiceTest
{

using namespace orvel;

namespace
{

// Builds a description with no plug-in on disk behind it. The identifier joins format and name, so
// "VST3:Keys" and "LV2:Keys" are two entries for one plug-in name. The defaults describe an
// instrument with no audio input and two outputs; rows about effects pass false with their own
// channel counts.
juce::PluginDescription entry (const juce::String& name, const juce::String& format, bool instrument = true,
                               int inputs = 0, int outputs = 2)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = format;
    d.fileOrIdentifier = format + ":" + name;
    d.isInstrument = instrument;
    d.numInputChannels = inputs;
    d.numOutputChannels = outputs;
    return d;
}

// Counts the lines of the whole log file that contain the text; a line counts once however often
// the text occurs in it. Lines from earlier tests may still be in the file, so callers either
// compare a count taken before with one taken after, or search for text that holds a random tag.
int logCount (const juce::String& text)
{
    // Lines still held by the logger must reach the file before it is read, or a warning issued
    // just before would be missed.
    Logger::instance().flush();
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString()))
        n += line.contains (text) ? 1 : 0;
    return n;
}

// Every row asks for the same name and varies what is cached, in which order, and what the caller
// prefers. The chosen format and the number of new warnings are checked together, because a
// fallback must be reported while a plain choice must stay silent.
TEST (HostedPluginChoice, TheTableOfCachedFormatsAndPreferences)
{
    // Names carry a tag so that the WARN lines counted are this test's own.
    const auto synth = "Choice Synth " + juce::Uuid().toString().substring (0, 6);

    struct Case
    {
        const char* what;
        // The order is part of the case: AudioUnit wins from either position, while VST3 and LV2
        // do not outrank each other, so whichever comes first is taken.
        juce::Array<juce::PluginDescription> known;
        // Empty means no preference. The match ignores case, as "vst3" selects "VST3".
        const char* preferred;
        HostedPluginKind kind;
        const char* expectedFormat; // null: not found
        bool warns;
    };
    // The CLAP row is the fallback: neither cached entry is CLAP, so the choice goes by priority,
    // AudioUnit (200) beats VST3 (0), and one warning is logged. In the last row the channel
    // counts alone would fit a MIDI effect, but the instrument flag rules it out.
    const Case cases[] = {
        { "AU then VST3, no preference", { entry (synth, "AudioUnit"), entry (synth, "VST3") }, "", HostedPluginKind::instrument, "AudioUnit", false },
        { "VST3 then AU, no preference", { entry (synth, "VST3"), entry (synth, "AudioUnit") }, "", HostedPluginKind::instrument, "AudioUnit", false },
        { "AU then VST3, preferred vst3", { entry (synth, "AudioUnit"), entry (synth, "VST3") }, "vst3", HostedPluginKind::instrument, "VST3", false },
        { "VST3 then AU, preferred vst3", { entry (synth, "VST3"), entry (synth, "AudioUnit") }, "vst3", HostedPluginKind::instrument, "VST3", false },
        { "AU then VST3, preferred CLAP", { entry (synth, "AudioUnit"), entry (synth, "VST3") }, "CLAP", HostedPluginKind::instrument, "AudioUnit", true },
        { "VST3 then LV2: the first", { entry (synth, "VST3"), entry (synth, "LV2") }, "", HostedPluginKind::instrument, "VST3", false },
        { "LV2 then VST3: the first", { entry (synth, "LV2"), entry (synth, "VST3") }, "", HostedPluginKind::instrument, "LV2", false },
        { "only the case differs", { entry (synth.toLowerCase(), "VST3"), entry (synth.toUpperCase(), "LV2") }, "", HostedPluginKind::instrument, nullptr, false },
        { "an instrument is not an effect", { entry (synth, "VST3") }, "", HostedPluginKind::effect, nullptr, false },
        { "an effect is not an instrument", { entry (synth, "VST3", false, 2, 2) }, "", HostedPluginKind::instrument, nullptr, false },
        { "an audio effect is not a MIDI effect", { entry (synth, "LV2", false, 2, 2) }, "", HostedPluginKind::midiEffect, nullptr, false },
        { "no channels: a MIDI effect", { entry (synth, "LV2", false, 0, 0) }, "", HostedPluginKind::midiEffect, "LV2", false },
        { "a MIDI-making instrument is no MIDI effect", { entry (synth, "LV2", true, 0, 0) }, "", HostedPluginKind::midiEffect, nullptr, false },
    };

    // The text names just the format that was taken, although VST3 is cached as well in that row.
    const auto warning = "Requested '" + synth + "' as CLAP but only AudioUnit is available";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The shorter text leaves out the requested format, so an unexpected warning about another
        // preference would be noticed too. All rows share one name, hence the difference per row.
        const auto before = logCount ("Requested '" + synth + "'");
        const auto chosen = chooseHostedDescription (c.known, synth, c.preferred, c.kind);

        if (c.expectedFormat == nullptr)
        {
            EXPECT_FALSE (chosen.has_value());
        }
        else
        {
            // Must stop the test here, since the next line dereferences the optional.
            ASSERT_TRUE (chosen.has_value());
            EXPECT_EQ (chosen->pluginFormatName, c.expectedFormat);
        }
        EXPECT_EQ (logCount ("Requested '" + synth + "'") - before, c.warns ? 1 : 0);
    }
    // An absolute count works because the random tag keeps lines of other runs out. One row of the
    // table may produce this line.
    EXPECT_EQ (logCount (warning), 1);
}

// Recognition and ranking are checked on the same descriptions, since the rank of a format depends
// on whether the plug-in is recognised: AudioUnit scores 100 for VCV Rack but 200 for an ordinary
// plug-in.
TEST (HostedPluginChoice, VcvRackPrefersVst3ThenClapAndOtherPluginsPreferAudioUnits)
{
    struct Case
    {
        juce::PluginDescription description;
        bool vcv;
        int priority;
    };
    // "Rack Pro" is not enough by name, as the last row of the table shows; here the manufacturer
    // makes the difference.
    auto byManufacturer = entry ("Rack Pro", "VST3");
    byManufacturer.manufacturerName = "VCV";
    // Neither name nor manufacturer helps here, so recognition has to come from the file name in
    // the identifier.
    auto byFile = entry ("Modular", "CLAP");
    byFile.fileOrIdentifier = "/opt/plugins/VCVRack.clap";

    // For VCV Rack the ranks run VST3 600, CLAP 500, VST 300, AudioUnit 100, LV2 0. The lower-case
    // row shows that the name is compared without regard to case.
    const Case cases[] = {
        { entry ("VCV Rack 2", "VST3"), true, 600 },      { entry ("vcv rack 2", "CLAP"), true, 500 },
        { entry ("VCV Rack 2", "VST"), true, 300 },       { entry ("VCV Rack 2", "AudioUnit"), true, 100 },
        { entry ("VCV Rack 2", "LV2"), true, 0 },         { byManufacturer, true, 600 },
        { byFile, true, 500 },                            { entry ("Synth", "AudioUnit"), false, 200 },
        { entry ("Synth", "VST3"), false, 0 },            { entry ("Rack Pro", "VST3"), false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description.name + " " + c.description.pluginFormatName);
        EXPECT_EQ (isVcvRackDescription (c.description), c.vcv);
        EXPECT_EQ (formatPriority (c.description), c.priority);
    }
    // CLAP scores 500 against 100 for AudioUnit. The comparison is strict, and that is what lets
    // the earlier entry stand when two formats tie.
    EXPECT_TRUE (isBetterFormatMatch (entry ("VCV Rack 2", "CLAP"), entry ("VCV Rack 2", "AudioUnit")));
    EXPECT_FALSE (isBetterFormatMatch (entry ("Synth", "VST3"), entry ("Synth", "LV2"))) << "a tie is no better";
}

//==============================================================================
/** A format whose default folder is a test folder; it records the files it is asked to scan. */
class FolderFormat : public juce::AudioPluginFormat
{
public:
    explicit FolderFormat (juce::File f) : folder (std::move (f)) {}

    juce::String getName() const override { return "FolderFmt"; }
    // Notes the path, then reports one instrument named after the file without opening it. An
    // empty file is therefore enough for a successful scan, and the list of paths proves whether a
    // scan was attempted at all.
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override
    {
        scanned.add (file);
        auto* d = results.add (new juce::PluginDescription());
        d->name = juce::File (file).getFileNameWithoutExtension();
        d->pluginFormatName = getName();
        d->fileOrIdentifier = file;
        d->isInstrument = true;
    }
    // Looks at the ending alone, so the file need not exist.
    bool fileMightContainThisPluginType (const juce::String& file) override { return file.endsWith (".fold"); }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    // This makes the test folder the one place where a candidate of this format may be found.
    juce::FileSearchPath getDefaultLocationsToSearch() override { return juce::FileSearchPath (folder.getFullPathName()); }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    juce::StringArray scanned;

private:
    // Reports failure through the callback at once; scanning needs descriptions but no running
    // instance.
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "not for playing");
    }

    juce::File folder;
};

// An engine with the folder format added to its plug-in manager. The plug-in folder is a child of
// the temporary root, which leaves room beside it for files that must stay out of reach.
struct CandidateScan : ::testing::Test
{
    CandidateScan()
    {
        pluginFolder.createDirectory();
        // The format manager takes ownership; the pointer kept here is for reading the scanned
        // paths and is valid while the engine lives.
        format = new FolderFormat (pluginFolder);
        manager().pluginFormatManager.addFormat (format);
    }

    engine::PluginManager& manager() { return env.engine.getPluginManager(); }

    engine::test::TestEngine env;
    test::TempFolder root;
    // The initialiser reads root, so root has to be declared above it.
    juce::File pluginFolder = root.get().getChildFile ("plugins");
    FolderFormat* format = nullptr;
};

TEST_F (CandidateScan, AFileInTheFolderIsScannedIntoTheKnownList)
{
    ASSERT_TRUE (pluginFolder.getChildFile ("Keys.fold").create());

    // The format is registered as "FolderFmt", so this also shows that format names are matched
    // without regard to case.
    EXPECT_TRUE (scanPreferredCandidate (manager(), "folderfmt", "Keys.fold"));
    // One full path and nothing else: the bare file name was resolved against the default folder
    // and scanned once.
    EXPECT_EQ (format->scanned, juce::StringArray (pluginFolder.getChildFile ("Keys.fold").getFullPathName()));
    EXPECT_EQ (manager().knownPluginList.getNumTypes(), 1);

    EXPECT_FALSE (scanPreferredCandidate (manager(), "FolderFmt", "Missing.fold")) << "no such file";
    EXPECT_FALSE (scanPreferredCandidate (manager(), "NoFormat", "Keys.fold")) << "no such format";
}

TEST_F (CandidateScan, NamesThatLeaveTheFolderAreNeverScanned)
{
    // A plug-in outside the folder, reachable by "..", by an absolute path or through a link
    // that lives inside the folder.
    const auto outside = root.get().getChildFile ("Evil.fold");
    ASSERT_TRUE (outside.create());
    // The link has an ordinary file name inside the folder, so a check of the name alone would
    // accept it; it is the target that lies outside.
    ASSERT_TRUE (outside.createSymbolicLink (pluginFolder.getChildFile ("Linked.fold"), true));

    // Covers parent steps, a bare "..", a subfolder, the link, a backslash and the empty name.
    for (const auto* name : { "../Evil.fold", "..", "sub/Evil.fold", "Linked.fold", "a\\b.fold", "" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (scanPreferredCandidate (manager(), "FolderFmt", name));
    }
    // Joining an absolute path to a folder with JUCE yields the absolute path itself, so this name
    // would escape without any "..".
    EXPECT_FALSE (scanPreferredCandidate (manager(), "FolderFmt", outside.getFullPathName()));

    // The empty record shows that the format was never even asked, which is stronger than finding
    // nothing in the known list.
    EXPECT_TRUE (format->scanned.isEmpty()) << format->scanned.joinIntoString (", ");
    EXPECT_EQ (manager().knownPluginList.getNumTypes(), 0);
}

// Reads the outcome from the log, as the call returns nothing used here. The first three names
// must leave the count of reason lines unchanged, so they share one starting value; the last must
// add exactly one.
TEST_F (CandidateScan, OnlyVcvRackNamesWithoutACachedVst3BuildAreLookedFor)
{
    const auto tag = juce::Uuid().toString().substring (0, 6);
    const auto scanLine = [] (const juce::String& reason)
    {
        return "VCV Rack requested without cached preferred format (" + reason + ")";
    };

    // An ordinary name: nothing is looked for.
    const auto reasonsBefore = logCount ("VCV Rack requested without cached preferred format");
    ensurePreferredFormatScanned (manager(), "Keys " + tag);
    EXPECT_EQ (logCount ("VCV Rack requested without cached preferred format"), reasonsBefore);

    // Cached as VST3 already: no scan and no reason line.
    const auto cached = "VCV Rack " + tag;
    // VST3 has the top rank for this name, so no better build could be found by scanning.
    manager().knownPluginList.addType (entry (cached, "VST3"));
    ensurePreferredFormatScanned (manager(), cached);
    EXPECT_EQ (logCount ("VCV Rack requested without cached preferred format"), reasonsBefore);

    // A name that would walk out of the plug-in folders is refused before any scan.
    const auto hostile = "VCV Rack " + tag + "/../../x";
    ensurePreferredFormatScanned (manager(), hostile);
    EXPECT_EQ (logCount ("Not scanning for a plugin whose name is not a safe file name: " + hostile), 1);
    EXPECT_EQ (logCount ("VCV Rack requested without cached preferred format"), reasonsBefore);

    // Cached only as AudioUnit: the reason line names the lower-priority match.
    const auto lower = "VCV Rack AU " + tag;
    // AudioUnit ranks 100 for a VCV Rack name, below VST3 at 600, so a cached entry exists but a
    // better one is worth looking for.
    manager().knownPluginList.addType (entry (lower, "AudioUnit"));
    const auto lowerBefore = logCount (scanLine ("only lower-priority match found"));
    ensurePreferredFormatScanned (manager(), lower);
    EXPECT_EQ (logCount (scanLine ("only lower-priority match found")) - lowerBefore, 1);
}

} // namespace
} // namespace hostedPluginChoiceTest
