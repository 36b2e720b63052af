// mounts.h -- the mount registry and the global file functions.
//
// One process-wide table maps path prefixes to file systems. A path goes to the mount whose
// prefix is the longest leading part of it (ASCII letters compared without case, no separator
// added or normalised: mount "data/", not "data", or "database/x" is claimed too); of equal
// prefixes the one mounted first wins. The rest of the path after the prefix is handed to that
// file system. The operating-system folders are mounted under the empty prefix, which matches
// every path. A path that no mount claims answers "FILE".
//
// The registry owns every mounted service. Entries stay sorted by prefix (case-insensitive); a new
// entry goes before the first greater prefix, so equal prefixes keep their mounting order.
// Mounting and unmounting happen on the main thread only; the registry takes no lock.
//
// The registry comes into being at InitMounts or, failing that, at its first use with the
// default capacity. ResetMountsForTests returns it (and the opener) to the start state.
#pragma once

#include "engine/files/file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr int kDefaultMountCapacity = 32;

// Creates the empty registry with room for `capacity` mounts (any previous one is freed first).
void InitMounts(int capacity = kDefaultMountCapacity);
// Destroys every mounted service, then the table.
void FreeMounts();
// Enters the mount; the registry takes the service. A full table refuses the mount with
// "OUTOFRANGE" and destroys nothing but the refused service; a null service is "BADPARAMS".
ErrName MountFileService(const char* prefix, std::unique_ptr<CFileService> service);
// Removes the mount that `prefix`, looked up as a path, resolves to, but only when that mount's
// prefix consumes the whole text; answers the service, or null and changes nothing.
std::unique_ptr<CFileService> UnmountFileService(const char* prefix);
// The service of the longest matching prefix, or null. `outRest` gets the path behind the
// prefix, `outLength` the prefix's length, `outIndex` the entry's index.
CFileService* FindMount(const char* path, const char** outRest = nullptr, size_t* outLength = nullptr,
                        int* outIndex = nullptr);
// Number of mounts and the prefix of entry `index` (for tools and tests).
int GetMountCount();
const char* GetMountPrefix(int index);

// Frees the registry and restores the default opener; for tests.
void ResetMountsForTests();

// Opening files by path. The opener is replaceable: a layer that wraps every opened file (the
// compressed-file layer) installs its own with SetFileOpener, calls the one it replaced from it,
// and puts that back at shut-down.
using FileOpenerFn = std::unique_ptr<CFile> (*)(const char* path, uint16_t mode, ErrName* outErr);
// Opens through the current opener.
std::unique_ptr<CFile> FileOpen(const char* path, uint16_t mode, ErrName* outErr = nullptr);
// Installs `opener` (null: the default) and answers the one it replaces.
FileOpenerFn SetFileOpener(FileOpenerFn opener);
FileOpenerFn GetFileOpener();
// The default opener: the mounted service's Open.
std::unique_ptr<CFile> MountedFileOpen(const char* path, uint16_t mode, ErrName* outErr);

bool FileExists(const char* path);
ErrName FileDelete(const char* path);
// Both paths must resolve to the same service; across services the not-implemented name.
ErrName FileRename(const char* path, const char* newPath);
// Puts the finished file `temp` in the place of `path` for good (see RenameReplacing): at every
// moment `path` is the old file or the new one. On a file system without that rename the old file
// makes way first. On failure `temp` is removed and an old `path` is left as it was, where the
// file system allows.
ErrName FileCommitReplacing(const char* temp, const char* path);
// Moves the file `path` to the free name `newPath` for good: its bytes synced first, the rename in
// one step, the folder synced after (RenameReplacing), so the file is whole under one of the two
// names at every moment and a crash cannot undo the move. "ALREADYEXISTS" when `newPath` is taken.
// On a file system without that rename a plain rename. Unlike FileCommitReplacing nothing is
// deleted on failure: `path` stays as it was.
ErrName FileMoveSynced(const char* path, const char* newPath);
// Creates "<path>.tmp", lets `write` fill it, and puts it in the place of `path` in one step when
// the write, the flush and the close succeeded (FileCommitReplacing); otherwise deletes the
// temporary file. A failure leaves `path` as it was; the first error is answered.
ErrName WriteFileReplacing(const char* path, const std::function<ErrName(CFile*)>& write);
ErrName FileMkDir(const char* folder, const char* name);
ErrName FileRmDir(const char* folder, const char* name);
ErrName FileFindFirst(TFindData* fd, const char* folder);
ErrName FileFindNext(TFindData* fd);
ErrName FileFindClose(TFindData* fd);
ErrName FileQuery(const char* path, uint32_t request, void* out, size_t outSize);
ErrName FileQuery2(const char* path, uint32_t a, uint32_t b);
