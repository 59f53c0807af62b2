#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace orvel
{

/** A thread pool whose threads start with its first job. The framework's pool threads wake
    twice a second to look for work even when none ever comes; a pool that a session may never
    use (a song build, a clip's waveform) costs nothing until it is used. Any thread. */
class LazyThreadPool
{
public:
    LazyThreadPool (int numThreads, juce::Thread::Priority priority = juce::Thread::Priority::normal)
        : threads (numThreads), threadPriority (priority)
    {
    }

    /** The pool, started on the first call. */
    juce::ThreadPool& get()
    {
        const std::lock_guard<std::mutex> lock (creation);
        if (pool == nullptr)
            pool = std::make_unique<juce::ThreadPool> (threads, 0, threadPriority);
        return *pool;
    }

    /** As juce::ThreadPool::removeAllJobs; true at once when the pool never started. */
    bool removeAllJobs (bool interruptRunningJobs, int timeOutMilliseconds)
    {
        juce::ThreadPool* started = nullptr;
        {
            const std::lock_guard<std::mutex> lock (creation);
            started = pool.get();
        }
        return started == nullptr || started->removeAllJobs (interruptRunningJobs, timeOutMilliseconds);
    }

    /** Jobs queued or running; 0 when the pool never started. */
    int getNumJobs() const
    {
        const std::lock_guard<std::mutex> lock (creation);
        return pool != nullptr ? pool->getNumJobs() : 0;
    }

    bool isStarted() const
    {
        const std::lock_guard<std::mutex> lock (creation);
        return pool != nullptr;
    }

private:
    const int threads;
    const juce::Thread::Priority threadPriority;
    mutable std::mutex creation;
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_NON_COPYABLE (LazyThreadPool)
};

} // namespace orvel
