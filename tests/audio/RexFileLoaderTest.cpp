/*
 * Runs RexFileLoader against a fake REX library that is found through ORVEL_REX_PATH and steered
 * by other environment variables. writeFakeLoop produces small loop files, load turns them into
 * audio, slice offsets and tempo, and two tests carry the result on into a Slicer. The loader is
 * used through static calls and its initialised state outlasts a test body, so the fixture shuts
 * it down each time. The environment has to be set before initialise is called. Warnings are
 * checked by counting log lines, often as a difference from an earlier count.
 */
#include "TestSupport.h"
#include "audio/RexFileLoader.h"
#include "composition/nodes/samples/Slicer.h"
#include "base/LogLines.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace rexFileLoaderTest
{

using namespace orvel;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
// The tests fill this by position, so the order of the fields is part of its use: inserting or
// swapping one would silently change their loops. The tempo is in thousandths of a BPM, so 123456
// means 123.456.
struct FakeLoop
{
    std::int32_t channels = 2, sampleRate = 44100, tempoMilli = 120000, ppqLength = 15360, num = 4, den = 4;
    // One entry per slice, in frames. The values are written to the file unchecked, which lets
    // tests use negative or huge lengths.
    std::vector<std::int32_t> lengths;
};

/** A loop file in the fake library's format. */
juce::File writeFakeLoop (const juce::File& file, const FakeLoop& loop)
{
    // The file is a run of 32 bit words in the machine's own byte order: ten header words, then
    // one length per slice. Three slices make 13 words, or 52 bytes. It holds no samples; the fake
    // library produces those when a slice is rendered.
    std::vector<std::int32_t> words { 0x58455246, loop.channels, loop.sampleRate, (std::int32_t) loop.lengths.size(), 0,
                                      loop.tempoMilli, loop.ppqLength, loop.num, loop.den, 16 };
    words.insert (words.end(), loop.lengths.begin(), loop.lengths.end());
    file.getParentDirectory().createDirectory();
    file.replaceWithData (words.data(), words.size() * sizeof (std::int32_t));
    return file;
}

/** The fake library copied into a private folder with safe permissions. */
struct RexFixture : testing::Test
{
    // The members declared further down are already initialised when this body runs, so the folder
    // and the library path exist. Mode 0755 matters because the loader refuses a library that
    // group or others can write to.
    RexFixture()
    {
        juce::File (ORVEL_FAKE_REX_LIBRARY).copyFileTo (library);
        ::chmod (library.getFullPathName().toRawUTF8(), 0755);
    }

    // The body runs before the members are destroyed, so the loader is shut down while the
    // temporary folder with the library still exists.
    ~RexFixture() override { RexFileLoader::shutdown(); }

    /** Handles the fake library has created and not yet deleted. */
    int openHandles() const
    {
        // RTLD_NOLOAD finds the library only if it is already loaded, so the count comes from the
        // copy the loader is using. If it is not loaded or lacks the function the result is -1,
        // which fails a check for 0.
        void* module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
        if (module == nullptr)
            return -1;
        auto fn = reinterpret_cast<int (*)()> (dlsym (module, "FakeRexOpenHandles"));
        const int n = fn != nullptr ? fn() : -1;
        // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this call the
        // library would stay loaded after the loader released it.
        dlclose (module);
        return n;
    }

    // Must stay ahead of the two members below, whose initialisers build paths from it.
    TempFolder folder;
    juce::File library = folder / "libFakeRex.so";
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
};
} // namespace

using RexLoaderSetup = RexFixture;

