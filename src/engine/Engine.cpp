/*
 * Builds the services that edits share, registers the built-in plug-in types, and takes it all
 * down in a fixed order. The services receive a reference to the engine and can reach each other
 * through its getters, so the order of creation and release decides what each may use. A getter is
 * valid only while the object behind it exists.
 */
#include "engine/Engine.h"

#include "core/services/Logger.h"
#include "engine/media/AudioFileFormats.h"
#include "engine/media/AudioFileManager.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/effects/ChorusPlugin.h"
#include "engine/plugins/effects/CompressorPlugin.h"
#include "engine/plugins/effects/DelayPlugin.h"
#include "engine/devices/DeviceManager.h"
#include "engine/EngineBehaviour.h"
#include "engine/plugins/effects/EqualiserPlugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/effects/LowPassPlugin.h"
#include "engine/plugins/effects/PhaserPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "engine/PropertyStorage.h"
#include "engine/plugins/RackInstance.h"
#include "engine/plugins/effects/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "engine/media/TemporaryFileManager.h"
#include "engine/UIBehaviour.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace orvel::engine
{

Engine::Engine (std::unique_ptr<PropertyStorage> storage, std::unique_ptr<UIBehaviour> ui,
                std::unique_ptr<EngineBehaviour> behaviour)
    : engineBehaviour (behaviour != nullptr ? std::move (behaviour) : std::make_unique<EngineBehaviour>()),
      uiBehaviour (ui != nullptr ? std::move (ui) : std::make_unique<UIBehaviour>()),
      propertyStorage (storage != nullptr ? std::move (storage) : std::make_unique<PropertyStorage> ("Orvel"))
{
    // The managers are created here and not in the initialiser list because members initialise in
    // declaration order. deviceManager and pluginManager are declared before uiBehaviour and
    // propertyStorage, so they would otherwise receive an engine whose storage is not set yet.
    temporaryFileManager = std::make_unique<TemporaryFileManager> (*this);
    registerAudioFileFormats (audioFormatManager);
    audioFileManager = std::make_unique<AudioFileManager>();
    deviceManager = std::make_unique<DeviceManager> (*this);
    pluginManager = std::make_unique<PluginManager> (*this);
    registerBuiltInTypes();
}

Engine::~Engine()
{
    // jassert does nothing in release builds, so the error is logged as well. Destruction then
    // carries on either way.
    if (numActiveEdits != 0)
        ORVEL_LOG_ERROR ("Engine destroyed while %d edit(s) still exist", numActiveEdits);
    jassert (numActiveEdits == 0);

    audioFileManager.reset();
    // Has to run while the storage still exists; two lines further down the pointer is null.
    propertyStorage->saveIfNeeded();
    temporaryFileManager.reset();
    propertyStorage.reset();
    uiBehaviour.reset();
    // From here on getPropertyStorage() and getUIBehaviour() would dereference null, so the
    // destructors of the plug-in and device managers must not call them. engineBehaviour is still
    // there, as it goes only with the remaining members after this body.
    pluginManager.reset();
    deviceManager.reset();
}

AudioFileCache& Engine::getAudioFileCache() const
{
    return audioFileManager->getCache();
}

// Needs pluginManager, so the constructor calls it last. A new built-in plug-in class needs a line
// here.
void Engine::registerBuiltInTypes()
{
    auto& pm = *pluginManager;
    pm.createBuiltInType<VolumeAndPanPlugin>();
    pm.createBuiltInType<LevelMeterPlugin>();
    pm.createBuiltInType<AuxSendPlugin>();
    pm.createBuiltInType<AuxReturnPlugin>();
    pm.createBuiltInType<RackInstance>();
    pm.createBuiltInType<ExternalPlugin>();
    pm.createBuiltInType<FourOscPlugin>();
    pm.createBuiltInType<SamplerPlugin>();
    pm.createBuiltInType<ReverbPlugin>();
    pm.createBuiltInType<DelayPlugin>();
    pm.createBuiltInType<CompressorPlugin>();
    pm.createBuiltInType<ChorusPlugin>();
    pm.createBuiltInType<PhaserPlugin>();
    pm.createBuiltInType<LowPassPlugin>();
    pm.createBuiltInType<EqualiserPlugin>();
}

} // namespace orvel::engine
