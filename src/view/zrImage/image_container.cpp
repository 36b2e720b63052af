/*
 * Packs the pixel data of run-length images into one container file and later maps that file so
 * stored offsets become addresses again. During a conversion the folder walk hands each image to
 * ConvertOne, whose save can reach the open writer through RLEContainerAppend, and the offset
 * returned there is the token RLEContainerResolve later takes. Two file-level pointers link these
 * callbacks to their data: s_Conversion while a conversion walks the folders, s_Container while a
 * container is in place. Converted files stay under temporary names until the whole walk is over
 * and the writer is closed.
 */
#include "view/zrImage/image_container.h"

#include "engine/core/debug_trace.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mapped_file.h"
#include "engine/files/mounts.h"
#include "rle/rle_image.h"
#include "view/zrImage/image_draw.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

const char kImageContainerName[] = "rle.mmp";

namespace {

// Paths are built in a buffer of this size (the terminator included).
constexpr size_t kPathBuffer = 1023;
const char kTempSuffix[] = ".tmp";

// Replacing or resetting this pointer drops one reference only; the mapping goes away with its
// last holder.
std::shared_ptr<const CZRMappedBlobFile> s_Container;

// The running conversion: its writer and the companions written under temporary names.
struct TConversion {
    CZRBlobFileWriter* writer = nullptr;
    // Final names, without ".tmp"; the suffix is added again when they are put in place or
    // deleted.
    std::vector<std::string> companions;
};
// Points to a local of ConvertRLEImagesToMMP, so it must be restored before that function returns.
TConversion* s_Conversion = nullptr;

// The length test comes first because a shorter text would put the compared pointer before its
// start.
bool EndsWithNoCase(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && StrCompareNoCase(text.c_str() + text.size() - n, end) == 0;
}

// Replaces `path` by `path` + ".tmp" in one step.
ErrName PutInPlace(const std::string& path) {
    const std::string temp = path + kTempSuffix;
    return FileCommitReplacing(temp.c_str(), path.c_str());
}

// A companion is listed only after its save and flush succeeded, so the final renaming never meets
// a half-written one.
void ConvertOne(const std::string& path) {
    std::unique_ptr<CZRImage> image;
    if (LoadRLEImageFile(path.c_str(), &image)) {
        DebugTrace("RLE conversion failed for %s\n", path.c_str());
        return;
    }
    if (!image || !image->IsKindOf(CZRRLEImage::s_ClassName)) {
        DebugTrace("RLE is not a RLE - %s\n", path.c_str());
        return;
    }
    const std::string companion = path + ".mmp";
    const std::string temp = companion + kTempSuffix;
    ErrName err = nullptr;
    {
        // The inner scope ends the file object's life before the file is deleted or renamed.
        std::unique_ptr<CFile> file =
            FileOpen(temp.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        if (file) {
            err = image->Save(file.get(), true);
            if (!err) err = file->Flush();
        } else if (!err) {
            // A null file without an error code must still count as a failure, or the companion
            // would be listed.
            err = ERR_OPENFAIL;
        }
    }
    if (err || !s_Conversion) {
        DebugTrace("RLE conversion failed for %s\n", path.c_str());
        FileDelete(temp.c_str());
        return;
    }
    s_Conversion->companions.push_back(companion);
    DebugTrace("processing rle image %s...\n", path.c_str());
}

}  // namespace

// ---- the writer ----

CZRBlobFileWriter::CZRBlobFileWriter(std::unique_ptr<CFile> file) : m_File(std::move(file)) {
    if (m_File) m_Total = 0;
}

CZRBlobFileWriter::~CZRBlobFileWriter() { Close(); }

// Blobs of 100 and 40 bytes answer 0 and 100 and leave a total of 140. The total moves only after
// a successful write.
int32_t CZRBlobFileWriter::Append(const uint8_t* data, uint32_t size) {
    if (!m_File || m_Total < 0) return -1;
    // The sum is taken in 64 bits, so a large size cannot wrap past the limit.
    if (int64_t{m_Total} + size > INT32_MAX) return -1;
    if (m_File->Write(data, size)) return -1;
    const int32_t at = m_Total;
    m_Total += static_cast<int32_t>(size);
    return at;
}

// The total survives closing, and a second call, such as the destructor's, finds no file and
// answers null.
ErrName CZRBlobFileWriter::Close() {
    if (!m_File) return nullptr;
    ErrName err = m_File->Flush();
    m_File.reset();
    return err;
}

// ---- the mapping ----

CZRMappedBlobFile::CZRMappedBlobFile(const uint8_t* data, size_t size) : m_Data(data), m_Size(data ? size : 0) {}

CZRMappedBlobFile::CZRMappedBlobFile(std::unique_ptr<CMappedFile> file) : m_File(std::move(file)) {
    if (m_File) {
        m_Data = static_cast<const uint8_t*>(m_File->GetData());
        m_Size = m_File->GetSize();
    }
}

CZRMappedBlobFile::~CZRMappedBlobFile() = default;

std::shared_ptr<const CZRMappedBlobFile> CZRMappedBlobFile::Open(const char* name) {
    if (!FileExists(name)) return nullptr;
    // The mounts know where the file lies; the mapping needs the operating-system folder.
    char full[4096];
    if (FileQuery(name, QUERY_FULLPATH, full, sizeof full)) return nullptr;
    const std::string path = full;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return nullptr;
    // Both parts share the split: "/game/rle.mmp" gives the name "rle.mmp" and the folder
    // "/game/", slash kept.
    std::unique_ptr<CMappedFile> mapped = OpenMappedFile(path.substr(slash + 1).c_str(), path.substr(0, slash + 1));
    if (!mapped) return nullptr;
    return std::make_shared<const CZRMappedBlobFile>(std::move(mapped));
}

const uint8_t* CZRMappedBlobFile::Resolve(uint32_t offset, uint32_t size) const {
    // With 100 bytes mapped, offset 60 and size 40 fit exactly, while offset 61 gives null. The
    // 64-bit sum keeps a huge offset from wrapping back into range.
    if (!m_Data || uint64_t{offset} + size > m_Size) return nullptr;
    return m_Data + offset;
}

// ---- the image system ----

std::shared_ptr<const CZRMappedBlobFile> InitImageSystem() {
    InitRLEDrawers();
    FreeBlendTables();
    s_Container = CZRMappedBlobFile::Open(kImageContainerName);
    return s_Container;
}

void DoneImageSystem() {
    FreeBlendTables();
    s_Container.reset();
}

std::shared_ptr<const CZRMappedBlobFile> GetImageContainer() { return s_Container; }

std::shared_ptr<const CZRMappedBlobFile> SetImageContainer(std::shared_ptr<const CZRMappedBlobFile> container) {
    // The parameter is this function's own copy, so after the swap it holds the old container.
    std::swap(s_Container, container);
    return container;
}

uint32_t RLEContainerAppend(const uint8_t* data, uint32_t size) {
    if (!s_Conversion || !s_Conversion->writer) return 0xFFFFFFFF;
    // A failed append's -1 becomes 0xFFFFFFFF, which no real offset equals because totals stop at
    // INT32_MAX.
    return static_cast<uint32_t>(s_Conversion->writer->Append(data, size));
}

const uint8_t* RLEContainerResolve(uint32_t token, uint32_t size) {
    return s_Container ? s_Container->Resolve(token, size) : nullptr;
}

// ---- the conversion ----

ErrName ConvertRLEFolder(const char* folder, bool recurse, uint32_t mask) {
    std::string base = folder ? folder : "";
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    if (base.size() + 1 >= kPathBuffer) return ERR_BUFFERTOOSMALL;
    // The whole listing first, in one order on every computer: the tokens depend on it.
    std::vector<std::pair<std::string, uint32_t>> entries;
    ErrName result = nullptr;
    TFindData fd;
    if (!FileFindFirst(&fd, base.c_str())) {
        do {
            const std::string name = fd.name ? fd.name : "";
            // Following "." or ".." would make the recursion revisit folders without end.
            if (name.empty() || name == "." || name == "..") continue;
            if (base.size() + name.size() + 1 >= kPathBuffer) {
                result = ERR_BUFFERTOOSMALL;
                // Entries gathered before the overlong one are still converted below.
                break;
            }
            entries.emplace_back(name, fd.attributes);
        } while (!FileFindNext(&fd));
    }
    FileFindClose(&fd);
    // Case is ignored, and a name that is a prefix of another comes first.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const size_t n = std::min(a.first.size(), b.first.size());
        for (size_t i = 0; i < n; ++i) {
            const unsigned char x = FoldLower(a.first[i]), y = FoldLower(b.first[i]);
            if (x != y) return x < y;
        }
        return a.first.size() < b.first.size();
    });
    for (const auto& [name, attributes] : entries) {
        // A mask of 0xFFFFFFFF excludes nothing; one lacking FILE_ATTR_DIRECTORY skips sub-folders
        // even when recurse is set.
        if (attributes & ~mask) continue;
        const std::string path = base + name;
        if (attributes & FILE_ATTR_DIRECTORY) {
            if (recurse) ConvertRLEFolder(path.c_str(), recurse, mask);
        } else if (name.size() > 3 && EndsWithNoCase(name, ".rle")) {
            ConvertOne(path);
        }
    }
    return result;
}

