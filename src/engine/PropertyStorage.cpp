/*
 * Keeps the engine's settings in one XML properties file inside the user's application data
 * folder. The file object is created on first use, and all reads and writes go through
 * getPropertiesFile(). Changes are held in memory and reach the disk after a delay, on an explicit
 * save, or at destruction.
 */
#include "engine/PropertyStorage.h"

#include "base/Logger.h"

namespace orvel::engine
{

PropertyStorage::PropertyStorage (juce::String name) : applicationName (std::move (name)) {}

PropertyStorage::~PropertyStorage()
{
    saveIfNeeded();
}

juce::File PropertyStorage::getAppPrefsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (applicationName);
}

juce::File PropertyStorage::getAppCacheFolder()
{
    return getAppPrefsFolder();
}

juce::PropertiesFile& PropertyStorage::getPropertiesFile()
{
    if (propertiesFile == nullptr)
    {
        // The file is named explicitly: JUCE's folder rules on Linux ignore the data folder.
        juce::PropertiesFile::Options options;
        options.applicationName = applicationName;
        options.millisecondsBeforeSaving = millisecondsBeforeSaving;
        options.storageFormat = juce::PropertiesFile::storeAsXML;

        const auto file = getAppPrefsFolder().getChildFile ("Settings.xml");
        // A failure here is only logged; settings still work in memory, and a later save reports
        // its own failure.
        if (! file.getParentDirectory().createDirectory())
            ORVEL_LOG_WARN ("Could not create the settings folder '%s'",
                            file.getParentDirectory().getFullPathName().toRawUTF8());

        propertiesFile = std::make_unique<juce::PropertiesFile> (file, options);
    }
    return *propertiesFile;
}

juce::var PropertyStorage::getProperty (const juce::String& key, const juce::var& defaultValue)
{
    auto& file = getPropertiesFile();
    // containsKey tells a stored empty text from a missing key, and only the latter gives the
    // default. Stored values come back as text: a number 5 returns as "5", which juce::var
    // converts when read as a number.
    return file.containsKey (key) ? juce::var (file.getValue (key)) : defaultValue;
}

void PropertyStorage::setProperty (const juce::String& key, const juce::var& value)
{
    getPropertiesFile().setValue (key, value);
}

void PropertyStorage::removeProperty (const juce::String& key)
{
    getPropertiesFile().removeValue (key);
}

std::unique_ptr<juce::XmlElement> PropertyStorage::getXmlProperty (const juce::String& key)
{
    // Gives null when the key is missing or its text does not parse as XML.
    return getPropertiesFile().getXmlValue (key);
}

void PropertyStorage::setXmlProperty (const juce::String& key, const juce::XmlElement& xml)
{
    getPropertiesFile().setValue (key, &xml);
}

void PropertyStorage::saveIfNeeded()
{
    // A null pointer means no setting was ever touched, so no file is created just to save it.
    // JUCE's saveIfNeeded also returns true when nothing has changed, so the warning appears only
    // for a failed write.
    if (propertiesFile != nullptr && ! propertiesFile->saveIfNeeded())
        ORVEL_LOG_WARN ("Could not save the engine settings to '%s'",
                        propertiesFile->getFile().getFullPathName().toRawUTF8());
}

} // namespace orvel::engine
