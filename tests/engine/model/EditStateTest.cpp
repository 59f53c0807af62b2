/*
 * Checks that an edit and the value tree behind it stay in step through saving, loading, track and
 * plug-in changes, undamaged or damaged input. A shared builder fills an edit with routing,
 * plug-ins and settings, and several tests turn it into XML text, load that text into another edit
 * and compare. Text is altered between the two steps where a test needs foreign plug-ins, repeated
 * ids or bad values. Each test makes its own TestEngine, which must outlive the edits made from
 * it. The log file is shared between tests, so warnings are counted as a difference between two
 * readings.
 */
#include "engine/EngineTestSupport.h"

#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/EditFileOperations.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

#include <set>

namespace editStateTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// Flushes first so that the lines just logged are in the file when it is read. The count covers
// the whole log, older lines included, so a caller takes it before and after the step it tests and
// compares the two.
int countWarnLinesContaining (const juce::String& text)
{
    auto& logger = orvel::Logger::instance();
    logger.flush();
    juce::StringArray lines;
    lines.addLines (logger.getLogFile().loadFileAsString());
    int n = 0;
    // The level is matched by column: characters 13 to 17 must be a space and WARN, since the end
    // index 18 is exclusive. A message that merely contains the word WARN elsewhere does not
    // count.
    for (auto& line : lines)
        if (line.substring (13, 18) == " WARN" && line.contains (text))
            ++n;
    return n;
}

/** Three tracks: one to the default device, one into it, one to output pair 1; plug-ins with
    changed parameters and settings; tempo, loop and edit settings changed. */
void buildRichEdit (Edit& edit)
{
    edit.ensureNumberOfAudioTracks (3);
    auto tracks = edit.getAudioTracks();
    tracks[0]->setName ("Bus");
    tracks[1]->setName ("Synth");
    tracks[2]->setName ("Pair one");
    tracks[2]->setMute (true);
    // An ASSERT that fails in this helper returns from the helper alone; the calling test carries
    // on with a half-built edit and reports further failures.
    ASSERT_TRUE (tracks[1]->getOutput().setOutputToTrack (tracks[0]));
    ASSERT_TRUE (tracks[2]->getOutput().setOutputByName ("waveout_1"));

    auto synth = edit.getPluginCache().createNewPlugin ("4osc");
    dynamic_cast<FourOscPlugin&> (*synth).setWaveShape (1, FourOscPlugin::waveSquare);
    synth->getAutomatableParameterByID ("filterFreq")->setParameter (80.0f, juce::sendNotificationSync);
    // The synth goes in at index 0 and the utility at index 1, in front of the plug-ins each new
    // track starts with. Later tests rely on these positions.
    tracks[1]->getPluginList().insertPlugin (synth, 0);

    auto utility = edit.getPluginCache().createNewPlugin ("orvel_test_utility");
    utility->getAutomatableParameterByID ("utilWidth")->setParameter (1.5f, juce::sendNotificationSync);
    utility->setEnabled (false);
    tracks[1]->getPluginList().insertPlugin (utility, 1);

    auto reverb = edit.getPluginCache().createNewPlugin ("reverb");
    // The sidechain source is stored as the id of another track, so a reload has to keep track ids
    // unchanged for this link to hold.
    reverb->setSidechainSourceID (tracks[2]->getItemID());
    tracks[0]->getPluginList().insertPlugin (reverb, 0);

    tracks[0]->getPluginList().getVolumePlugin()->setVolumeDb (-6.0f);
    edit.getTempoSequence().setStartBpm (97.0);
    edit.getTempoSequence().setTimeSignature (3, 4);
    edit.getTransport().setLooping (true);
    edit.getTransport().setLoopRange ({ 1.0, 5.0 });
    edit.setMasterVolumeDb (-3.0f);
    edit.setPlayInStopEnabled (true);
    // The last two entries are written straight into the tree with no engine object behind them.
    // They stand for data of the host program that a save has to carry through.
    edit.getState().setProperty ("orvelSongOriginalAutomationRead", 1, nullptr);
    edit.getState().appendChild (juce::ValueTree ("PROGRAM_EXTRA", { { "x", 7 } }), nullptr);
}
} // namespace

