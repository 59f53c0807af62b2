/*
 * Accepts or refuses typed hosts and message addresses by their characters and shape. isValidHost
 * caps the length, then tries IPv4, IPv6 and name in that order, and the first form that fits
 * accepts the text. The checks share no state and change nothing, so they can be called in any
 * order.
 */
#include "core/control/OscTexts.h"

namespace orvel
{

bool OscTexts::isStorableAddress (const juce::String& address)
{
    if (address.length() > maximumAddressLength)
        return false;
    for (const auto c : address)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

bool OscTexts::isValidHost (const juce::String& host)
{
    if (host.isEmpty() || host.length() > maximumHostLength)
        return false;
    return isIPv4 (host) || isIPv6 (host) || isName (host);
}

bool OscTexts::isIPv4 (const juce::String& host)
{
    juce::StringArray parts;
    parts.addTokens (host, ".", {});
    // Neighbouring or closing dots give empty parts, so 1..2.3 has four parts and is refused below
    // for the empty one. The three-digit cap also keeps getIntValue far from overflow.
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}

bool OscTexts::isIPv6 (const juce::String& host)
{
    // The framework's parser accepts any text; the shape is checked here first.
    if (! host.containsChar (':') || ! host.containsOnly ("0123456789abcdefABCDEF:.") || host.length() > 45)
        return false;
    if (host.indexOf (":::") >= 0 || host.indexOf ("::") != host.lastIndexOf ("::"))
        return false;

    juce::StringArray groups;
    groups.addTokens (host, ":", {});
    int filled = 0;
    for (int i = 0; i < groups.size(); ++i)
    {
        const auto& group = groups[i];
        if (group.isEmpty())
            continue;
        if (group.containsChar ('.'))
        {
            // An embedded IPv4 address may only end the text, and counts as two groups.
            if (i != groups.size() - 1 || ! isIPv4 (group))
                return false;
            filled += 2;
            continue;
        }
        if (group.length() > 4)
            return false;
        ++filled;
    }
    const bool compressed = host.contains ("::");
    return compressed ? filled < 8 : filled == 8;
}

bool OscTexts::isName (const juce::String& host)
{
    juce::StringArray labels;
    // One closing dot is allowed, as in a fully qualified name; "a.." still leaves an empty label
    // and is refused.
    labels.addTokens (host.endsWithChar ('.') ? host.dropLastCharacters (1) : host, ".", {});
    if (labels.isEmpty())
        return false;

    for (const auto& label : labels)
    {
        if (label.isEmpty() || label.length() > 63)
            return false;
        if (! label.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"))
            return false;
        if (label.startsWithChar ('-') || label.endsWithChar ('-'))
            return false;
    }

    // A name made of numbers only reads as a malformed address, not a name.
    return ! host.containsOnly ("0123456789.");
}

} // namespace orvel
