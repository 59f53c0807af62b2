#pragma once

// Telling that another thread of the test waits on a lock, from the kernel's view of it, rather
// than by giving it a while.

#include <functional>
#include <sys/types.h>

namespace orvel::test
{

/** The kernel's id of the calling thread. */
pid_t currentThreadId();

/** Whether the thread of this process sleeps in the kernel waiting on a lock (a futex or a
    priority-inheriting mutex: a locked mutex, a condition variable). */
bool isWaitingOnALock (pid_t threadId);

/** Waits until the thread waits on a lock or `finished` holds, whichever comes first; false when
    neither did within the time. The wait polls the kernel's state of the thread. */
bool waitUntilWaitingOnALock (pid_t threadId, const std::function<bool()>& finished, int timeoutMs = 30000);

} // namespace orvel::test
