// Sample nodes given damaged audio: a file that is missing or unreadable leaves a Waveform,
// Slicer or Granular node silent, a file cut short plays the audio it holds, each with exactly
// one warning, whether it is loaded into the node or comes back with a saved project.

#include "core/project/ConnectionTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "support/DamagedAudio.h"

#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "core/project/UnrestoredNodes.h"
#include "core/services/SampleStore.h"
#include "engine/media/CheckedAudioReader.h"

#include <random>

namespace orvel::test::damagedSampleAudioTest
{
namespace
{
constexpr double rate = 44100.0;
using R = OrvelProject::ConnectionResult;
using engine::CheckedAudioReader;

enum class Kind
{
    waveform,
    slicer,
    granular
};

enum class Damage
{
    none,
    truncated,
    unreadable,
    missing
};

const char* kindName (Kind kind)
{
    return kind == Kind::waveform ? "Waveform" : kind == Kind::slicer ? "Slicer" : "Granular";
}

const char* damageName (Damage damage)
{
    switch (damage)
    {
        case Damage::none:       return "intact";
        case Damage::truncated:  return "truncated";
        case Damage::unreadable: return "unreadable";
        case Damage::missing:    return "missing";
    }
    return "";
}

/** Keeps the file's header and the first half of its sample bytes, as a copy cut short does. */
void truncate (const juce::File& file)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 1000u);
    const size_t kept = 44 + (bytes.getSize() - 44) / 2;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), kept));
}

void damage (const juce::File& file, Damage how)
{
    switch (how)
    {
        case Damage::none:       break;
        case Damage::truncated:  truncate (file); break;
        case Damage::unreadable: ASSERT_TRUE (file.replaceWithText ("RIFF? no, just text that names itself .wav")); break;
        case Damage::missing:    ASSERT_TRUE (file.deleteFile()); break;
    }
}

struct DamagedSampleAudio : ConnectionTest
{
    DamagedSampleAudio() { project->ensureMasterTrack(); }

    void freshProject()
    {
        project.reset();
        project = std::make_unique<OrvelProject> (env.engine);
        project->ensureMasterTrack();
    }

    /** "<Kind>-<tag><n>": the node's name and its file's base name, unique across tests. */
    juce::String nameFor (Kind kind) { return juce::String (kindName (kind)) + "-" + tag + juce::String (++made); }

    juce::File toneFile (const juce::String& baseName)
    {
        const auto file = files / (baseName + ".wav");
        // A tone of its own, so that every file is an entry of its own in the sample store.
        EXPECT_TRUE (engine::test::writeSineFile (file, rate, 300.0 + 10.0 * made, 1.0));
        return file;
    }

    /** A node of that kind that has loaded the file (named like the file), with four slices
        for a Slicer, note-triggered grains for a Granular node. */
    CompositionNode* addLoaded (Kind kind, const juce::String& name, const juce::File& file)
    {
        CompositionNode* node = nullptr;
        if (kind == Kind::waveform)
        {
            auto* waveform = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
            waveform->loadAudioFile (file);
            node = waveform;
        }
        else if (kind == Kind::slicer)
        {
            auto* slicer = static_cast<Slicer*> (project->addNode (std::make_unique<Slicer>()));
            slicer->loadAudioFile (file);
            slicer->setSlices ({ 0, 11025, 22050, 33075 });
            node = slicer;
        }
        else
        {
            auto* granular = static_cast<Granular*> (project->addNode (std::make_unique<Granular>()));
            granular->granularMode.store (Granular::midiTriggered);
            granular->loadAudioFile (file);
            node = granular;
        }
        node->name = name;
        return node;
    }

    /** Wires the node as the editors do and cables it into the Mixer and from the Pattern. */
    void wireAndCable (CompositionNode& node, Pattern& pattern, CompositionNode& mixer)
    {
        if (dynamic_cast<Slicer*> (&node) != nullptr)
            project->wireUpSlicer (&node);
        else if (dynamic_cast<Granular*> (&node) != nullptr)
            project->wireUpGranular (&node);
        else
            project->wireUpWaveform (&node);
        ASSERT_EQ (project->addConnection (&node, 0, &mixer, 0), R::connected);
        if (dynamic_cast<Waveform*> (&node) == nullptr)
        {
            ASSERT_EQ (project->addConnection (&pattern, 0, &node, 0), R::connected);
        }
    }