TEST_F (RexLoaderSetup, InitialisationAcceptsResults1And201Only)
{
    struct Case
    {
        const char* result;
        bool ok;
    };
    for (const auto& c : { Case { "1", true }, Case { "201", true }, Case { "5", false } })
    {
        SCOPED_TRACE (c.result);
        // Both variables have to be in place before initialise and are scoped to one pass of the
        // loop, so no case sees the previous one's values.
        const ScopedEnv path ("ORVEL_REX_PATH", library.getFullPathName());
        const ScopedEnv init ("FAKE_REX_INIT_RESULT", c.result);
        EXPECT_EQ (RexFileLoader::initialise(), c.ok);
        EXPECT_EQ (RexFileLoader::isInitialised(), c.ok);
        // Called after the failed case as well, and it resets the loader so that the next case
        // initialises afresh.
        RexFileLoader::shutdown();
        EXPECT_FALSE (RexFileLoader::isInitialised());
    }
    EXPECT_GE (orvel::test::countLogLines ("WARN", "REX SDK initialization failed with error 5"), 1);
}

TEST_F (RexLoaderSetup, AnUnsafeOrMissingLibraryIsRefusedAndLoadsFailAsNotInitialised)
{
    // The loop itself is well formed, so the failed loads below come from the library not being
    // initialised.
    const auto loop = writeFakeLoop (folder / "loop.rx2", { 2, 44100, 120000, 0, 4, 4, { 100 } });
    {
        const ScopedEnv path ("ORVEL_REX_PATH", "");
        EXPECT_FALSE (RexFileLoader::initialise());
    }
    {
        ::chmod (library.getFullPathName().toRawUTF8(), 0777);
        // The library now has mode 0777, so its group and other write bits are set and the path
        // alone must not be enough.
        const ScopedEnv path ("ORVEL_REX_PATH", library.getFullPathName());
        EXPECT_FALSE (RexFileLoader::initialise());
        EXPECT_GE (orvel::test::countLogLines ("WARN", "writable by group or others"), 1);
        ::chmod (library.getFullPathName().toRawUTF8(), 0755);
    }
    {
        // The permissions are back to 0755 here, so what gets this refused is the bare file name
        // in place of a full path.
        const ScopedEnv path ("ORVEL_REX_PATH", "libFakeRex.so");
        EXPECT_FALSE (RexFileLoader::initialise());
    }
    // Log lines add up across calls, so the check compares with the count taken just before: one
    // more for the direct load, two more once the Slicer has tried.
    const int before = orvel::test::countLogLines ("WARN", "RexFileLoader::load: REX SDK not initialized");
    const auto result = RexFileLoader::load (loop, 44100.0);
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.audio.getNumSamples(), 0);
    EXPECT_EQ (orvel::test::countLogLines ("WARN", "RexFileLoader::load: REX SDK not initialized"), before + 1);

    // The Slicer logs both lines and keeps what it had.
    Slicer s;
    s.wavesFolder = (folder / "waves").getFullPathName();
    // Gives the Slicer recognisable contents, so a failed load that cleared or replaced the slices
    // would be noticed.
    s.setSlices ({ 0, 5 });
    s.loadRexFile (loop);
    EXPECT_EQ (s.name, "Slicer");
    EXPECT_EQ (s.getSlices(), (std::vector<std::int64_t> { 0, 5 }));
    EXPECT_EQ (s.getAudioBuffer()->getNumSamples(), 0);
    EXPECT_EQ (orvel::test::countLogLines ("WARN", "RexFileLoader::load: REX SDK not initialized"), before + 2);
    EXPECT_GE (orvel::test::countLogLines ("WARN", "Slicer::loadRexFile: failed to load: " + loop.getFullPathName()), 1);
}

// The base class has copied the library and the path member has set the variable by the time the
// constructor body calls initialise. Moving that call into the base would run it too early.
struct RexLoading : RexFixture
{
    RexLoading() { EXPECT_TRUE (RexFileLoader::initialise()); }
    ScopedEnv path { "ORVEL_REX_PATH", library.getFullPathName() };
};

