/*
 * Runs the scan worker inside the test process, with fake formats and with replies collected in
 * memory instead of sent over a channel. Requests are handed over on a separate thread, as in real
 * use, and the test thread acts as the message thread, so nothing queued for it happens until the
 * test pumps messages. This makes it possible to check which thread a scan runs on and that
 * formats are registered first. The remaining tests cover instrument marking, the start delay
 * setting and the program's self-test.
 */
#include "core/plugins/scanning/ScanTestSupport.h"

#include "core/plugins/scanning/OrvelScanChildProcess.h"
#include "core/plugins/scanning/ScanProtocol.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvel::test::orvelScanChildProcessTest
{

/** A format that needs the message thread free while it creates plug-ins (or not), and that
    records on which thread it scanned. */
class FakeFormat : public juce::AudioPluginFormat
{
public:
    FakeFormat (juce::String formatName, bool needsFreeMessageThread) : name (std::move (formatName)), needsFree (needsFreeMessageThread) {}

    juce::String getName() const override { return name; }
    // The description is added before the "throws" case, so an exception leaves one result behind
    // for the worker to keep.
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override
    {
        scannedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        auto* d = results.add (new juce::PluginDescription());
        d->name = "Fake " + file;
        d->pluginFormatName = name;
        d->fileOrIdentifier = file;
        if (file == "throws")
            throw std::runtime_error ("broken factory");
    }
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    // The worker goes by this answer when picking the thread: true sends the scan to the
    // background thread, false keeps it on the message thread.
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return needsFree; }
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "not a real format");
    }

    // Atomic because the scanning thread writes it and the test thread reads it.
    std::atomic<bool> scannedOnMessageThread { false };

private:
    juce::String name;
    bool needsFree;
};

/** A worker whose formats are fakes and whose replies are collected here. */
struct WorkerRig
{
    // Hands the worker two callbacks: one registers the formats, the other stands in for the
    // channel back to the coordinator. Registration happens later on the message thread, so both
    // format pointers stay null until then.
    WorkerRig()
        : worker ([this] (juce::AudioPluginFormatManager& formats)
                  {
                      ++registrations;
                      // The manager owns the fakes; the pointers kept here are for looking at them
                      // afterwards.
                      formats.addFormat (asyncFormat = new FakeFormat ("AsyncFake", true));
                      formats.addFormat (plainFormat = new FakeFormat ("PlainFake", false));
                  },
                  [this] (const juce::MemoryBlock& block)
                  {
                      // Replies may come from the message thread or the background thread, while
                      // the test thread reads them.
                      const std::scoped_lock lock (repliesLock);
                      // A block that cannot be parsed is stored as null, so it still counts as a
                      // reply, and reply() guards against it.
                      replies.push_back (scanprotocol::readMessage (block));
                      return true;
                  })
    {
        worker.onConnectionLost = [this] { ++connectionLostCalls; };
    }

    // Returns once the worker has taken the message in, which can be well before the reply exists;
    // callers wait for the number of replies. Joining also keeps the message alive while the
    // thread uses it by reference.
    void send (const juce::XmlElement& message)
    {
        // Requests arrive on the channel's thread.
        std::thread channel ([&] { worker.handleMessageFromCoordinator (scanprotocol::writeMessage (message)); });
        channel.join();
    }

    size_t numReplies()
    {
        const std::scoped_lock lock (repliesLock);
        return replies.size();
    }

    // Gives out a copy, so the caller holds nothing inside the vector that a later reply could
    // move. Null stands for an index out of range or an unreadable reply.
    std::unique_ptr<juce::XmlElement> reply (size_t index)
    {
        const std::scoped_lock lock (repliesLock);
        return index < replies.size() && replies[index] != nullptr ? std::make_unique<juce::XmlElement> (*replies[index]) : nullptr;
    }

    std::atomic<int> registrations { 0 };
    std::atomic<int> connectionLostCalls { 0 };
    FakeFormat* asyncFormat = nullptr;
    FakeFormat* plainFormat = nullptr;
    std::mutex repliesLock;
    std::vector<std::unique_ptr<juce::XmlElement>> replies;
    // Declared last so that it is destroyed first: its callbacks use the lock and the replies
    // above, which must outlive it.
    OrvelScanChildProcess worker;
};

