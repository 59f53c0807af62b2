#include "support/ThreadState.h"

#include <juce_core/juce_core.h>

#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orvel::test
{

pid_t currentThreadId()
{
    return (pid_t) ::syscall (SYS_gettid);
}

bool isWaitingOnALock (pid_t threadId)
{
    const auto task = juce::File ("/proc/self/task/" + juce::String (threadId));
    // "<tid> (<name>) <state> ...": the name may hold spaces, the state follows its last ')'.
    const auto stat = task.getChildFile ("stat").loadFileAsString();
    const auto close = stat.lastIndexOfChar (')');
    if (close < 0 || stat.substring (close + 1).trimStart()[0] != 'S')
        return false;
    // Where it sleeps, when the kernel tells ("0" when it keeps that to itself): a futex, or the
    // kernel mutex behind a priority-inheriting lock (the framework's critical sections).
    const auto where = task.getChildFile ("wchan").loadFileAsString().trim();
    return where.isEmpty() || where == "0" || where.containsIgnoreCase ("futex") || where.containsIgnoreCase ("rt_mutex");
}

bool waitUntilWaitingOnALock (pid_t threadId, const std::function<bool()>& finished, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! finished() && ! isWaitingOnALock (threadId))
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace orvel::test
