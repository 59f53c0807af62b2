// Counts heap allocations, frees and mutex locks made inside the real-time sections of the
// engine (the audio callback's work and the offline render loop). Replacing operator new and
// pthread_mutex_lock clashes with the sanitizers' own interceptors, so those builds skip it.

#include "RenderTestSupport.h"
#include "engine/DeviceManager.h"
#include "engine/FourOscPlugin.h"
#include "engine/RealtimeCheck.h"
#include "engine/VirtualAudioIODevice.h"
#include "engine/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || ! defined(__x86_64__)
// The tests are still compiled in these builds and skip themselves at run time. Other processors
// are left out as well, because the symbol version used for the real lock below is the one for
// x86-64.
#define ORVEL_COUNTS_REALTIME_VIOLATIONS 0
#else
#define ORVEL_COUNTS_REALTIME_VIOLATIONS 1
#endif

namespace
{
// Defined outside the condition, since the tests name them in either build. They are atomic
// because the audio thread may count while the test thread reads, and constant-initialised, so an
// allocation during static start-up finds them ready.
std::atomic<int> realtimeAllocations { 0 }, realtimeFrees { 0 }, realtimeLocks { 0 };
}

#if ORVEL_COUNTS_REALTIME_VIOLATIONS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces the allocator for the whole program but counts only while a real-time section is
// marked. A size of zero asks malloc for one byte, since operator new must not return null.
void* operator new (std::size_t size)
{
    if (orvel::engine::RealtimeCheck::isActive())
        ++realtimeAllocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Forwards to the single form, so an array allocation is counted once.
void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (orvel::engine::RealtimeCheck::isActive())
        ++realtimeAllocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
void operator delete (void* p) noexcept
{
    // Deleting null frees nothing and is not counted.
    if (p != nullptr && orvel::engine::RealtimeCheck::isActive())
        ++realtimeFrees;
    std::free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }
#pragma GCC diagnostic pop

// glibc's own lock under its internal alias, so the interposer can forward to it.
extern "C" int orvelRealMutexLock (pthread_mutex_t*);
// Calling pthread_mutex_lock by its own name would come straight back to the function below and
// never end.
__asm__ (".symver orvelRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

// std::mutex and juce::CriticalSection both arrive here on Linux. A lock counts even when nobody
// else holds it.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    if (orvel::engine::RealtimeCheck::isActive())
        ++realtimeLocks;
    return orvelRealMutexLock (m);
}
#endif

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
// Called after warm-up, so that first-time set-up does not count.
void resetCounters()
{
    realtimeAllocations = 0;
    realtimeFrees = 0;
    realtimeLocks = 0;
}

struct BusyEdit
{
    BusyEdit()
    {
        for (int i = 0; i < 3; ++i)
        {
            auto* track = edit->insertNewAudioTrack();
            auto synth = insertAtStart<FourOscPlugin> (*edit, *track, "4osc");
            synth->setFilterType (FourOscPlugin::filterLowPass);
            tracks.add (track);
        }
        // Feeds one track into another, so the measured graph has a dependency between tracks and
        // not just three parallel ones.
        tracks[1]->getOutput().setOutputToTrack (tracks[2]);
    }

    // Sends three notes to each of three tracks, nine in all. A base of 48 gives the major chord
    // 48, 52, 55.
    void injectChord (int base)
    {
        for (auto* track : tracks)
            for (int n : { 0, 4, 7 })
                track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, base + n, (juce::uint8) 100));
    }

    // The engine comes before the edit, which is created from it and must be destroyed first.
    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::Array<AudioTrack*> tracks;
};
} // namespace

