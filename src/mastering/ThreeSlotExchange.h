#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel::mastering
{

/** Hands whole records from one writer thread to one reader thread without waiting on either side.
    Three slots: the writer owns one, the reader owns one, and the shared word holds the third in its
    two low bits plus a fresh bit (4) when the writer published since the reader last took. */
template <typename Record>
class ThreeSlotExchange
{
public:
    ThreeSlotExchange() = default;
    explicit ThreeSlotExchange (const Record& initial) { slots.fill (initial); }

    /** The writer's slot: fill it, then publish(). */
    Record& writeSlot() noexcept { return slots[writerIndex]; }

    void publish() noexcept
    {
        const auto old = shared.exchange (static_cast<std::uint32_t> (writerIndex) | freshBit, std::memory_order_acq_rel);
        writerIndex = old & indexMask;
    }

    /** Takes the latest published record when there is one; returns whether it did. */
    bool take() noexcept
    {
        if ((shared.load (std::memory_order_relaxed) & freshBit) == 0)
            return false;
        const auto old = shared.exchange (static_cast<std::uint32_t> (readerIndex), std::memory_order_acq_rel);
        readerIndex = old & indexMask;
        return true;
    }

    /** The reader's slot: the record taken last (or the initial one). */
    const Record& readSlot() const noexcept { return slots[readerIndex]; }

private:
    static constexpr std::uint32_t freshBit = 4;
    static constexpr std::uint32_t indexMask = 3;

    std::array<Record, 3> slots {};
    std::uint32_t writerIndex = 0;
    std::uint32_t readerIndex = 1;
    std::atomic<std::uint32_t> shared { 2 };
};

} // namespace orvel::mastering
