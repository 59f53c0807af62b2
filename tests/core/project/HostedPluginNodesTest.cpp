// Hosted plug-ins loaded as Plugin nodes by name: the checks and their ERROR lines, the track
// each kind gets, the delayed editor call, a failed instance, and installed LV2 plug-ins that
// sound.

#include "engine/plugins/InstalledLv2.h"
#include "core/project/PendingPluginFormat.h"
#include "core/project/ProjectTestSupport.h"
#include "engine/playback/RenderTestSupport.h"

#include "audio/OwnPluginTypes.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::hostedPluginNodesTest
{
namespace
{

// Counts the lines of the log file that contain the text; a line holding it twice still counts
// once. The match respects case, so "Effect not found: X" does not count the line "MIDI effect not
// found: X". The whole file is read, including lines of earlier tests, so callers either search
// for a tagged name or compare with a count taken beforehand.
int logCount (const juce::String& text)
{
    // The count comes from the file on disk, so lines still waiting in the logger have to be
    // written out before it is read.
    Logger::instance().flush();
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (Logger::instance().getLogFile().loadFileAsString()))
        n += line.contains (text) ? 1 : 0;
    return n;
}

// Gives each test a project with a master track and two formats whose instance requests wait in a
// pending list until the test answers or drops them. A plug-in can therefore be loaded by name
// without a real binary behind it.
struct HostedNodes : ::testing::Test
{
    HostedNodes()
    {
        auto& manager = env.engine.getPluginManager();
        registerOwnPluginTypes (manager);
        format = new PendingFormat ("PendFmt", "Quiet");
        otherFormat = new PendingFormat ("PendFmt2", "Quiet");
        // The format manager takes ownership of both formats. The raw pointers kept here are only
        // for reaching the pending lists and stay valid as long as the engine in env lives.
        manager.pluginFormatManager.addFormat (format);
        manager.pluginFormatManager.addFormat (otherFormat);
        project = std::make_unique<OrvelProject> (env.engine);
        project->ensureMasterTrack();
    }

    ~HostedNodes() override
    {
        // The project goes first, so that its plug-ins are gone before the unanswered callbacks
        // are dropped. Both steps must happen while env is alive, because its engine owns the
        // formats that the two pointers refer to.
        project.reset();
        format->pending.clear();
        otherFormat->pending.clear();
    }

    /** A known description of this test (its name carries the test's tag). */
    juce::PluginDescription known (const juce::String& name, const juce::String& formatName, bool instrument)
    {
        juce::PluginDescription d;
        // With the tag "a1b2c3", a "Synth" in "PendFmt" is named "Synth#a1b2c3" and identified as
        // "PendFmt:Synth#a1b2c3". Tests must load by the returned name, not by the short one
        // passed in.
        d.name = name + "#" + tag;
        d.pluginFormatName = formatName;
        d.fileOrIdentifier = formatName + ":" + d.name;
        d.isInstrument = instrument;
        d.numInputChannels = instrument ? 0 : 2;
        d.numOutputChannels = 2;
        env.engine.getPluginManager().knownPluginList.addType (d);
        return d;
    }

    // Needs a project that has an edit, since the edit is used without a check; after
    // releaseCurrentEdit it must not be called.
    int trackCount() { return project->getEdit()->getAudioTracks().size(); }

    ProjectEngine env;
    PendingFormat* format = nullptr;
    PendingFormat* otherFormat = nullptr;
    std::unique_ptr<OrvelProject> project;
    // A fresh value for each test, because the fixture is built anew each time. It keeps names,
    // and the log lines that quote them, apart from those of other tests, which is what allows
    // exact counts such as 1 or 0.
    juce::String tag = juce::Uuid().toString().substring (0, 6);
};

//==============================================================================
TEST_F (HostedNodes, EachFailedCheckLogsItsOwnErrorAndLeavesNoTrack)
{
    // The only plug-in registered here is an instrument, so the effect and MIDI effect lookups
    // below meet a name that exists but is of the wrong kind.
    const auto synth = known ("Synth", "PendFmt", true);
    const auto tracksBefore = trackCount();

    struct Case
    {
        const char* what;
        std::function<PluginNode* ()> load;
        juce::String error;
    };
    // Never added to the known list, so it can only lead to the "not found" path. The tag keeps
    // its log line unique to this test.
    const auto missing = "Missing#" + tag;
    const Case cases[] = {
        { "an unknown instrument", [&] { return project->loadPluginAsNode (missing, {}); }, "Plugin not found: " + missing },
        { "the name in other case", [&] { return project->loadPluginAsNode (synth.name.toUpperCase(), "PendFmt"); },
          "Plugin not found: " + synth.name.toUpperCase() },
        { "an instrument asked for as an effect", [&] { return project->loadEffectAsNode (synth.name, {}); },
          "Effect not found: " + synth.name },
        { "an instrument asked for as a MIDI effect", [&] { return project->loadMidiEffectAsNode (synth.name, {}); },
          "MIDI effect not found: " + synth.name },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.load(), nullptr);
        // Exactly one line: a lookup that failed silently would give 0, and one reported at two
        // levels would give 2.
        EXPECT_EQ (logCount (c.error), 1);
        EXPECT_EQ (trackCount(), tracksBefore) << "no track is left behind";
    }
    EXPECT_TRUE (project->getNodes().empty());

    // Without an edit that is the first check: the description is not even looked for.
    project->releaseCurrentEdit (false);
    // This message carries no tag, so it may already be in the log from elsewhere. The count is
    // taken after the release and only the growth is checked, with at least one line for each of
    // the three loads that follow.
    const auto noEdit = logCount ("No edit available");
    EXPECT_EQ (project->loadPluginAsNode (missing, {}), nullptr);
    EXPECT_EQ (project->loadEffectAsNode (missing, {}), nullptr);
    EXPECT_EQ (project->loadMidiEffectAsNode (missing, {}), nullptr);
    EXPECT_GE (logCount ("No edit available") - noEdit, 3);
    EXPECT_EQ (logCount ("Plugin not found: " + missing), 1) << "only the earlier case";
    EXPECT_EQ (logCount ("Effect not found: " + missing), 0);
    EXPECT_EQ (logCount ("MIDI effect not found: " + missing), 0);
}

