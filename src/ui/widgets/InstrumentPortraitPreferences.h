#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace orvel
{

/** Remembers, per built-in instrument, whether its editor shows the instrument's portrait, in
    "instrument-portraits.xml" in the application data folder: one element InstrumentPortraits
    with an attribute "1" or "0" per instrument whose setting was ever changed; absent means
    shown. A missing, unreadable or foreign file reads as all shown. Message thread only. */
class InstrumentPortraitPreferences : public juce::ChangeBroadcaster
{
public:
    /** The preferences in the application data folder. */
    InstrumentPortraitPreferences();
    /** The preferences in another file (tests). */
    explicit InstrumentPortraitPreferences (juce::File fileToUse);

    /** The instance the application shares; created on first use, kept while anything holds it. */
    static std::shared_ptr<InstrumentPortraitPreferences> getInstance();

    /** The file's name in the application data folder. */
    static constexpr const char* fileName = "instrument-portraits.xml";

    bool isPortraitShown (const juce::String& instrumentId) const;
    /** Stores the flag of one of the five built-in instruments (any other id is ignored): reads
        the file again so other processes' settings survive, writes it durably (a failure is
        logged and the value kept in memory) and broadcasts a change. */
    void setPortraitShown (const juce::String& instrumentId, bool shown);

    /** Whether the id is one of the five built-in instruments. */
    static bool isKnownInstrument (const juce::String& instrumentId);

    const juce::File& getFile() const noexcept { return file; }

private:
    /** The file's document when it parses with the right root, else null. */
    std::unique_ptr<juce::XmlElement> readFile() const;

    juce::File file;
    std::unique_ptr<juce::XmlElement> document;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentPortraitPreferences)
};

} // namespace orvel
