// Plugin nodes made in one call from a built-in instrument or effect id: a new track, the
// engine plug-in at its head, its starting sound, and the node around both.

#include "core/project/OrvelProject.h"

#include "composition/nodes/PluginNode.h"
#include "core/project/InternalPluginHelpers.h"
#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace orvel
{

namespace
{
/** Gives a new plug-in its starting sound; checks the plug-in's class itself. */
using StartingSound = void (*) (engine::Plugin*);

struct BuiltInInstrument
{
    const char* id;
    const char* engineType;
    const char* displayName;
    /** Null while the instrument's starting sound is not available in this build: such an id
        is refused rather than made into a node that cannot sound as intended. */
    StartingSound startingSound;
};

const BuiltInInstrument builtInInstruments[] = {
    { "ambrel", "4osc", "Ambrel", [] (engine::Plugin* p) { loadRandomAmbrelPreset (p); } },
    { "pettor", "sampler", "Pettor", [] (engine::Plugin* p) { configureDefaultPettorKit (p); } },
    { "tidwel", "orvel_tidwel", "Tidwel", [] (engine::Plugin* p) { loadRandomTidwelPreset (p); } },
    { "lorvas", "orvel_lorvas", "Lorvas", [] (engine::Plugin* p) { loadRandomLorvasPreset (p); } },
    { "quarro", "orvel_quarro", "Quarro", [] (engine::Plugin* p) { loadDefaultQuarroKit (p); } },
};

struct BuiltInEffect
{
    const char* id;
    const char* engineType;
    const char* displayName;
};

const BuiltInEffect builtInEffects[] = {
    { "reverb", "reverb", "Reverb" },
    { "delay", "delay", "Delay" },
    { "eq", "4bandEq", "EQ" },
    { "compressor", "compressor", "Compressor" },
    { "chorus", "chorus", "Chorus" },
    { "phaser", "phaser", "Phaser" },
    { "filter", "lowpass", "Multimode Filter" },
    { "utility", "orvel_utility", "Utility" },
};

template <typename Entry, size_t size>
const Entry* findById (const Entry (&table)[size], const juce::String& id)
{
    for (const auto& entry : table)
        if (id == entry.id) // exact, case-sensitive
            return &entry;
    return nullptr;
}

} // namespace

//==============================================================================
engine::AudioTrack* OrvelProject::getFirstAudioTrack() const
{
    if (edit == nullptr)
        return nullptr;
    const auto tracks = edit->getAudioTracks();
    return tracks.isEmpty() ? nullptr : tracks.getFirst();
}

engine::AudioTrack* OrvelProject::appendPluginNodeTrack (const juce::String& trackName)
{
    if (edit == nullptr)
        return nullptr;

    auto* track = edit->insertNewAudioTrack();
    if (track == nullptr)
    {
        reportTrackLimit (trackName);
        return nullptr;
    }
    track->setName (trackName);
    return track;
}

PluginNode* OrvelProject::addPluginNodeFor (const engine::Plugin::Ptr& plugin, engine::AudioTrack* track,
                                            const juce::String& internalType, const juce::String& name,
                                            bool isEffect, float posX, float posY)
{
    auto node = std::make_unique<PluginNode>();
    // The built-in id comes first: the node picks its parameters and MIDI abilities from it
    // when it receives the plug-in.
    node->internalType = internalType;
    node->effect = isEffect;
    node->setPlugin (plugin);
    node->setTrack (track);
    node->name = name;
    node->posX = posX;
    node->posY = posY;

    auto* added = static_cast<PluginNode*> (addNode (std::move (node)));
    if (added != nullptr)
        assignToMasterClock (*added);
    return added;
}

//==============================================================================
PluginNode* OrvelProject::loadInternalPluginAsNode (const juce::String& id)
{
    if (edit == nullptr)
    {
        ORVEL_LOG_ERROR ("No edit available");
        return nullptr;
    }

    const auto* entry = findById (builtInInstruments, id);
    if (entry == nullptr)
    {
        ORVEL_LOG_ERROR ("Unknown internal plugin type: %s", id.toRawUTF8());
        return nullptr;
    }

    ORVEL_LOG_INFO ("Loading internal plugin: %s (%s)", entry->displayName, entry->engineType);

    if (entry->startingSound == nullptr)
    {
        ORVEL_LOG_ERROR ("Failed to create internal plugin: %s", entry->displayName);
        return nullptr;
    }

    auto* track = appendPluginNodeTrack (entry->displayName);
    if (track == nullptr)
    {
        ORVEL_LOG_ERROR ("Failed to create track for internal plugin");
        return nullptr;
    }

    auto plugin = edit->getPluginCache().createNewPlugin (entry->engineType, {});
    if (plugin == nullptr)
    {
        edit->deleteTrack (track); // no empty track is left behind
        ORVEL_LOG_ERROR ("Failed to create internal plugin: %s", entry->displayName);
        return nullptr;
    }

    track->getPluginList().insertPlugin (plugin, 0, nullptr);
    entry->startingSound (plugin.get());
    // A new instrument stays silent until its audio has a way to the Mixer (connectNodes unmutes it).
    track->setMute (true);

    auto* node = addPluginNodeFor (plugin, track, entry->id, entry->displayName, false, 500.0f, 150.0f);
    edit->getTransport().ensureContextAllocated (true);
    ORVEL_LOG_INFO ("Internal plugin loaded as node: %s", entry->displayName);
    return node;
}

PluginNode* OrvelProject::loadInternalEffectAsNode (const juce::String& id)
{
    if (edit == nullptr)
    {
        ORVEL_LOG_ERROR ("No edit available");
        return nullptr;
    }

    const auto* entry = findById (builtInEffects, id);
    if (entry == nullptr)
    {
        ORVEL_LOG_ERROR ("Unknown internal effect type: %s", id.toRawUTF8());
        return nullptr;
    }

    ORVEL_LOG_INFO ("Loading internal effect: %s (%s)", entry->displayName, entry->engineType);

    auto* track = appendPluginNodeTrack (entry->displayName);
    if (track == nullptr)
    {
        ORVEL_LOG_ERROR ("Failed to create track for internal effect");
        return nullptr;
    }

    auto plugin = edit->getPluginCache().createNewPlugin (entry->engineType, {});
    if (plugin == nullptr)
    {
        edit->deleteTrack (track);
        ORVEL_LOG_ERROR ("Failed to create internal effect: %s", entry->displayName);
        return nullptr;
    }

    auto& list = track->getPluginList();
    list.insertPlugin (plugin, effectInsertIndex (list), nullptr);
    configureInternalEffectDefaults (plugin.get(), entry->id);

    auto* node = addPluginNodeFor (plugin, track, entry->id, entry->displayName, true, 650.0f, 150.0f);

    // Silent until connected; the playback graph rebuild decides the mute from then on.
    track->setMute (true);
    if (auto* master = getMasterTrack(); master != nullptr && master != track)
        track->getOutput().setOutputToTrack (master);

    rebuildPlaybackGraph();
    ORVEL_LOG_INFO ("Internal effect loaded as node: %s on track '%s'", entry->displayName,
                    track->getName().toRawUTF8());
    return node;
}

} // namespace orvel