    /** Plays a note into the sample players and renders half a second; the peak. */
    float play (CompositionNode& pattern)
    {
        project->routeNoteEvent (&pattern, noteOn (SlicerPlugin::baseNote + 1), -1, 0);
        project->routeNoteEvent (&pattern, noteOn (60), -1, 0);
        const auto out = engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (0.5, rate, 256));
        return out.getMagnitude (0, out.getNumSamples());
    }

    static int warnings (const juce::String& text)
    {
        Logger::instance().flush();
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString()))
            n += line.contains (" WARN") && line.contains (text) ? 1 : 0;
        return n;
    }

    TempFolder files;
    int made = 0;
};
} // namespace

TEST_F (DamagedSampleAudio, ALoadedFileThatIsDamagedPlaysOnlyWhatIsThereWithOneWarning)
{
    for (const auto kind : { Kind::waveform, Kind::slicer, Kind::granular })
        for (const auto how : { Damage::none, Damage::truncated, Damage::unreadable, Damage::missing })
        {
            SCOPED_TRACE (juce::String (kindName (kind)) + ", " + damageName (how));
            freshProject();
            auto* mixer = addMixer();
            auto* pattern = add<Pattern> ("Pat");

            const auto name = nameFor (kind);
            const auto file = toneFile (name);
            damage (file, how);
            auto* node = addLoaded (kind, name, file);
            wireAndCable (*node, *pattern, *mixer);

            const float peak = play (*pattern);
            if (how == Damage::none || how == Damage::truncated)
                EXPECT_GT (peak, 0.01f);
            else
                EXPECT_LT (peak, 1.0e-6f);
            EXPECT_EQ (warnings (name), how == Damage::none ? 0 : 1);
        }
}

TEST_F (DamagedSampleAudio, AWaveformGivenADamagedFileLosesTheTracksOfItsEarlierFile)
{
    auto* mixer = addMixer();
    const auto name = nameFor (Kind::waveform);
    auto* node = static_cast<Waveform*> (addLoaded (Kind::waveform, name, toneFile (name)));
    ASSERT_EQ (project->addConnection (node, 0, mixer, 0), R::connected);
    ASSERT_TRUE (project->hasWaveformTracks (name));

    const auto cut = toneFile (name + "-cut");
    damage (cut, Damage::unreadable);
    node->loadAudioFile (cut);
    node->name = name;
    project->wireUpWaveform (node);
    EXPECT_FALSE (project->hasWaveformTracks (name)) << "the earlier file no longer plays";
    const auto out = engine::OfflineRenderer::renderToBuffer (edit(), engine::test::renderOptions (0.5, rate, 256));
    EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 1.0e-6f);
}

