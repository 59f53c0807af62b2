// Song routing in a real project: the song plug-ins a part gets on its endpoint's track, their
// reuse on later passes, the MIDI Output part's own track, mute and solo, the problems that keep
// playback from starting, and starting, seeking and looping the transport; audio clips read
// from the sample store, their first places read ahead, and a looped one on a running device.

#include "core/project/ConnectionTestSupport.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/RandomSource.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiOutputTestSupport.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "engine/media/CheckedAudioReader.h"
#include "engine/media/MediaTestSupport.h"
#include "engine/model/TempoSequence.h"
#include "song/automation/SongParameterBridge.h"
#include "song/automation/SongParameterBridgeImpl.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"
#include "song/playback/SongMidiOutputPlugin.h"
#include "base/Logger.h"
#include "support/DamagedAudio.h"
#include "support/PostedMessages.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvel::test::songControllerRoutingTest
{
using namespace orvel::song;

namespace
{
// A song plug-in is told by its songRole property, and one without that property counts as "midi",
// so it reads "song midi". Other plug-ins give their own type name. The plug-in must not be null:
// the cast accepts null, but both returns read through the pointer.
juce::String roleOf (engine::Plugin* plugin)
{
    if (dynamic_cast<SongPlaybackPlugin*> (plugin) == nullptr)
        return plugin->getPluginType();
    return "song " + plugin->state.getProperty ("songRole", "midi").toString();
}

/** The plug-in chain of a track, song plug-ins by role and others by type. */
std::vector<juce::String> chainOf (engine::AudioTrack& track)
{
    std::vector<juce::String> out;
    for (auto* plugin : track.getPluginList())
        out.push_back (roleOf (plugin));
    return out;
}

// One note, number 60 on channel 1, sounding from beat 0 to beat 0.5 whatever the length is; the
// length goes into lengthBeats alone. Each call makes a new revision, so clips given one this way
// share nothing a test might change.
std::shared_ptr<PerformanceRevision> noteAtZero (double length)
{
    auto p = std::make_shared<PerformanceRevision>();
    p->lengthBeats = length;
    p->events.push_back ({ 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    p->events.push_back ({ 0.5, juce::MidiMessage::noteOff (1, 60) });
    return p;
}

// The tests build a small project, fill the song document through the helpers, switch song mode on
// and run a routing or preparation pass. They then read the controller's Impl directly: its maps
// of plug-ins, tracks and audio readers, and its build and pending-start state. Parts and clips
// are plain document data, so a change to them shows in the plug-ins after the next pass, not at
// once.
struct SongRouting : ConnectionTest
{
    SongController& controller() { return project->getSongController(); }
    SongController::Impl& impl() { return controller().getImpl(); }
    SongDocument& document() { return controller().getDocument(); }

    // The reference is to the copy stored in the document, not to the local, so a test can edit
    // the part through it. Use it, or copy its id, before adding another part, since growing the
    // list may move its elements.
    SongPart& addPart (const juce::String& name, const juce::Uuid& endpoint)
    {
        SongPart part;
        part.name = name;
        part.endpointNodeId = endpoint;
        document().parts.push_back (part);
        return document().parts.back();
    }

    /** A clip with a prepared performance, as an installed build leaves it. */
    SongClip& addReadyClip (const SongPart& part, const juce::String& name, double start, double length)
    {
        // Status and performance are both set because a clip lacking either is reported as a
        // playback problem. The performance is 4 beats long whatever length the clip has, so an
        // 8-beat clip is twice as long as what it plays.
        SongClip clip;
        clip.partId = part.id;
        clip.name = name;
        clip.startBeat = start;
        clip.lengthBeats = length;
        clip.status = SongClip::Status::Ready;
        clip.performance = noteAtZero (4.0);
        document().clips.push_back (clip);
        return document().clips.back();
    }

    /** A clip looping a performance of that many beats whose audio (a sample store copy of the
        file, made at 120 BPM) plays from the clip's source offset. */
    SongClip& addAudioClip (const SongPart& part, const juce::File& wav, double performanceBeats, double start,
                            double length, double offset = 0.0)
    {
        // The clip comes with the plain one-note performance, which is replaced below once the
        // audio one is complete.
        auto& clip = addReadyClip (part, "Audio", start, length);
        auto performance = std::make_shared<PerformanceRevision>();
        performance->lengthBeats = performanceBeats;
        // The tempo ties beats to the file's time: at 120 BPM two beats are one second, so a
        // source offset of 6 beats is 3 s into the file.
        performance->controls.setProperty ("tempo", 120.0, nullptr);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The file is opened here just for its true length and sample rate, which the asset is
        // then registered with.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
        EXPECT_NE (reader, nullptr);
        // This changes audioFile to the copy in the sample store, so a test has to point
        // ORVEL_SAMPLE_STORE_DIR at its own folder before it adds an audio clip.
        EXPECT_TRUE (performance->setAudioAsset (wav, reader->lengthInSamples, reader->sampleRate));
        clip.performance = performance;
        clip.sourceOffsetBeats = offset;
        return clip;
    }

    /** The reader playback reads the clip's audio with. */
    engine::AudioFileCache::Reader* readerOf (const SongClip& clip)
    {
        // Readers are keyed by part id and full file path, so two clips of one part that play the
        // same stored file share a reader. The result is null both when there is no entry and when
        // the entry's file could not be opened for playback.
        const auto found = impl().audioReaders.find (clip.partId.toString() + ":" + clip.performance->audioFile.getFullPathName());
        return found != impl().audioReaders.end() ? found->second.reader.get() : nullptr;
    }

    /** Song mode on with nothing left to build, as after the first pass installed its results. */
    void turnSongOnSettled()
    {
        // Enabling comes first, so that whatever it queues or schedules is dropped by the two
        // lines after it. In the other order a build could still be due when the test starts to
        // check.
        controller().setSongPlaybackEnabled (true);
        impl().buildDueMs = 0.0;
        impl().pendingBuilds.clear();
    }

    // Counts by exact name over the whole edit, so a pass that made a second track instead of
    // finding the first would give 2.
    int countTracksNamed (const juce::String& name)
    {
        int n = 0;
        for (auto* track : edit().getAudioTracks())
            n += track->getName() == name ? 1 : 0;
        return n;
    }

    // Holds the audio files a test writes and the sample store made from them.
    TempFolder folder;

    // A failed ASSERT leaves a test early, perhaps with the transport running. This body runs
    // before the members and the base fixture are destroyed, so playback ends while the project is
    // still whole.
    ~SongRouting() override
    {
        if (project->isPlaying())
            project->stop();
    }
};
} // namespace

// Pad is added first so that Keys sits on a later track, whose chain holds its own input and not
// the project-wide one. The test checks the order of the chain, then what each plug-in's state
// names, then that a second pass keeps the very same objects.
TEST_F (SongRouting, APluginNodePartGetsInputMidiAndAudioPluginsAroundItsInstrumentReusedOnTheNextPass)
{
    auto* pad = addPluginNode ("Pad", "4osc"); // on the first track, which also takes the project-wide input
    auto* keys = addPluginNode ("Keys", "4osc");
    const auto& part = addPart ("Keys", keys->getId());
    addReadyClip (part, "Verse", 0.0, 8.0);

    turnSongOnSettled();
    ASSERT_EQ (project->getFirstAudioTrack(), pad->getTrack());
    auto& track = *keys->getTrack();
    const auto instrument = roleOf (keys->getPlugin());
    const auto first = chainOf (track);
    ASSERT_GE (first.size(), 4u);
    // Just the first four are compared, because the track may hold further plug-ins behind them.
    EXPECT_EQ ((std::vector<juce::String> (first.begin(), first.begin() + 4)),
               (std::vector<juce::String> { "song input", "song midi", instrument, "song audio" }));

    // Plain pointers are kept to compare identity after the second pass: plug-ins removed and made
    // again would give the same chain of names but other addresses.
    auto* midi = impl().partPlaybackPlugins.at (part.id).get();
    auto* audio = impl().partAudioPlugins.at (part.id).get();
    auto* input = impl().songInputPlugins.at (keys->getId()).get();
    EXPECT_EQ (midi->state["songPart"].toString(), part.id.toString());
    EXPECT_EQ (input->state["songInputNode"].toString(), keys->getId().toString());
    EXPECT_TRUE (midi->active.load());
    EXPECT_FALSE (input->getOwnerTrack() == nullptr);

    // The first track's inputs form a chain: all but the last pass their flush marks on.
    auto& firstTrack = *pad->getTrack();
    ASSERT_GE (firstTrack.getPluginList().size(), 2);
    auto* projectInput = dynamic_cast<SongPlaybackPlugin*> (firstTrack.getPluginList()[0]);
    auto* padInput = dynamic_cast<SongPlaybackPlugin*> (firstTrack.getPluginList()[1]);
    ASSERT_TRUE (padInput != nullptr && projectInput != nullptr);
    // The project-wide input belongs to no node, so it is stored under the null id and carries the
    // null id in its state, ahead of the input of the node on that track.
    EXPECT_EQ (projectInput, impl().songInputPlugins.at (juce::Uuid::null()).get());
    EXPECT_EQ (padInput, impl().songInputPlugins.at (pad->getId()).get());
    EXPECT_EQ (projectInput->state["songInputNode"].toString(), juce::Uuid::null().toString());
    EXPECT_TRUE (projectInput->chainedInput.load());
    EXPECT_FALSE (padInput->chainedInput.load());
    EXPECT_FALSE (dynamic_cast<SongPlaybackPlugin*> (input)->chainedInput.load());

    // The pass count has to go up by exactly one. Without that check, unchanged pointers could
    // just mean that the second call did no routing at all.
    const int passes = impl().routingPassCount;
    controller().prepareSongRouting();
    EXPECT_EQ (impl().routingPassCount, passes + 1);
    EXPECT_EQ (chainOf (track), first);
    EXPECT_EQ (impl().partPlaybackPlugins.at (part.id).get(), midi);
    EXPECT_EQ (impl().partAudioPlugins.at (part.id).get(), audio);
    EXPECT_EQ (impl().songInputPlugins.at (keys->getId()).get(), input);
}

// Each case builds a track by hand and states its head before and after routing. The part's MIDI
// plug-in has to come after the engine that the part plays, yet before any later one.
TEST_F (SongRouting, ASampleEnginePartPlaysRightAfterTheFirstGranularOrSlicerOfItsTrackElseFirst)
{
    addPluginNode ("Pad", "4osc"); // the first track, which takes the project-wide input
    const juce::String signal = engine::test::TestSignalPlugin::xmlTypeName;
    const juce::String granular = GranularPlugin::xmlTypeName;
    const juce::String slicer = SlicerPlugin::xmlTypeName;

    struct Case
    {
        CompositionNode* node;
        std::vector<juce::String> chain, routed; // the head of the track before and after routing
        engine::AudioTrack* track = nullptr;
        size_t length = 0;
    };
    // In the first row the first sample engine is at index 1, so the song plug-in lands at index 2
    // and pushes the slicer to 3. The second row swaps the two engines, which shows that position
    // decides and not the kind. The third has no such engine, so the plug-in goes to index 0.
    std::vector<Case> cases {
        { add<Granular> ("Grains"), { signal, granular, slicer }, { signal, granular, "song midi", slicer } },
        { add<Slicer> ("Slices"), { signal, slicer, granular }, { signal, slicer, "song midi", granular } },
        { add<Waveform> ("Wave"), { signal, signal }, { "song midi", signal, signal } },
    };
    for (auto& c : cases)
    {
        // A track named after the node, as the sample wiring makes it, with the chain at its head.
        c.track = edit().insertNewAudioTrack();
        ASSERT_NE (c.track, nullptr);
        c.track->setName (c.node->name);
        // Inserting at 0, 1, 2 puts the listed chain at the head and moves anything a new track
        // already holds behind it.
        for (size_t i = 0; i < c.chain.size(); ++i)
            ASSERT_TRUE (c.track->getPluginList().insertPlugin (edit().getPluginCache().createNewPlugin (c.chain[i]), (int) i));
        // Taken after the inserts and counting whatever the track came with, so the check below
        // can ask for exactly one plug-in more.
        c.length = chainOf (*c.track).size();
        addPart (c.node->name, c.node->getId());
    }

    turnSongOnSettled();
    // Pass 0 looks at what switching song mode on left, pass 1 at the result of the explicit pass
    // that ends the first round. A second song plug-in added by that pass would make the chain two
    // longer instead of one.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < cases.size(); ++i)
        {
            SCOPED_TRACE (testing::Message() << "pass " << pass << ", " << cases[i].node->name);
            const auto& c = cases[i];
            const auto chain = chainOf (*c.track);
            ASSERT_EQ (chain.size(), c.length + 1);
            EXPECT_EQ ((std::vector<juce::String> (chain.begin(), chain.begin() + (long) c.routed.size())), c.routed);
            // Parts were added in the order of the cases, so the same index finds the part of a
            // case.
            const auto& part = document().parts[i];
            ASSERT_EQ (impl().partPlaybackPlugins.count (part.id), 1u);
            EXPECT_EQ (impl().partPlaybackPlugins.at (part.id)->getOwnerTrack(), c.track);
            EXPECT_EQ (impl().partAudioPlugins.count (part.id), 0u) << "no instrument, so no audio plug-in after it";
        }
        controller().prepareSongRouting(); // the second pass finds the plug-ins where the first put them
    }
}

// A MIDI Output node brings no instrument track for the song to play through, so the part gets a
// track of its own. It is found by a name made from the part's id, which differs between parts
// even when their names are equal.
TEST_F (SongRouting, AMidiOutputPartGetsOneSongMidiTrackThatLaterPassesReuse)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    auto* output = project->addNode (std::make_unique<MidiOutputNode> (provider));
    const auto& part = addPart ("Hardware", output->getId());
    addReadyClip (part, "Riff", 0.0, 4.0);
    const auto name = "~Song MIDI " + part.id.toString();

    turnSongOnSettled();
    // Two more passes after switching on: one that made its own track or sender would show up in
    // the counts below.
    controller().prepareSongRouting();
    controller().prepareSongRouting();

    ASSERT_EQ (countTracksNamed (name), 1);
    auto* track = impl().songMidiTracks.at (part.id);
    EXPECT_EQ (track->getName(), name);
    EXPECT_FALSE (track->isMuted (false));
    EXPECT_EQ (impl().partPlaybackPlugins.at (part.id)->getOwnerTrack(), track);

    // Right after the part's MIDI, the plug-in that sends it to the MIDI Output node.
    auto& list = track->getPluginList();
    ASSERT_EQ (impl().midiOutputPlugins.count (part.id), 1u);
    auto* sender = impl().midiOutputPlugins.at (part.id).get();
    EXPECT_EQ (sender->getPluginType(), "orvel_song_midi_output");
    // The sender handles what the part's plug-in puts out, so it has to sit directly behind it in
    // the chain.
    EXPECT_EQ (list.indexOf (sender), list.indexOf (impl().partPlaybackPlugins.at (part.id).get()) + 1);
    int senders = 0;
    for (auto* plugin : list)
        senders += plugin->getPluginType() == "orvel_song_midi_output" ? 1 : 0;
    EXPECT_EQ (senders, 1);
    // Routing failures are written to the status line with texts that begin "Could not", so their
    // absence shows that no step of the passes reported one.
    EXPECT_EQ (controller().getStatusText().contains ("Could not"), false) << controller().getStatusText();
}

// The test compares the exact bytes the fake device receives when the song plug-ins are detached,
// to show that notes still sounding on hardware are stopped by the detach itself.
TEST_F (SongRouting, DetachingTakesTheSongMidiSenderOffItsNodeSoTheNodeIsSilencedAtOnce)
{
    auto provider = std::make_shared<FakeMidiOutputDeviceProvider>();
    provider->plugIn ("hardware");
    auto* output = dynamic_cast<MidiOutputNode*> (project->addNode (std::make_unique<MidiOutputNode> (provider)));
    ASSERT_NE (output, nullptr);
    // With channel 0 the silence is expected on all 16 channels, as the list built below spells
    // out.
    output->setMidiChannel (0);
    output->setDeviceIdentifier ("hardware");
    const auto& part = addPart ("Hardware", output->getId());
    addReadyClip (part, "Riff", 0.0, 4.0);
    turnSongOnSettled();
    ASSERT_EQ (impl().midiOutputPlugins.count (part.id), 1u);

    // Held here, the plug-in outlives the detach: the silence cannot come from its destructor.
    juce::ReferenceCountedObjectPtr<SongMidiOutputPlugin> sender (
        dynamic_cast<SongMidiOutputPlugin*> (impl().midiOutputPlugins.at (part.id).get()));
    ASSERT_NE (sender, nullptr);
    ASSERT_TRUE (sender->hasOutputNode());
    // Taking the log empties it, so the later comparison sees just what the detach sent and
    // nothing from connecting the device or from routing.
    provider->log->take();

    controller().detachSongPlugins();

    EXPECT_FALSE (sender->hasOutputNode());
    std::vector<Bytes> silence;
    // For each channel, sustain pedal off (64), all sound off (120) and all notes off (123), each
    // with value 0. Channel 1 starts the list with b0 40 00 in hex and channel 16 uses status bf,
    // which makes 48 messages whose order matters too.
    for (int ch = 1; ch <= 16; ++ch)
        for (int number : { 64, 120, 123 })
            silence.push_back ({ 0xb0 + ch - 1, number, 0 });
    EXPECT_EQ (provider->log->takeSent(), silence);
    EXPECT_TRUE (impl().midiOutputPlugins.empty());
}

TEST_F (SongRouting, MuteAndSoloDecideWhichPartsAreAudible)
{
    auto* a = addPluginNode ("A", "4osc");
    auto* b = addPluginNode ("B", "4osc");
    auto* c = addPluginNode ("C", "4osc");
    // Each new part is used at once and its reference dropped, so adding the next one cannot leave
    // a stale reference behind.
    for (auto* node : { a, b, c })
        addReadyClip (addPart (node->name, node->getId()), "Clip", 0.0, 4.0);
    turnSongOnSettled();

    struct Case
    {
        bool muted[3], solo[3];
        bool audible[3];
    };
    // A solo anywhere silences the parts without one, and mute wins over solo. In the last row A
    // is silent because others are soloed, B because it is muted despite its solo, and C alone
    // sounds.
    const Case cases[] = {
        { { false, false, false }, { false, false, false }, { true, true, true } },
        { { true, false, false }, { false, false, false }, { false, true, true } },
        { { false, false, false }, { false, true, false }, { false, true, false } },
        { { false, true, false }, { false, true, true }, { false, false, true } }, // a muted solo stays silent
    };
    for (const auto& row : cases)
    {
        // All six flags are written for every row, so nothing carries over from the row before.
        for (size_t i = 0; i < 3; ++i)
        {
            document().parts[i].muted = row.muted[i];
            document().parts[i].solo = row.solo[i];
        }
        // The flags are document data; this preparation carries them to the audible switches of
        // the plug-ins, which the checks below read.
        impl().preparePlayback (false);
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (impl().partPlaybackPlugins.at (document().parts[i].id)->audible.load(), row.audible[i]);
            // Both sides have to agree: the MIDI plug-in feeds the instrument, while the audio
            // plug-in sits behind it on the same track.
            EXPECT_EQ (impl().partAudioPlugins.at (document().parts[i].id)->audible.load(), row.audible[i]);
        }
    }
}

