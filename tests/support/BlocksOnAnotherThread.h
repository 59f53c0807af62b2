#pragma once

// Renders blocks over and over on a thread of its own, as a device would, while a test edits the
// plug-in on its own thread.

#include <atomic>
#include <thread>

namespace orvel::test
{

class BlocksOnAnotherThread
{
public:
    /** Starts rendering and returns once the first block is done. */
    template <typename RenderOneBlock>
    explicit BlocksOnAnotherThread (RenderOneBlock render)
        : thread ([this, render]() mutable
                  {
                      while (! stop.load())
                      {
                          render();
                          ++blocks;
                      }
                  })
    {
        while (blocks.load() == 0)
            std::this_thread::yield();
    }

    ~BlocksOnAnotherThread()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

} // namespace orvel::test
