/*
 * Tests a sample node that cuts its audio into slices: loading from files and memory, cutting by
 * beats or by detected transients, and saving. Each test has a private temporary folder for its
 * store, waves and test audio. A load copies the source into the waves folder, decodes it and
 * issues a snapshot through the node's slot, and a change of the slices issues one too, so many
 * checks compare the node's own state with what the slot yields. Order matters in one place: a
 * load sets the length in beats, so tests that need another length set it afterwards.
 */
#include "TestSupport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Slicer.h"
#include "base/ScopedWavesFolder.h"
#include "base/LogLines.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
namespace slicerTest
{

using namespace orvel;
using orvel::test::ScopedEnv;
using orvel::test::TempFolder;

namespace
{
/** A private sample store and waves folder for each test. */
struct SlicerFixture : testing::Test
{
    // The store path and the waves path are built from this folder, so it has to come first; being
    // destroyed last, it also outlives the environment override.
    TempFolder folder;
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", (folder / "store").getFullPathName() };
    juce::File waves = folder / "waves";

    std::unique_ptr<Slicer> makeSlicer (const juce::File& wavesFolder) const
    {
        auto s = std::make_unique<Slicer>();
        s->wavesFolder = wavesFolder.getFullPathName();
        return s;
    }

    std::unique_ptr<Slicer> reopen (const Slicer& saved, const juce::File& wavesFolder) const
    {
        // Through XML, as a project file holds it, and the node factory.
        const auto xml = saved.saveState().toXmlString();
        auto tree = juce::ValueTree::fromXml (xml);
        tree.setProperty ("type", toInt (NodeType::slicer), nullptr);
        // Restoring a sample stores a file in the waves folder. The node made by the factory has
        // no folder of its own yet, so the process-wide one has to be in place before the call.
        const ScopedWavesFolder scoped (wavesFolder);
        auto node = CompositionNode::createFromState (tree);
        auto* slicer = dynamic_cast<Slicer*> (node.get());
        if (slicer == nullptr)
            return {};
        node.release();
        return std::unique_ptr<Slicer> (slicer);
    }
};

// Level gives files of equal name and length a different peak, by which a test can tell whose
// audio it reads.
juce::File writeSine (const juce::File& file, int channels, int numSamples, double rate, float level = 0.5f)
{
    EXPECT_TRUE (orvel::test::writeAudioFile (file, orvel::test::sineBuffer (channels, numSamples, rate, 440.0, level), rate));
    return file;
}

/** A buffer whose samples count 0, 1/1000, 2/1000 ... */
juce::AudioBuffer<float> rampBuffer (int numSamples)
{
    juce::AudioBuffer<float> b (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, (float) (i % 1000) / 1000.0f);
    return b;
}
} // namespace

using SlicerLoading = SlicerFixture;

TEST_F (SlicerLoading, AFreshNodeIssuesNothingAndItsSlotReadsEmpty)
{
    Slicer s;
    EXPECT_EQ (s.getNodeType(), 8);
    EXPECT_EQ (s.name, "Slicer");
    EXPECT_TRUE (s.canRecordAudio());
    EXPECT_EQ (loadNodeAudioSnapshot (s.getSnapshotSlot()), NodeAudioSnapshot::getEmpty());
    EXPECT_EQ (s.getAudioBuffer()->getNumSamples(), 0);
    ASSERT_NE (s.findParameter ("gain"), nullptr);
    EXPECT_EQ (s.getGain(), 1.0f);
}

TEST_F (SlicerLoading, APickedFileIsCopiedUnderACleanNameDecodedAndIssued)
{
    const auto source = writeSine (folder / "picked/a#b%c&.wav", 2, 22050, 44100.0);
    auto s = makeSlicer (waves);
    s->setSlices ({ 0, 100 });
    s->loadAudioFile (source);

    // The file name swaps each of #, % and & for an underscore, while the node's name keeps them
    // and drops the extension.
    EXPECT_EQ (s->sample.storedFile, waves.getChildFile ("a_b_c_.wav"));
    EXPECT_TRUE (s->sample.storedFile.existsAsFile());
    EXPECT_EQ (s->name, "a#b%c&");
    EXPECT_EQ (s->sample.numChannels, 2);
    // 22050 samples at 44100 Hz last 0.5 seconds. The length below is in beats: 1.0 beat in half a
    // second corresponds to 120 beats per minute.
    EXPECT_DOUBLE_EQ (s->sample.lengthInSeconds, 0.5);
    EXPECT_DOUBLE_EQ (s->sample.length, 1.0);

    const auto snapshot = loadNodeAudioSnapshot (s->getSnapshotSlot());
    ASSERT_NE (snapshot->audio, nullptr);
    EXPECT_EQ (snapshot->audio->getNumSamples(), 22050);
    EXPECT_EQ (snapshot->sliceStarts, (std::vector<std::int64_t> { 0, 100 })); // slices stay
    // Compares pointers: the snapshot shares the node's buffer and doesn't copy the samples.
    EXPECT_EQ (snapshot->audio, s->getAudioBuffer());

    // The same file again replaces the copy instead of adding one.
    s->loadAudioFile (source);
    EXPECT_EQ (waves.findChildFiles (juce::File::findFiles, false, "*").size(), 1);

    // A missing source changes nothing.
    s->loadAudioFile (folder / "picked/none.wav");
    EXPECT_EQ (s->name, "a#b%c&");
    EXPECT_GE (orvel::test::countLogLines ("WARN", "Slicer::loadAudioFile: source does not exist: "), 1);
}

TEST_F (SlicerLoading, EveryBasicFormatDecodes)
{
    const auto original = orvel::test::sineBuffer (2, 44100, 44100.0, 440.0, 0.5f);
    struct Case
    {
        const char* name;
        int minSamples, maxSamples;
    };
    // Lossless formats and Ogg must give the exact length. MP3 is made of frames of 1152 samples,
    // and delay and padding may add some, so up to four extra frames pass: 44100 + 4608 = 48708.
    const Case cases[] = {
        { "tone.wav", 44100, 44100 },  { "tone.aiff", 44100, 44100 }, { "tone.flac", 44100, 44100 },
        { "tone.ogg", 44100, 44100 }, { "tone.mp3", 44100, 44100 + 4 * 1152 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = (folder / "formats").getChildFile (c.name);
        // The general writer returns false for an extension it doesn't know, mp3 among them, so
        // that format goes through the LAME encoder.
        if (file.hasFileExtension ("mp3"))
            ASSERT_TRUE (orvel::test::writeMp3File (file, original, 44100));
        else
            ASSERT_TRUE (orvel::test::writeAudioFile (file, original, 44100.0));

        auto s = makeSlicer (waves);
        s->loadAudioFile (file);
        const auto audio = s->getAudioBuffer();
        ASSERT_EQ (audio->getNumChannels(), 2);
        EXPECT_GE (audio->getNumSamples(), c.minSamples);
        EXPECT_LE (audio->getNumSamples(), c.maxSamples);
        EXPECT_DOUBLE_EQ (s->sample.audioSampleRate, 44100.0);
        // A sine of level 0.5 has an RMS of about 0.354 in the middle of the file.
        EXPECT_NEAR (audio->getRMSLevel (0, 10000, 20000), 0.3536, 0.02);
        EXPECT_NEAR (audio->getRMSLevel (1, 10000, 20000), 0.3536, 0.02);
    }
}

TEST_F (SlicerLoading, AMemoryLoadIsStoredAsWavAndNamed)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (orvel::test::writeAudioFile (folder / "mem.wav", orvel::test::sineBuffer (1, 4410, 44100.0), 44100.0));
    (folder / "mem.wav").loadFileAsData (bytes);

    auto s = makeSlicer (waves);
    // A null pointer with a size and a valid pointer without one are both ignored, so the node
    // keeps its first name.
    s->loadAudioFromMemory (nullptr, 10, "nothing");
    s->loadAudioFromMemory (bytes.getData(), 0, "nothing");
    EXPECT_EQ (s->name, "Slicer");

    s->sample.presetWaveId = "wave-7";
    s->loadAudioFromMemory (bytes.getData(), bytes.getSize(), "Library Kick");
    EXPECT_EQ (s->name, "Library Kick");
    EXPECT_EQ (s->sample.storedFile, waves.getChildFile ("Library Kick.wav"));
    EXPECT_EQ (s->sample.presetWaveId, "wave-7"); // the wave library sets it
    EXPECT_EQ (s->getAudioBuffer()->getNumSamples(), 4410);
}

TEST_F (SlicerLoading, TwoNodesLoadingDifferentFilesOfOneNameKeepTheirOwnAudio)
{
    const auto first = writeSine (folder / "a/kick.wav", 1, 8000, 44100.0, 0.25f);
    const auto second = writeSine (folder / "b/kick.wav", 1, 8000, 44100.0, 0.75f);
    auto a = makeSlicer (waves);
    auto b = makeSlicer (waves);
    a->loadAudioFile (first);
    b->loadAudioFile (second);
    // The name alone can't decide where a copy goes. Overwriting the first kick.wav would leave
    // node a pointing at the audio of node b, which could come to light when a is saved or
    // reopened.
    EXPECT_NE (a->sample.storedFile, b->sample.storedFile);
    EXPECT_NEAR (a->getAudioBuffer()->getMagnitude (0, 0, 8000), 0.25f, 0.01f);
    EXPECT_NEAR (b->getAudioBuffer()->getMagnitude (0, 0, 8000), 0.75f, 0.01f);

    // Reopened into one fresh waves folder, in both orders.
    for (bool aFirst : { true, false })
    {
        SCOPED_TRACE (aFirst);
        // A new folder for each order, so the second pass can't find files left by the first.
        const auto reopenedWaves = folder / (aFirst ? "reopened1" : "reopened2");
        std::unique_ptr<Slicer> ra, rb;
        if (aFirst)
        {
            ra = reopen (*a, reopenedWaves);
            rb = reopen (*b, reopenedWaves);
        }
        else
        {
            rb = reopen (*b, reopenedWaves);
            ra = reopen (*a, reopenedWaves);
        }
        ASSERT_NE (ra, nullptr);
        ASSERT_NE (rb, nullptr);
        EXPECT_NEAR (ra->getAudioBuffer()->getMagnitude (0, 0, 8000), 0.25f, 0.01f);
        EXPECT_NEAR (rb->getAudioBuffer()->getMagnitude (0, 0, 8000), 0.75f, 0.01f);
        EXPECT_NE (ra->sample.storedFile, rb->sample.storedFile);
        EXPECT_TRUE (ra->sample.storedFile.isAChildOf (reopenedWaves));
    }
}

TEST_F (SlicerLoading, WithoutAWavesFolderTheProcessWideOneIsUsed)
{
    const ScopedWavesFolder scoped (folder / "override");
    const auto source = writeSine (folder / "src/hat.wav", 1, 1000, 44100.0);
    Slicer s;
    s.loadAudioFile (source);
    EXPECT_EQ (s.sample.storedFile, (folder / "override").getChildFile ("hat.wav"));
}

TEST_F (SlicerLoading, UndecodableTooLongForgedAndTruncatedAudioNeverReadsOutside)
{
    // Not audio: copied all the same, the node issues an empty buffer.
    const auto text = folder / "src/notes.wav";
    text.getParentDirectory().createDirectory();
    text.replaceWithText ("this is not audio");
    auto s = makeSlicer (waves);
    s->loadAudioFile (text);
    EXPECT_TRUE (s->sample.storedFile.existsAsFile());
    EXPECT_EQ (s->getAudioBuffer()->getNumSamples(), 0);
    EXPECT_EQ (loadNodeAudioSnapshot (s->getSnapshotSlot())->getNumSamples(), 0);

    // Longer than 20 minutes (at a low rate, so the file stays small): a WARN, no decoded audio.
    const auto longFile = writeSine (folder / "src/long.wav", 1, 21 * 60 * 1000, 1000.0);
    auto l = makeSlicer (waves);
    l->loadAudioFile (longFile);
    EXPECT_EQ (l->getAudioBuffer()->getNumSamples(), 0);
    EXPECT_GE (orvel::test::countLogLines ("WARN", "are beyond the limits"), 1);

    // A header claiming far more audio than the file holds, and a file cut in half.
    juce::MemoryBlock bytes;
    writeSine (folder / "src/whole.wav", 1, 20000, 44100.0).loadFileAsData (bytes);
    auto forged = bytes;
    auto* raw = static_cast<char*> (forged.getData());
    // Finds the id of the chunk that holds the samples. The four bytes after it give the chunk's
    // size, so the scan goes on while at least eight bytes are left.
    for (size_t i = 0; i + 8 <= forged.getSize(); ++i)
        if (std::memcmp (raw + i, "data", 4) == 0)
        {
            // Claims about 2.1 GB, which in 16-bit mono would be some 1.07 billion samples or 6.8
            // hours, while the file holds 20000. The bytes are copied in the machine's order,
            // which fits WAV on little-endian hosts.
            const std::uint32_t huge = 0x7ffffff0u;
            std::memcpy (raw + i + 4, &huge, 4);
            break;
        }
    const auto forgedFile = folder / "src/forged.wav";
    forgedFile.replaceWithData (forged.getData(), forged.getSize());
    const auto truncatedFile = folder / "src/truncated.wav";
    // Cut from the untouched bytes: the header still promises 20000 samples, but about half of
    // them are there.
    truncatedFile.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    for (const auto& file : { forgedFile, truncatedFile })
    {
        SCOPED_TRACE (file.getFileName());
        auto f = makeSlicer (waves);
        f->loadAudioFile (file);
        const auto audio = f->getAudioBuffer();
        // Either refused or decoded to the header's length with what is there; never beyond the cap.
        EXPECT_LE ((double) audio->getNumSamples(), SampleNodeAudio::maxDecodedSeconds * 44100.0);
        if (audio->getNumSamples() > 0)
        {
            EXPECT_TRUE (std::isfinite (audio->getMagnitude (0, 0, audio->getNumSamples())));
        }
    }
}

using SlicerSlicing = SlicerFixture;

TEST_F (SlicerSlicing, StraightSlicesFollowTheNodesLengthInBeats)
{
    struct Case
    {
        double length;
        int mode, numSamples;
        std::vector<std::int64_t> expected;
    };
    // The count is whole beats times slices per beat, and starts are rounded down. 4.7 beats in
    // mode 1 give 4 times 2 = 8 slices of 5512.5 samples: 0, 5512, 11025. One beat in mode 2 gives
    // 4 slices of 2.5 samples: 0, 2, 5, 7. Half a beat still gives one slice, and the unknown mode
    // 7 cuts like mode 2.
    const Case cases[] = {
        { 4.7, 1, 44100, { 0, 5512, 11025, 16537, 22050, 27562, 33075, 38587 } },
        { 0.5, 2, 44100, { 0 } },
        { 1.0, 2, 10, { 0, 2, 5, 7 } },
        { 1.0, 7, 10, { 0, 2, 5, 7 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " beats, mode " + juce::String (c.mode));
        auto s = makeSlicer (waves);
        juce::MemoryBlock bytes;
        const auto file = folder / ("straight" + juce::String (c.numSamples) + ".wav");
        orvel::test::writeAudioFile (file, rampBuffer (c.numSamples), 44100.0);
        s->loadAudioFile (file);
        // Set after the load, which has already written its own length from the duration of the
        // file.
        s->sample.length = c.length;
        s->applyStraightSlices (c.mode);
        EXPECT_EQ (s->getSlices(), c.expected);
        EXPECT_EQ (s->sliceMode, c.mode);
        EXPECT_EQ (loadNodeAudioSnapshot (s->getSnapshotSlot())->sliceStarts, c.expected);
    }

    // A length of 0, or no audio, leaves the slices alone.
    auto s = makeSlicer (waves);
    s->loadAudioFile (writeSine (folder / "z.wav", 1, 1000, 44100.0));
    s->setSlices ({ 0, 10 });
    s->sample.length = 0.0;
    s->applyStraightSlices (1);
    EXPECT_EQ (s->getSlices(), (std::vector<std::int64_t> { 0, 10 }));
    Slicer empty;
    empty.applyStraightSlices (1);
    empty.applyTransientDetection();
    EXPECT_TRUE (empty.getSlices().empty());
}

TEST_F (SlicerSlicing, TransientDetectionSetsTheSlicesAndModeZero)
{
    juce::AudioBuffer<float> audio (1, 88200);
    audio.clear();
    // Three decaying bursts of about 421 Hz start at 0.5, 1.0 and 1.5 seconds. After 2000 samples
    // each has faded to about 8 percent, followed by silence, which makes every onset stand out.
    for (int onset : { 22050, 44100, 66150 })
        for (int i = 0; i < 2000; ++i)
            audio.setSample (0, onset + i, 0.8f * std::sin (0.06f * (float) i) * std::exp (-(float) i / 800.0f));
    const auto file = folder / "hits.wav";
    orvel::test::writeAudioFile (file, audio, 44100.0, 24);

    auto s = makeSlicer (waves);
    s->loadAudioFile (file);
    // Moves the mode to 2 and fills in other slices first, so the checks prove that detection
    // replaces both.
    s->applyStraightSlices (2);
    s->applyTransientDetection();
    EXPECT_EQ (s->sliceMode, 0);
    const auto slices = s->getSlices();
    // One slice before the first burst plus the three bursts. Fatal, since index 3 is read below.
    ASSERT_EQ (slices.size(), 4u);
    // Detection needn't hit the exact sample: 1024 samples are about 23 ms at 44100 Hz.
    EXPECT_LE (std::abs (slices[1] - 22050), 1024);
    EXPECT_LE (std::abs (slices[3] - 66150), 1024);
    EXPECT_EQ (loadNodeAudioSnapshot (s->getSnapshotSlot())->sliceStarts, slices);
    EXPECT_GE (orvel::test::countLogLines ("INFO", "Slicer::applyTransientDetection: found 4 slices at sensitivity 0.50"), 1);
}

TEST_F (SlicerSlicing, EveryRoadThatReplacesTheSlicesCountsARevisionAndNothingElseDoes)
{
    juce::AudioBuffer<float> audio (1, 44100);
    audio.clear();
    for (int onset : { 11025, 33075 })
        for (int i = 0; i < 2000; ++i)
            audio.setSample (0, onset + i, 0.8f * std::sin (0.06f * (float) i) * std::exp (-(float) i / 800.0f));
    const auto file = folder / "hits.wav";
    orvel::test::writeAudioFile (file, audio, 44100.0, 24);
    auto s = makeSlicer (waves);
    s->setSlices ({ 0, 100 });
    const auto saved = s->saveState();
    s->loadAudioFile (file);
    // Two beats, so that straight eighths have something to cut; with a length of 0 they'd leave
    // the slices and the revision alone.
    s->sample.length = 2.0;

    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool counts;
    };
    // The changes run later, in table order, on one shared node, so each starts from what the one
    // before left. The case that sets the length to 0 comes after the straight cut that needs a
    // length. Setting equal markers again counts too: the revision counts replacements, not
    // differences.
    const Case cases[] = {
        { "markers set", [&] { s->setSlices ({ 0, 500, 9000 }); }, true },
        { "the same markers set again", [&] { s->setSlices ({ 0, 500, 9000 }); }, true },
        { "straight eighths", [&] { s->applyStraightSlices (Slicer::straightEighths); }, true },
        { "transients detected", [&] { s->applyTransientDetection(); }, true },
        { "a saved state restored", [&] { s->restoreState (saved); }, true },
        { "a new snapshot issued", [&] { s->updateAudioSnapshot(); }, false },
        { "audio loaded", [&] { s->loadAudioFile (file); }, false },
        { "an unreadable loop refused", [&] { s->loadRexFile (file); }, false },
        { "straight slices at no length", [&] { s->sample.length = 0.0; s->applyStraightSlices (1); }, false },
        { "a read", [&] { (void) s->getSlices(); }, false },
    };
    std::vector<std::int64_t> copy;
    // Room for more slices than any case makes. copySlices then has no need to reallocate, and the
    // data pointer taken here must stay the same through every case.
    copy.reserve (64);
    const auto* storage = copy.data();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = s->getSlicesRevision();
        c.change();
        EXPECT_EQ (s->getSlicesRevision(), before + (c.counts ? 1 : 0));
        // A copy holds the slices at the revision it returns, in the reader's own storage.
        EXPECT_EQ (s->copySlices (copy), s->getSlicesRevision());
        EXPECT_EQ (copy, s->getSlices());
        EXPECT_EQ (copy.data(), storage);
    }
    EXPECT_NE (Slicer().getSlicesRevision(), 0u) << "0 stays free for a reader that holds no copy";
}

