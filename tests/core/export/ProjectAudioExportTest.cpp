// Exporting a project to an audio file: a Pattern playing into a Tidwel cabled into the Mixer,
// rendered offline through "~Master" and its mastering chain. The notes land on the beat grid to
// the sample at every rate, two exports are the same bytes, the file is as loud as the live meter
// reads, the engaged maximizer holds its ceiling in the file, FLAC holds the WAV's samples, MP3
// keeps the rate and length, and a cancel, a refused setting or a failed write leaves no file and
// the project playing as before.

#include "core/export/ExportTestSupport.h"
#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "core/project/playback/TransportOnsetSupport.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "core/export/ProjectAudioExport.h"
#include "core/project/InternalPluginHelpers.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/MasteringChainTree.h"


#include <cmath>

namespace orvel::test::projectAudioExportTest
{
namespace
{

using Export = ProjectAudioExport;
constexpr int warmBassPreset = 2; // fast attack, no chorus, no reverb
constexpr int notePitch = 48;

std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::AudioBuffer<float> readAudio (const juce::File& file)
{
    return readExportedAudio (file);
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Hidden files count too: the temporary files are hidden.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    return names;
}

/** A stream that takes the first `capacity` bytes and then fails, as a full disk does. */
struct FillingStream : juce::OutputStream
{
    explicit FillingStream (size_t bytes) : capacity (bytes) {}
    void flush() override {}
    bool setPosition (juce::int64 p) override
    {
        position = p;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t n) override
    {
        if ((size_t) position + n > capacity)
            return false;
        position += (juce::int64) n;
        return true;
    }
    size_t capacity;
    juce::int64 position = 0;
};

struct ExportRoad : ConnectionTest
{
    ExportRoad()
    {
        driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        project->ensureMasterTrack();
        chain = project->getMasteringChainPlugin();

        // One short note on every beat of a 4-beat loop, with silence between them.
        pattern = add<Pattern> ("Pat");
        for (int beat = 0; beat < 4; ++beat)
            pattern->addNote (makeNote (beat, 0.125, notePitch, 1.0f));
        tidwel = project->loadInternalPluginAsNode ("tidwel");
        applyTidwelPreset (tidwel->getPlugin(), warmBassPreset);
        dynamic_cast<TidwelPlugin&> (*tidwel->getPlugin()).setSettingValue ("ampRelease", 0.005f);
        mixer = addMixer();
        using R = OrvelProject::ConnectionResult;
        EXPECT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
        EXPECT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);
    }

    Export::Options options (const juce::String& name, Export::Format format = Export::Format::wav32f, double rate = 48000.0)
    {
        Export::Options o;
        o.range = Export::Range::bars;
        o.bars = 2;
        o.sampleRate = rate;
        o.format = format;
        o.tailSeconds = 0.0;
        o.destination = folder / name;
        return o;
    }

    juce::Result exportWith (const Export::Options& o) { return Export::run (*project, o, &summary); }

    void engage (bool on)
    {
        auto settings = chain->getState();
        settings.globalBypassed = ! on;
        settings.maximizer.drive = 12.0f;
        settings.maximizer.ceiling = -1.0f;
        chain->setState (settings);
        chain->setHostMasterGainDb (24.0f); // hot enough that the unlimited mix goes far over the ceiling
    }

    double masterGain() const { return juce::Decibels::decibelsToGain ((double) project->getEdit()->getMasterVolumeDb(), -100.0); }

    TempFolder folder;
    double nowMs = 0.0;
    Export::Summary summary;
    MasteringChainPlugin* chain = nullptr;
    Pattern* pattern = nullptr;
    PluginNode* tidwel = nullptr;
    MixerNode* mixer = nullptr;
};

} // namespace

