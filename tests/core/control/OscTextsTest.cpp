/*
 * Runs two predicates of OscTexts over tables of text and expected verdict. Each test walks its
 * table in one loop and does not stop at a failing row, so one run reports all the wrong verdicts.
 * The rows share no state and their order does not matter.
 */
#include "core/control/OscTexts.h"

#include <gtest/gtest.h>

namespace orvel::test::oscTextsTest
{

TEST (OscTexts, HostsAreNamesOrAddresses)
{
    // Both length limits are probed. 64 letters without a dot exceed the 63 that DNS allows one
    // label, while the rows of nine-letter labels can fail only by their total: 25 * 10 + 3 = 253
    // passes, 30 * 10 = 300 does not.
    const std::pair<juce::String, bool> cases[] = {
        { "localhost", true },
        { "192.168.0.7", true },
        { "127.0.0.1", true },
        { "studio-mac.local", true },
        { "studio-mac.local.", true },
        { "::1", true },
        { "fe80::1:2", true },
        { "2001:db8:0:0:0:0:0:1", true },
        { "::ffff:192.168.0.7", true },
        { "a b;c", false },
        { "", false },
        { "256.1.1.1", false },
        { "1.2.3", false },
        { "1.2.3.4.5", false },
        { "-studio", false },
        { "studio-", false },
        { "a..b", false },
        { "host_name", false },
        { "1:2:3", false },
        { "1::2::3", false },
        { "12345::1", false },
        { "name\n", false },
        { juce::String::repeatedString ("a", 64), false },
        { juce::String::repeatedString ("abcdefghi.", 25) + "com", true },     // 253 characters
        { juce::String::repeatedString ("abcdefghi.", 30), false },            // 300 characters
    };
    for (const auto& [host, valid] : cases)
        EXPECT_EQ (OscTexts::isValidHost (host), valid) << host << " (" << host.length() << " characters)";
}

TEST (OscTexts, AddressesWithoutBlanksOrControlCharactersAreKept)
{
    // An empty text and one without a leading slash are kept, so this is no check of OSC address
    // syntax. 1 + 254 = 255 characters pass and 1 + 299 = 300 do not.
    const std::pair<juce::String, bool> cases[] = {
        { "/note", true },
        { "/synth/1/note", true },
        { "note", true },
        { "", true },
        { "/no te", false },
        { "/note\t", false },
        { juce::String ("/note") + juce::String::charToString (0x7f), false },
        { juce::String ("/a\x01"), false },
        { "/" + juce::String::repeatedString ("n", 254), true },
        { "/" + juce::String::repeatedString ("n", 299), false },
    };
    for (const auto& [address, kept] : cases)
        EXPECT_EQ (OscTexts::isStorableAddress (address), kept) << address.length() << " characters";
}

} // namespace orvel::test::oscTextsTest