using SlicerSaving = SlicerFixture;

TEST_F (SlicerSaving, MarkersAndSettingsSurviveSaveFactoryAndRestore)
{
    auto s = makeSlicer (waves);
    s->loadAudioFile (writeSine (folder / "src/loop.wav", 2, 30000, 48000.0));
    s->setSlices ({ 0, 7000, 15000, 29000 });
    // Assigned directly, because cutting by mode would replace the four markers.
    s->sliceMode = 2;
    s->transientSensitivity = 0.8f;
    s->setParameterValue ("gain", 1.5f);

    auto r = reopen (*s, folder / "reopened");
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->getSlices(), s->getSlices());
    EXPECT_EQ (r->sliceMode, 2);
    EXPECT_FLOAT_EQ (r->transientSensitivity, 0.8f);
    EXPECT_DOUBLE_EQ (r->sample.audioSampleRate, 48000.0);
    EXPECT_EQ (r->sample.numChannels, 2);
    EXPECT_DOUBLE_EQ (r->sample.length, s->sample.length);
    EXPECT_FLOAT_EQ (r->getGain(), 1.5f);
    EXPECT_EQ (r->getAudioBuffer()->getNumSamples(), 30000);
    const auto snapshot = loadNodeAudioSnapshot (r->getSnapshotSlot());
    EXPECT_EQ (snapshot->sliceStarts, s->getSlices());
    EXPECT_EQ (snapshot->sampleRate, 48000.0);

    // Without the sample: the markers stay, the snapshot holds them with no audio.
    auto tree = s->saveState();
    // With these two keys gone and an empty waves folder, the restore finds no audio.
    tree.removeProperty ("sampleHash", nullptr);
    tree.removeProperty ("embeddedAudio", nullptr);
    auto missing = std::make_unique<Slicer>();
    missing->wavesFolder = (folder / "missing").getFullPathName();
    missing->restoreState (tree);
    EXPECT_EQ (missing->getSlices(), s->getSlices());
    const auto bare = loadNodeAudioSnapshot (missing->getSnapshotSlot());
    EXPECT_EQ (bare->sliceStarts, s->getSlices());
    EXPECT_EQ (bare->getNumSamples(), 0);

    // A preset wave leaves the audio to the wave library.
    auto preset = s->saveState();
    preset.setProperty ("presetWaveId", "wave-3", nullptr);
    Slicer p;
    p.wavesFolder = (folder / "preset").getFullPathName();
    p.restoreState (preset);
    EXPECT_EQ (p.getAudioBuffer()->getNumSamples(), 0);
    EXPECT_EQ (p.getSlices(), s->getSlices());
}