// Each generation is compared with the first text, not just with the one before it. The first edit
// is destroyed before the reload, so nothing but the text can carry its state over. The third
// generation catches a difference that appears only when loaded state is written again.
TEST (EditState, AnEditSavesReloadsAndSavesAgainToIdenticalXml)
{
    TestEngine t;
    juce::String first;
    {
        auto edit = t.newEdit();
        buildRichEdit (*edit);
        first = toXml (*edit);
    }

    auto second = t.editFrom (first);
    EXPECT_EQ (toXml (*second), first);
    auto third = t.editFrom (toXml (*second));
    EXPECT_EQ (toXml (*third), first);

    // The reloaded objects carry what was saved.
    auto tracks = third->getAudioTracks();
    // Equal text alone would also come from state that is kept but never applied, so the objects
    // themselves are asked from here on.
    ASSERT_EQ (tracks.size(), 3);
    EXPECT_EQ (tracks[1]->getOutput().getDestinationTrack(), tracks[0]);
    EXPECT_EQ (tracks[2]->getOutput().getOutputName(), "waveout_1");
    EXPECT_TRUE (tracks[2]->isMuted (false));
    EXPECT_FALSE (tracks[1]->getPluginList()[1]->isEnabled());
    EXPECT_FLOAT_EQ (tracks[1]->getPluginList()[1]->getAutomatableParameterByID ("utilWidth")->getCurrentValue(), 1.5f);
    EXPECT_EQ (tracks[0]->getPluginList()[0]->getSidechainSourceID(), tracks[2]->getItemID());
    EXPECT_NEAR (tracks[0]->getPluginList().getVolumePlugin()->getVolumeDb(), -6.0f, 1e-4f);
    EXPECT_DOUBLE_EQ (third->getTempoSequence().getStartBpm(), 97.0);
    EXPECT_EQ (third->getTempoSequence().getTimeSigNumerator(), 3);
    EXPECT_EQ (third->getTransport().getLoopRange(), juce::Range<double> (1.0, 5.0));
    EXPECT_FLOAT_EQ (third->getMasterVolumeDb(), -3.0f);
    EXPECT_TRUE (third->isPlayInStopEnabled());
    EXPECT_TRUE (third->getState().getChildWithName ("PROGRAM_EXTRA").isValid());
}

TEST (EditState, EditFileSavesDurablyAndLoadsBack)
{
    TestEngine t;
    const auto file = t.folder / "song.edit";
    juce::String saved;
    {
        // The file has not been written yet at this point. Loading still gives a usable edit with
        // no tracks that remembers its file and project item id, and this is how a new song starts
        // here.
        auto edit = Edit::loadEditFromFile (t.engine, file, ProjectItemID (3, 42));
        EXPECT_EQ (edit->getNumAudioTracks(), 0);
        EXPECT_EQ (edit->getEditFile(), file);
        buildRichEdit (*edit);
        ASSERT_TRUE (EditFileOperations (*edit).save());
        saved = toXml (*edit);
    }

    // No project item id is passed this time, so the 3 and 42 expected below must come out of the
    // saved file.
    auto reloaded = Edit::loadEditFromFile (t.engine, file);
    EXPECT_EQ (toXml (*reloaded), saved);
    EXPECT_EQ (reloaded->getProjectItemID(), ProjectItemID (3, 42));

    // An edit made without a file has nowhere to save to, and the save reports this by returning
    // false.
    auto noFile = Edit::createEdit ({ t.engine });
    EXPECT_FALSE (EditFileOperations (*noFile).save (false));
}

