/*
 * Copies a whole file into or out of a persist stream through one chunk-sized buffer, so memory
 * use does not grow with the file. The stream's IsLoading picks the direction: saving sends the
 * size and then the file's bytes, loading reads the size and writes that many bytes to the path.
 * Both directions end in an exception as soon as one transfer fails.
 */
#include "object/persist_file_blob.h"

#include "object/persist_stream.h"

#include "engine/files/file.h"
#include "engine/files/mounts.h"

#include <vector>

namespace {
constexpr uint16_t kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;
}

void PersistFileBlob(CZRPersistStream& stream, const char* path) {
    const uint16_t mode = stream.IsLoading ? FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE | kShared
                                           : FILE_READ | FILE_WRITE | kShared;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, mode, &err);
    if (!file) throw CZRPersistException(err ? err : ERR_UNKNOWN);
    std::vector<uint8_t> buffer(kFileBlobChunk);

    if (!stream.IsLoading) {
        uint32_t size = file->GetSize();
        stream.PersistDword(size, "filesize");
        // A file of kFileBlobChunk + 3 bytes goes out as a full chunk and one of 3; an empty file
        // sends only its size.
        for (uint32_t left = size; left > 0;) {
            const uint32_t n = left < kFileBlobChunk ? left : kFileBlobChunk;
            uint32_t got = 0;
            // The size is already in the stream, so a file that yields fewer bytes than that
            // cannot be carried on with.
            if (file->Read(buffer.data(), n, &got) || got != n) throw CZRPersistException(ERR_INVALIDFORMAT);
            stream.PersistMemory(buffer.data(), n, "data");
            left -= n;
        }
        return;
    }

    if (ErrName e = file->Seek(0, FILE_SEEK_BEGIN)) throw CZRPersistException(e);
    uint32_t size = 0;
    stream.PersistDword(size, "filesize");
    // The size comes from the saved game: it can never be more than the stream still holds, so
    // a crafted value cannot make the load fill the disk.
    if (const CZRPersistPort* port = stream.GetPort(); port && size > port->Remaining())
        throw CZRPersistException(ERR_READFAIL);
    for (uint32_t left = size; left > 0;) {
        const uint32_t n = left < kFileBlobChunk ? left : kFileBlobChunk;
        stream.PersistMemory(buffer.data(), n, "data");
        uint32_t written = 0;
        if (file->Write(buffer.data(), n, &written) || written != n) throw CZRPersistException(ERR_INVALIDFORMAT);
        left -= n;
    }
}
