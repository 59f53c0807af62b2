#pragma once

namespace orvel::engine
{

/** Marks the code that must obey the real-time rules (the audio callback's work and the
    offline render loop). The layer never reads the mark itself; test builds count heap
    allocations and mutex locks made while it is set. */
class RealtimeCheck
{
public:
    static bool isActive() noexcept { return depth() > 0; }

    class Scope
    {
    public:
        Scope() noexcept { ++depth(); }
        ~Scope() { --depth(); }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

private:
    static int& depth() noexcept
    {
        static thread_local int d = 0;
        return d;
    }
};

} // namespace orvel::engine