// Covers three kinds of failure: text that is not XML, well-formed XML with another root, and a
// file that does not exist. The loader returns an edit in each case, so callers get an empty EDIT
// tree instead of null.
TEST (EditState, UnreadableEditFilesGiveAnEmptyEdit)
{
    TestEngine t;
    const auto garbage = t.folder / "garbage.edit";
    ASSERT_TRUE (garbage.replaceWithText ("this is <not an edit"));
    const auto wrongRoot = t.folder / "wrong.edit";
    // The wrong root holds a TRACK child on purpose: the track count of 0 below shows that tracks
    // are not picked out of a tree of another type.
    ASSERT_TRUE (wrongRoot.replaceWithText ("<SOMETHING><TRACK id=\"1\"/></SOMETHING>"));

    for (const auto& file : { garbage, wrongRoot, t.folder / "missing.edit" })
    {
        SCOPED_TRACE (file.getFileName());
        auto edit = Edit::loadEditFromFile (t.engine, file);
        EXPECT_EQ (edit->getNumAudioTracks(), 0);
        EXPECT_TRUE (edit->getState().hasType ("EDIT"));
    }
}

TEST (EditState, UnknownPluginTypesKeepTheirStateAndLogOneWarning)
{
    TestEngine t;
    // The random part keeps lines that earlier runs left in the log from matching this marker.
    const juce::String marker = "mystery_fx_" + juce::String::toHexString (juce::Random().nextInt64());
    juce::String original;
    {
        auto edit = t.newEdit();
        buildRichEdit (*edit);
        original = toXml (*edit);
    }

    // Two foreign plug-ins with their own children, between and after known ones.
    const juce::String foreign1 = "<PLUGIN type=\"" + marker + "\" id=\"9000\" secret=\"a&amp;b\"><BLOB data=\"xyz\"/></PLUGIN>";
    const juce::String foreign2 = "<PLUGIN type=\"" + marker + "_2\" id=\"9001\" enabled=\"0\"/>";
    // The replacement applies to every match. The utility occurs once, but each track has a level
    // plug-in, so the second foreign state is put in front of each of them and its id 9001 is
    // repeated.
    auto withForeign = original.replace ("<PLUGIN type=\"orvel_test_utility\"", foreign1 + "<PLUGIN type=\"orvel_test_utility\"")
                           .replace ("<PLUGIN type=\"level\"", foreign2 + "<PLUGIN type=\"level\"");
    ASSERT_NE (withForeign, original);
    // One pass through an edit turns the spliced text into the form the engine itself writes. The
    // comparison below then tests keeping the state, not the layout of the hand-made text.
    const auto canonical = t.editFrom (withForeign)->getState().toXmlString();

    // Read after the canonical pass, because that load may log its own warning. The second type
    // name begins with the marker too, so a rise of exactly 1 means that one line covers both
    // unknown types.
    const int warningsBefore = countWarnLinesContaining (marker);
    auto edit = t.editFrom (canonical);
    EXPECT_EQ (countWarnLinesContaining (marker), warningsBefore + 1);

    EXPECT_EQ (toXml (*edit), canonical);
    EXPECT_TRUE (canonical.contains ("<BLOB data=\"xyz\"/>"));

    // The known plug-ins load around them; new items never take their ids.
    auto* synthTrack = edit->getAudioTracks()[1];
    // The plug-in list counts known plug-ins only: the synth is 0 and the utility 1, although the
    // foreign state lies between them in the tree. List indices and tree indices therefore differ.
    EXPECT_EQ (synthTrack->getPluginList()[1]->getPluginType(), "orvel_test_utility");
    auto* track = edit->insertNewAudioTrack();
    // 9001 belongs to a state without a plug-in object, so new ids have to be chosen with the
    // tree's ids in view, not just those of live objects.
    EXPECT_GT (track->getItemID().raw, 9001u);

    // Inserting at a known plug-in's index puts the new state directly before that plug-in,
    // so the foreign state keeps its neighbour in front.
    auto extra = edit->getPluginCache().createNewPlugin ("delay");
    synthTrack->getPluginList().insertPlugin (extra, 1);
    // The lookup needs the exact type, so the state with the _2 ending is not found here. With the
    // foreign state at tree index k, the delay is expected at k + 1 and the utility, now list
    // index 2, at k + 2.
    const int foreignIndex = synthTrack->state.indexOf (synthTrack->state.getChildWithProperty ("type", marker));
    EXPECT_EQ (synthTrack->state.indexOf (extra->state), foreignIndex + 1);
    EXPECT_EQ (synthTrack->state.indexOf (synthTrack->getPluginList()[2]->state), foreignIndex + 2);
}