TEST_F (RexLoading, SlicesFollowOneAnotherAtTheirRunningSums)
{
    // The offsets are the sums of the lengths before each slice: 0, then 1000, then 1000 + 0. The
    // empty slice keeps its entry and shares its offset with the next one, and the total is 1500
    // frames.
    const auto file = writeFakeLoop (folder / "three.rx2", { 2, 44100, 123456, 7680, 3, 4, { 1000, 0, 500 } });
    const auto result = RexFileLoader::load (file, 44100.0);
    ASSERT_TRUE (result.success);
    EXPECT_EQ (result.sliceOffsets, (std::vector<std::int64_t> { 0, 1000, 1000 }));
    EXPECT_EQ (result.audio.getNumSamples(), 1500);
    EXPECT_EQ (result.audio.getNumChannels(), 2);
    EXPECT_DOUBLE_EQ (result.tempo, 123.456);
    EXPECT_EQ (result.timeSigNumerator, 3);
    EXPECT_EQ (result.timeSigDenominator, 4);
    EXPECT_EQ (result.sampleRate, 44100.0);
    // Slice 0 renders 0.01 (left) and -0.01 (right), slice 2 renders 0.03 and -0.03.
    EXPECT_FLOAT_EQ (result.audio.getSample (0, 999), 0.01f);
    EXPECT_FLOAT_EQ (result.audio.getSample (1, 999), -0.01f);
    EXPECT_FLOAT_EQ (result.audio.getSample (0, 1000), 0.03f);
    EXPECT_FLOAT_EQ (result.audio.getSample (1, 1499), -0.03f);
    // Checks that the loader deleted the library handle it created for the loop.
    EXPECT_EQ (openHandles(), 0);
}

TEST_F (RexLoading, ChannelsEmptyLoopsAndFailedSlices)
{
    // A loop with more than two channels still loads, but as stereo.
    const auto four = RexFileLoader::load (writeFakeLoop (folder / "four.rx2", { 4, 44100, 100000, 0, 4, 4, { 64 } }), 44100.0);
    ASSERT_TRUE (four.success);
    EXPECT_EQ (four.audio.getNumChannels(), 2);

    const auto mono = RexFileLoader::load (writeFakeLoop (folder / "mono.rx2", { 1, 44100, 100000, 0, 4, 4, { 64 } }), 44100.0);
    ASSERT_TRUE (mono.success);
    EXPECT_EQ (mono.audio.getNumChannels(), 1);
    EXPECT_FLOAT_EQ (mono.audio.getSample (0, 10), 0.01f);

    // A loop without slices counts as a success, so callers must be ready for empty audio and an
    // empty offset list.
    const auto none = RexFileLoader::load (writeFakeLoop (folder / "none.rx2", { 2, 44100, 100000, 0, 4, 4, {} }), 44100.0);
    EXPECT_TRUE (none.success);
    EXPECT_EQ (none.audio.getNumSamples(), 0);
    EXPECT_TRUE (none.sliceOffsets.empty());

    // Makes the middle slice fail to render. The load still succeeds and that slice stays silent
    // in its place, so the third slice is not moved: frames 5, 15 and 25 lie in slices 0, 1 and 2.
    const ScopedEnv failing ("FAKE_REX_FAIL_SLICE", "1");
    const auto partly = RexFileLoader::load (writeFakeLoop (folder / "partly.rx2", { 2, 44100, 100000, 0, 4, 4, { 10, 10, 10 } }), 44100.0);
    ASSERT_TRUE (partly.success);
    EXPECT_FLOAT_EQ (partly.audio.getSample (0, 5), 0.01f);
    EXPECT_EQ (partly.audio.getSample (0, 15), 0.0f);
    EXPECT_FLOAT_EQ (partly.audio.getSample (0, 25), 0.03f);
    EXPECT_GE (orvel::test::countLogLines ("WARN", "REXRenderSlice failed for slice 1 with error 9"), 1);
    EXPECT_EQ (openHandles(), 0);
}