int ConvertRLEImagesToMMP() {
    const std::string container = kImageContainerName;
    const std::string temp = container + kTempSuffix;
    ErrName err = nullptr;
    CZRBlobFileWriter writer(FileOpen(temp.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err));
    TConversion conversion;
    conversion.writer = &writer;
    // The previous pointer is kept and put back after the walk, so no callback can reach the local
    // writer once it is gone.
    TConversion* outer = std::exchange(s_Conversion, &conversion);
    ConvertRLEFolder("assets/", true, 0xFFFFFFFF);
    s_Conversion = outer;
    // False only when the temporary container could not be opened; a total of 0 still counts as
    // written.
    const bool written = writer.Total() >= 0;
    // Close stands first so that it runs in either case, before the file is deleted or renamed.
    if (writer.Close() || !written) {
        // Nothing could be stored: the companions name data that does not exist.
        FileDelete(temp.c_str());
        for (const std::string& c : conversion.companions) FileDelete((c + kTempSuffix).c_str());
        DebugTrace("RLE conversion failed for %s\n", container.c_str());
        return 0;
    }
    // The container first, then the companions that point into it.
    if (PutInPlace(container)) DebugTrace("RLE conversion failed for %s\n", container.c_str());
    for (const std::string& c : conversion.companions)
        if (PutInPlace(c)) DebugTrace("RLE conversion failed for %s\n", c.c_str());
    return 0;
}
