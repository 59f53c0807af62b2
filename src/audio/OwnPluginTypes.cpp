/*
 * Joins two lists by type name: the order in the header decides when a plug-in type is registered,
 * and the table here supplies the factory that makes it. A name present in just one of them is
 * passed over silently, so a new plug-in needs an entry in both. The table's own order has no
 * effect.
 */
#include "audio/OwnPluginTypes.h"

#include "audio/instruments/GranularPlugin.h"
#include "audio/MidiTapPlugin.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "audio/SpectrumCapturePlugin.h"
#include "audio/instruments/ScribblePlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "audio/instruments/TidwelPlugin.h"
#include "audio/UtilityPlugin.h"
#include "audio/quarro/QuarroPlugin.h"
#include "audio/lorvas/LorvasPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/automation/SongAutomationPlugin.h"
#include "song/playback/SongAudioCapturePlugin.h"
#include "song/playback/SongMidiOutputPlugin.h"
#include "song/playback/SongPlaybackPlugin.h"

#include <memory>
#include <string_view>

namespace orvel
{

namespace
{
using TypeFactory = std::unique_ptr<engine::PluginManager::BuiltInTypeBase> (*)();

// Each instantiation is a plain function with the same signature, so its address fits TypeFactory
// whatever the plug-in class.
template <typename PluginClass>
std::unique_ptr<engine::PluginManager::BuiltInTypeBase> makeType()
{
    return std::make_unique<engine::PluginManager::BuiltInType<PluginClass>>();
}

struct BuiltType
{
    // Points at the class's own static text, which has to match the entry in ownPluginTypeOrder
    // character for character.
    const char* typeName;
    TypeFactory factory;
};

// The classes that exist so far; the registration order comes from ownPluginTypeOrder.
const BuiltType builtTypes[] = {
    { MidiTapPlugin::xmlTypeName, &makeType<MidiTapPlugin> },
    { MixerChannelPlugin::xmlTypeName, &makeType<MixerChannelPlugin> },
    { MasteringChainPlugin::xmlTypeName, &makeType<MasteringChainPlugin> },
    { RecordingCapturePlugin::xmlTypeName, &makeType<RecordingCapturePlugin> },
    { TidwelPlugin::xmlTypeName, &makeType<TidwelPlugin> },
    { LorvasPlugin::xmlTypeName, &makeType<LorvasPlugin> },
    { QuarroPlugin::xmlTypeName, &makeType<QuarroPlugin> },
    { UtilityPlugin::xmlTypeName, &makeType<UtilityPlugin> },
    { SlicerPlugin::xmlTypeName, &makeType<SlicerPlugin> },
    { GranularPlugin::xmlTypeName, &makeType<GranularPlugin> },
    { ScribblePlugin::xmlTypeName, &makeType<ScribblePlugin> },
    { MonoDuplicatorPlugin::xmlTypeName, &makeType<MonoDuplicatorPlugin> },
    { SpectrumCapturePlugin::xmlTypeName, &makeType<SpectrumCapturePlugin> },
    { song::SongPlaybackPlugin::xmlTypeName, &makeType<song::SongPlaybackPlugin> },
    { song::SongAutomationPlugin::xmlTypeName, &makeType<song::SongAutomationPlugin> },
    { song::SongAudioCapturePlugin::xmlTypeName, &makeType<song::SongAudioCapturePlugin> },
    { song::SongMidiOutputPlugin::xmlTypeName, &makeType<song::SongMidiOutputPlugin> },
};
} // namespace

int registerOwnPluginTypes (engine::PluginManager& manager)
{
    int added = 0;
    // The order list drives the outer loop: MidiTapPlugin heads the table but is registered ninth.
    // string_view compares the characters, where two const char pointers would compare addresses.
    // The factory runs only after a name has matched, and the object it makes is handed straight
    // to the manager.
    for (const char* typeName : ownPluginTypeOrder)
        for (const auto& built : builtTypes)
            if (std::string_view (built.typeName) == typeName && manager.addBuiltInType (built.factory()))
                ++added;
    return added;
}

} // namespace orvel