TEST_F (HostedNodes, AnInstrumentPlaysUnmutedAndAnEffectStartsMutedIntoMaster)
{
    // Installed plug-ins through the real LV2 format; a soundless copy of the synth in another
    // format makes the format preference count.
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    const auto delay = findInstalledLv2 (env.engine, mdaDelayUri);
    if (! jx10 || ! delay)
        GTEST_SKIP() << "mda JX10 and mda Delay are not installed (Debian package mda-lv2)";
    // The copy keeps the name and changes only the format and the identifier, so the list now
    // holds two entries that a search by name alone could not tell apart.
    auto copy = *jx10;
    copy.pluginFormatName = "PendFmt";
    copy.fileOrIdentifier = "PendFmt:" + jx10->name;
    env.engine.getPluginManager().knownPluginList.addType (copy);
    project->openPluginEditor = [] (engine::Plugin&) {}; // no editor windows in this test
    auto* master = project->getMasterTrack();
    ASSERT_NE (master, nullptr);
    // Real plug-in names have no tag, and another test here loads the same synth. The counts
    // before the load are kept so that the checks below look only at what this load adds.
    const int loadedLines = logCount ("Plugin loaded as node: " + jx10->name + " (format=LV2)");
    const int requestedLines = logCount ("Requested '" + jx10->name + "'");

    auto* instrument = project->loadPluginAsNode (jx10->name, "lv2");
    ASSERT_NE (instrument, nullptr);
    // The identifier string includes the format name, so this comparison would fail if the
    // "PendFmt" copy had been picked instead of the LV2 entry.
    EXPECT_EQ (instrument->pluginIdentifier, jx10->createIdentifierString()) << "the preferred format, ignoring case";
    EXPECT_EQ (instrument->name, jx10->name);
    EXPECT_TRUE (instrument->internalType.isEmpty());
    EXPECT_FALSE (instrument->effect);
    EXPECT_EQ (instrument->posX, 500.0f);
    auto* track = instrument->getTrack();
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getName(), jx10->name);
    EXPECT_EQ (track->getPluginList()[0], instrument->getPlugin());
    EXPECT_TRUE (instrument->getPlugin()->isEnabled());
    EXPECT_FALSE (track->isMuted (false));
    EXPECT_EQ (track->getOutput().getDestinationTrack(), master);
    EXPECT_EQ (logCount ("Plugin loaded as node: " + jx10->name + " (format=LV2)"), loadedLines + 1);
    EXPECT_EQ (logCount ("Requested '" + jx10->name + "'"), requestedLines) << "the preferred format was there";

    // The instance the real format made plays a note through the master track.
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (instrument->getPlugin());
    ASSERT_NE (hosted, nullptr);
    // The load returns before the instance exists, so the test waits up to ten seconds for it.
    // Rendering earlier would give silence and say nothing about the synth.
    ASSERT_TRUE (engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; }, 10000))
        << hosted->getLoadError();
    // The note goes in before the render starts and no note-off follows, so it can sound through
    // the whole second. The threshold of 0.001 is about -60 dB below full scale, enough to tell
    // sound from silence.
    track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110));
    const auto out = engine::OfflineRenderer::renderToBuffer (*project->getEdit(), engine::test::renderOptions (1.0));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 1.0e-3f);

    // Asking for a format the delay is not known in is not an error: the load falls back to the
    // LV2 entry and logs one line naming both formats.
    const int fallbackLines = logCount ("Requested '" + delay->name + "' as CLAP but only LV2 is available");
    const auto effectLine = "Effect loaded as standalone node: " + delay->name + " on track '" + delay->name + "' (format=LV2)";
    const int effectLines = logCount (effectLine);
    auto* effect = project->loadEffectAsNode (delay->name, "CLAP");
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (logCount ("Requested '" + delay->name + "' as CLAP but only LV2 is available"), fallbackLines + 1);
    EXPECT_TRUE (effect->effect);
    EXPECT_EQ (effect->posX, 650.0f);
    EXPECT_EQ (effect->pluginIdentifier, delay->createIdentifierString());
    auto* effectTrack = effect->getTrack();
    ASSERT_NE (effectTrack, nullptr);
    EXPECT_TRUE (effectTrack->isMuted (false)) << "silent until connected";
    EXPECT_EQ (effectTrack->getOutput().getDestinationTrack(), master);
    const auto& list = effectTrack->getPluginList();
    // The position is looked up rather than assumed, and checked to be valid first: a missing
    // plug-in gives -1, and -1 + 1 would compare the volume stage with index 0.
    const int at = list.indexOf (effect->getPlugin());
    ASSERT_GE (at, 0);
    EXPECT_EQ (list.indexOf (list.getVolumePlugin()), at + 1) << "just before the volume stage";
    EXPECT_EQ (logCount (effectLine), effectLines + 1);
    auto* hostedEffect = dynamic_cast<engine::ExternalPlugin*> (effect->getPlugin());
    ASSERT_NE (hostedEffect, nullptr);
    EXPECT_TRUE (engine::test::waitFor ([&] { return hostedEffect->getAudioPluginInstance() != nullptr; }, 10000))
        << hostedEffect->getLoadError();
}