// The cases run from the most general problem to those of a single clip, then of its part. Each
// call returns one text, so the order also shows which problem is named when several hold at once.
TEST_F (SongRouting, EachProblemThatKeepsPlaybackFromStartingHasItsText)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    auto& part = addPart ("Keys", keys->getId());
    const auto partId = part.id;

    EXPECT_EQ (impl().getPlaybackProblem(), "Song playback is off.");
    turnSongOnSettled();
    EXPECT_EQ (impl().getPlaybackProblem(), "Add a state or scene to the song before playback.");

    auto& clip = addReadyClip (part, "Hook", 0.0, 4.0);
    const auto clipId = clip.id;
    impl().preparePlayback (false);
    EXPECT_EQ (impl().getPlaybackProblem(), "");

    // Puts the clip back to a playable state, applies one change and asks again. The clip is
    // looked up by id on each call. The reset leaves out live and muted, so a case that sets one
    // of them has to be undone by hand, as the last case and the line after it do.
    const auto withClip = [&] (auto change)
    {
        auto* c = document().findClip (clipId);
        c->status = SongClip::Status::Ready;
        c->diagnostic = {};
        c->performance = noteAtZero (4.0);
        c->name = "Hook";
        change (*c);
        return impl().getPlaybackProblem();
    };
    // Without a diagnostic the clip gets a general text after its name; with one, as in the next
    // case, the diagnostic takes that text's place.
    EXPECT_EQ (withClip ([] (SongClip& c) { c.status = SongClip::Status::UpdateFailed; }),
               "Hook: Preparation failed. Edit the clip or choose a new variation to retry.");
    EXPECT_EQ (withClip ([] (SongClip& c) { c.status = SongClip::Status::UpdateFailed; c.diagnostic = "Bad recipe"; }),
               "Hook: Bad recipe");
    EXPECT_EQ (withClip ([] (SongClip& c) { c.status = SongClip::Status::CaptureRequired; }),
               "Hook: Use Record to Song or Freeze Audio before playback.");
    // No build is queued here, so a clip marked Preparing without a performance is a problem to
    // report and not something to wait for.
    EXPECT_EQ (withClip ([] (SongClip& c) { c.performance = nullptr; c.status = SongClip::Status::Preparing; }),
               "Hook has no prepared performance. Edit the clip or choose a new variation to retry.");
    EXPECT_EQ (withClip ([] (SongClip& c) { c.performance = nullptr; c.name = {}; }),
               "This clip has no prepared performance. Edit the clip or choose a new variation to retry.");
    // A live clip needs no prepared performance, and neither does a muted one, so the same missing
    // performance that was a problem above is none in these two cases.
    EXPECT_EQ (withClip ([] (SongClip& c) { c.performance = nullptr; c.live = true; }), "");
    EXPECT_EQ (withClip ([] (SongClip& c) { c.performance = nullptr; c.live = false; c.muted = true; }), "");
    document().findClip (clipId)->muted = false;

    // Removing the entry has the effect of a plug-in that could not be made. Asking for the
    // problem runs no routing pass, so the entry stays missing for the checks that follow.
    impl().partPlaybackPlugins.erase (partId);
    EXPECT_EQ (impl().getPlaybackProblem(), "Could not prepare playback for Keys. Reconnect its output and try again.");

    // The plug-in is still missing here, yet the text changes to the one about the output: a part
    // without an endpoint is reported ahead of a part without a plug-in.
    document().findPart (partId)->endpointNodeId = juce::Uuid();
    EXPECT_EQ (impl().getPlaybackProblem(), "Hook has no available output. Reconnect its part before playback.");
    document().findPart (partId)->muted = true; // a muted part's clips are not asked about
    EXPECT_EQ (impl().getPlaybackProblem(), "");
}

