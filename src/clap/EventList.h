#pragma once

#include "clap/ClapAbi.h"

#include <cstdint>
#include <vector>

namespace clap::helpers
{

/** A list of CLAP events stored back to back in one heap, with an index of their offsets. It
    serves a plug-in both as its input list (size/get) and as its output list (try_push).
    Storage is reserved up front; a block that carries more grows it (the only allocation). Events
    smaller than a header or larger than the maximum event size are refused. */
class EventList
{
public:
    explicit EventList (uint32_t initialHeapBytes = 4096, uint32_t initialEntries = 128,
                        uint32_t maxEventBytes = 1024);

    /** Makes room for this many more bytes and events without growing during a block. */
    void reserve (uint32_t heapBytes, uint32_t entries);

    void clear() noexcept
    {
        used = 0;
        offsets.clear();
    }

    uint32_t size() const noexcept { return (uint32_t) offsets.size(); }
    bool empty() const noexcept { return offsets.empty(); }

    /** Null when the index is out of range. */
    const clap_event_header_t* get (uint32_t index) const noexcept;

    /** Copies the event in; false (nothing stored) when its size is out of bounds. */
    bool push (const clap_event_header_t& event);

    const clap_input_events_t* clapInputEvents() const noexcept { return &inputEvents; }
    const clap_output_events_t* clapOutputEvents() const noexcept { return &outputEvents; }

    uint32_t getMaxEventSize() const noexcept { return maxEventSize; }

private:
    static uint32_t clapSize (const clap_input_events_t*);
    static const clap_event_header_t* clapGet (const clap_input_events_t*, uint32_t);
    static bool clapTryPush (const clap_output_events_t*, const clap_event_header_t*);

    // Heap of 8-byte words, so that every event starts aligned for its doubles and pointers.
    std::vector<uint64_t> heap;
    std::vector<uint32_t> offsets;
    uint32_t used = 0; // bytes in use, a multiple of 8
    uint32_t maxEventSize;
    clap_input_events_t inputEvents;
    clap_output_events_t outputEvents;
};

} // namespace clap::helpers
