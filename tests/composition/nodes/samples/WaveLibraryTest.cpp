/*
 * Exercises the factory wave library end to end: naming of ids, lookup of entries, loading into
 * Waveform and Slicer nodes, restoring by preset id and random picks. A fixture writes ten sine
 * files of different lengths into a temporary factory folder, a locator turns them into items and
 * the library is built from those. Nodes get a second temporary folder for the audio they store,
 * so factory files and node copies stay apart. The checks then tell by a node's name and length
 * which wave reached it.
 */
#include "TestSupport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/samples/Waveform.h"
#include "base/ScopedWavesFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace waveLibraryTest
{

using namespace orvel;
using orvel::test::TempFolder;

namespace
{
// Neither override runs the callback it is given, so a lookup that fell back to asking would get
// no answer; the folder must be found through Places alone.
class NoPicker : public resources::FactoryContentPicker
{
public:
    void showMissingContentBox (juce::Component*, const juce::String&, const juce::String&, std::function<void (bool)>) override {}
    void chooseFolder (const juce::String&, const juce::File&, std::function<void (const juce::File&)>) override {}
};

/** A factory folder of its own with waves 01.wav to 10.wav; wave k lasts k / 10 seconds, so
    each can be told apart by its length. */
struct WaveLibraryFixture : testing::Test
{
    // Must stay the first member: root and nodeWaves are built from it in declaration order.
    TempFolder folder;
    juce::File root = folder / "OrvelResources";
    juce::File nodeWaves = folder / "nodeWaves";

    void SetUp() override
    {
        // 4410 samples at 44100 Hz are 0.1 s, so wave 3 has 13230 samples and lasts 0.3 s.
        for (int k = 1; k <= 10; ++k)
            ASSERT_TRUE (orvel::test::writeAudioFile (waveFile (k), orvel::test::sineBuffer (1, 4410 * k, 44100.0), 44100.0));
    }

    juce::File waveFile (int k) const
    {
        return root.getChildFile ("waves").getChildFile (juce::String (k).paddedLeft ('0', 2) + ".wav");
    }

    std::unique_ptr<WaveLibrary> makeLibrary() const
    {
        resources::FactoryContentLocator::Places places;
        places.resourcesDirVariable = root.getFullPathName();
        resources::FactoryContentLocator locator (places, std::make_unique<NoPicker>());
        return std::make_unique<WaveLibrary> (locator.getFactoryItems ((int) FactoryContentKind::waves));
    }

    template <typename Node>
    std::unique_ptr<Node> makeNode() const
    {
        auto node = std::make_unique<Node>();
        // The tests compare stored files with paths in this folder, so it has to be set before
        // anything is loaded.
        node->wavesFolder = nodeWaves.getFullPathName();
        return node;
    }
};
} // namespace

TEST (WaveLibraryNames, TheNumberAtTheStartOfTheIdNamesTheWave)
{
    // Leading digits are read as a number and 1 to 9 have names, so zero padding and text after
    // the digits do not matter. Anything else keeps the whole id behind "Wave ".
    const std::pair<const char*, const char*> cases[] = {
        { "01.wav", "Amber" },  { "02.wav", "Breeze" }, { "03.wav", "Crystal" },
        { "04.wav", "Drift" },  { "05.wav", "Echo" },   { "06.wav", "Frost" },
        { "07.wav", "Glaze" },  { "08.wav", "Haze" },   { "09.wav", "Ivory" },
        { "9-bells.wav", "Ivory" },
        { "10.wav", "Wave 10.wav" },
        { "00.wav", "Wave 00.wav" },
        { "bells.wav", "Wave bells.wav" },
        { "", "Wave " },
        { "0000000000000000000000003.wav", "Crystal" },
        { "4294967297.wav", "Wave 4294967297.wav" },   // would wrap to 1 in 32 bits
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ (WaveLibrary::nameForId (id), name) << id;
}

using WaveLibraryEntries = WaveLibraryFixture;

TEST_F (WaveLibraryEntries, AFactoryFolderGivesSortedNamedEntriesWithTheirBytes)
{
    const auto library = makeLibrary();
    const auto& entries = library->getEntries();
    ASSERT_EQ (entries.size(), 10u);
    const char* names[] = { "Amber", "Breeze", "Crystal", "Drift", "Echo", "Frost", "Glaze", "Haze", "Ivory", "Wave 10.wav" };
    for (int k = 1; k <= 10; ++k)
    {
        const auto& e = entries[(size_t) k - 1];
        SCOPED_TRACE (e.id.toStdString());
        EXPECT_EQ (e.id, waveFile (k).getFileName());
        EXPECT_EQ (e.name, names[k - 1]);
        EXPECT_EQ (e.file, waveFile (k));
        ASSERT_NE (e.data, nullptr);
        EXPECT_EQ ((juce::int64) e.size, waveFile (k).getSize());
    }
    EXPECT_EQ (library->findEntry ("04.wav"), &entries[3]);
    // Lookup compares the whole id, unlike nameForId, which reads 4.wav and 04.wav as the same
    // number.
    EXPECT_EQ (library->findEntry ("4.wav"), nullptr);
}

TEST_F (WaveLibraryEntries, AMissingFileLoadsFromMemoryAndAnEmptyOneLoadsNothing)
{
    const auto library = makeLibrary();
    // The library was built while the file existed, so its entry still holds the bytes.
    ASSERT_TRUE (waveFile (2).deleteFile());
    auto w = makeNode<Waveform>();
    WaveLibrary::loadIntoWaveform (*w, library->getEntries()[1]);
    EXPECT_EQ (w->name, "Breeze");
    EXPECT_EQ (w->sample.storedFile, nodeWaves.getChildFile ("Breeze.wav"));
    EXPECT_DOUBLE_EQ (w->sample.lengthInSeconds, 0.2);
    // A fresh load counts two beats per second: 0.2 s become 0.4 beats.
    EXPECT_DOUBLE_EQ (w->sample.length, 0.4);
    EXPECT_TRUE (w->sample.presetWaveId.isEmpty());

    // A factory file emptied after the start is not loaded, the node keeps what it had.
    ASSERT_TRUE (waveFile (5).deleteFile() && waveFile (5).create());
    ASSERT_EQ (waveFile (5).getSize(), 0);
    WaveLibrary::loadIntoWaveform (*w, library->getEntries()[4]);
    EXPECT_EQ (w->name, "Breeze");
    EXPECT_FALSE (nodeWaves.getChildFile ("Echo.wav").exists());

    auto s = makeNode<Slicer>();
    WaveLibrary::loadIntoSlicer (*s, library->getEntries()[6]);
    EXPECT_EQ (s->name, "Glaze");
    // Wave 7 has 30870 samples, and the Slicer must hold them all.
    EXPECT_EQ (s->getAudioBuffer()->getNumSamples(), 4410 * 7);
}

TEST_F (WaveLibraryEntries, APresetIdRestoresItsWaveAndAnUnknownIdReportsFalse)
{
    const auto library = makeLibrary();
    auto w = makeNode<Waveform>();
    w->sample.presetWaveId = "03.wav";
    ASSERT_TRUE (library->restorePresetWave (*w));
    EXPECT_EQ (w->name, "Crystal");
    EXPECT_DOUBLE_EQ (w->sample.lengthInSeconds, 0.3);
    EXPECT_DOUBLE_EQ (w->sample.length, 0.6);
    // A restore keeps the id, whereas a plain loadIntoWaveform leaves it empty.
    EXPECT_EQ (w->sample.presetWaveId, "03.wav");

    // 3.wav fails although wave 3 exists, because the id must match with its padding.
    for (const char* id : { "11.wav", "", "3.wav" })
    {
        SCOPED_TRACE (id);
        auto other = makeNode<Waveform>();
        other->sample.presetWaveId = id;
        EXPECT_FALSE (library->restorePresetWave (*other));
        EXPECT_EQ (other->sample.storedFile, juce::File());
        EXPECT_EQ (other->name, "Waveform");
    }

    // A Slicer keeps its restored markers.
    auto s = makeNode<Slicer>();
    // Set before the restore, so a load that made markers anew would show up in the last check.
    s->setSlices ({ 0, 1000, 2000 });
    s->sample.presetWaveId = "08.wav";
    ASSERT_TRUE (library->restorePresetWave (*s));
    EXPECT_EQ (s->name, "Haze");
    EXPECT_EQ (s->getSlices(), (std::vector<std::int64_t> { 0, 1000, 2000 }));
}

TEST_F (WaveLibraryEntries, ARandomWaveformCarriesItsEntrysIdAndName)
{
    const auto library = makeLibrary();
    const ScopedWavesFolder scoped (nodeWaves);   // random nodes have no folder of their own
    std::set<juce::String> seen;
    for (int i = 0; i < 40; ++i)
    {
        auto w = library->createRandomWaveform();
        ASSERT_NE (w, nullptr);
        const auto* entry = library->findEntry (w->sample.presetWaveId);
        ASSERT_NE (entry, nullptr) << w->sample.presetWaveId;
        EXPECT_EQ (w->name, entry->name);
        EXPECT_GT (w->sample.lengthInSeconds, 0.0);
        seen.insert (entry->id);
    }
    EXPECT_GT (seen.size(), 1u);   // 40 draws from 10 entries

    // With no entries the call still returns a node, only without an id or a stored file.
    const WaveLibrary empty (std::vector<resources::FactoryItem> {});
    auto none = empty.createRandomWaveform();
    ASSERT_NE (none, nullptr);
    EXPECT_TRUE (none->sample.presetWaveId.isEmpty());
    EXPECT_EQ (none->sample.storedFile, juce::File());
}

} // namespace waveLibraryTest
