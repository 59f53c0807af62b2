/*
 * Keeps the portrait settings as an XML document in memory, loaded at construction and saved on
 * each accepted change. Queries are answered from memory alone. setPortraitShown reads the file
 * again, changes one attribute, saves the whole document and then notifies the listeners.
 */
#include "ui/widgets/InstrumentPortraitPreferences.h"

#include "base/AppFolders.h"
#include "base/DurableFile.h"
#include "base/Logger.h"

namespace orvel
{

namespace
{
const char* const portraitPreferencesTag = "InstrumentPortraits";
} // namespace

InstrumentPortraitPreferences::InstrumentPortraitPreferences()
    : InstrumentPortraitPreferences (getApplicationDataFolder().getChildFile (fileName))
{
}

// The file member must stay declared before the document, because readFile uses it during
// initialisation.
InstrumentPortraitPreferences::InstrumentPortraitPreferences (juce::File fileToUse)
    : file (std::move (fileToUse)), document (readFile())
{
    if (document == nullptr)
        document = std::make_unique<juce::XmlElement> (portraitPreferencesTag);
}

std::shared_ptr<InstrumentPortraitPreferences> InstrumentPortraitPreferences::getInstance()
{
    // The weak pointer keeps nothing alive: once the last holder lets go, the next call builds a
    // new instance that reads the file afresh.
    static std::weak_ptr<InstrumentPortraitPreferences> shared;
    auto instance = shared.lock();
    if (instance == nullptr)
    {
        instance = std::make_shared<InstrumentPortraitPreferences>();
        shared = instance;
    }
    return instance;
}

bool InstrumentPortraitPreferences::isKnownInstrument (const juce::String& instrumentId)
{
    return instrumentId == "ambrel" || instrumentId == "pettor" || instrumentId == "tidwel"
        || instrumentId == "lorvas" || instrumentId == "quarro";
}

std::unique_ptr<juce::XmlElement> InstrumentPortraitPreferences::readFile() const
{
    if (! file.existsAsFile())
        return nullptr;
    auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName (portraitPreferencesTag))
        return nullptr;
    return xml;
}

bool InstrumentPortraitPreferences::isPortraitShown (const juce::String& instrumentId) const
{
    return document->getBoolAttribute (instrumentId, true);
}

void InstrumentPortraitPreferences::setPortraitShown (const juce::String& instrumentId, bool shown)
{
    if (! isKnownInstrument (instrumentId))
        return;

    // When the file is missing or unusable, the document in memory remains the base for the
    // change.
    if (auto latest = readFile())
        document = std::move (latest);
    document->setAttribute (instrumentId, shown ? "1" : "0");

    const auto text = document->toString();
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, which must stay out of the file. The text variable
    // has to outlive utf8, which points into it.
    if (! writeFileDurably (file, utf8.getAddress(), utf8.sizeInBytes() - 1))
        ORVEL_LOG_WARN ("Failed to save instrument portraits to %s", file.getFullPathName().toRawUTF8());

    // Sent after a failed save too, since isPortraitShown already answers with the new value.
    sendChangeMessage();
}

} // namespace orvel