// The render step is replaced by one that fails, so the test can follow a start through its three
// stages: held while the automation is being prepared, cancelled when the failure arrives, and
// refused with the same text after another preparation.
TEST_F (SongRouting, SongAutomationBeingPreparedOrFailedHoldsPlaybackWithTheBridgesText)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    addReadyClip (addPart ("Keys", keys->getId()), "Hook", 0.0, 4.0);
    turnSongOnSettled();
    impl().preparePlayback (false);
    ASSERT_EQ (impl().getPlaybackProblem(), "");

    // A modulation route makes the bridge render the song's modulation on its worker.
    auto& matrix = project->getModulationMatrix();
    auto* noise = matrix.addRandomSource ("Noise");
    const juce::String target = keys->getId().toString() + ":gain";
    // The target is registered only if the node did not already bring one with this id, since the
    // route below needs it to exist.
    if (matrix.findTarget (target) == nullptr)
        matrix.registerTarget (std::make_shared<ModTarget> (target, "Gain", 0.0f, 1.0f, 0.5f));
    ASSERT_FALSE (matrix.addRoute (noise->id, target, 0.5f).isNull());
    const juce::String failure ("This song's modulation exceeds the control-stream budget; capture the affected parts first");
    // A text returned from render is the failure that is shown to the user. The lambda holds its
    // own copy of the string because it is called on the worker thread. It has to be in place
    // before the next preparation, which is the one that uses it.
    impl().parameterBridge->getImpl().render = [failure] (const juce::ValueTree&, const std::vector<ParameterAddress>&,
                                                          const std::vector<SongAutomationLane>&, std::uint64_t,
                                                          const std::shared_ptr<std::atomic<bool>>&, const SongTempoPointMap&, double,
                                                          DeterministicControlStreams&) { return failure; };

    // Its result is installed on the message thread, so it is still preparing until messages run.
    impl().preparePlayback (false);
    EXPECT_EQ (controller().getStatusText(), "Preparing song automation");
    EXPECT_EQ (impl().getPlaybackProblem(), "Preparing song automation");
    // The empty result means the start was accepted, not that playback runs: it is kept pending
    // until the automation is ready.
    EXPECT_EQ (controller().startPlayback (0.0), "");
    EXPECT_FALSE (project->isPlaying());
    EXPECT_EQ (controller().getStatusText(), "Preparing song before playback");

    ASSERT_TRUE (engine::test::waitFor ([this] { return ! impl().parameterBridge->isPreparing(); }, 30000));
    pumpPostedMessages();
    EXPECT_EQ (impl().getPlaybackProblem(), failure);
    EXPECT_EQ (controller().getStatusText(), failure);
    // The failure also drops the waiting start, so the song cannot begin by itself later on.
    EXPECT_FALSE (impl().pendingPlaybackStart);
    EXPECT_FALSE (project->isPlaying());
    impl().preparePlayback (false);
    EXPECT_EQ (controller().getStatusText(), failure) << "a failed preparation stops the next one too";
}