TEST_F (ExportRoad, NotesStartOnTheBeatGridWithinOneSampleAtEveryRate)
{
    ASSERT_NE (tidwel, nullptr);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // The instrument's own rise: the same note played straight into it at sample 0 crosses
        // the onset threshold a few samples later. Every exported note must show the same delay.
        juce::AudioBuffer<float> alone;
        {
            engine::OfflineRenderer renderer (*project->getEdit(), engine::test::renderOptions (0.2, rate));
            alone.setSize (2, (int) renderer.getTotalSamples());
            tidwel->receiveNoteEvent (NoteEvent::live (notePitch, 1.0f, 1, true));
            bool released = false;
            while (! renderer.isFinished())
            {
                if (! released && renderer.getSamplesRendered() >= (juce::int64) (0.05 * rate))
                {
                    tidwel->receiveNoteEvent (NoteEvent::live (notePitch, 1.0f, 1, false));
                    released = true;
                }
                renderer.renderNextBlock (alone, (int) renderer.getSamplesRendered());
            }
        }
        const auto rise = findOnsets (alone, 0, 1.0e-6f, 1);
        ASSERT_FALSE (rise.empty());
        ASSERT_LT (rise[0], 16) << "the note sounds at once";

        const auto name = "grid" + juce::String ((int) rate) + ".wav";
        ASSERT_TRUE (exportWith (options (name, Export::Format::wav32f, rate)).wasOk());
        const auto audio = readAudio (folder / name);
        ASSERT_EQ (audio.getNumSamples(), (int) std::llround (4.0 * rate)) << "2 bars at 120 BPM, no tail";

        const auto onsets = findOnsets (audio, 0, 1.0e-6f, (int) (0.1 * rate));
        ASSERT_EQ (onsets.size(), 8u);
        for (size_t n = 0; n < onsets.size(); ++n)
            EXPECT_NEAR (onsets[n], (double) n * 0.5 * rate + rise[0], 1.0) << "note " << n;
    }
}

TEST_F (ExportRoad, TwoExportsAreTheSameBytes)
{
    ASSERT_TRUE (exportWith (options ("first.wav")).wasOk());
    ASSERT_TRUE (exportWith (options ("second.wav")).wasOk());
    juce::MemoryBlock first, second;
    ASSERT_TRUE ((folder / "first.wav").loadFileAsData (first));
    ASSERT_TRUE ((folder / "second.wav").loadFileAsData (second));
    EXPECT_GT (readAudio (folder / "first.wav").getMagnitude (0, 0, 48000 * 4), 0.05f) << "not silent";
    EXPECT_TRUE (first == second);
}

TEST_F (ExportRoad, TwoExportsInOneSessionAreTheSameBytesWithRandomSourcesAndDrumNoise)
{
    // A Generator draws its notes at random; the drums' snare and hat are noise.
    auto* generator = add<Generator> ("Gen");
    auto* beat = add<Pattern> ("Beat");
    for (int step = 0; step < 8; ++step)
        beat->addNote (makeNote (0.5 * step, 0.25, step % 2 == 0 ? 38 : 42, 1.0f));
    auto* drums = project->loadInternalPluginAsNode ("quarro");
    ASSERT_NE (drums, nullptr);
    using R = OrvelProject::ConnectionResult;
    ASSERT_EQ (project->addConnection (generator, 0, tidwel, 0), R::connected);
    ASSERT_EQ (project->addConnection (beat, 0, drums, 0), R::connected);
    ASSERT_EQ (project->addConnection (drums, 0, mixer, 0), R::connected);

    // Live playback between the exports draws on as it does.
    renderPlaying (*project, nowMs, 2.0, 48000.0, 64);
    for (const auto* name : { "first.wav", "second.wav" })
        ASSERT_TRUE (exportWith (options (name)).wasOk());
    juce::MemoryBlock first, second;
    ASSERT_TRUE ((folder / "first.wav").loadFileAsData (first));
    ASSERT_TRUE ((folder / "second.wav").loadFileAsData (second));
    EXPECT_GT (readAudio (folder / "first.wav").getMagnitude (0, 0, 48000 * 4), 0.05f) << "not silent";
    EXPECT_TRUE (first == second);
}

TEST_F (ExportRoad, TheFileIsAsLoudAsTheLiveMeterReads)
{
    // The chain on with its own settings: its meter runs only while it is on.
    auto settings = chain->getState();
    settings.globalBypassed = false;
    chain->setState (settings);
    // Played as live playback plays it; the chain's meter measures what leaves the program (the
    // edit's master volume comes before the chain).
    renderPlaying (*project, nowMs, 8.0, 48000.0, 64);
    const auto meter = chain->getMeterSnapshot();
    ASSERT_GT (meter.integratedLufs, -70.0f);

    auto o = options ("loud.wav");
    o.bars = 4;
    ASSERT_TRUE (exportWith (o).wasOk());
    EXPECT_NEAR (summary.integratedLufs, meter.integratedLufs, 0.2f);
    EXPECT_NEAR (summary.seconds, 8.0, 1.0e-9);
    EXPECT_TRUE (summary.file == folder / "loud.wav");
}

