// What a Plugin node keeps of a sampler slot's file: only a regular file within the size cap,
// checked before anything is read, and a refusal leaves the node's saved samples as they were.

#include "composition/nodes/PluginNode.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::test::pluginNodeCustomSampleTest
{
namespace
{

constexpr juce::int64 cap = PluginNode::maxCustomSampleBytes;

/** A stream of a stated length that hands out `actual` bytes of 'x' and counts what was read. */
class CountingStream : public juce::InputStream
{
public:
    CountingStream (juce::int64 statedLength, juce::int64 actualLength) : stated (statedLength), actual (actualLength) {}

    // Returns the stated length even when it differs from what read() can deliver, which lets a
    // case end early, run on, or report -1 for an unknown length.
    juce::int64 getTotalLength() override { return stated; }
    bool isExhausted() override { return position >= actual; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64) 0, actual, p);
        return true;
    }
    int read (void* dest, int wanted) override
    {
        // A negative request becomes 0, and the rest is limited to the bytes left, so a read at
        // the end returns 0. This relies on position never passing actual, which setPosition also
        // keeps.
        const int n = (int) juce::jmin ((juce::int64) juce::jmax (0, wanted), actual - position);
        std::memset (dest, 'x', (size_t) n);
        position += n;
        // Unlike position, this count never goes back, so bytes read again after a seek count
        // twice.
        bytesRead += n;
        return n;
    }

    juce::int64 stated, actual, position = 0, bytesRead = 0;
};

/** The decoded size of the node's sample for a slot, -1 when it keeps none. */
juce::int64 storedSize (const PluginNode& node, int slot)
{
    for (const auto& s : node.getCustomSamples())
        if (s.slot == slot)
        {
            juce::MemoryBlock decoded;
            // -2 sets data that does not decode apart from a missing sample, while a kept but
            // empty sample gives 0.
            return decoded.fromBase64Encoding (s.data) ? (juce::int64) decoded.getSize() : -2;
        }
    return -1;
}

} // namespace

TEST (PluginNodeCustomSample, StreamsAreMeasuredBeforeTheyAreRead)
{
    struct Case
    {
        const char* what;
        juce::int64 stated, actual;
        bool stored;
        // An upper limit, not an exact count. 0 shows that the stated length alone decided the
        // refusal, and 1001 allows a single byte beyond the stated 1000, enough to notice that the
        // stream runs on.
        juce::int64 mostBytesRead;
    };
    const Case cases[] = {
        { "one byte above the cap", cap + 1, cap + 1, false, 0 },
        { "unknown length", -1, 100, false, 0 },
        { "at the cap", cap, cap, true, cap },
        { "empty", 0, 0, true, 0 },
        { "ends before its stated length", 1000, 600, false, 1000 },
        { "runs on past its stated length", 1000, 5000, false, 1001 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginNode node;
        CountingStream earlier (3, 3);
        // Slot 4 starts with a 3-byte sample, so a refusal can be seen to keep the old name and
        // size, and a success to replace the entry instead of adding a second one.
        ASSERT_TRUE (node.setCustomSample (4, "earlier.wav", earlier));

        CountingStream stream (c.stated, c.actual);
        EXPECT_EQ (node.setCustomSample (4, "picked.wav", stream), c.stored);
        EXPECT_LE (stream.bytesRead, c.mostBytesRead);
        // ASSERT, because the next line indexes the first element.
        ASSERT_EQ (node.getCustomSamples().size(), 1u);
        EXPECT_EQ (node.getCustomSamples()[0].name, c.stored ? "picked.wav" : "earlier.wav");
        EXPECT_EQ (storedSize (node, 4), c.stored ? c.actual : 3);
    }
}

TEST (PluginNodeCustomSample, OnlyRegularFilesWithinTheCapAreKept)
{
    TempFolder folder;
    const auto sized = [&folder] (const char* name, juce::int64 size)
    {
        const auto file = folder.get().getChildFile (name);
        file.create();
        // Sets the length without writing the contents from here, which keeps files around the cap
        // cheap to make. The file must already exist, hence create() first.
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
        return file;
    };
    const auto fifo = folder.get().getChildFile ("pipe.wav");
    // Opening a FIFO for reading normally blocks until a writer appears, so an attempt to open
    // this one could hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto unreadable = sized ("locked.wav", 10);
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    // Root can read a file whatever its permission bits say, so the expected result for the locked
    // file depends on who runs the test.
    const bool rootReadsAnything = ::geteuid() == 0;

    const std::pair<juce::File, bool> cases[] = {
        { sized ("at cap.wav", cap), true },
        { sized ("small.wav", 44), true },
        { sized ("above cap.wav", cap + 1), false },
        { fifo, false },
        { folder.get(), false },
        { folder.get().getChildFile ("missing.wav"), false },
        { unreadable, rootReadsAnything },
    };
    for (const auto& [file, stored] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        PluginNode node;
        EXPECT_EQ (node.setCustomSample (1, file), stored);
        // The node is new for each case, so -1 means that nothing was stored for the slot.
        EXPECT_EQ (storedSize (node, 1), stored ? file.getSize() : -1);
    }
}

} // namespace orvel::test::pluginNodeCustomSampleTest