namespace
{
/** A project whose engine knows no song playback plug-in type, so no song plug-in can be made. */
struct SongRoutingWithoutSongPlugins : ::testing::Test
{
    // The test signal plug-in is the one type registered here, so a node can still be given an
    // instrument while a request for a song plug-in fails.
    SongRoutingWithoutSongPlugins()
    {
        env.engine.getPluginManager().createBuiltInType<engine::test::TestSignalPlugin>();
        project = std::make_unique<OrvelProject> (env.engine);
    }

    SongController& controller() { return project->getSongController(); }

    // Does by hand what is needed for a node with an instrument: the plug-in goes to the head of
    // the node's track and is then set on the node, so that the track and the node refer to the
    // same object.
    PluginNode* addNode (const juce::String& name)
    {
        auto* node = addInstrument (*project, name);
        auto plugin = project->getEdit()->getPluginCache().createNewPlugin (engine::test::TestSignalPlugin::xmlTypeName);
        node->getTrack()->getPluginList().insertPlugin (plugin, 0);
        node->setPlugin (plugin);
        node->name = name;
        return node;
    }

    // Declared before the project so that it is destroyed after it, since the project is built on
    // this engine.
    ProjectEngine env;
    std::unique_ptr<OrvelProject> project;
};
} // namespace