TEST (EditState, ItemIdsAreUniqueStableAndRepairedWhenDuplicated)
{
    TestEngine t;
    auto edit = t.newEdit();
    buildRichEdit (*edit);

    std::set<juce::uint64> ids;
    int items = 0;
    for (auto* track : edit->getAudioTracks())
    {
        // The set keeps distinct ids while the counter takes every track and plug-in, so the two
        // numbers agree only if no id occurs twice.
        ids.insert (track->getItemID().raw), ++items;
        for (auto* p : track->getPluginList())
            ids.insert (p->getItemID().raw), ++items;
    }
    EXPECT_EQ ((int) ids.size(), items);
    EXPECT_EQ (ids.count (0), 0u);

    // A damaged file with one id used twice: the second user gets a new id, the first keeps it.
    const auto synthID = edit->getAudioTracks()[1]->getItemID().toString();
    const auto busID = edit->getAudioTracks()[0]->getItemID().toString();
    // Gives the synth track the id of the bus track. The bus comes first in the edit, so it is the
    // one that keeps the id.
    auto damaged = toXml (*edit).replace ("id=\"" + synthID + "\"", "id=\"" + busID + "\"");
    auto reloaded = t.editFrom (damaged);
    auto tracks = reloaded->getAudioTracks();
    EXPECT_EQ (tracks[0]->getItemID().toString(), busID);
    EXPECT_NE (tracks[1]->getItemID(), tracks[0]->getItemID());
    EXPECT_TRUE (tracks[1]->getItemID().isValid());
}

// The structure change count tells when playback needs a new render plan. Values that can change
// during playback must leave it alone, and one structural call must raise it by exactly 1, even
// when it touches two tracks.
TEST (EditState, NewTracksEndWithVolumeThenMeterAndStructureChangesAreCounted)
{
    TestEngine t;
    auto edit = t.newEdit();
    auto* track = edit->insertNewAudioTrack();
    auto& list = track->getPluginList();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0]->getPluginType(), "volume");
    EXPECT_EQ (list[1]->getPluginType(), "level");
    EXPECT_EQ (list.getVolumePlugin(), list[0]);
    EXPECT_EQ (list.getLevelMeterPlugin(), list[1]);
    EXPECT_EQ (track->getName(), "Track 1");

    auto count = [&] { return edit->getStructureChangeCount(); };

    // Live values do not ask for a new render plan.
    auto before = count();
    list.getVolumePlugin()->setVolumeDb (-12.0f);
    track->setMute (true);
    list[0]->setEnabled (false);
    edit->setMasterVolumeDb (-1.0f);
    EXPECT_EQ (count(), before);
    EXPECT_TRUE (track->isMutedLive());
    EXPECT_FALSE (list[0]->isEnabled());

    // Structure does, once per change.
    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    AudioTrack::Ptr other = edit->insertNewAudioTrack(); // held: it is deleted below
    auto delay = edit->getPluginCache().createNewPlugin ("delay");
    // The order matters, as each step builds on the ones before: the delay must be in a list
    // before it can be moved or removed, and the track is routed away from the other one before
    // that one is deleted, so the last step measures the deletion alone.
    const Step steps[] = {
        { "insert plug-in", [&] { list.insertPlugin (delay, 0); } },
        { "move plug-in to another track", [&] { other->getPluginList().insertPlugin (delay, 0); } },
        { "remove plug-in", [&] { delay->deleteFromParent(); } },
        { "route to track", [&] { track->getOutput().setOutputToTrack (other.get()); } },
        { "route to pair", [&] { track->getOutput().setOutputByName ("waveout_1"); } },
        { "add track", [&] { edit->insertNewAudioTrack(); } },
        { "delete track", [&] { edit->deleteTrack (other.get()); } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        // Read again for each step, so one wrong count does not make the following steps fail as
        // well.
        before = count();
        s.run();
        EXPECT_EQ (count(), before + 1);
    }

    // The held pointers keep both objects alive after their removal, so they can still be asked
    // whether they belong to anything.
    EXPECT_EQ (delay->getOwnerTrack(), nullptr);
    EXPECT_FALSE (other->isPartOfEdit());
    EXPECT_FALSE (edit->containsTrack (other.get()));
    // Three tracks existed after the add step: the first, the held one and the added one. Deleting
    // the held one leaves 2.
    EXPECT_EQ (edit->getNumAudioTracks(), 2);
}

