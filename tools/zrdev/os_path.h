// os_path.h -- opening a file named by an operating-system path given on the command line.
#pragma once

#include "engine/files/file.h"

#include <functional>
#include <memory>

// Opens `path` (absolute or relative to the current folder) through an OS file service rooted
// at its folder. Null with the reason in *outErr.
std::unique_ptr<CFile> OpenOSPath(const char* path, uint16_t mode, ErrName* outErr);

// Writes the file `path` in one step (WriteOSFileReplacing): always the old file or the new one.
ErrName WriteOSPathReplacing(const char* path, const std::function<ErrName(CFile*)>& write);