TEST_F (SongRoutingWithoutSongPlugins, AnInputOrPartPlugInThatCannotBeMadeIsReported)
{
    auto* keys = addNode ("Keys");
    // There is no part yet, so the input is the one thing that can fail here, and its text stays
    // on the status line.
    controller().setSongPlaybackEnabled (true);
    EXPECT_EQ (controller().getStatusText(), "Could not prepare Song MIDI input");
    // A plug-in that could not be made leaves no entry, rather than an entry holding null.
    EXPECT_TRUE (controller().getImpl().songInputPlugins.empty());

    SongPart part;
    part.name = "Keys part";
    part.endpointNodeId = keys->getId();
    controller().getDocument().parts.push_back (part);
    controller().prepareSongRouting();
    EXPECT_EQ (controller().getStatusText(), "Could not prepare playback for Keys part");
    EXPECT_TRUE (controller().getImpl().partPlaybackPlugins.empty());

    // The status line is the last writer's; the problem a start meets names the part as well.
    SongClip clip;
    // The problem check needs a clip to get as far as the part: with none, it would answer that
    // the song has no state or scene. This one is ready and has a performance, so the missing
    // plug-in is what remains to report.
    clip.partId = part.id;
    clip.name = "Hook";
    clip.lengthBeats = 4.0;
    clip.status = SongClip::Status::Ready;
    clip.performance = noteAtZero (4.0);
    controller().getDocument().clips.push_back (clip);
    EXPECT_EQ (controller().getImpl().getPlaybackProblem(), "Could not prepare playback for Keys part. Reconnect its output and try again.");
}

TEST_F (SongRouting, StartingPlaysFromTheBeatOrFromZeroAtOrPastTheEnd)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    addReadyClip (addPart ("Keys", keys->getId()), "Loop", 0.0, 16.0);
    turnSongOnSettled();

    // The one clip ends at beat 16, which is the end of the song. Beat 6 lies inside and is kept;
    // 16 is already the end and 400 far past it, so both start from 0.
    const std::pair<double, double> cases[] = { { 6.0, 6.0 }, { 16.0, 0.0 }, { 400.0, 0.0 } };
    for (const auto& [from, expected] : cases)
    {
        SCOPED_TRACE (from);
        EXPECT_EQ (controller().startPlayback (from), "");
        EXPECT_TRUE (project->isPlaying());
        EXPECT_FALSE (controller().isStartingPlayback());
        EXPECT_EQ (controller().getStatusText(), "Playing song");
        EXPECT_NEAR (controller().getCurrentBeat(), expected, 1.0e-6);
        controller().stopPlayback();
        EXPECT_FALSE (project->isPlaying());
        EXPECT_FALSE (controller().isStoppingPlayback());
    }
}

// The start comes before the clip has anything to play. It has to be remembered together with its
// beat, 2.0, and carried out without a second call once the performance is there.
TEST_F (SongRouting, StartingWhileAClipPreparesBeginsOnceItsPerformanceIsInstalled)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    auto& clip = addReadyClip (addPart ("Keys", keys->getId()), "Lead", 0.0, 8.0);
    clip.performance = nullptr;
    clip.status = SongClip::Status::Preparing;
    const auto clipId = clip.id;
    turnSongOnSettled();

    EXPECT_EQ (controller().startPlayback (2.0), "");
    EXPECT_EQ (controller().getStatusText(), "Preparing song before playback");
    EXPECT_FALSE (project->isPlaying());
    EXPECT_TRUE (impl().pendingPlaybackStart);

    // What installing the build leaves: the performance, nothing pending, playback re-prepared.
    auto* c = document().findClip (clipId);
    // The clip is found again by id, and its performance and status are set together, since a
    // ready clip without a performance would count as a problem.
    c->performance = noteAtZero (4.0);
    c->status = SongClip::Status::Ready;
    // With no build due, nothing is left for the waiting start to wait for when the status update
    // runs.
    impl().buildDueMs = 0.0;
    impl().preparePlayback (false);
    impl().updatePlaybackStatus();

    EXPECT_TRUE (project->isPlaying());
    EXPECT_FALSE (impl().pendingPlaybackStart);
    EXPECT_EQ (controller().getStatusText(), "Playing song");
    EXPECT_NEAR (controller().getCurrentBeat(), 2.0, 1.0e-6);
}