// Proves that the counters work at all. Without this, the zeros expected by the other tests could
// simply mean that nothing is being counted.
TEST (RealtimeRules, TheCountersSeeAllocationsAndLocksInsideTheMark)
{
    if (! ORVEL_COUNTS_REALTIME_VIOLATIONS)
        GTEST_SKIP() << "sanitizer build";
    resetCounters();
    {
        const RealtimeCheck::Scope realtime;
        void* p = ::operator new (16); // a call, which the compiler may not elide as it may a new-expression
        ::operator delete (p);
        std::mutex m;
        m.lock();
        m.unlock();
        juce::CriticalSection cs;
        const juce::ScopedLock sl (cs);
    }
    EXPECT_EQ (realtimeAllocations, 1);
    EXPECT_EQ (realtimeFrees, 1);
    // One for the std::mutex and one for the CriticalSection. Unlocking is not counted.
    EXPECT_EQ (realtimeLocks, 2);
}

TEST (RealtimeRules, TheOfflineRenderLoopNeitherAllocatesNorLocksAfterWarmUp)
{
    if (! ORVEL_COUNTS_REALTIME_VIOLATIONS)
        GTEST_SKIP() << "sanitizer build";

    BusyEdit e;
    // A short loop makes the transport jump back repeatedly, so wrapping around is part of what is
    // measured.
    e.edit->getTransport().setLoopRange ({ 0.0, 0.3 });
    e.edit->getTransport().setLooping (true);
    OfflineRenderer renderer (*e.edit, renderOptions (5.0));
    juce::AudioBuffer<float> out (2, 64);
    e.injectChord (48);
    for (int i = 0; i < 20; ++i)
        renderer.renderNextBlock (out, 0);

    resetCounters();
    for (int i = 0; i < 2000; ++i)
    {
        if (i % 100 == 0)
            e.injectChord (50 + (i / 100) % 12);
        // The pan takes the values -1, 0 and 1 in turn: block 0 gives -1, block 70 gives 0 and
        // block 140 gives 1.
        if (i % 70 == 0)
            e.tracks[0]->getPluginList().getVolumePlugin()->setPan ((float) (i % 3) - 1.0f);
        renderer.renderNextBlock (out, 0);
    }
    EXPECT_EQ (realtimeAllocations, 0);
    EXPECT_EQ (realtimeFrees, 0);
    EXPECT_EQ (realtimeLocks, 0);
}

TEST (RealtimeRules, TheAudioCallbackNeitherAllocatesNorLocksAfterWarmUp)
{
    if (! ORVEL_COUNTS_REALTIME_VIOLATIONS)
        GTEST_SKIP() << "sanitizer build";

    BusyEdit e;
    auto& dm = e.t.engine.getDeviceManager();
    ASSERT_TRUE (dm.getAudioDeviceManager().initialise (0, 2, nullptr, false).isEmpty());
    // The cast gives null for another kind of device, and the assertion below then ends the test
    // before the callback count is needed.
    auto* device = dynamic_cast<VirtualAudioIODevice*> (dm.getAudioDeviceManager().getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    e.edit->getTransport().play();
    e.edit->getTransport().ensureContextAllocated();
    e.injectChord (48);
    // Twenty callbacks serve as warm-up. The device runs on its own, so the test has to wait for
    // them instead of calling them.
    ASSERT_TRUE (waitFor ([&] { return device->getNumCallbacks() > 20; }));

    // Plan swaps and transport commands while it runs are part of normal work.
    resetCounters();
    const auto start = device->getNumCallbacks();
    int round = 0;
    // Runs until 100 more callbacks have happened, however many rounds that takes. Round 0 does
    // both the jump and the rebuild; later they fall on every third and every fourth round, so
    // they occur apart as well as together.
    while (device->getNumCallbacks() < start + 100)
    {
        e.injectChord (50 + round % 12);
        if (round % 3 == 0)
            e.edit->getTransport().setPosition (0.5 * round);
        if (round % 4 == 0)
            e.edit->getTransport().ensureContextAllocated (true);
        ++round;
        // Lets message-thread work triggered by these commands run while the callback goes on.
        pumpMessages (20);
    }
    EXPECT_EQ (realtimeAllocations, 0);
    EXPECT_EQ (realtimeFrees, 0);
    EXPECT_EQ (realtimeLocks, 0);

    // The playback context is released while the device is still open, and the device is closed
    // before the edit and engine are destroyed.
    e.edit->getTransport().freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}
