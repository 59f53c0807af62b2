/*
 * Starts a job on a detached thread and turns a failed thread start into a logged false.
 */
#include "base/DetachedTask.h"

#include "base/Logger.h"

#include <system_error>
#include <thread>

namespace orvel
{

bool launchDetachedTask (std::function<void()> task)
{
    // Calling an empty function would throw on the new thread and end the process.
    if (task == nullptr)
        return false;
    try
    {
        std::thread (std::move (task)).detach();
        return true;
    }
    catch (const std::system_error& e)
    {
        ORVEL_LOG_ERROR ("Could not start a background task: %s", e.what());
        return false;
    }
}

} // namespace orvel
