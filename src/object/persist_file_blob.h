// persist_file_blob.h -- a whole file carried inside a persist stream.
// Binary form: u32 "filesize", then the bytes as raw "data" chunks of at most kFileBlobChunk.
// Used by the saved game to embed the current adventure's pack file.
#pragma once

#include <cstdint>

class CZRPersistStream;

constexpr uint32_t kFileBlobChunk = 1u << 20;

// Saving reads the existing file at `path`; loading creates or empties it and writes the
// carried bytes into it. Throws the opener's error name, ERR_INVALIDFORMAT for a short file
// transfer, ERR_READFAIL for a carried size beyond what the stream still holds.
void PersistFileBlob(CZRPersistStream& stream, const char* path);