//==============================================================================
// The editor opens half a second after a load, once.

struct EditorCalls
{
    std::vector<double> at;
    // Set when the object is created, so it has to be created before the load. The times in the
    // list are then milliseconds since a moment slightly before the load.
    double start = juce::Time::getMillisecondCounterHiRes();
};

// Replaces the step that would open a window with one that notes the time. The calls are captured
// by reference, so the object must still exist whenever messages are pumped for this project.
void watchEditor (OrvelProject& project, EditorCalls& calls)
{
    project.openPluginEditor = [&calls] (engine::Plugin&)
    { calls.at.push_back (juce::Time::getMillisecondCounterHiRes() - calls.start); };
}

TEST_F (HostedNodes, TheEditorOpensOnceHalfASecondAfterTheLoad)
{
    const auto synth = known ("Synth", "PendFmt", true);
    EditorCalls calls;
    watchEditor (*project, calls);

    ASSERT_NE (project->loadPluginAsNode (synth.name, {}), nullptr);
    engine::test::pumpMessages (300);
    EXPECT_TRUE (calls.at.empty()) << "not before half a second";
    // Pumps on to about 1500 ms in total. A timer that repeated every half second would have fired
    // again at 1000 ms, so this also shows that the editor opens only once.
    engine::test::pumpMessages (1200);
    ASSERT_EQ (calls.at.size(), 1u);
    // The clock started before the load, so the measured time should not fall short of the delay;
    // 5 ms are allowed for timer accuracy.
    EXPECT_GE (calls.at[0], OrvelProject::pluginEditorDelayMs - 5);
}