TEST_F (DamagedSampleAudio, SavedAudioThatComesBackDamagedPlaysOnlyWhatIsThereWithOneWarning)
{
    for (const auto how : { Damage::truncated, Damage::missing })
    {
        SCOPED_TRACE (damageName (how));
        const ScopedEnv ownStore { "ORVEL_SAMPLE_STORE_DIR", (files / (juce::String ("store-") + damageName (how))).getFullPathName() };
        freshProject();
        auto* mixer = addMixer();
        auto* pattern = add<Pattern> ("Pat");
        juce::StringArray names;
        for (const auto kind : { Kind::waveform, Kind::slicer, Kind::granular })
        {
            names.add (nameFor (kind));
            auto* node = addLoaded (kind, names[names.size() - 1], toneFile (names[names.size() - 1]));
            wireAndCable (*node, *pattern, *mixer);
        }
        ASSERT_GT (play (*pattern), 0.01f);

        const auto projectFile = files / (juce::String ("project-") + damageName (how) + ".ovi");
        ASSERT_TRUE (project->saveToFile (projectFile));
        // The saved audio lives in the sample store: damage every entry there.
        const auto entries = getSampleStoreFolder().findChildFiles (juce::File::findFiles, true, "*.wav");
        ASSERT_EQ (entries.size(), 3);
        for (const auto& entry : entries)
            damage (entry, how);

        ASSERT_TRUE (project->loadFromFile (projectFile));
        project->reconnectNodesAfterLoad();
        engine::test::pumpMessages (50);

        CompositionNode* loadedPattern = nullptr;
        for (const auto& node : project->getNodes())
            if (dynamic_cast<Pattern*> (node.get()) != nullptr)
                loadedPattern = node.get();
        ASSERT_NE (loadedPattern, nullptr);
        // A file cut short plays what it holds; any other damage leaves every kind silent and named.
        juce::StringArray silent;
        for (const auto& unrestored : findUnrestoredNodes (*project))
            silent.add (unrestored.nodeName);
        if (how == Damage::truncated)
        {
            EXPECT_GT (play (*loadedPattern), 0.01f) << "the audio that is there plays";
            EXPECT_TRUE (project->hasWaveformTracks (names[0]));
            EXPECT_TRUE (silent.isEmpty()) << silent.joinIntoString (", ");
        }
        else
        {
            EXPECT_LT (play (*loadedPattern), 1.0e-6f);
            EXPECT_FALSE (project->hasWaveformTracks (names[0])) << "the saved lane tracks do not play the old copy";
            EXPECT_EQ (silent, names);
        }
        for (const auto& name : names)
            EXPECT_EQ (warnings (name), 1) << name;
    }
}

// A float file whose samples are not numbers, infinite or 1e20: every kind plays it at no more
// than +12 dBFS (the loudest an outside file may be), never at +396 dBFS, and says once which file.
TEST_F (DamagedSampleAudio, SamplesThatAreNotNumbersOrAbsurdPlayAtMostTwelveDecibelsWithOneWarning)
{
    for (const auto kind : { Kind::waveform, Kind::slicer, Kind::granular })
    {
        SCOPED_TRACE (kindName (kind));
        freshProject();
        auto* mixer = addMixer();
        auto* pattern = add<Pattern> ("Pat");
        const auto name = nameFor (kind);
        const auto file = files / (name + ".wav");
        ASSERT_TRUE (writeBytes (file, wavBytes (2, 44100, true, 44100, damagedSample)));
        auto* node = addLoaded (kind, name, file);
        wireAndCable (*node, *pattern, *mixer);

        const float peak = play (*pattern);
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_LE (peak, CheckedAudioReader::maxSampleLevel);
        EXPECT_EQ (warnings (name), 1);
    }
}

// An MP3 whose frames were overwritten with noise plays through the players no louder than the
// loudest an outside file may be: its damaged frames never blast.
TEST_F (DamagedSampleAudio, AnMp3WithDamagedFramesPlaysAtMostTwelveDecibels)
{
    for (const auto kind : { Kind::slicer, Kind::granular })
    {
        SCOPED_TRACE (kindName (kind));
        freshProject();
        auto* mixer = addMixer();
        auto* pattern = add<Pattern> ("Pat");
        const auto name = nameFor (kind);
        const auto file = files / (name + ".mp3");
        ASSERT_TRUE (writeMp3File (file, sineBuffer (2, 44100, rate, 440.0, 0.5f), 44100));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        std::mt19937 random (5);
        for (size_t i = 600; i < bytes.getSize(); ++i)
            if ((i / 200) % 2 == 1)
                static_cast<std::uint8_t*> (bytes.getData())[i] = (std::uint8_t) random();
        ASSERT_TRUE (writeBytes (file, bytes));
        auto* node = addLoaded (kind, name, file);
        wireAndCable (*node, *pattern, *mixer);

        const auto* slicer = dynamic_cast<Slicer*> (node);
        const auto decoded = slicer != nullptr ? slicer->getAudioBuffer() : static_cast<Granular*> (node)->getAudioBuffer();
        ASSERT_GT (decoded->getNumSamples(), 0);
        EXPECT_LE (peakOf (*decoded), CheckedAudioReader::maxSampleLevel);
        const float peak = play (*pattern);
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_LE (peak, CheckedAudioReader::maxSampleLevel);
    }
}

} // namespace orvel::test::damagedSampleAudioTest