TEST_F (ExportRoad, AChainSavedBeforeKeepsTheMasterVolumeAfterItAndItsLevel)
{
    // A chain whose saved tree does not say where the master volume goes came from a project
    // saved before it went ahead of the chain: that project keeps the level it had.
    engage (true);
    chain->setHostMasterGainDb (6.0f);
    struct Case
    {
        const char* what;
        bool keepKey;
        bool before;
        float expectedOffsetDb;   // of the file from the chain's own output meter
    };
    const float masterDb = (float) juce::Decibels::gainToDecibels (masterGain());
    for (const auto& c : { Case { "saved by this version", true, true, 0.0f }, Case { "saved before", false, false, masterDb } })
    {
        SCOPED_TRACE (c.what);
        auto tree = chain->createStateTree();
        if (! c.keepKey)
            tree.removeProperty ("masterVolumeBeforeChain", nullptr);
        ASSERT_TRUE (chain->restoreStateTree (tree));
        EXPECT_EQ (chain->isMasterVolumeBeforeChain(), c.before);

        renderPlaying (*project, nowMs, 8.0, 48000.0, 64);
        const auto meter = chain->getMeterSnapshot();
        ASSERT_GT (meter.integratedLufs, -70.0f);
        auto o = options (juce::String (c.what).replaceCharacter (' ', '-') + ".wav");
        o.bars = 4;
        ASSERT_TRUE (exportWith (o).wasOk());
        EXPECT_NEAR (summary.integratedLufs, meter.integratedLufs + c.expectedOffsetDb, 0.2f);
        EXPECT_NEAR (summary.truePeakDb, meter.truePeakDb + c.expectedOffsetDb, 0.3f);
    }
}

TEST_F (ExportRoad, AnExportThatClipsSaysSoAndPointsToTheLimiter)
{
    struct Case
    {
        float hostGainDb;
        bool clips;
    };
    engage (false);
    for (const auto& c : { Case { 24.0f, true }, Case { -12.0f, false } })
    {
        SCOPED_TRACE (c.hostGainDb);
        chain->setHostMasterGainDb (c.hostGainDb);
        auto o = options ("level" + juce::String ((int) c.hostGainDb) + ".wav", Export::Format::wav24);
        ASSERT_TRUE (exportWith (o).wasOk());
        const auto warning = Export::describeClipping (summary);
        EXPECT_EQ (summary.clippedSamples > 0, c.clips);
        EXPECT_EQ (summary.truePeakDb > 0.0f, c.clips);
        if (c.clips)
        {
            EXPECT_TRUE (warning.contains ("clips")) << warning;
            EXPECT_TRUE (warning.contains ("maximizer")) << warning;
        }
        else
            EXPECT_TRUE (warning.isEmpty()) << warning;
    }
}

TEST_F (ExportRoad, ATailWhoseTimeRunsOutWhileItSoundsEndsWithAFadeAndABodyEndsAsItIs)
{
    // A release of 5 s outlasts a tail of 0.5 s.
    dynamic_cast<TidwelPlugin&> (*tidwel->getPlugin()).setSettingValue ("ampRelease", 5.0f);
    pattern->clearNotes();
    pattern->addNote (makeNote (3.0, 0.9, notePitch, 1.0f));
    struct Case
    {
        double tail;
        bool fades;
    };
    for (const auto& c : { Case { 0.5, true }, Case { 0.0, false } })
    {
        SCOPED_TRACE (c.tail);
        auto o = options ("tail" + juce::String (c.tail) + ".wav");
        o.bars = 1;
        o.tailSeconds = c.tail;
        ASSERT_TRUE (exportWith (o).wasOk());
        const auto audio = readAudio (o.destination);
        ASSERT_EQ (audio.getNumSamples(), (int) std::llround ((2.0 + c.tail) * 48000.0));

        const int fade = (int) std::ceil (Export::tailFadeSeconds * 48000.0);
        const int end = audio.getNumSamples();
        const float before = audio.getRMSLevel (0, end - 2 * fade, fade);
        const float lastFiveMs = audio.getRMSLevel (0, end - 240, 240);
        const float lastSample = std::abs (audio.getSample (0, end - 1));
        ASSERT_GT (before, 1.0e-3f) << "still sounding as the file ends";
        if (c.fades)
        {
            // The last tailFadeSeconds fall steadily to nothing: no step at the end.
            const int quarter = fade / 4;
            for (int q = 1; q < 4; ++q)
                EXPECT_LT (audio.getRMSLevel (0, end - fade + q * quarter, quarter), audio.getRMSLevel (0, end - fade + (q - 1) * quarter, quarter))
                    << "quarter " << q;
            EXPECT_LT (juce::Decibels::gainToDecibels (lastFiveMs / before), -20.0f) << "the last 5 ms are faded";
            EXPECT_LT (lastSample, 1.0e-3f * before) << "down to nothing at the last sample";
        }
        else
        {
            EXPECT_GT (lastFiveMs, 0.5f * before) << "the body is not faded: a loop stays whole";
        }
    }
}