TEST_F (HostedNodes, TheEditorStaysClosedWhenTheTrackOrTheProjectIsGone)
{
    const auto synth = known ("Synth", "PendFmt", true);
    const auto fx = known ("Fx", "PendFmt", false);
    EditorCalls calls;
    watchEditor (*project, calls);

    auto* node = project->loadPluginAsNode (synth.name, {});
    ASSERT_NE (node, nullptr);
    // Keeps the plug-in alive past the removal of its node, so that its owner track and reference
    // count can still be examined. The node pointer itself is not used again after removeNode.
    engine::Plugin::Ptr plugin (node->getPlugin());
    project->removeNode (node);
    ASSERT_EQ (plugin->getOwnerTrack(), nullptr);
    // The single reference is the one held by this test. A delayed call that kept its own counted
    // reference would make this 2 and prolong the life of a removed plug-in.
    EXPECT_EQ (plugin->getReferenceCount(), 1) << "the editor call still waiting holds no removed plug-in";
    engine::test::pumpMessages (900);
    EXPECT_TRUE (calls.at.empty()) << "the plug-in left its track";

    ASSERT_NE (project->loadEffectAsNode (fx.name, {}), nullptr);
    // The project is destroyed while the effect's editor call is still due. Pumping for 900 ms
    // goes past the half second, so a call that still reached for the project would show up here.
    project.reset();
    engine::test::pumpMessages (900);
    EXPECT_TRUE (calls.at.empty()) << "the project is gone";
}

TEST_F (HostedNodes, AnInstanceThatFailsLaterIsReportedAndTheEditPlaysOn)
{
    const auto synth = known ("Synth", "PendFmt", true);
    auto* node = project->loadPluginAsNode (synth.name, {});
    ASSERT_NE (node, nullptr) << "the load itself succeeds";

    // The request for an instance reaches the format some time after the load returns, so the test
    // waits for it before answering. Every waiting request is then answered with no instance and
    // an error text.
    ASSERT_TRUE (engine::test::waitFor ([&] { return ! format->pending.empty(); }, 3000));
    for (auto& callback : format->pending)
        callback (nullptr, "bad bundle");
    format->pending.clear();

    const auto line = "Plugin '" + synth.name + "' failed to instantiate: bad bundle";
    // First waits for the line to appear, then pumps another 600 ms, so that a second report of
    // the same failure would also be counted by the check for exactly one.
    ASSERT_TRUE (engine::test::waitFor ([&] { return logCount (line) > 0; }, 3000));
    engine::test::pumpMessages (600);
    EXPECT_EQ (logCount (line), 1);

    // At 44100 Hz, 0.1 seconds is 4410 samples. The full length shows that the render ran to its
    // end with the failed plug-in still in the edit.
    const auto out = engine::OfflineRenderer::renderToBuffer (*project->getEdit(), engine::test::renderOptions (0.1));
    EXPECT_EQ (out.getNumSamples(), 4410) << "the edit still renders";
}

//==============================================================================
// Installed plug-ins

TEST_F (HostedNodes, AnInstalledSynthLoadedByNameSoundsUnmuted)
{
    const auto jx10 = findInstalledLv2 (env.engine, jx10Uri);
    if (! jx10)
        GTEST_SKIP() << "mda JX10 is not installed (Debian package mda-lv2)";

    auto* node = project->loadPluginAsNode (jx10->name, "LV2");
    ASSERT_NE (node, nullptr);
    auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; }, 10000))
        << hosted->getLoadError();
    EXPECT_FALSE (node->getTrack()->isMuted (true));

    node->getTrack()->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110));
    const auto out = engine::OfflineRenderer::renderToBuffer (*project->getEdit(), engine::test::renderOptions (1.0));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 1.0e-3f) << "the synth plays through the master track";
}

