#include "core/plugins/scanning/ScanTestSupport.h"

#include "core/plugins/scanning/ScanCoordinator.h"
#include "core/plugins/scanning/ScanProtocol.h"

#include <gtest/gtest.h>

namespace orvel::test::scanCoordinatorTest
{

juce::MemoryBlock textBlock (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A coordinator connected to a real worker (the built program). */
struct ConnectedCoordinator
{
    ConnectedCoordinator()
    {
        launched = coordinator.ensureWorkerLaunched (appBinary());
        ready = launched && waitFor ([this] { return coordinator.isReady(); }, 10000);
    }

    ScanCoordinator coordinator;
    bool launched = false, ready = false;
    std::atomic<bool> noCancel { false };
};

TEST (ScanCoordinator, BadMessagesFromTheWorkerAreDroppedOrBounded)
{
    ConnectedCoordinator rig;
    ASSERT_TRUE (rig.ready);
    auto& c = rig.coordinator;

    c.handleMessageFromWorker (textBlock ("this is not XML <"));
    c.handleMessageFromWorker (textBlock ("<GREETING id=\"5\"/>"));
    c.handleMessageFromWorker (juce::MemoryBlock (64, true));
    // A reply cut short: the peer died after a few bytes; the rest of the block is zeros.
    juce::MemoryBlock cut (256, true);
    cut.copyFrom ("<FOUND id=\"5\"><PLUGIN na", 0, 24);
    c.handleMessageFromWorker (cut);
    EXPECT_EQ (c.getNumUnclaimedReplies(), 0);

    // Replies nobody waits for stay, but only up to a bound.
    for (int i = 0; i < ScanCoordinator::maxUnclaimedReplies + 40; ++i)
        c.handleMessageFromWorker (textBlock ("<FOUND id=\"" + juce::String (1000 + i) + "\"/>"));
    EXPECT_EQ (c.getNumUnclaimedReplies(), ScanCoordinator::maxUnclaimedReplies);

    // Absurd descriptions are dropped, sound ones kept.
    juce::PluginDescription sound;
    sound.name = "Sound";
    sound.pluginFormatName = "VST3";
    sound.fileOrIdentifier = "/plugins/Sound.vst3";
    sound.numOutputChannels = 2;
    auto longName = sound;
    longName.name = juce::String::repeatedString ("n", scanprotocol::maxDescriptionTextLength + 1);
    auto negative = sound;
    negative.numInputChannels = -3;
    auto huge = sound;
    huge.numOutputChannels = 1 << 30;
    juce::OwnedArray<juce::PluginDescription> offered;
    for (auto* d : { &sound, &longName, &negative, &huge })
        offered.add (new juce::PluginDescription (*d));
    auto reply = scanprotocol::makeFoundReply (77, offered);
    reply->addChildElement (new juce::XmlElement ("NOTAPLUGIN"));
    c.handleMessageFromWorker (scanprotocol::writeMessage (*reply));

    juce::OwnedArray<juce::PluginDescription> result;
    ASSERT_TRUE (c.waitForReply (77, result, rig.noCancel, 2000));
    ASSERT_EQ (result.size(), 1);
    EXPECT_EQ (result[0]->name, "Sound");
    // The claimed reply had pushed the oldest unclaimed one out.
    EXPECT_EQ (c.getNumUnclaimedReplies(), ScanCoordinator::maxUnclaimedReplies - 1);

    // Too large a block is not read at all.
    juce::MemoryBlock oversized (scanprotocol::maxMessageBytes + 1, true);
    oversized.copyFrom ("<FOUND id=\"78\"/>", 0, 16);
    c.handleMessageFromWorker (oversized);
    EXPECT_FALSE (c.waitForReply (78, result, rig.noCancel, 200));
}

TEST (ScanCoordinator, RealWorkerAnswersAndUnknownIdsStayUnclaimed)
{
    ConnectedCoordinator rig;
    ASSERT_TRUE (rig.ready);
    auto& c = rig.coordinator;
    TempFolder folder;

    c.handleMessageFromWorker (textBlock ("<FOUND id=\"424242\"/>"));
    ASSERT_TRUE (c.sendScanRequest (9, "VST3", copyOfEmptyFixture (folder.get(), "Plain").getFullPathName()));
    juce::OwnedArray<juce::PluginDescription> result;
    EXPECT_TRUE (c.waitForReply (9, result, rig.noCancel, 10000));
    EXPECT_EQ (result.size(), 0);
    EXPECT_EQ (c.getNumUnclaimedReplies(), 1);

    // A cancel ends a wait at once.
    std::atomic<bool> cancel { true };
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (c.waitForReply (10, result, cancel, 10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);

    // A worker that dies is noticed without waiting for the limit.
    const int pid = c.getWorkerProcessId();
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGKILL);
    const auto killed = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (c.waitForReply (11, result, rig.noCancel, 10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - killed, 2000u);
    EXPECT_TRUE (c.isConnectionLost());
}

} // namespace orvel::test::scanCoordinatorTest
