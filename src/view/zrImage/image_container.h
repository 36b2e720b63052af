// image_container.h -- the image container "rle.mmp" and the image system's start and end.
//
// "rle.mmp" is the concatenation of the pixel data of run-length records, without header or
// padding; a record's token is the offset of its data (u32, so the container stays below 2 GB).
// Each converted image keeps a companion file, its ".rle" name with ".mmp" appended, holding the
// image file in container form. The game maps the container read-only and reads converted
// images from their companions: the records point into the mapping, and each image keeps the
// mapping alive while it does.
//
// The conversion lists "assets/" (sorted, so the tokens are the same on every computer) and
// writes the container and every companion under temporary names (".tmp" appended), then puts
// them in place by deleting the old file and renaming the new one: a running game's mapping
// keeps the old file and is never cut short under it.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFile;
class CMappedFile;

extern const char kImageContainerName[];  // "rle.mmp"

// Appends blobs to an open file; the running total is -1 while there is no file.
class CZRBlobFileWriter {
public:
    // A null file leaves the writer without one: every Append answers -1.
    explicit CZRBlobFileWriter(std::unique_ptr<CFile> file);
    ~CZRBlobFileWriter();
    CZRBlobFileWriter(const CZRBlobFileWriter&) = delete;
    CZRBlobFileWriter& operator=(const CZRBlobFileWriter&) = delete;

    // The blob's offset, or -1 without a file, on a short write or when the total would pass
    // 2 GB.
    int32_t Append(const uint8_t* data, uint32_t size);
    int32_t Total() const { return m_Total; }
    // Flushes and closes the file; its error, if any.
    ErrName Close();

private:
    std::unique_ptr<CFile> m_File;
    int32_t m_Total = -1;
};

// The container mapped read-only, or a block of memory seen the same way (tests).
class CZRMappedBlobFile {
public:
    // Maps the mounted file `name`, which must be an operating-system file; null when it is
    // missing, empty or cannot be mapped.
    static std::shared_ptr<const CZRMappedBlobFile> Open(const char* name);
    // Bytes the caller keeps alive as long as this object.
    CZRMappedBlobFile(const uint8_t* data, size_t size);
    explicit CZRMappedBlobFile(std::unique_ptr<CMappedFile> file);
    ~CZRMappedBlobFile();

    // The address of `size` bytes at `offset`, or null when they do not lie inside the container.
    const uint8_t* Resolve(uint32_t offset, uint32_t size) const;
    size_t Size() const { return m_Size; }

private:
    std::unique_ptr<CMappedFile> m_File;
    const uint8_t* m_Data = nullptr;
    size_t m_Size = 0;
};

// Installs the engine's run drawers, drops the blend tables and maps "rle.mmp" (when it exists);
// answers the mapped container or null.
std::shared_ptr<const CZRMappedBlobFile> InitImageSystem();
// Frees the blend tables and lets go of the container (images read from it keep it).
void DoneImageSystem();
// The mapped container, or null: images are then read from their own files.
std::shared_ptr<const CZRMappedBlobFile> GetImageContainer();
// Puts a container in place (null: none) and answers the old one.
std::shared_ptr<const CZRMappedBlobFile> SetImageContainer(std::shared_ptr<const CZRMappedBlobFile> container);

// Converts every ".rle" file below "assets/" into "rle.mmp" and companion files. Failures are
// traced and the conversion goes on with the next file; answers 0.
int ConvertRLEImagesToMMP();
// Converts the ".rle" files of one folder (and of its sub-folders when `recurse`) whose
// attributes have no bit outside `mask`, into the running conversion's container; outside a
// conversion every save fails. "BUFFERTOOSMALL" for a folder path of 1022 bytes or more, or when
// an entry's path would reach that length (the rest of that folder is skipped).
ErrName ConvertRLEFolder(const char* folder, bool recurse, uint32_t mask);

// The callbacks handed to the run-length record writer and reader: the running conversion's
// writer (0xFFFFFFFF without one) and the mapped container (null without one, or for data that
// would end outside it).
uint32_t RLEContainerAppend(const uint8_t* data, uint32_t size);
const uint8_t* RLEContainerResolve(uint32_t token, uint32_t size);