TEST_F (HostedNodes, AnInstalledEffectStartsMutedIntoMaster)
{
    const auto delay = findInstalledLv2 (env.engine, mdaDelayUri);
    if (! delay)
        GTEST_SKIP() << "mda Delay is not installed (Debian package mda-lv2)";

    // Nothing here waits for the instance: the mute, the output and the identifier are already set
    // when the load returns.
    auto* node = project->loadEffectAsNode (delay->name, {});
    ASSERT_NE (node, nullptr);
    EXPECT_TRUE (node->effect);
    EXPECT_TRUE (node->getTrack()->isMuted (false));
    EXPECT_EQ (node->getTrack()->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_EQ (node->pluginIdentifier, delay->createIdentifierString());
}

// Settings made while no audio block has run (no device, nothing rendering) reach the plug-in
// only at its next block: the save still holds them, whether they came from the plug-in's own
// editor (its hosted parameter) or from the program's parameter (node controls, scenes).
TEST_F (HostedNodes, SettingsMadeWithoutAudioAreSavedAndOpenAgain)
{
    const auto delay = findInstalledLv2 (env.engine, mdaDelayUri);
    if (! delay)
        GTEST_SKIP() << "mda Delay is not installed (Debian package mda-lv2)";

    // Returns the hosted plug-in only once its instance exists, and null if the node holds another
    // type or ten seconds pass. It serves the first project and the reopened one. The return type
    // is spelled out because the two return statements would otherwise deduce different types.
    const auto loaded = [] (PluginNode& node) -> engine::ExternalPlugin* {
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node.getPlugin());
        if (hosted == nullptr
            || ! engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; }, 10000))
            return nullptr;
        return hosted;
    };

    auto* node = project->loadEffectAsNode (delay->name, {});
    ASSERT_NE (node, nullptr);
    auto* hosted = loaded (*node);
    ASSERT_NE (hosted, nullptr);
    auto& instanceParameters = hosted->getAudioPluginInstance()->getParameters();
    ASSERT_GE (instanceParameters.size(), 2);

    struct Setting
    {
        int index;
        bool fromEditor;   // set on the hosted parameter, as the plug-in's editor does
        float value;
    };
    // One setting for each way in; the zeros are placeholders that the loop below replaces. The
    // same index is used for the instance's parameters and for the program's, so the test relies
    // on both lists being in the same order.
    std::vector<Setting> settings { { 0, true, 0.0f }, { 1, false, 0.0f } };
    for (auto& setting : settings)
    {
        // A value well away from the default and from what the plug-in holds now.
        const auto now = instanceParameters[setting.index]->getValue();
        // Moves the parameter by at least 0.375: from 0.5 it goes to 0.125, from 0.49 to 0.875.
        // Both targets are exact binary fractions, so rounding cannot blur the comparison after
        // reopening.
        setting.value = now < 0.5f ? 0.875f : 0.125f;
        if (setting.fromEditor)
            instanceParameters[setting.index]->setValueNotifyingHost (setting.value);
        else
            dynamic_cast<engine::ExternalAutomatableParameter&> (*hosted->getAutomatableParameters()[setting.index])
                .setHostedValue (setting.value);
    }

    TempFolder folder;
    const auto file = folder / "settings.ovi";
    ASSERT_TRUE (project->saveToFile (file));

    // A second project on the same engine, opened while the first still exists. Its hosted plug-in
    // gets a new instance, so the values read from it must have come through the file.
    OrvelProject reopened (env.engine);
    ASSERT_TRUE (reopened.loadFromFile (file));
    reopened.reconnectNodesAfterLoad();
    PluginNode* reopenedNode = nullptr;
    for (const auto& n : reopened.getNodes())
        if (auto* p = dynamic_cast<PluginNode*> (n.get()); p != nullptr && p->effect)
            reopenedNode = p;
    ASSERT_NE (reopenedNode, nullptr);
    auto* reopenedHosted = loaded (*reopenedNode);
    ASSERT_NE (reopenedHosted, nullptr);

    // Each setting is checked on both sides, whichever side it was made on: the new instance must
    // hold it, and so must the program's own parameter.
    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.fromEditor ? "set in the plug-in's editor" : "set on the program's parameter");
        EXPECT_FLOAT_EQ (reopenedHosted->getAudioPluginInstance()->getParameters()[setting.index]->getValue(), setting.value);
        EXPECT_FLOAT_EQ (reopenedHosted->getAutomatableParameters()[setting.index]->getCurrentExplicitValue(), setting.value);
    }

    // Opened again and saved without a block in between: the plug-in's saved state is the same.
    const auto again = folder / "again.ovi";
    ASSERT_TRUE (reopened.saveToFile (again));
    // Takes the state and the parameter values of the first hosted plug-in found directly on a
    // track of the saved edit. Hosted plug-ins are stored with the type "vst" even when, as here,
    // the format is LV2. An unreadable file or a missing plug-in gives an empty string.
    const auto hostedState = [] (const juce::File& saved)
    {
        const auto xml = juce::parseXML (saved);
        const auto* edit = xml != nullptr ? xml->getChildByName ("EDIT") : nullptr;
        for (auto* track = edit != nullptr ? edit->getFirstChildElement() : nullptr; track != nullptr; track = track->getNextElement())
            for (auto* p : track->getChildWithTagNameIterator ("PLUGIN"))
                if (p->getStringAttribute ("type") == "vst")
                    return p->getStringAttribute ("state") + "|" + p->getStringAttribute ("parameterValues");
        return juce::String();
    };
    // The separator is present whenever a plug-in was found, so this check keeps the comparison
    // below from passing on two empty strings.
    EXPECT_TRUE (hostedState (file).contains ("|")) << "the first save holds the hosted plug-in";
    EXPECT_EQ (hostedState (again), hostedState (file));
}

} // namespace
} // namespace orvel::test::hostedPluginNodesTest
