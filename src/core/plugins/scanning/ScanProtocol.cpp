/*
 * Turns scan requests and replies into blocks of XML text and back, for both ends of the worker
 * channel. Incoming data is checked in two stages: readMessage() limits the block and parses it,
 * then readDescription() checks each child of a reply before its values are used.
 */
#include "core/plugins/scanning/ScanProtocol.h"

namespace orvel::scanprotocol
{

juce::MemoryBlock writeMessage (const juce::XmlElement& element)
{
    // The 256 is only the initial buffer size; the stream grows as needed.
    juce::MemoryOutputStream out (256);
    element.writeTo (out, juce::XmlElement::TextFormat().withoutHeader().singleLine());
    return out.getMemoryBlock();
}

std::unique_ptr<juce::XmlElement> readMessage (const juce::MemoryBlock& block)
{
    // Tested before the cast to int below, which the limit of 8 MiB keeps in range.
    if (block.getSize() == 0 || block.getSize() > maxMessageBytes)
        return {};

    // A block cut short by a peer that died mid-message is padded with zeros: the text ends at
    // the first zero, and what is left is not a complete element.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()),
                                              (int) strnlen (static_cast<const char*> (block.getData()), block.getSize()));
    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> makeScanRequest (int id, const juce::String& formatName, const juce::String& file)
{
    auto request = std::make_unique<juce::XmlElement> (scanTag);
    request->setAttribute ("id", id);
    request->setAttribute ("type", formatName);
    request->setAttribute ("file", file);
    return request;
}

std::unique_ptr<juce::XmlElement> makeFoundReply (int id, const juce::OwnedArray<juce::PluginDescription>& found)
{
    auto reply = std::make_unique<juce::XmlElement> (foundTag);
    reply->setAttribute ("id", id);
    // release() passes ownership of each child to the reply. With nothing found the reply has no
    // children but still answers its id.
    for (auto* description : found)
        if (auto xml = description->createXml())
            reply->addChildElement (xml.release());
    return reply;
}

bool readDescription (const juce::XmlElement& child, juce::PluginDescription& result)
{
    for (int i = 0; i < child.getNumAttributes(); ++i)
        if (child.getAttributeValue (i).length() > maxDescriptionTextLength)
            return false;

    juce::PluginDescription description;
    if (! description.loadFromXml (child))
        return false;

    // Both ends count as in range: 0 and 1024 pass, -1 and 1025 do not.
    const auto channelsInRange = [] (int n) { return n >= 0 && n <= maxDescriptionChannels; };
    if (! channelsInRange (description.numInputChannels) || ! channelsInRange (description.numOutputChannels))
        return false;

    // Assigned only after the checks, so a rejected child leaves the caller's description
    // untouched.
    result = description;
    return true;
}

} // namespace orvel::scanprotocol
