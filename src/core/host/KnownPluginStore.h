#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvel
{

/** Keeps the user's list of scanned plug-ins across runs in "KnownPlugins.xml" in the settings
    folder: read once when it is made, written again (durably, a moment after the last change,
    at once when a scan ends, and when it goes) whenever a scan or the plug-in list dialog
    changed the list. A file that
    cannot be read is ignored with a log line and reported as unreadable, so that a scan can be
    offered; it is only replaced by the next list worth writing. Message thread only. */
class KnownPluginStore : private juce::ChangeListener,
                         private juce::Timer
{
public:
    static constexpr const char* fileName = "KnownPlugins.xml";
    static constexpr int saveDelayMs = 300;

    enum class LoadResult
    {
        noFile,
        loaded,
        unreadable
    };

    /** Reads the file into the list (which it then follows) and remembers how that went. */
    KnownPluginStore (juce::KnownPluginList& list, juce::File file);
    ~KnownPluginStore() override;

    LoadResult getLoadResult() const noexcept { return loadResult; }
    const juce::File& getFile() const noexcept { return file; }

    /** Writes the list now unless the file already holds it; false when the write failed. */
    bool saveNow();

    /** A scan has ended: what it found is written at once, not after the quiet moment, so that
        nothing it found is lost if the program ends straight after. Called on another thread,
        the write is made as soon as the message thread can. */
    void scanFinished();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    LoadResult load();

    juce::KnownPluginList& list;
    const juce::File file;
    juce::String writtenText;
    LoadResult loadResult = LoadResult::noFile;

    JUCE_DECLARE_NON_COPYABLE (KnownPluginStore)
};

} // namespace orvel
