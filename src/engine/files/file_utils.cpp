// file_utils.cpp -- whole-file reads, copies and folder trees over the global file functions.
#include "engine/files/file_utils.h"

#include "engine/files/compressed_file.h"
#include "engine/files/mounts.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

constexpr uint16_t kModeData = FILE_READ | FILE_SHARE_READ;                                   // 65
constexpr uint16_t kModeNew = FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE;            // 15
constexpr uint16_t kModeCopySource = FILE_READ | FILE_SEQUENTIAL | FILE_SHARE_READ | FILE_SHARE_WRITE;  // 209
constexpr uint16_t kModeCopyDest = FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE | FILE_SHARE_READ |
                                   FILE_SHARE_WRITE;  // 207
constexpr uint32_t kCopierDefaultBuffer = 32 * 1024;

// Splits at the last "/" (a trailing one is dropped first): parent and name.
void SplitLast(std::string path, std::string* parent, std::string* name) {
    // A lone "/" is kept by the size test and then splits into an empty parent and an empty name.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // "a/b/c" cuts at index 3, giving "a/b" and "c". Without any "/" the parent is empty and the
    // whole path is the name.
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        parent->clear();
        *name = path;
    } else {
        *parent = path.substr(0, cut);
        *name = path.substr(cut + 1);
    }
}

std::string WithSlash(const char* folder) {
    std::string s = folder ? folder : "";
    // An empty folder stays empty instead of becoming "/", so the entry paths built from it get no
    // leading slash.
    if (!s.empty() && s.back() != '/') s.push_back('/');
    return s;
}

// Calls `visit` for each entry of `folder` (the path with its "/"), closing the listing on
// every path out; the first error of `visit` ends the walk and is answered.
template <class Visit> ErrName ForEachEntry(const std::string& folder, Visit visit) {
    if (folder.size() > kMaxTreePath) return ERR_BUFFERTOOSMALL;
    TFindData fd;
    ErrName err = FileFindFirst(&fd, folder.c_str());
    // Errors of FileFindFirst and FileFindNext only end the loop and leave this null, so running
    // out of entries counts as success.
    ErrName result = nullptr;
    while (!err) {
        const std::string path = folder + fd.name;
        if (path.size() > kMaxTreePath) {
            result = ERR_BUFFERTOOSMALL;
            break;
        }
        // The search is still open while `visit` runs, so a recursive visit holds one open search
        // per folder level.
        if ((result = visit(path, std::string(fd.name), (fd.attributes & FILE_ATTR_DIRECTORY) != 0))) break;
        err = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    return result;
}

ErrName CopyContents(const std::string& source, const std::string& destination, bool recursive) {
    const std::string dst = WithSlash(destination.c_str());
    return ForEachEntry(WithSlash(source.c_str()), [&](const std::string& path, const std::string& name, bool isDir) {
        const std::string target = dst + name;
        // ForEachEntry has checked only the source path; the target can be longer, as when "a" is
        // copied to "backup".
        if (target.size() > kMaxTreePath) return ERR_BUFFERTOOSMALL;
        if (!isDir) return CopyFile(path.c_str(), target.c_str(), kTreeCopyBuffer);
        // The cast keeps the lambda's deduced return type the same in each branch; a bare nullptr
        // would not compile.
        if (!recursive) return static_cast<ErrName>(nullptr);
        FileMkDir(destination.c_str(), name.c_str());  // an existing folder is fine here
        return CopyContents(path, target, true);
    });
}

} // namespace

std::unique_ptr<char[]> ReadWholeFile(const char* name, ErrName* outErr, uint32_t* outSize) {
    ErrName err = nullptr;
    if (outSize) *outSize = 0;
    std::unique_ptr<CFile> f = FileOpen(name, kModeData, &err);
    if (!f) {
        if (outErr) *outErr = err ? err : ERR_FILE;
        return nullptr;
    }
    const uint32_t size = f->GetSize();
    // The size is widened before the + 1, so with a 64-bit size_t a size of 4294967295 does not
    // wrap to 0.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size_t{size} + 1]);
    if (!buf) {
        if (outErr) *outErr = ERR_ALLOCFAIL;
        return nullptr;
    }
    // An empty file skips the read and still gives a one-byte buffer holding the zero, which keeps
    // it distinct from the null of a failure.
    if (size) err = f->Read(buf.get(), size);
    if (err) {
        if (outErr) *outErr = err;
        return nullptr;
    }
    buf[size] = 0;
    if (outErr) *outErr = nullptr;
    // Set only on success; every failure leaves the 0 stored at the start.
    if (outSize) *outSize = size;
    return buf;
}

ErrName CopyFile(const char* source, const char* destination, uint32_t bufferSize) {
    ErrName err = nullptr;
    // The source is opened first, so a missing one fails before the destination is created or
    // emptied.
    std::unique_ptr<CFile> in = FileOpen(source, kModeData, &err);
    if (!in) return err ? err : ERR_FILE;
    std::unique_ptr<CFile> out = FileOpen(destination, kModeNew, &err);
    if (!out) return err ? err : ERR_FILE;
    uint32_t remaining = in->GetSize();
    // The destination already exists and is empty at this point, so an empty source needs no more
    // work.
    if (remaining == 0) return nullptr;
    // The lower bound of 1 matters for a bufferSize of 0: a chunk of 0 would never reduce
    // `remaining` and the loop would not end.
    const uint32_t chunk = std::max<uint32_t>(1, std::min(bufferSize, remaining));
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[chunk]);
    if (!buf) return ERR_ALLOCFAIL;
    while (remaining) {
        const uint32_t n = std::min(chunk, remaining);
        if ((err = in->Read(buf.get(), n))) return err;
        if ((err = out->Write(buf.get(), n))) return err;
        remaining -= n;
    }
    return nullptr;
}