TEST_F (ExportRoad, TheEngagedMaximizerHoldsItsCeilingInTheFile)
{
    // The master volume comes before the chain: the maximizer's ceiling is the file's.
    const double ceiling = juce::Decibels::decibelsToGain (-1.0);
    struct Case
    {
        bool engaged;
        float peak = 0.0f;
    };
    std::vector<Case> cases { { true }, { false } };
    for (auto& c : cases)
    {
        engage (c.engaged);
        auto o = options (c.engaged ? "engaged.wav" : "bypassed.wav");
        ASSERT_TRUE (exportWith (o).wasOk());
        const auto audio = readAudio (o.destination);
        c.peak = std::max (audio.getMagnitude (0, 0, audio.getNumSamples()), audio.getMagnitude (1, 0, audio.getNumSamples()));
        if (c.engaged)
        {
            EXPECT_LE (summary.truePeakDb, (float) juce::Decibels::gainToDecibels (ceiling) + 0.1f);
        }
    }
    EXPECT_LE (cases[0].peak, (float) ceiling);
    EXPECT_GT (cases[0].peak, 0.8f * (float) ceiling) << "the maximizer works close to its ceiling";
    EXPECT_GT (cases[1].peak, 1.5f * (float) ceiling) << "bypassed, the same mix goes over: the chain is in the file";
}

TEST_F (ExportRoad, FlacDecodesToTheSamplesOfTheWav)
{
    ASSERT_TRUE (exportWith (options ("same.wav", Export::Format::wav24)).wasOk());
    ASSERT_TRUE (exportWith (options ("same.flac", Export::Format::flac)).wasOk());
    const auto wav = readAudio (folder / "same.wav");
    const auto flac = readAudio (folder / "same.flac");
    ASSERT_EQ (flac.getNumSamples(), wav.getNumSamples());
    ASSERT_EQ (flac.getNumChannels(), 2);
    EXPECT_GT (wav.getMagnitude (0, 0, wav.getNumSamples()), 0.05f);
    EXPECT_EQ (largestSampleDifference (wav, flac), 0.0f);
}

TEST_F (ExportRoad, Mp3KeepsTheChosenRateAndLength)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto name = "song" + juce::String ((int) rate) + ".mp3";
        ASSERT_TRUE (exportWith (options (name, Export::Format::mp3, rate)).wasOk());
        auto reader = openAudio (folder / name);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, rate);
        // The decoder may add the encoder's delay and padding: at most a few frames of 1152.
        const double expected = 4.0 * rate;
        EXPECT_GE ((double) reader->lengthInSamples, expected - 1.0);
        EXPECT_LE ((double) reader->lengthInSamples, expected + 3 * 1152);
    }
    EXPECT_EQ (filesIn (folder.get()).size(), 2) << filesIn (folder.get()).joinIntoString (", ");
}

TEST_F (ExportRoad, ACancelAfterTenPercentLeavesNothingAndPlaybackGoesOn)
{
    project->startPlayback();
    auto o = options ("cancelled.wav");
    o.bars = 16;
    Export exporter (*project, o);
    ASSERT_EQ (exporter.getState(), Export::State::rendering);
    while (exporter.getProgress() < 0.1)
        ASSERT_TRUE (exporter.renderSlice (1.0));
    EXPECT_LT (exporter.getProgress(), 0.5);
    EXPECT_GT (exporter.getBarsDone(), 0);
    EXPECT_EQ (exporter.getTotalBars(), 16);
    exporter.cancel();
    EXPECT_FALSE (exporter.renderSlice (1.0));
    EXPECT_EQ (exporter.getState(), Export::State::cancelled);
    EXPECT_TRUE (exporter.getError().contains ("cancelled"));
    EXPECT_TRUE (filesIn (folder.get()).isEmpty()) << filesIn (folder.get()).joinIntoString (", ");
    EXPECT_TRUE (project->isPlaying()) << "playback is restored after the render";
}