// The counterpart of the test above: the build ends in failure while a start is waiting.
TEST_F (SongRouting, APendingStartThatMeetsAProblemReportsItInsteadOfPlaying)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    auto& clip = addReadyClip (addPart ("Keys", keys->getId()), "Lead", 0.0, 8.0);
    clip.performance = nullptr;
    const auto clipId = clip.id;
    turnSongOnSettled();
    EXPECT_EQ (controller().startPlayback (0.0), "");

    auto* c = document().findClip (clipId);
    c->status = SongClip::Status::UpdateFailed;
    c->diagnostic = "No instrument";
    impl().buildDueMs = 0.0;
    // The status update settles a waiting start. Here it finds the failed clip, gives up the start
    // and puts the clip's own diagnostic on the status line.
    impl().updatePlaybackStatus();

    EXPECT_FALSE (project->isPlaying());
    EXPECT_FALSE (impl().pendingPlaybackStart);
    EXPECT_EQ (controller().getStatusText(), "Lead: No instrument");
}

// Song mode is not switched on beforehand. The start does that itself, even though it then returns
// the problem and plays nothing.
TEST_F (SongRouting, StartingAnEmptySongSaysSoAndTurnsSongModeOn)
{
    EXPECT_EQ (controller().startPlayback (0.0), "Add a state or scene to the song before playback.");
    EXPECT_TRUE (controller().isSongPlaybackEnabled());
    EXPECT_FALSE (project->isPlaying());
}

TEST_F (SongRouting, SeekingNeverGoesBeforeTheStartAndTheLoopReachesTheTransport)
{
    auto* keys = addPluginNode ("Keys", "4osc");
    addReadyClip (addPart ("Keys", keys->getId()), "Loop", 0.0, 16.0);
    // The loop is set in the document before the preparation, which is the step that hands it to
    // the transport.
    document().loopEnabled = true;
    document().loopStartBeat = 4.0;
    document().loopEndBeat = 12.0;
    turnSongOnSettled();
    impl().preparePlayback (false);

    auto& transport = edit().getTransport();
    EXPECT_TRUE (transport.isLooping());
    // The song counts in beats and the transport in seconds, so the expected ends are converted
    // through the edit's tempo sequence.
    EXPECT_NEAR (transport.getLoopRange().getStart(), edit().getTempoSequence().toTime (4.0), 1.0e-9);
    EXPECT_NEAR (transport.getLoopRange().getEnd(), edit().getTempoSequence().toTime (12.0), 1.0e-9);

    controller().seek (5.0);
    EXPECT_NEAR (controller().getCurrentBeat(), 5.0, 1.0e-6);
    controller().seek (-3.0);
    EXPECT_NEAR (controller().getCurrentBeat(), 0.0, 1.0e-6);
}

// Two clips refer to the same audio, but one names the copy in the store and the other the
// original file outside it. Just the first may get a reader, even though the second file exists
// and could be decoded.
TEST_F (SongRouting, AudioIsReadOnlyFromTheSampleStoreFileThePerformanceNames)
{
    const auto store = folder.get().getChildFile ("store");
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.getFullPathName() };

    const auto wav = folder.get().getChildFile ("take.wav");
    {
        juce::AudioBuffer<float> buffer (1, 4800);
        buffer.clear();
        juce::WavAudioFormat format;
        // The writer takes over the file stream. It is destroyed at the end of this block, which
        // completes the WAV header and closes the file before anything else opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, 4800);
    }

    auto* keys = addPluginNode ("Keys", "4osc");
    auto& part = addPart ("Keys", keys->getId());
    auto inStore = std::make_shared<PerformanceRevision>();
    inStore->lengthBeats = 4.0;
    ASSERT_TRUE (inStore->setAudioAsset (wav, 4800, 48000.0));
    // Copied after the asset was set, so every field but the path matches the stored one and the
    // path alone can be the reason for the refusal.
    auto outside = std::make_shared<PerformanceRevision> (*inStore);
    outside->audioFile = wav; // the same reference, but a path outside the store

    auto& good = addReadyClip (part, "Stored", 0.0, 4.0);
    good.performance = inStore;
    auto& bad = addReadyClip (part, "Elsewhere", 4.0, 4.0);
    bad.performance = outside;
    turnSongOnSettled();
    impl().preparePlayback (false);

    const auto& readers = impl().audioReaders;
    ASSERT_EQ (readers.size(), 2u);
    const auto goodEntry = readers.at (part.id.toString() + ":" + inStore->audioFile.getFullPathName());
    // A refused file still gets an entry, with a null reader and a sample rate of 44100 in place
    // of the file's 48000. The reason is written to the clip's diagnostic.
    const auto badEntry = readers.at (part.id.toString() + ":" + wav.getFullPathName());
    ASSERT_NE (goodEntry.reader, nullptr);
    EXPECT_EQ (goodEntry.reader->getLengthInSamples(), 4800);
    EXPECT_DOUBLE_EQ (goodEntry.sampleRate, 48000.0);
    EXPECT_EQ (badEntry.reader, nullptr);
    EXPECT_DOUBLE_EQ (badEntry.sampleRate, 44100.0);
    EXPECT_TRUE (document().findClip (bad.id)->diagnostic.isNotEmpty());

    // Readers no clip plays any more are let go on the next preparation.
    document().clips.pop_back();
    impl().preparePlayback (false);
    EXPECT_EQ (impl().audioReaders.size(), 1u);
}

} // namespace orvel::test::songControllerRoutingTest

namespace orvel::test::songControllerRoutingTest
{
// Reading from disk when the playhead arrives would be too late, so preparation, seeking and
// starting each have to read ahead. The test moves the reader's window elsewhere and checks that
// the places that matter are readable all the same.
TEST_F (SongRouting, WhereAudioIsFirstReadIsReadBeforePlaybackGetsThere)
{
    const auto store = folder.get().getChildFile ("store");
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.getFullPathName() };
    const auto wav = folder.get().getChildFile ("long.wav");
    ASSERT_TRUE (engine::test::writeRampFile (wav, 48000.0, 8 * 48000));   // 8 s, 16 beats at 120 BPM

    // A 10-beat loop over [0, 24); a clip trimmed to start 3 s in over [24, 32), the song loop
    // starting inside it at beat 26 (4 s into the file).
    auto* keys = addPluginNode ("Keys", "4osc");
    const auto& part = addPart ("Keys", keys->getId());
    // The id is copied at once, because adding the second clip may move the first. Ten beats are 5
    // s of the file, so this clip starts over at beats 10 and 20.
    const auto loopedId = addAudioClip (part, wav, 10.0, 0.0, 24.0).id;
    addAudioClip (part, wav, 16.0, 24.0, 8.0, 6.0).loop = false;
    document().loopEnabled = true;
    document().loopStartBeat = 26.0;
    document().loopEndBeat = 32.0;
    turnSongOnSettled();
    impl().preparePlayback (false);

