/*
 * Keeps only a weak pointer to the running writer thread, so its owners alone decide how long it
 * lives.
 */
#include "song/playback/CaptureWorker.h"

namespace orvel::song
{

namespace
{
juce::SpinLock workerLock;
std::weak_ptr<CaptureWorker>& sharedWorker()
{
    static std::weak_ptr<CaptureWorker> worker;
    return worker;
}
} // namespace

CaptureWorker::CaptureWorker() { thread.startThread(); }

CaptureWorker::~CaptureWorker() { thread.stopThread (-1); }

std::shared_ptr<CaptureWorker> CaptureWorker::obtain()
{
    // Held across lookup and creation, so two callers cannot each start a thread.
    const juce::SpinLock::ScopedLockType lock (workerLock);
    if (auto running = sharedWorker().lock())
        return running;
    std::shared_ptr<CaptureWorker> made (new CaptureWorker());
    sharedWorker() = made;
    return made;
}

} // namespace orvel::song