// Follows three requests through one worker: the first arrives before registration, the second
// after it, and the third is for a format that may scan on the message thread.
TEST (OrvelScanChildProcess, RequestNeedingAFreeMessageThreadReachesTheBackgroundThreadOnlyAfterRegistration)
{
    WorkerRig rig;
    rig.send (*scanprotocol::makeScanRequest (11, "AsyncFake", "first"));

    // Not yet registered: the request waits for the message thread, which registers first.
    EXPECT_FALSE (rig.worker.areFormatsReady());
    // Nothing can have run yet, because registration needs the message thread and this test has
    // not pumped it since sending.
    EXPECT_EQ (rig.worker.getNumScannedOnBackgroundThread(), 0);
    ASSERT_TRUE (waitFor ([&] { return rig.numReplies() == 1; }));
    EXPECT_TRUE (rig.worker.areFormatsReady());
    EXPECT_EQ (rig.registrations, 1);
    EXPECT_TRUE (waitFor ([&] { return rig.worker.getNumScannedOnBackgroundThread() == 1; }));
    EXPECT_FALSE (rig.asyncFormat->scannedOnMessageThread);

    // Once registered, such a request goes straight from the channel to the background thread.
    rig.send (*scanprotocol::makeScanRequest (12, "AsyncFake", "second"));
    ASSERT_TRUE (waitFor ([&] { return rig.numReplies() == 2; }));
    // The background thread counts a scan after its reply has gone out.
    EXPECT_TRUE (waitFor ([&] { return rig.worker.getNumScannedOnBackgroundThread() == 2; }));

    // Other formats scan on the message thread.
    rig.send (*scanprotocol::makeScanRequest (13, "PlainFake", "third"));
    ASSERT_TRUE (waitFor ([&] { return rig.numReplies() == 3; }));
    EXPECT_TRUE (rig.plainFormat->scannedOnMessageThread);
    // Still 2: the third request was answered without the background thread, and the formats were
    // not registered again.
    EXPECT_EQ (rig.worker.getNumScannedOnBackgroundThread(), 2);
    EXPECT_EQ (rig.registrations, 1);

    const auto third = rig.reply (2);
    ASSERT_NE (third, nullptr);
    EXPECT_TRUE (third->hasTagName ("FOUND"));
    EXPECT_EQ (third->getIntAttribute ("id"), 13);
    ASSERT_EQ (third->getNumChildElements(), 1);
    juce::PluginDescription d;
    // The child element has to load as a complete description, since this is how results travel
    // back to the coordinator.
    ASSERT_TRUE (d.loadFromXml (*third->getChildElement (0)));
    EXPECT_EQ (d.name, "Fake third");
}

// Sends four messages and expects two replies. The unreadable block and the unknown tag are
// dropped, while both scan requests are answered under their own id even though one names no known
// format and the other throws.
TEST (OrvelScanChildProcess, FailuresStillGetAReply)
{
    WorkerRig rig;
    LogCounter noFormat ("ERROR", "[Orvel] Plugin scan worker has no format registered named 'Nonesuch' (id='x.so')");
    LogCounter exception ("ERROR", "[Orvel] Plugin scan worker caught exception while scanning throws: broken factory");

    // 14 is the length of the text without its terminating zero.
    rig.worker.handleMessageFromCoordinator (juce::MemoryBlock ("not xml at all", 14));
    rig.send (juce::XmlElement ("HELLO"));
    rig.send (*scanprotocol::makeScanRequest (21, "Nonesuch", "x.so"));
    rig.send (*scanprotocol::makeScanRequest (22, "PlainFake", "throws"));
    ASSERT_TRUE (waitFor ([&] { return rig.numReplies() == 2; }));
    // Gives a surplus reply time to arrive; without it the next check could pass too early.
    pumpMessages (100);
    EXPECT_EQ (rig.numReplies(), 2u);

    const auto unknown = rig.reply (0);
    ASSERT_NE (unknown, nullptr);
    EXPECT_EQ (unknown->getIntAttribute ("id"), 21);
    // An empty result rather than silence, so the side that asked is not left waiting.
    EXPECT_EQ (unknown->getNumChildElements(), 0);
    EXPECT_EQ (noFormat.count(), 1);

    // What the format found before it threw is kept.
    const auto thrown = rig.reply (1);
    ASSERT_NE (thrown, nullptr);
    EXPECT_EQ (thrown->getIntAttribute ("id"), 22);
    EXPECT_EQ (thrown->getNumChildElements(), 1);
    EXPECT_EQ (exception.count(), 1);
}