    // Both clips belong to one part and play one stored file, so this is the reader of the trimmed
    // clip as well.
    auto* reader = readerOf (*document().findClip (loopedId));
    ASSERT_NE (reader, nullptr);
    const int span = 4096;
    // The three places are the start of the looped clip (0 s), the start of the trimmed one (3 s)
    // and the song loop's start (4 s). The reading happens in the background, so each check waits
    // up to 5 s.
    for (const juce::int64 frame : { 0, 3 * 48000, 4 * 48000 })
        EXPECT_TRUE (reader->waitUntilReadable (frame, span, 5000)) << frame;

    // The window has moved on (6 s into the file); the places stay readable at once.
    const auto moveWindowTo = [reader] (juce::int64 frame)
    {
        juce::AudioBuffer<float> block (1, 512);
        // Setting the position alone would not prove that the window is there; reading a block at
        // that place with the long offline timeout does.
        reader->setReadPosition (frame);
        ASSERT_TRUE (reader->readSamples (block.getArrayOfWritePointers(), 1, 0, 512, engine::AudioFileCache::offlineTimeoutMs));
    };
    moveWindowTo (6 * 48000);
    for (const juce::int64 frame : { 0, 3 * 48000, 4 * 48000 })
        EXPECT_TRUE (reader->isReadable (frame, span)) << frame;

    // Moving the playhead or starting playback reads the audio there before the transport moves.
    struct Case
    {
        double beat;
        juce::int64 frame;
    };
    // Beat 5.5 lies in the first pass of the loop, 2.75 s into the file. Beat 13 is 3 beats into
    // the second pass, since 13 - 10 = 3, which is 1.5 s.
    for (const auto& c : { Case { 5.5, (juce::int64) (2.75 * 48000) }, Case { 13.0, (juce::int64) (1.5 * 48000) } })
    {
        SCOPED_TRACE (c.beat);
        moveWindowTo (7 * 48000);
        // First makes sure the place is not held already, so that being readable after the seek
        // can come from the seek alone. That check does not wait, so the audio has to be there
        // when seek returns.
        ASSERT_FALSE (reader->isReadable (c.frame, span));
        controller().seek (c.beat);
        EXPECT_TRUE (reader->isReadable (c.frame, span));
    }
    moveWindowTo (7 * 48000);
    // Beat 30 is 6 beats into the trimmed clip; with its offset of 6 beats that is 12 beats, or 6
    // s, into the file.
    ASSERT_EQ (controller().startPlayback (30.0), "");
    EXPECT_TRUE (reader->isReadable (6 * 48000, span)) << "6 s in: beat 30 of the trimmed clip";
    controller().stopPlayback();
}

// The song plays in real time on a virtual device with very small blocks while other threads keep
// the processor busy. The peak of each block is recorded, so audio that arrives late at a wrap
// shows up as a silent block.
TEST_F (SongRouting, ALoopedAudioClipOnALoadedMachinePlaysWithoutABlockOfSilence)
{
    const auto store = folder.get().getChildFile ("store");
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.getFullPathName() };
    const auto wav = folder.get().getChildFile ("loop.wav");
    // 2.5 s of tone, longer than a reader's window, so every wrap jumps out of it.
    ASSERT_TRUE (engine::test::writeSineFile (wav, 48000.0, 330.0, 2.5, 2, 0.5f));

    auto* keys = addPluginNode ("Keys", "4osc");
    const auto& part = addPart ("Keys", keys->getId());
    // Five beats at 120 BPM are exactly the 2.5 s of the file, so the clip wraps at beats 5, 10,
    // 15 and so on. The 8 s recorded from beat 1.3 reach about beat 17.3 and thus take in three
    // wraps.
    addAudioClip (part, wav, 5.0, 0.0, 40.0);
    turnSongOnSettled();

    auto& devices = env.engine.getDeviceManager().getAudioDeviceManager();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = 48000.0;
    // 64 frames at 48 kHz are about 1.33 ms, which leaves little time to make up for a late read.
    setup.bufferSize = 64;
    ASSERT_TRUE (devices.initialise (0, 2, nullptr, false, {}, &setup).isEmpty());
    auto* device = dynamic_cast<engine::VirtualAudioIODevice*> (devices.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine::test::waitFor ([&] { return device->getCurrentSampleRate() > 0.0; }));
    const double blockSeconds = device->getCurrentBufferSizeSamples() / device->getCurrentSampleRate();

    // Every block's peak, recorded on the device thread into room made beforehand.
    const double seconds = 8.0;
    // About 6000 blocks for 8 s, with 64 to spare. The wait below ends 64 short of the full size,
    // and the observer stops storing when the room is used up.
    std::vector<float> peaks ((size_t) (seconds / blockSeconds) + 64, 0.0f);
    std::atomic<size_t> recorded { 0 };
    std::atomic<bool> recording { false };
    // The observer is called before and after each block, and just the call after it counts. The
    // peak is stored and then reset, so each entry covers one block. The reset also runs while
    // nothing is recorded, so the first entry holds no older peak.
    device->setCallbackObserver ([&] (bool before)
    {
        if (before)
            return;
        if (recording.load() && recorded.load() < peaks.size())
            peaks[recorded.fetch_add (1)] = device->getOutputPeak (0);
        device->resetOutputPeaks();
    });

    // Busy threads on every other core the test may use.
    std::atomic<bool> loading { true };
    std::vector<std::thread> load;
    // Half the hardware threads, but at least 2 and at most 6: 8 threads give 4, 32 give 6, and a
    // count the system cannot tell, which is 0, gives 2.
    const int busy = (int) juce::jlimit (2u, 6u, std::thread::hardware_concurrency() / 2);
    for (int i = 0; i < busy; ++i)
        load.emplace_back ([&loading]
        {
            // Volatile keeps the compiler from dropping a calculation whose result nobody reads,
            // which would leave the loop with almost no work.
            volatile double x = 1.0;
            while (loading.load (std::memory_order_relaxed))
                x = x * 1.0000001 + 1.0e-9;
        });

    ASSERT_EQ (controller().startPlayback (1.3), "");   // a start inside the clip, then three wraps
    recording = true;
    ASSERT_TRUE (engine::test::waitFor ([&] { return recorded.load() >= peaks.size() - 64; }, 60000));
    recording = false;
    loading = false;
    for (auto& thread : load)
        thread.join();
    controller().stopPlayback();
    // The playback context goes first, then the observer, then the device. The observer refers to
    // locals of this test, so it has to be gone before they are.
    edit().getTransport().freePlaybackContext();
    device->setCallbackObserver ({});
    devices.closeAudioDevice();

    // From the first block that sounds (the transport starting), none is silent.
    const size_t count = std::min (recorded.load(), peaks.size());
    size_t first = 0;
    // A 64-frame block covers 0.44 of a cycle at 330 Hz, so even one centred on a zero crossing
    // comes close to the tone's full level. A peak below 0.05 therefore means missing audio, not a
    // quiet part of the wave.
    while (first < count && peaks[first] < 0.05f)
        ++first;
    ASSERT_LT (first, (size_t) (0.2 / blockSeconds)) << "playback starts within 0.2 s";
    std::vector<double> gaps;
    // Stores when each silent block came, in seconds after the first sounding one, so that a
    // failure can be matched with the wraps.
    for (size_t i = first; i < count; ++i)
        if (peaks[i] < 0.05f)
            gaps.push_back ((double) (i - first) * blockSeconds);
    EXPECT_TRUE (gaps.empty()) << gaps.size() << " silent blocks, the first at " << (gaps.empty() ? 0.0 : gaps.front()) << " s";
}
} // namespace orvel::test::songControllerRoutingTest

