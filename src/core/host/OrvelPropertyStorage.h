#pragma once

#include "engine/PropertyStorage.h"

namespace orvel
{

/** The program's property storage for its audio engine: every engine file lives in the
    application data folder (<user application data>/Orvel), which is also the cache folder, so
    the engine settings are "Settings.xml" and its temporary files "Temporary" in that folder.
    Message thread only. */
class OrvelPropertyStorage : public engine::PropertyStorage
{
public:
    static constexpr const char* applicationFolderName = "Orvel";

    OrvelPropertyStorage();

    /** <user application data>/Orvel, created whenever it is missing (a failure is not reported). */
    juce::File getAppPrefsFolder() override;

    /** The preferences folder. */
    juce::File getAppCacheFolder() override;
};

} // namespace orvel