ErrName CopyDirectoryTree(const char* source, const char* destination, bool recursive) {
    if (!source || !destination) return ERR_BADPARAMS;
    // Checked here because FileMkDir uses the destination before CopyContents measures any path.
    if (std::char_traits<char>::length(destination) > kMaxTreePath) return ERR_BUFFERTOOSMALL;
    std::string parent, name;
    SplitLast(destination, &parent, &name);
    if (ErrName err = FileMkDir(parent.c_str(), name.c_str())) return err;
    return CopyContents(source, destination, recursive);
}

ErrName RemoveDirectoryTree(const char* folder, bool removeSelf, bool recursive) {
    if (!folder) return ERR_BADPARAMS;
    ErrName err = ForEachEntry(WithSlash(folder), [&](const std::string& path, const std::string&, bool isDir) {
        if (!isDir) return FileDelete(path.c_str());
        // Sub-folders are always removed with removeSelf true, whatever the caller chose for the
        // top folder. Without `recursive` they are skipped, and a later FileRmDir then meets a
        // folder that is not empty.
        return recursive ? RemoveDirectoryTree(path.c_str(), true, true) : static_cast<ErrName>(nullptr);
    });
    // Entries deleted before an error stay deleted; the folder itself is then left in place.
    if (err || !removeSelf) return err;
    std::string parent, name;
    SplitLast(folder, &parent, &name);
    return FileRmDir(parent.c_str(), name.c_str());
}

// ---- CFileStream ----

CFileStream::~CFileStream() = default;

bool CFileStream::Open(const char* name, uint16_t mode) {
    ErrName err = nullptr;
    // The new file is opened before the previous one is released, and a failed open still drops
    // the previous one.
    m_File = FileOpen(name, mode, &err);
    return m_File && !err;
}
bool CFileStream::Read(void* buffer, uint32_t count, uint32_t* outCount) {
    return m_File && !m_File->Read(buffer, count, outCount);
}
bool CFileStream::Write(const void* data, uint32_t count, uint32_t* outCount) {
    return m_File && !m_File->Write(data, count, outCount);
}
uint32_t CFileStream::Seek(int32_t offset, uint16_t origin) {
    if (!m_File) return 0;
    // The error of the seek is not passed on; a caller sees the outcome by comparing the answered
    // position.
    m_File->Seek(offset, origin);
    return m_File->GetPos();
}
uint32_t CFileStream::GetSize() { return m_File ? m_File->GetSize() : 0; }
uint32_t CFileStream::GetPos() { return m_File ? m_File->GetPos() : 0; }
bool CFileStream::Flush() { return m_File && !m_File->Flush(); }
bool CFileStream::Truncate() { return m_File && !m_File->Truncate(); }

// ---- CFileCopier ----

CFileCopier::CFileCopier(const char* destination, const char* source, uint32_t bufferSize, void* buffer, bool raw) {
    // A caller that passes its own buffer with bufferSize 0 must provide the full 32 KB.
    m_BufferSize = bufferSize ? bufferSize : kCopierDefaultBuffer;
    if (buffer) {
        m_Buffer = static_cast<uint8_t*>(buffer);
    } else {
        m_Buffer = new (std::nothrow) uint8_t[m_BufferSize];
        if (!m_Buffer) {
            m_Error = ERR_NOTENOUGHMEM;
            return;
        }
        // Set only for a buffer allocated here, so the destructor leaves a caller's buffer alone.
        // That buffer must stay valid through the last Step().
        m_OwnsBuffer = true;
    }
    ErrName err = nullptr;
    m_Source = FileOpen(source, kModeCopySource, &err);
    if (!m_Source) {
        m_Error = err ? err : ERR_FILE;
        return;
    }
    m_Dest = FileOpen(destination, kModeCopyDest, &err);
    if (!m_Dest) {
        m_Error = err ? err : ERR_FILE;
        return;
    }
    m_Read = m_Source.get();
    // Raw mode takes effect only if the opened source really is a CLzssFile; any other source is
    // copied normally.
    if (raw && ZrCast<CLzssFile>(m_Source.get()) && m_Source->GetUnderlying()) {
        m_Read = m_Source->GetUnderlying();
        // The copy has to start at the container's first byte, wherever opening it left the
        // position. m_Source still owns the container, so m_Read must not be deleted.
        m_Read->Seek(0, FILE_SEEK_BEGIN);
    }
    m_Total = m_Read->GetSize();
}

CFileCopier::~CFileCopier() {
    if (m_OwnsBuffer) delete[] m_Buffer;
}

int CFileCopier::Step() {
    // Covers a failed constructor, an earlier error, an empty source and a finished copy, so
    // further calls do nothing.
    if (m_Error || !m_Read || !m_Dest || m_Copied >= m_Total) return 0;
    const uint32_t n = std::min(m_BufferSize, m_Total - m_Copied);
    if ((m_Error = m_Read->Read(m_Buffer, n))) return 0;
    if ((m_Error = m_Dest->Write(m_Buffer, n))) return 0;
    m_Copied += n;
    // The call that writes the last bytes already answers 0, so 0 alone does not tell success from
    // failure; GetError() does.
    return m_Copied < m_Total ? 1 : 0;
}