TEST_F (ExportRoad, BadSettingsAreRefusedClearlyAndChangeNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (Export::Options&)> change;
        const char* said;
    };
    const std::vector<Case> cases {
        { "no bars", [] (Export::Options& o) { o.bars = 0; }, "bars" },
        { "too many bars", [] (Export::Options& o) { o.bars = 100000; }, "bars" },
        { "a rate not offered", [] (Export::Options& o) { o.sampleRate = 22050.0; }, "sample rate" },
        { "MP3 at 96 kHz", [] (Export::Options& o) { o.format = Export::Format::mp3; o.sampleRate = 96000.0; }, "MP3" },
        { "a missing folder", [this] (Export::Options& o) { o.destination = (folder / "missing").getChildFile ("out.wav"); }, "does not exist" },
        { "an unwritable folder", [] (Export::Options& o) { o.destination = juce::File ("/proc/orvel-export.wav"); }, "/proc" },
        { "a folder as the file", [this] (Export::Options& o) { o.destination = folder.get(); }, "folder" },
        { "a negative tail", [] (Export::Options& o) { o.tailSeconds = -1.0; }, "tail" },
        { "the song", [] (Export::Options& o) { o.range = Export::Range::song; }, "song" },
    };

    project->startPlayback();
    const auto before = project->saveToValueTree().toXmlString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto o = options ("bad.wav");
        c.change (o);
        const auto result = exportWith (o);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().containsIgnoreCase (c.said)) << result.getErrorMessage();
        EXPECT_TRUE (project->isPlaying());
        EXPECT_FALSE (project->getClock().getUsesTimerThread()) << "the clock is driven as before";
    }
    EXPECT_TRUE (filesIn (folder.get()).isEmpty()) << filesIn (folder.get()).joinIntoString (", ");
    EXPECT_FALSE (juce::File ("/proc/orvel-export.wav").exists());
    EXPECT_EQ (project->saveToValueTree().toXmlString(), before) << "the project is unchanged";
}

TEST_F (ExportRoad, AWriteThatFailsPartWayLeavesNoFileAndSaysWhy)
{
    project->startPlayback();
    for (auto format : { Export::Format::wav16, Export::Format::flac, Export::Format::mp3 })
    {
        SCOPED_TRACE ((int) format);
        auto o = options ("full" + Export::extensionFor (format), format);
        o.openStream = [] (const juce::File&) { return std::make_unique<FillingStream> (100000); };
        const auto result = exportWith (o);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("disk")) << result.getErrorMessage();
        EXPECT_TRUE (filesIn (folder.get()).isEmpty()) << filesIn (folder.get()).joinIntoString (", ");
        EXPECT_TRUE (project->isPlaying());
    }
}

TEST_F (ExportRoad, TheLoopOfTheLongestSourceIsTheDefaultLengthAndTheTailIsCutInSilence)
{
    // A second source with a 6-beat loop on a clock at half speed plays 12 master beats.
    auto* longer = add<Pattern> ("Long");
    longer->states[0].length = 6.0;
    longer->ratioNum = 1;
    longer->ratioDen = 2;
    EXPECT_DOUBLE_EQ (Export::longestLoopBeats (*project), 12.0);
    project->removeNode (longer);
    EXPECT_DOUBLE_EQ (Export::longestLoopBeats (*project), 4.0);

    // The last note rings on for a second after its end: the tail keeps it, then stops 0.5 s
    // after the output fell below -90 dBFS, well before the 5 s allowed.
    dynamic_cast<TidwelPlugin&> (*tidwel->getPlugin()).setSettingValue ("ampRelease", 1.0f);
    auto o = options ("loop.wav");
    o.range = Export::Range::loop;
    o.tailSeconds = 5.0;
    ASSERT_TRUE (exportWith (o).wasOk());
    EXPECT_GT (summary.seconds, 2.0 + 0.6);
    EXPECT_LT (summary.seconds, 2.0 + 2.0);
    const auto audio = readAudio (o.destination);
    const float silence = juce::Decibels::decibelsToGain (-90.0f);
    EXPECT_GT (audio.getMagnitude (0, 96000, 4800), silence) << "the release sounds after the loop's end";
    EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples() - 24000, 24000), silence);
    EXPECT_GE (std::max (audio.getMagnitude (0, audio.getNumSamples() - 24000 - 4800, 4800),
                         audio.getMagnitude (1, audio.getNumSamples() - 24000 - 4800, 4800)),
               silence) << "the tail is cut 0.5 s into the silence";
}

} // namespace orvel::test::projectAudioExportTest