TEST_F (RexLoading, BadFilesAndForgedLengthsFailWithOneWarning)
{
    struct Case
    {
        const char* name;
        FakeLoop loop;
        const char* warning;
    };
    // The two huge lengths sum to 4,000,000,000, more than a signed 32 bit integer can hold, so
    // the limit has to be tested on a wider sum. The long loop is 21 minutes, or 55,566,000
    // frames, which fits 32 bits but is still over the limit.
    const Case cases[] = {
        { "negative.rx2", { 2, 44100, 120000, 0, 4, 4, { 100, -5, 100 } }, "slice 1 has a negative length" },
        { "huge.rx2", { 2, 44100, 120000, 0, 4, 4, { 2000000000, 2000000000 } }, "beyond the limit" },
        { "long.rx2", { 2, 44100, 120000, 0, 4, 4, { 44100 * 60 * 21 } }, "beyond the limit" },
        { "nochannels.rx2", { 0, 44100, 120000, 0, 4, 4, { 10 } }, "unusable loop" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken anew for each case, because two of them expect the same warning text.
        const int before = orvel::test::countLogLines ("WARN", c.warning);
        const auto result = RexFileLoader::load (writeFakeLoop (folder / c.name, c.loop), 44100.0);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.audio.getNumSamples(), 0);
        EXPECT_EQ (orvel::test::countLogLines ("WARN", c.warning), before + 1);
    }

    // This file exists, so it gets as far as REXCreate, which rejects it. The absent file below is
    // turned away with a different warning.
    const auto garbage = folder / "garbage.rx2";
    garbage.replaceWithText ("not a loop");
    EXPECT_FALSE (RexFileLoader::load (garbage, 44100.0).success);
    EXPECT_GE (orvel::test::countLogLines ("WARN", "RexFileLoader::load: REXCreate failed with error 3"), 1);
    EXPECT_FALSE (RexFileLoader::load (folder / "absent.rx2", 44100.0).success);
    EXPECT_GE (orvel::test::countLogLines ("WARN", "RexFileLoader::load: file not found: "), 1);
    EXPECT_EQ (openHandles(), 0);
}

TEST_F (RexLoading, ASlicerTakesTheLoopsSlicesTempoAndA16BitCopy)
{
    // Two bars of 4/4 at 120 BPM: 4 seconds in eight slices.
    const auto file = writeFakeLoop ((folder / "drums").getChildFile ("Funk Break.rx2"),
                                     { 2, 44100, 120000, 30720, 4, 4, std::vector<std::int32_t> (8, 22050) });
    Slicer s;
    const auto waves = folder / "waves";
    s.wavesFolder = waves.getFullPathName();
    // Set to something other than 0 so that the reset made by the load can be seen.
    s.sliceMode = 2;
    s.loadRexFile (file);

    EXPECT_EQ (s.name, "Funk Break");
    EXPECT_EQ (s.sliceMode, 0);
    EXPECT_DOUBLE_EQ (s.sample.length, 8.0);
    EXPECT_DOUBLE_EQ (s.sample.lengthInSeconds, 4.0);
    EXPECT_EQ (s.sample.numChannels, 2);
    ASSERT_EQ (s.getSlices().size(), 8u);
    EXPECT_EQ (s.getSlices()[3], 3 * 22050);
    // The snapshot in the slot must carry the same starts as the Slicer's own list, or readers of
    // the two would cut the audio at different places.
    EXPECT_EQ (loadNodeAudioSnapshot (s.getSnapshotSlot())->sliceStarts, s.getSlices());

    // The copy goes into the waves folder under the loop's base name, not beside the source file
    // in "drums".
    EXPECT_EQ (s.sample.storedFile, waves.getChildFile ("Funk Break.wav"));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (s.sample.storedFile.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 8 * 22050);
    EXPECT_GE (orvel::test::countLogLines ("INFO", "Slicer::loadRexFile: loaded 8 slices, 120.0 BPM, 4.00 sec"), 1);
}

} // namespace rexFileLoaderTest
