#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace orvel::scanprotocol
{

/** The marker on the worker's command line; the framework adds the channel's pipe name to it. */
inline constexpr const char* workerMarker = "PluginScan";

inline constexpr const char* readyTag = "READY";
inline constexpr const char* scanTag = "SCAN";
inline constexpr const char* foundTag = "FOUND";

/** Limits on what a peer may send: a larger block is dropped unread, further descriptions of a
    reply are ignored, and a description with a text longer than the limit or an absurd channel
    count is dropped. Real plug-in files stay far below them. */
inline constexpr size_t maxMessageBytes = 8 * 1024 * 1024;
inline constexpr int maxDescriptionsPerReply = 4096;
inline constexpr int maxDescriptionTextLength = 4096;
inline constexpr int maxDescriptionChannels = 1024;

/** One element as a single line of text without the XML declaration, as one block. */
juce::MemoryBlock writeMessage (const juce::XmlElement&);

/** The element a block carries; none for text that is not XML or a block above the size limit. */
std::unique_ptr<juce::XmlElement> readMessage (const juce::MemoryBlock&);

std::unique_ptr<juce::XmlElement> makeScanRequest (int id, const juce::String& formatName, const juce::String& file);

/** A FOUND reply with one child per description. */
std::unique_ptr<juce::XmlElement> makeFoundReply (int id, const juce::OwnedArray<juce::PluginDescription>&);

/** Reads a description from one child of a FOUND reply; false for a child that does not read or
    lies outside the limits above. */
bool readDescription (const juce::XmlElement& child, juce::PluginDescription& result);

} // namespace orvel::scanprotocol
