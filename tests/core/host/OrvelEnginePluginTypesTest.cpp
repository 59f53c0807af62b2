/*
 * Checks that the plugin types the host registers under the "orvel_" prefix create the expected
 * C++ classes, and that those classes come back when a saved edit is loaded. A table of type names
 * and classes is the reference for all steps. The registered names are compared with the fixed
 * order and then used to fill one track. The edit's XML is loaded into a second edit, whose
 * plugins are compared by position.
 */
#include "core/host/HostTestSupport.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/MidiTapPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/OwnPluginTypes.h"
#include "audio/RecordingCapturePlugin.h"
#include "audio/instruments/ScribblePlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "audio/instruments/TidwelPlugin.h"
#include "audio/UtilityPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/automation/SongAutomationPlugin.h"
#include "song/playback/SongAudioCapturePlugin.h"
#include "song/playback/SongMidiOutputPlugin.h"
#include "song/playback/SongPlaybackPlugin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeindex>

namespace orvelEnginePluginTypesTest
{

using namespace orvel;
using namespace orvel::test;

TEST (OrvelEnginePluginTypes, EveryBuiltOwnTypeCreatesItsClassAndReloadsAsThatClass)
{
    // std::type_index can be copied and compared, so it can serve as a map value where
    // std::type_info can't. Type name and class name may differ: orvel_song_performance belongs to
    // SongPlaybackPlugin.
    const std::map<std::string, std::type_index> classOfType {
        { "orvel_tidwel", typeid (TidwelPlugin) },
        { "orvel_lorvas", typeid (LorvasPlugin) },
        { "orvel_midi_tap", typeid (MidiTapPlugin) },
        { "orvel_mixer_channel", typeid (MixerChannelPlugin) },
        { "orvel_mastering_chain", typeid (MasteringChainPlugin) },
        { "orvel_recording_capture", typeid (RecordingCapturePlugin) },
        { "orvel_slicer", typeid (SlicerPlugin) },
        { "orvel_granular", typeid (GranularPlugin) },
        { "orvel_scribble", typeid (ScribblePlugin) },
        { "orvel_quarro", typeid (QuarroPlugin) },
        { "orvel_utility", typeid (UtilityPlugin) },
        { "orvel_mono_duplicator", typeid (MonoDuplicatorPlugin) },
        { "orvel_spectrum_capture", typeid (SpectrumCapturePlugin) },
        { "orvel_song_performance", typeid (song::SongPlaybackPlugin) },
        { "orvel_song_automation", typeid (song::SongAutomationPlugin) },
        { "orvel_song_audio_capture", typeid (song::SongAudioCapturePlugin) },
        { "orvel_song_midi_output", typeid (song::SongMidiOutputPlugin) },
    };

    ScopedHome home;
    OrvelEngine host (noDeviceTypes());
    auto& manager = host.getEngine().getPluginManager();

    // The host registered the built types after the engine's own, in the fixed order.
    juce::StringArray registeredOwn;
    // Keeps the order of registration and leaves out names without the prefix.
    for (const auto& name : manager.getBuiltInTypeNames())
        if (name.startsWith ("orvel_"))
            registeredOwn.add (name);
    juce::StringArray expectedOrder;
    // Names from the fixed order that the table lacks are skipped here. Such a name fails the
    // comparison only if the host did register it.
    for (const char* name : ownPluginTypeOrder)
        if (classOfType.count (name) != 0)
            expectedOrder.add (name);
    EXPECT_EQ (registeredOwn, expectedOrder);

    juce::String savedXml;
    {
        auto edit = engine::Edit::createEdit ({ host.getEngine() });
        auto* track = edit->insertNewAudioTrack();
        int index = 0;
        for (const auto& name : registeredOwn)
        {
            SCOPED_TRACE (name);
            auto plugin = edit->getPluginCache().createNewPlugin (name);
            ASSERT_NE (plugin, nullptr);
            // typeid on the dereferenced pointer gives the class of the actual object, not of the
            // pointer's type. The lookup with at() throws for a registered name that has no table
            // entry.
            EXPECT_EQ (std::type_index (typeid (*plugin)), classOfType.at (name.toStdString()));
            // The plugin's position equals the index of its name in registeredOwn, which the check
            // after reloading relies on. A failed insertion has to stop the test, or later plugins
            // would be compared with the wrong name.
            ASSERT_TRUE (track->getPluginList().insertPlugin (plugin, index++));
        }
        // ValueTree copies share their data, so the state goes through text. The first edit is
        // gone before the second is built, which leaves the XML as the only source.
        savedXml = edit->getState().toXmlString();
    }

    engine::Edit::Options options { host.getEngine() };
    options.editState = juce::ValueTree::fromXml (*juce::parseXML (savedXml));
    auto reloaded = engine::Edit::createEdit (options);
    auto& list = reloaded->getAudioTracks()[0]->getPluginList();
    for (int i = 0; i < registeredOwn.size(); ++i)
    {
        SCOPED_TRACE (registeredOwn[i]);
        // Has to stop on null, because the next check dereferences the entry.
        ASSERT_NE (list[i], nullptr);
        EXPECT_EQ (std::type_index (typeid (*list[i])), classOfType.at (registeredOwn[i].toStdString()));
        EXPECT_EQ (list[i]->getPluginType(), registeredOwn[i]);
    }
}

} // namespace orvelEnginePluginTypesTest
