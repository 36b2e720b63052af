/*
 * Opens a file through a service rooted at its own folder, and forwards replacing writes.
 */
#include "os_path.h"

#include "engine/files/os_files.h"

#include <filesystem>

std::unique_ptr<CFile> OpenOSPath(const char* path, uint16_t mode, ErrName* outErr) {
    // Made absolute first, because a bare "a.txt" has an empty parent path.
    const std::filesystem::path p = std::filesystem::absolute(path);
    COSFileService folder(p.parent_path().string());
    return folder.Open(p.filename().string().c_str(), mode, outErr);
}

ErrName WriteOSPathReplacing(const char* path, const std::function<ErrName(CFile*)>& write) {
    return WriteOSFileReplacing(path, write);
}
