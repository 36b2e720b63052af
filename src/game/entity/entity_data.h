// entity_data.h -- reading ".ent.xml" entity descriptions (their data; images by name).
//
// The reader fills an Entity (entity.h) from one file: name, type, variations, footprint,
// images by name, points, layers, states and animations with their frames, replacements and
// steps; each animation's duration becomes the sum of its frame durations. Element and
// attribute names are matched without regard to case; unknown attributes and elements are
// skipped; elements before the first "entity" are ignored; "replace" and "frame" count only
// inside an "anim".
//
// Failures answer an error name and give no entity: the XML reader's name for a syntax error,
// "BADPARAMS" for an index out of range, a duplicate image slot, an empty image path or an
// explicit point type 0. A footprint file that is missing or unreadable is dropped without
// error. Paths come from data: "file" and "pass_file" are taken relative to the entity file's
// folder and opened through the file layer, which refuses absolute paths and ".." components.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class Entity;

// Entity::ReallyLoad: reads the file at path.
ErrName LoadEntityFile(const char* path, std::unique_ptr<Entity>* out);
// The same over bytes in memory; `path` names the file (its folder is the base of the paths
// inside, its last part the entity's file name). With readFootprint false the "pass_file" is
// not opened (fuzzing).
ErrName ParseEntity(const char* data, size_t size, const char* path, bool readFootprint, std::unique_ptr<Entity>* out);

// The library: one entity per path, read once and kept for the
// process; the answer is the cached record (not owned), or the reader's error (not cached).
ErrName LoadEntityCached(const char* path, Entity** out);
void ResetEntityCache();
// The season whose entities the cache holds (-1 after a reset). The cache is the process's, so
// games of one season that run side by side share it: only a new season empties it.
int32_t EntityCacheSeason();
void SetEntityCacheSeason(int32_t season);
// The path the library read an entity from, or null for one it does not hold.
const char* GetCachedEntityPath(const Entity* entity);

// The entities that script classes name live in one folder: "soldier" is the file
// "assets/entities/soldier.ent.xml", loaded through the library. An empty name or one with a
// backslash answers "BADPARAMS"; the file layer refuses ".." and absolute paths.
extern const char kClassEntityFolder[];
ErrName LoadClassEntity(const char* name, Entity** out);
