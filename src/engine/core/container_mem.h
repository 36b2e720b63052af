// container_mem.h -- where the containers take their arrays (buckets, sort arrays, heaps).
// Temporary: routes to the C heap until the engine's memory manager is merged.
#pragma once

#include <cstddef>
#include <cstdlib>

inline void* ContainerAlloc(size_t size) { return std::malloc(size); }
inline void ContainerFree(void* block) { std::free(block); }
