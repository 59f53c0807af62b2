/*
 * Copies variable-sized CLAP events into one heap and finds them again by byte offset. The two C
 * structs filled in the constructor carry this object as ctx, and the static callbacks cast it
 * back to reach size(), get() and push(). A pointer from get() holds only until the heap grows or
 * the list is cleared and refilled.
 */
#include "clap/EventList.h"

#include <algorithm>
#include <cstring>

namespace clap::helpers
{

EventList::EventList (uint32_t initialHeapBytes, uint32_t initialEntries, uint32_t maxEventBytes)
    : maxEventSize (maxEventBytes)
{
    heap.resize ((initialHeapBytes + 7) / 8);
    offsets.reserve (initialEntries);
    inputEvents = { this, &EventList::clapSize, &EventList::clapGet };
    outputEvents = { this, &EventList::clapTryPush };
}

void EventList::reserve (uint32_t heapBytes, uint32_t entries)
{
    const auto wantedWords = (size_t) ((used + heapBytes + 7) / 8);
    if (wantedWords > heap.size())
        heap.resize (wantedWords);
    offsets.reserve (offsets.size() + entries);
}

const clap_event_header_t* EventList::get (uint32_t index) const noexcept
{
    if (index >= offsets.size())
        return nullptr;
    return reinterpret_cast<const clap_event_header_t*> (reinterpret_cast<const char*> (heap.data()) + offsets[index]);
}

bool EventList::push (const clap_event_header_t& event)
{
    const auto eventSize = event.size;
    if (eventSize < sizeof (clap_event_header_t) || eventSize > maxEventSize)
        return false;

    // Rounds up to a multiple of 8 so the next event starts aligned: 20 bytes take 24, and 24 stay
    // 24.
    const auto padded = (eventSize + 7u) & ~7u;
    // Takes the larger of double the heap and the exact need, so even an empty heap grows enough.
    if ((size_t) used + padded > heap.size() * 8)
        heap.resize (std::max (heap.size() * 2, ((size_t) used + padded + 7) / 8));

    // The header reference stands for the whole event, so eventSize bytes must be readable from
    // its address.
    std::memcpy (reinterpret_cast<char*> (heap.data()) + used, &event, eventSize);
    offsets.push_back (used);
    used += padded;
    return true;
}

uint32_t EventList::clapSize (const clap_input_events_t* list)
{
    return static_cast<const EventList*> (list->ctx)->size();
}

const clap_event_header_t* EventList::clapGet (const clap_input_events_t* list, uint32_t index)
{
    return static_cast<const EventList*> (list->ctx)->get (index);
}

bool EventList::clapTryPush (const clap_output_events_t* list, const clap_event_header_t* event)
{
    if (event == nullptr)
        return false;
    return static_cast<EventList*> (list->ctx)->push (*event);
}

} // namespace clap::helpers
