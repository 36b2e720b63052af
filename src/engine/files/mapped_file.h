// mapped_file.h -- a read-only operating-system file mapped into memory.
//
// Used for large image containers that are read in place. It bypasses the mounts: the name is an
// operating-system name relative to the current folder, resolved as the OS file service resolves
// names ("\" or "/", A-Z without case; absolute names, drive letters and ".." refused).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CMappedFile {
public:
    virtual ~CMappedFile() = default;
    // The first of GetSize() mapped bytes; valid until the object is destroyed.
    virtual const void* GetData() const = 0;
    virtual size_t GetSize() const = 0;
};

// Maps the whole file; null on any failure (a missing or empty file included). `root` is the
// folder the name is relative to (empty: the current folder).
std::unique_ptr<CMappedFile> OpenMappedFile(const char* name, const std::string& root = std::string());
