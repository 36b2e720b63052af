// queued_event.h -- the ordering key of the window system's pending events.
//
// The event queue keeps its pending events in a CPtrHeap ordered by CompareQueuedEvents. Each
// heap entry points at an event record that starts with this key (the window system's own
// record embeds it as its first member): earlier event time first, then the lower sequence
// number, both compared as unsigned 32-bit numbers. The sequence number makes the order total,
// which the heap alone does not keep for equal keys.
#pragma once

#include <cstdint>

struct TQueuedEvent {
    uint32_t time;
    uint32_t sequence;
};

// Heap compare for two TQueuedEvent addresses: -1 (low 16 bits 0xFFFF) when a comes first,
// 1 when b comes first, 0 when both keys are equal.
int CompareQueuedEvents(const void* a, const void* b);
