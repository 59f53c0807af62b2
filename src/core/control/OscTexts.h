#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

/** The checks on texts typed for OSC: hosts and message addresses. Nothing is looked up; the
    texts are only parsed. */
class OscTexts
{
public:
    static constexpr int maximumHostLength = 253;
    static constexpr int maximumAddressLength = 255;

    /** A dotted IPv4 address (four numbers of 0..255), an IPv6 address, or a host name of
        dot-separated labels (letters, digits and hyphens, 1 to 63 characters each, no hyphen at
        either end) at most 253 characters long. */
    static bool isValidHost (const juce::String& host);

    /** A message address a node may keep: at most 255 characters, none of them a control
        character or a blank. An empty text is kept (the node then matches or sends nothing). */
    static bool isStorableAddress (const juce::String& address);

private:
    static bool isIPv4 (const juce::String& host);
    static bool isIPv6 (const juce::String& host);
    static bool isName (const juce::String& host);
};

} // namespace orvel
