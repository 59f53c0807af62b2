#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace orvel::engine
{

/** Where the engine keeps its settings and caches. Hosts derive from it to move the folders;
    the settings file "Settings.xml" lives in the preferences folder and is written 2000 ms
    after a change, or at once by saveIfNeeded(). Message thread only. */
class PropertyStorage
{
public:
    explicit PropertyStorage (juce::String applicationName);
    virtual ~PropertyStorage();

    const juce::String& getApplicationName() const noexcept { return applicationName; }

    /** Default: the user's application data folder joined with the application name. */
    virtual juce::File getAppPrefsFolder();

    /** Default: the preferences folder. */
    virtual juce::File getAppCacheFolder();

    /** The engine settings file, opened on first use. */
    juce::PropertiesFile& getPropertiesFile();

    juce::var getProperty (const juce::String& key, const juce::var& defaultValue = {});
    void setProperty (const juce::String& key, const juce::var& value);
    void removeProperty (const juce::String& key);

    std::unique_ptr<juce::XmlElement> getXmlProperty (const juce::String& key);
    void setXmlProperty (const juce::String& key, const juce::XmlElement& xml);

    void saveIfNeeded();

    static constexpr int millisecondsBeforeSaving = 2000;

private:
    juce::String applicationName;
    std::unique_ptr<juce::PropertiesFile> propertiesFile;

    JUCE_DECLARE_NON_COPYABLE (PropertyStorage)
};

} // namespace orvel::engine