TEST_F (SlicerSaving, BadSavedValuesAreReadSafely)
{
    auto s = makeSlicer (waves);
    s->loadAudioFile (writeSine (folder / "src/loop.wav", 1, 20000, 48000.0));
    auto tree = s->saveState();
    tree.setProperty ("audioSampleRate", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // A ValueTree is a handle to shared data, so markers appended here land in tree itself.
    auto markers = tree.getChildWithName ("SliceMarkers");
    // Out of order, before the start and past the end of the 20000 samples. The node had no slices
    // of its own, so the restored list is these four.
    for (auto pos : { 9000, -50, 3000, 999999 })
    {
        juce::ValueTree marker ("Marker");
        marker.setProperty ("pos", pos, nullptr);
        markers.appendChild (marker, nullptr);
    }

    Slicer r;
    r.wavesFolder = (folder / "bad").getFullPathName();
    r.restoreState (tree);
    EXPECT_DOUBLE_EQ (r.sample.audioSampleRate, 48000.0); // the file's rate wins
    EXPECT_EQ (r.getSlices(), (std::vector<std::int64_t> { 9000, -50, 3000, 999999 })); // kept as saved
    // The odd markers are reported, not repaired.
    EXPECT_GE (orvel::test::countLogLines ("WARN", "are out of order or outside the audio"), 1);
}

} // namespace slicerTest