TEST (EditState, MovedPluginTakesItsStateAlong)
{
    TestEngine t;
    auto edit = t.newEdit();
    edit->ensureNumberOfAudioTracks (2);
    auto tracks = edit->getAudioTracks();
    auto p = edit->getPluginCache().createNewPlugin ("orvel_test_utility");
    p->getAutomatableParameterByID ("utilGain")->setParameter (5.0f, juce::sendNotificationSync);
    tracks[0]->getPluginList().insertPlugin (p, 0);
    // No removal from the first track is needed, since inserting into another list moves the
    // plug-in. Index -1 appends: after volume at 0 and level at 1, it lands at 2.
    tracks[1]->getPluginList().insertPlugin (p, -1);

    EXPECT_EQ (tracks[0]->getPluginList().indexOf (p.get()), -1);
    EXPECT_EQ (tracks[1]->getPluginList().indexOf (p.get()), 2);
    EXPECT_EQ (p->getOwnerTrack(), tracks[1]);
    // The plug-in's tree has to move with the object; otherwise a save would write it under the
    // old track.
    EXPECT_EQ (p->state.getParent(), tracks[1]->state);
    EXPECT_FLOAT_EQ ((float) p->state["utilGain"], 5.0f);

    // A plug-in of another edit is refused.
    auto otherEdit = t.newEdit();
    auto foreign = otherEdit->getPluginCache().createNewPlugin ("delay");
    EXPECT_FALSE (tracks[0]->getPluginList().insertPlugin (foreign, 0));

    // A copy made from a saved state gets its own id.
    auto copy = edit->getPluginCache().createNewPlugin (p->state);
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->getItemID(), p->getItemID());
    EXPECT_FLOAT_EQ (copy->getAutomatableParameterByID ("utilGain")->getCurrentValue(), 5.0f);
}

TEST (EditState, TempoTransportAndMasterVolumeRefuseUnusableValues)
{
    TestEngine t;
    Edit::Options options { t.engine };
    options.defaultMasterVolumeDb = -3.0f;
    auto edit = Edit::createEdit (options);
    EXPECT_FLOAT_EQ (edit->getMasterVolumeDb(), -3.0f);

    auto& tempo = edit->getTempoSequence();
    EXPECT_DOUBLE_EQ (tempo.getStartBpm(), 120.0);
    // At 120 bpm a beat lasts 0.5 s, so 4 beats take 2 s and the reverse gives 4 again.
    EXPECT_DOUBLE_EQ (tempo.toTime (4.0), 2.0);
    EXPECT_DOUBLE_EQ (tempo.toBeats (2.0), 4.0);
    // Two kinds of bad input are told apart: NaN is refused with false, while 5000 is accepted
    // with true and limited to maxBpm.
    EXPECT_FALSE (tempo.setStartBpm (std::nan ("")));
    EXPECT_TRUE (tempo.setStartBpm (5000.0));
    EXPECT_DOUBLE_EQ (tempo.getStartBpm(), TempoSequence::maxBpm);
    EXPECT_FALSE (tempo.setTimeSignature (7, 3));
    EXPECT_TRUE (tempo.setTimeSignature (7, 8));
    EXPECT_EQ (tempo.getTimeSigDenominator(), 8);

    auto& transport = edit->getTransport();
    // An empty loop range, a negative position and a speed of zero are refused, with false as the
    // answer.
    EXPECT_FALSE (transport.setLoopRange ({ 4.0, 4.0 }));
    EXPECT_FALSE (transport.setPosition (-1.0));
    EXPECT_FALSE (transport.setPlaybackSpeedRatio (0.0));
    EXPECT_TRUE (transport.setPlaybackSpeedRatio (0.5));
    transport.play();
    EXPECT_TRUE (transport.isPlaying());
    transport.stop();
    EXPECT_FALSE (transport.isPlaying());

    // NaN does not leave the earlier -3 dB in place but sets 0 dB; 40 dB is cut to the upper limit
    // of 6.
    edit->setMasterVolumeDb (std::nanf (""));
    EXPECT_FLOAT_EQ (edit->getMasterVolumeDb(), 0.0f);
    edit->setMasterVolumeDb (40.0f);
    EXPECT_FLOAT_EQ (edit->getMasterVolumeDb(), 6.0f);
    // A write to the property that goes round the setter must reach the edit as well.
    edit->getState().setProperty ("masterVolumeDb", -12.0, nullptr);
    EXPECT_FLOAT_EQ (edit->getMasterVolumeDb(), -12.0f);

    // A damaged tempo in a saved edit reads as the default, the file text kept.
    auto xml = toXml (*edit).replace ("bpm=\"999.0\"", "bpm=\"-5\"");
    ASSERT_TRUE (xml.contains ("bpm=\"-5\""));
    auto damaged = t.editFrom (xml);
    EXPECT_DOUBLE_EQ (damaged->getTempoSequence().getStartBpm(), 120.0);
}

