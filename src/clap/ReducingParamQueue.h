#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace clap::helpers
{

/** Carries per-key records from one producer thread to one consumer thread, keeping at most one
    record per key: a record written for a key that is still waiting is reduced into it by the
    caller's function (replace, or merge). Two batches: the producer writes its own and hands it
    over (producerDone); the consumer drains a handed-over batch completely (consume) and so frees
    its side. The hand-over swaps a pointer atomically.

    A batch is an open-addressing table with an ordered list of the slots in use. It grows only in
    set() and only when growing is allowed: reserveKeys() sizes both batches in advance, so that a
    producer on the audio thread never allocates (a new key that does not fit is then dropped). */
template <typename Key, typename Value>
class ReducingParamQueue
{
public:
    ReducingParamQueue() { producerBatch = &batches[0]; }

    ReducingParamQueue (const ReducingParamQueue&) = delete;
    ReducingParamQueue& operator= (const ReducingParamQueue&) = delete;

    /** Sizes both batches for this many distinct keys. Neither side may be in use meanwhile. */
    void reserveKeys (size_t numKeys)
    {
        for (auto& b : batches)
            b.reserve (numKeys);
    }

    /** When false, set() refuses a new key that needs a larger table instead of growing. */
    void setGrowable (bool shouldGrow) noexcept { growable = shouldGrow; }

    /** Producer: writes a record for the key, reduced into a waiting one with reduce (Value& waiting,
        const Value& incoming). False when the key was new and did not fit. */
    template <typename Reduce>
    bool set (Key key, const Value& value, Reduce&& reduce)
    {
        auto& b = *producerBatch;
        if (auto* existing = b.find (key))
        {
            reduce (*existing, value);
            return true;
        }
        return b.insert (key, value, growable);
    }

    /** Producer: replaces any waiting record of the key. */
    bool set (Key key, const Value& value)
    {
        return set (key, value, [] (Value& waiting, const Value& incoming) { waiting = incoming; });
    }

    /** Producer: hands the batch over when the consumer side is free. When a handed-over batch
        still waits untouched, the producer takes it back, reduces its own records into it (so a
        later value for a key wins over the waiting one) and hands it over again. */
    template <typename Reduce>
    void producerDone (Reduce&& reduce)
    {
        auto* own = producerBatch;
        if (own->used.empty())
            return;

        Batch* current = consumerBatch.load (std::memory_order_acquire);
        if (current == nullptr)
        {
            if (consumerBatch.compare_exchange_strong (current, own, std::memory_order_acq_rel, std::memory_order_acquire))
            {
                producerBatch = otherBatch (own);
                return;
            }
        }
        if (current == nullptr || current == busyMarker())
            return;

        // A batch waits: take it back unless the consumer has just started on it.
        if (! consumerBatch.compare_exchange_strong (current, nullptr, std::memory_order_acq_rel, std::memory_order_acquire))
            return;

        for (auto slot : own->used)
        {
            auto& record = own->slots[slot];
            if (auto* waiting = current->find (record.key))
                reduce (*waiting, record.value);
            else
                current->insert (record.key, record.value, growable);
        }
        own->clear();

        Batch* expected = nullptr;
        if (! consumerBatch.compare_exchange_strong (expected, current, std::memory_order_acq_rel, std::memory_order_relaxed))
            producerBatch = current; // the consumer looked in meanwhile: hand it over next time
    }

    /** Producer: hands over, a later record replacing a waiting one. */
    void producerDone()
    {
        producerDone ([] (Value& waiting, const Value& incoming) { waiting = incoming; });
    }

    /** Consumer: calls fn (key, value) for every handed-over record, in the order the keys were
        first written, then frees the consumer side. */
    template <typename Fn>
    void consume (Fn&& fn)
    {
        auto* b = consumerBatch.exchange (busyMarker(), std::memory_order_acq_rel);
        if (b != nullptr)
        {
            for (auto slot : b->used)
                fn (b->slots[slot].key, b->slots[slot].value);
            b->clear();
        }
        consumerBatch.store (nullptr, std::memory_order_release);
    }

    /** Consumer: true when a batch waits. */
    bool hasConsumable() const noexcept
    {
        auto* b = consumerBatch.load (std::memory_order_acquire);
        return b != nullptr && b != busyMarker();
    }

    /** Producer: records written and not yet handed over. */
    size_t producerSize() const noexcept { return producerBatch->used.size(); }

    /** Keys each batch holds without growing. */
    size_t keyCapacity() const noexcept { return batches[0].capacity(); }

private:
    struct Slot
    {
        Key key {};
        Value value {};
        bool occupied = false;
    };

    struct Batch
    {
        std::vector<Slot> slots; // a power of two, at most half full
        std::vector<uint32_t> used;

        size_t capacity() const noexcept { return slots.size() / 2; }

        static size_t hashOf (Key key) noexcept
        {
            auto h = (uint64_t) key * 0x9E3779B97F4A7C15ull;
            return (size_t) (h >> 32);
        }

        Value* find (Key key) noexcept
        {
            if (slots.empty())
                return nullptr;
            const auto mask = slots.size() - 1;
            for (auto i = hashOf (key) & mask;; i = (i + 1) & mask)
            {
                auto& s = slots[i];
                if (! s.occupied)
                    return nullptr;
                if (s.key == key)
                    return &s.value;
            }
        }

        bool insert (Key key, const Value& value, bool mayGrow)
        {
            if (used.size() + 1 > capacity())
            {
                if (! mayGrow)
                    return false;
                rehash (std::max<size_t> (16, slots.size() * 2));
            }
            place (key, value);
            return true;
        }

        void place (Key key, const Value& value)
        {
            const auto mask = slots.size() - 1;
            auto i = hashOf (key) & mask;
            while (slots[i].occupied)
                i = (i + 1) & mask;
            slots[i] = { key, value, true };
            used.push_back ((uint32_t) i);
        }

        void rehash (size_t newSlotCount)
        {
            std::vector<Slot> old;
            std::vector<uint32_t> oldUsed;
            old.swap (slots);
            oldUsed.swap (used);
            slots.resize (newSlotCount);
            used.reserve (newSlotCount / 2);
            for (auto i : oldUsed)
                place (old[i].key, old[i].value);
        }

        void reserve (size_t numKeys)
        {
            size_t wanted = 16;
            while (wanted / 2 < numKeys)
                wanted *= 2;
            if (wanted > slots.size())
                rehash (wanted);
            used.reserve (slots.size() / 2);
        }

        void clear() noexcept
        {
            for (auto i : used)
                slots[i].occupied = false;
            used.clear();
        }
    };

    Batch* otherBatch (Batch* b) noexcept { return b == &batches[0] ? &batches[1] : &batches[0]; }
    // Stands in the consumer slot while the consumer drains (never dereferenced).
    Batch* busyMarker() const noexcept { return reinterpret_cast<Batch*> (const_cast<char*> (&busyTag)); }

    Batch batches[2];
    Batch* producerBatch = nullptr;
    char busyTag = 0;
    std::atomic<Batch*> consumerBatch { nullptr };
    bool growable = true;
};

} // namespace clap::helpers
