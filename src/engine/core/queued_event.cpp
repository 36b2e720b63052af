/*
 * Orders event keys by time, then sequence number, comparing directly because an unsigned
 * difference would wrap around.
 */
#include "engine/core/queued_event.h"

int CompareQueuedEvents(const void* a, const void* b) {
    const TQueuedEvent* x = static_cast<const TQueuedEvent*>(a);
    const TQueuedEvent* y = static_cast<const TQueuedEvent*>(b);
    if (x->time != y->time) return x->time < y->time ? -1 : 1;
    if (x->sequence != y->sequence) return x->sequence < y->sequence ? -1 : 1;
    return 0;
}
