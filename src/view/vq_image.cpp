/*
 * Reads a block-coded picture into a codebook and an index map. ReadVQImage checks the header
 * before it sizes a buffer from it, fills a local picture, tests the indices against the codebook
 * and moves the result out as the last step. LoadVQImage adds the opening of the file, and IndexAt
 * reads the finished map.
 */
#include "view/vq_image.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vq_image_detail {

constexpr uint32_t kHeaderSize = 44;
constexpr uint32_t kIndexTail = 16;
constexpr uint32_t kReadPiece = 1 << 20;

bool InSide(uint32_t v) { return v >= 1 && v <= static_cast<uint32_t>(kVQMaxSide); }

}  // namespace vq_image_detail

// Does no range check: column and row must lie inside the map. With 10 columns of 16-bit indices,
// column 3 of row 2 starts at byte (2 * 10 + 3) * 2 = 46.
uint32_t TZRVQImage::IndexAt(int32_t column, int32_t row) const {
    const size_t at = (static_cast<size_t>(row) * indexColumns + column) * bytesPerIndex;
    return bytesPerIndex == 2 ? LoadLE16(&indices[at]) : indices[at];
}

// Assigning a fresh picture also sets the sizes back to 0, so they never describe data that is
// gone.
void FreeVQImage(TZRVQImage* picture) {
    if (picture) *picture = TZRVQImage();
}

ErrName ReadVQImage(CFile* file, TZRVQImage* out) {
    using namespace vq_image_detail;
    // Emptied before the first check, so each early return below leaves the caller an empty
    // picture.
    FreeVQImage(out);
    if (!file) return ERR_BADPARAMS;
    uint8_t head[kHeaderSize];
    if (ErrName err = file->Read(head, kHeaderSize)) return err;
    if (std::memcmp(head, "mbqv", 4) != 0) return ERR_INVALIDFORMAT;
    uint32_t f[10];
    // The ten words fill bytes 4 to 43, the rest of the 44-byte header.
    for (int i = 0; i < 10; ++i) f[i] = LoadLE32(head + 4 + 4 * i);
    const uint32_t version = f[0], entries = f[1], bytesPerIndex = f[2], blockW = f[4], blockH = f[5];
    const uint32_t width = f[6], height = f[7], columns = f[8], rows = f[9];
    if (version > 1 || bytesPerIndex != version + 1) return ERR_INVALIDFORMAT;
    if (blockW != kVQBlockWidth || blockH != kVQBlockHeight) return ERR_INVALIDFORMAT;
    // The limit is 256 entries for 8-bit and 65536 for 16-bit indices. The shift relies on the
    // check above, which leaves only 1 or 2 for bytesPerIndex.
    if (entries < 1 || entries > (1u << (8 * bytesPerIndex))) return ERR_INVALIDFORMAT;
    if (!InSide(width) || !InSide(height) || !InSide(columns) || !InSide(rows)) return ERR_INVALIDFORMAT;
    // The map covers the picture: every pixel has its block.
    if (uint64_t{columns} * blockW < width || uint64_t{rows} * blockH < height) return ERR_INVALIDFORMAT;

    TZRVQImage picture;
    picture.version = static_cast<int32_t>(version);
    picture.entries = static_cast<int32_t>(entries);
    picture.bytesPerIndex = static_cast<int32_t>(bytesPerIndex);
    picture.blockWidth = static_cast<int32_t>(blockW);
    picture.blockHeight = static_cast<int32_t>(blockH);
    picture.width = static_cast<int32_t>(width);
    picture.height = static_cast<int32_t>(height);
    picture.indexColumns = static_cast<int32_t>(columns);
    picture.indexRows = static_cast<int32_t>(rows);

    const uint64_t pixels = uint64_t{entries} * blockW * blockH;  // at most 65536 x 4
    std::vector<uint8_t> bytes(static_cast<size_t>(2 * pixels));
    if (ErrName err = file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()))) return err;
    picture.codebook.resize(static_cast<size_t>(pixels));
    for (size_t i = 0; i < picture.codebook.size(); ++i) picture.codebook[i] = LoadLE16(&bytes[2 * i]);

    const uint64_t mapBytes = uint64_t{columns} * rows * bytesPerIndex;  // below 2^31
    // Read in pieces, so a header that promises more than the file holds costs no more memory
    // than the file brings.
    for (uint64_t done = 0; done < mapBytes;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(mapBytes - done, kReadPiece));
        // Grows by at most 1 MiB per turn: a map of 2.5 MiB takes pieces of 1, 1 and 0.5 MiB, and
        // a failed read stops the growth.
        picture.indices.resize(static_cast<size_t>(done + piece));
        if (ErrName err = file->Read(picture.indices.data() + done, piece)) return err;
        done += piece;
    }
    // The zero tail lies behind the map and is not part of the index check below.
    picture.indices.resize(static_cast<size_t>(mapBytes + kIndexTail), 0);
    for (uint64_t i = 0; i < mapBytes; i += bytesPerIndex) {
        const uint32_t index = bytesPerIndex == 2 ? LoadLE16(&picture.indices[i]) : picture.indices[i];
        // One index past the codebook rejects the whole picture, so a loaded map can be used to
        // look up blocks without a further test.
        if (index >= entries) return ERR_INVALIDFORMAT;
    }
    *out = std::move(picture);
    return nullptr;
}

ErrName LoadVQImage(const char* name, TZRVQImage* out) {
    FreeVQImage(out);
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(name, FILE_READ, &err);
    if (!file) return err ? err : ERR_FILENOTFOUND;
    return ReadVQImage(file.get(), out);
}