TEST (EditState, ADeletedTrackMadeAgainFromItsTreeIsTheSameTrackInItsPlace)
{
    TestEngine t;
    auto edit = t.newEdit();
    buildRichEdit (*edit);
    auto tracks = edit->getAudioTracks();
    auto* synthTrack = tracks[1];
    // A deep copy that is independent of the edit. It and the two ids are taken before the
    // deletion, because the raw track pointer must not be used afterwards.
    const auto saved = synthTrack->state.createCopy();
    const auto trackID = synthTrack->getItemID();
    const auto synthID = synthTrack->getPluginList()[0]->getItemID();
    const auto before = edit->getStructureChangeCount();

    edit->deleteTrack (synthTrack);
    ASSERT_EQ (edit->getNumAudioTracks(), 2);

    // Back at its index with its ids, plug-ins and settings; the edit's tree in the same order.
    auto* again = edit->insertAudioTrackFromState (saved, 1);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (edit->getAudioTracks()[1], again);
    // The tree also holds children that are not tracks, so the position is checked relative to the
    // following track and not as a fixed number.
    EXPECT_EQ (edit->getStateUnflushed().indexOf (again->state), edit->getStateUnflushed().indexOf (edit->getAudioTracks()[2]->state) - 1);
    EXPECT_EQ (again->getItemID(), trackID);
    ASSERT_GT (again->getPluginList().size(), 0);
    EXPECT_EQ (again->getPluginList()[0]->getItemID(), synthID);
    EXPECT_EQ (again->getPluginList()[0]->getPluginType(), "4osc");
    EXPECT_FLOAT_EQ (again->getPluginList()[0]->getAutomatableParameterByID ("filterFreq")->getCurrentValue(), 80.0f);
    EXPECT_EQ (again->getName(), "Synth");
    // The destination was stored in the saved tree, and the bus track stayed in the edit all
    // along, so the route finds the same object again.
    EXPECT_TRUE (again->getOutput().getDestinationTrack() == tracks[0]);
    EXPECT_GT (edit->getStructureChangeCount(), before);

    // A second copy while the first lives takes new ids; an index past the end appends.
    auto* copy = edit->insertAudioTrackFromState (saved, 99);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (edit->getAudioTracks().getLast(), copy);
    EXPECT_NE (copy->getItemID(), trackID);
    EXPECT_NE (copy->getPluginList()[0]->getItemID(), synthID);

    // No track from a tree of another type, and none beyond the edit's maximum.
    EXPECT_EQ (edit->insertAudioTrackFromState (juce::ValueTree ("PLUGIN"), 0), nullptr);
    // The limit is set to the present count of 4, so the next insertion is one too many. The final
    // count shows that neither refused call left a track behind.
    edit->setMaximumAudioTracks (edit->getNumAudioTracks());
    EXPECT_EQ (edit->insertAudioTrackFromState (saved, 0), nullptr);
    EXPECT_EQ (edit->getNumAudioTracks(), 4);
}

} // namespace editStateTest