namespace orvel::test::songControllerRoutingTest
{
// A clip whose sample store file is damaged plays what is safe in it, through Song playback
// rendered offline, and its diagnostic and one log line say what is wrong with the file.
TEST_F (SongRouting, AClipWhoseStoredAudioIsDamagedPlaysWhatIsSafeAndNamesTheDamageOnce)
{
    const auto store = folder.get().getChildFile ("store");
    ScopedEnv storeDir { "ORVEL_SAMPLE_STORE_DIR", store.getFullPathName() };
    constexpr double rate = 48000.0;
    constexpr int frames = 48000;
    const auto tone = sineAt (rate);

    // A float tone whose every hundredth frame is not a number, infinite or 1e20.
    const auto speckled = wavBytes (2, (std::uint32_t) rate, true, frames, [&] (int i, int ch)
                                    { return i % 100 == 7 ? damagedSample (i / 100, ch) : tone (i, ch); });
    // A tone whose data chunk declares a hundred times the frames it holds.
    auto lying = wavBytes (1, (std::uint32_t) rate, false, frames, tone);
    // The eleventh 32-bit word, at byte 40, is the size of the data chunk in a plain 44-byte WAV
    // header. One second of 16-bit mono is 96000 bytes; a hundred times that is 9600000 bytes,
    // hence "1.00 s of its 100.00 s" below.
    static_cast<std::uint32_t*> (lying.getData())[10] = (std::uint32_t) (frames * 2 * 100);
    struct Case
    {
        const char* name;
        const char* ext;
        juce::MemoryBlock bytes;
        const char* diagnostic;
        bool sounds;
    };
    const Case cases[] = {
        { "Speckled", "wav", speckled, "holds 960 damaged samples, played as silence or at +12 dBFS", true },
        { "Lying", "wav", lying, "is cut short: 1.00 s of its 100.00 s are there", true },
        { "Markers", "aiff", aiffBytesWithMarkers (4097, frames), "cannot be played: a damaged AIFF file: its header cannot be read", false },
    };

    auto* keys = addPluginNode ("Keys", "4osc");
    const auto& part = addPart ("Keys", keys->getId());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.get().getChildFile (juce::String (c.name) + "." + c.ext);
        ASSERT_TRUE (writeBytes (file, c.bytes));
        // Each case plays alone: the previous clip goes, while the part and its plug-ins stay in
        // use.
        document().clips.clear();
        auto& clip = addReadyClip (part, c.name, 0.0, 2.0);   // 1 s at 120 BPM
        auto performance = std::make_shared<PerformanceRevision>();
        performance->lengthBeats = 2.0;
        performance->controls.setProperty ("tempo", 120.0, nullptr);
        // Length and rate come from the test's constants, not from the damaged header. Registering
        // the file succeeds in all three cases, so the damage has to be found when playback opens
        // the stored copy.
        ASSERT_TRUE (performance->setAudioAsset (file, frames, rate));
        clip.performance = performance;
        const auto clipId = clip.id;
        turnSongOnSettled();

        // Each case starts its own clock at 0. The render below gets the same variable, so the
        // project's time and the rendered audio move together rather than with real time.
        double clockMs = 0.0;
        driveClockFrom (*project, clockMs);
        ASSERT_EQ (controller().startPlayback (0.0), "");
        // 0.9 s stays inside the clip's one second, so its end plays no part in the levels
        // measured.
        const auto out = renderWithClock (*project, clockMs, 0.9, rate, 64);
        controller().stopPlayback();
        impl().preparePlayback (false);   // prepared again: the cached reader names nothing anew

        // Checked first and with an ASSERT, because comparisons with a value that is not a number
        // are false and would make the level checks below meaningless.
        bool finite = true;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite (out.getSample (ch, i));
        ASSERT_TRUE (finite) << "nothing that is not a number reaches the output";
        // The samples of 1e20 have to come out at the level limit; the extra one percent leaves
        // room for rounding on the way to the output.
        EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), engine::CheckedAudioReader::maxSampleLevel * 1.01f);
        // Measured from 0.2 s for 0.5 s, so to 0.7 s: past the start of playback and well within
        // what was rendered.
        const float rms = out.getRMSLevel (0, (int) (0.2 * rate), (int) (0.5 * rate));
        if (c.sounds)
            EXPECT_GT (rms, 0.1f) << "the safe part of the file plays";
        else
            EXPECT_LT (rms, 1.0e-6f);

        const auto* played = document().findClip (clipId);
        ASSERT_NE (played, nullptr);
        EXPECT_EQ (played->diagnostic, juce::String ("The clip's audio ") + c.diagnostic + ".");
        // Log lines may still be waiting to be written, so they are flushed before the file is
        // read back.
        Logger::instance().flush();
        int warnings = 0;
        // The clip's name in quotes keeps the cases apart in the shared log. Exactly one warning
        // is expected although the clip was prepared more than once, by the start and again after
        // the stop.
        for (const auto& line : juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString()))
            warnings += line.contains (" WARN") && line.contains ("Song clip '" + juce::String (c.name) + "'") ? 1 : 0;
        EXPECT_EQ (warnings, 1);
    }
}
} // namespace orvel::test::songControllerRoutingTest