TEST (OrvelScanChildProcess, LostConnectionEndsTheWorkerOnTheMessageThread)
{
    WorkerRig rig;
    std::thread channel ([&] { rig.worker.handleConnectionLost(); });
    channel.join();
    // The loss was reported on another thread, so the callback is merely queued until messages are
    // pumped.
    EXPECT_EQ (rig.connectionLostCalls, 0);
    EXPECT_TRUE (waitFor ([&] { return rig.connectionLostCalls == 1; }));
}

// Marking works on descriptions in place and may change both the instrument flag and the category,
// so every row states both.
TEST (OrvelScanChildProcess, Lv2InstrumentMarking)
{
    struct Case
    {
        const char* category;
        int inputs, outputs;
        bool markedBefore;
        bool expectInstrument;
        const char* expectCategory;
    };
    // With "Delay" the channels decide: 0 in and 2 out makes it an instrument and rewrites the
    // category to "Instrument", while 2 in and 2 out leaves both alone. No outputs means no
    // instrument. A telling category is enough even with inputs and is kept, as is a mark that was
    // already set.
    const Case cases[] = {
        { "Instrument Plugin", 0, 2, false, true, "Instrument Plugin" },
        { "Oscillator, generator", 2, 2, false, true, "Oscillator, generator" },
        { "Delay", 0, 2, false, true, "Instrument" },
        { "Delay", 2, 2, false, false, "Delay" },
        { "Analyser", 0, 0, false, false, "Analyser" },
        { "Reverb", 2, 2, true, true, "Reverb" },
    };

    for (const auto& c : cases)
    {
        juce::OwnedArray<juce::PluginDescription> list;
        auto* d = list.add (new juce::PluginDescription());
        d->category = c.category;
        d->numInputChannels = c.inputs;
        d->numOutputChannels = c.outputs;
        d->isInstrument = c.markedBefore;
        OrvelScanChildProcess::markLv2Instruments (list);
        EXPECT_EQ (d->isInstrument, c.expectInstrument) << c.category << " " << c.inputs << "/" << c.outputs;
        EXPECT_EQ (d->category, juce::String (c.expectCategory)) << c.category;
    }
}

TEST (OrvelScanChildProcess, SlowInitDelayIsClampedToAMinute)
{
    // The result stays within 0 and 60000: "90000" is cut to the upper bound and "-5" raised to
    // the lower. Text that is not a number counts as 0.
    const std::pair<const char*, int> cases[] = { { "90000", 60000 }, { "250", 250 }, { "-5", 0 }, { "soon", 0 }, { "", 0 } };
    for (const auto& [value, expected] : cases)
    {
        const ScopedEnv slow ("ORVEL_SCAN_FAKE_SLOW_INIT", value);
        EXPECT_EQ (OrvelScanChildProcess::readSlowInitDelayMs(), expected) << value;
    }
    ::unsetenv ("ORVEL_SCAN_FAKE_SLOW_INIT");
    // A variable that is not set at all gives the same result as an empty one.
    EXPECT_EQ (OrvelScanChildProcess::readSlowInitDelayMs(), 0);
}

TEST (OrvelScanChildProcess, SelfTestOfTheProgramExitsWithZero)
{
    // Starts the real program as its own process, so this also proves that the binary can load and
    // run on this machine.
    const auto result = runProcess ({ appBinary().getFullPathName().toStdString(), "--scan-worker-selftest" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.out, "the worker binary starts and runs\n");
    // The standard output is for the process that launched the test; the same finding also goes to
    // the worker log, in slightly different words.
    EXPECT_TRUE (ScanWorkerLog::readLines().joinIntoString ("\n").contains ("] launch probe: this binary starts and runs"));
}

} // namespace orvel::test::orvelScanChildProcessTest
