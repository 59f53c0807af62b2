/*
 * Loads the plug-in list from its file, then listens for changes and writes them back after a
 * delay. The timer marks a write that is still due, and writtenText holds the text last loaded or
 * saved, so an unchanged list costs no write.
 */
#include "core/host/KnownPluginStore.h"

#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/RegularFile.h"

namespace orvel
{

namespace
{
/** A list file beyond this is not what a scan writes; it is not read into memory. */
constexpr juce::int64 maximumListBytes = 64 * 1024 * 1024;

juce::String listText (const juce::KnownPluginList& list)
{
    if (const auto xml = list.createXml())
        return xml->toString();
    return {};
}
} // namespace

KnownPluginStore::KnownPluginStore (juce::KnownPluginList& l, juce::File f) : list (l), file (std::move (f))
{
    loadResult = load();
    list.addChangeListener (this);
}

KnownPluginStore::~KnownPluginStore()
{
    list.removeChangeListener (this);
    // A running timer means a change has not been written yet; it would be lost here otherwise.
    if (isTimerRunning())
    {
        stopTimer();
        saveNow();
    }
}

KnownPluginStore::LoadResult KnownPluginStore::load()
{
    if (! file.exists())
        return LoadResult::noFile;

    const auto refuse = [this] (const char* why)
    {
        ORVEL_LOG_WARN ("Ignored the list of scanned plug-ins %s (%s); scan for plug-ins to make it again",
                        file.getFullPathName().toRawUTF8(), why);
        return LoadResult::unreadable;
    };

    // Tested before parsing, because parseXML would read the whole file into memory.
    if (! isRegularFile (file) || file.getSize() > maximumListBytes)
        return refuse ("not a list file");

    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return refuse ("damaged or cut short");
    if (! xml->hasTagName ("KNOWNPLUGINS"))
        return refuse ("not a list of plug-ins");

    list.recreateFromXml (*xml);
    // What the file holds needs no writing back.
    writtenText = listText (list);
    ORVEL_LOG_INFO ("Read %d scanned plug-ins from %s", list.getNumTypes(), file.getFullPathName().toRawUTF8());
    return LoadResult::loaded;
}

bool KnownPluginStore::saveNow()
{
    const auto text = listText (list);
    // After a refused load writtenText is still empty, so the first list with any text replaces
    // the file.
    if (text.isEmpty() || text == writtenText)
        return true;

    file.getParentDirectory().createDirectory();
    if (! writeFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        ORVEL_LOG_WARN ("Could not save the list of scanned plug-ins to %s", file.getFullPathName().toRawUTF8());
        return false;
    }
    // Set only after a successful write, so a failed one is tried again at the next save.
    writtenText = text;
    ORVEL_LOG_INFO ("Saved %d scanned plug-ins to %s", list.getNumTypes(), file.getFullPathName().toRawUTF8());
    return true;
}

void KnownPluginStore::scanFinished()
{
    // The 1 ms timer moves the save to the message thread, where timerCallback runs.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        startTimer (1);
        return;
    }
    stopTimer();
    saveNow();
}

// Each change restarts the wait: changes at 0, 200 and 400 ms give one write at about 700 ms.
void KnownPluginStore::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A scan changes the list once per plug-in found: the write waits for a quiet moment.
    startTimer (saveDelayMs);
}

void KnownPluginStore::timerCallback()
{
    // JUCE timers repeat until stopped.
    stopTimer();
    saveNow();
}

} // namespace orvel
