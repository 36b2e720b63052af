// pack_fs.cpp -- the pack file system; its members open as entry files (pack_fs_file.h).
#include "engine/files/pack_fs.h"

#include "engine/files/mounts.h"
#include "engine/files/pack_fs_file.h"

#include <cstring>
#include <string>

// Serves the members of one pack as read-only files, using an index that is built once and then
// searched in memory. Attach fills the index and must succeed before lookups can find anything;
// Open, Exists and GetDataOffset turn a name into a key and ask the index. A listing runs through
// FindFirst, FindNext and FindClose, with Report turning the cursor's position into a name and
// attributes.
ZR_IMPLEMENT_CLASS(CPackFS, CFileService, "CPackFS")

const char ERR_PFBADMODE[] = "PFBADMODE";

// State of one listing, owned through fd->data from FindFirst until FindClose. The key is the
// folder's prefix, and reported holds the text that fd->name points at.
struct CPackFS::TListing {
    std::string key;
    CPackIndex::Cursor at;
    std::string reported;
};

CPackFS::~CPackFS() = default;

ErrName CPackFS::Attach(std::unique_ptr<CFile> pack) {
    // Cleared first, so that every early return below leaves no entries that refer to the previous
    // pack.
    m_Index = CPackIndex();
    m_Pack = std::move(pack);
    if (!m_Pack) return ERR_BADPARAMS;
    uint8_t header[kPackHeaderSize];
    if (ErrName err = m_Pack->ReadAt(header, 0, kPackHeaderSize)) return err;
    uint32_t count = 0, dirSize = 0;
    if (ErrName err = ParsePackHeader(header, &count, &dirSize)) return err;
    // The subtraction below cannot wrap, since the header read has already shown that the file
    // holds at least kPackHeaderSize bytes.
    const uint64_t packSize = m_Pack->GetSize();
    // A directory running past the file would fail its read; answer that before allocating.
    if (dirSize > packSize - kPackHeaderSize) return ERR_EOF;
    std::vector<uint8_t> dir(dirSize);
    if (dirSize) {
        if (ErrName err = m_Pack->ReadAt(dir.data(), kPackHeaderSize, dirSize)) return err;
    }
    return m_Index.Build(std::move(dir), count, packSize);
}

std::unique_ptr<CFile> CPackFS::Open(const char* name, uint16_t mode, ErrName* outErr) {
    if (outErr) *outErr = nullptr;
    // Tested before the name, so a write to an absent member also answers ERR_PFBADMODE.
    if (mode & FILE_WRITE) {
        if (outErr) *outErr = ERR_PFBADMODE;
        return nullptr;
    }
    std::string key;
    uint32_t offset = 0, size = 0;
    if (!name || !MakePackKey(name, &key) || !m_Index.Lookup(key, &offset, &size)) {
        if (outErr) *outErr = ERR_FILENOTFOUND;
        return nullptr;
    }
    // The member only borrows the pack, so another Attach, which replaces m_Pack, must wait until
    // open members are gone.
    return std::make_unique<CPackFSFile>(m_Pack.get(), offset, size);
}

bool CPackFS::Exists(const char* name) {
    std::string key;
    if (!name || !*name || !MakePackKey(name, &key)) return false;
    CPackIndex::Cursor at;
    return m_Index.FindPrefix(key, &at) && at.name.back() != '\\';
}

ErrName CPackFS::Delete(const char*) { return ERR_NOTIMPL; }
ErrName CPackFS::Rename(const char*, const char*) { return ERR_NOTIMPL; }
ErrName CPackFS::MkDir(const char*, const char*) { return ERR_NOTIMPL; }
ErrName CPackFS::RmDir(const char*, const char*) { return ERR_NOTIMPL; }
ErrName CPackFS::QueryInfo(const char*, uint32_t, void*, size_t) { return ERR_NOTIMPL; }
ErrName CPackFS::QueryInfo2(const char*, uint32_t, uint32_t) { return ERR_NOTIMPL; }

uint32_t CPackFS::GetDataOffset(const char* name, ErrName* outErr) {
    std::string key;
    uint32_t offset = 0, size = 0;
    if (name && MakePackKey(name, &key) && m_Index.Lookup(key, &offset, &size)) {
        if (outErr) *outErr = nullptr;
        return offset;
    }
    if (outErr) *outErr = ERR_FILENOTFOUND;
    return 0;
}

ErrName CPackFS::FindFirst(TFindData* fd, const char* folder) {
    if (!fd) return ERR_BADPARAMS;
    fd->service = this;
    auto* l = new (std::nothrow) TListing;
    if (!l) return ERR_ALLOCFAIL;
    // Attached before the checks that can fail, so FindClose must follow a failed FindFirst too,
    // to free the listing.
    fd->data = l;
    if (!MakePackKey(folder ? folder : "", &l->key)) return ERR_FILENOTFOUND;
    // The closing separator keeps "DATA" from also matching "DATABASE\X"; an empty key stays empty
    // and matches the whole pack.
    if (!l->key.empty() && l->key.back() != '\\') l->key.push_back('\\');
    fd->handle = static_cast<uint32_t>(l->key.size());
    if (!m_Index.FindPrefix(l->key, &l->at)) return ERR_FILENOTFOUND;
    return Report(fd);
}

// Reports the entry under the cursor: a member directly in the folder, or the sub-folder it
// lies in, after which the cursor passes over the sub-folder's other entries.
ErrName CPackFS::Report(TFindData* fd) {
    auto* l = static_cast<TListing*>(fd->data);
    // With key "DATA\" and entry "DATA\SUB\A.TXT", rest is "SUB\A.TXT" and cut is 3, so "SUB" is
    // reported and "DATA\SUB\" is skipped.
    const std::string rest = l->at.name.substr(l->key.size());
    const size_t cut = rest.find('\\');
    if (cut == std::string::npos) {
        l->reported = rest;
        fd->attributes = FILE_ATTR_READONLY;
    } else {
        // The name is reported whole, however long: a name cut short would no longer prefix
        // the sub-folder's entries, the cursor could not pass over them, and the folder would
        // be listed once per member.
        l->reported = rest.substr(0, cut);
        fd->attributes = FILE_ATTR_READONLY | FILE_ATTR_DIRECTORY;
        const std::string sub = l->key + l->reported + '\\';
        // Looks ahead on a copy, so l->at stops at the sub-folder's last adjoining entry and
        // FindNext steps on to the first one beyond it.
        CPackIndex::Cursor next = l->at;
        while (m_Index.Next(&next) && next.name.compare(0, sub.size(), sub) == 0) l->at = next;
    }
    // Valid only until the next Report or FindClose on this listing.
    fd->name = l->reported.c_str();
    return nullptr;
}

ErrName CPackFS::FindNext(TFindData* fd) {
    if (!fd || !fd->data) return ERR_FILENOTFOUND;
    auto* l = static_cast<TListing*>(fd->data);
    CPackIndex::Cursor next = l->at;
    // The cursor stays put at the end, so asking again gives the same answer.
    if (!m_Index.Next(&next) || next.name.compare(0, l->key.size(), l->key) != 0) return ERR_FILENOTFOUND;
    l->at = next;
    return Report(fd);
}

ErrName CPackFS::FindClose(TFindData* fd) {
    if (!fd) return nullptr;
    delete static_cast<TListing*>(fd->data);
    // Makes a second close harmless and a later FindNext answer ERR_FILENOTFOUND.
    fd->data = nullptr;
    fd->name = nullptr;
    return nullptr;
}

// ---- mounting ----

ErrName MountPack(std::unique_ptr<CFile> file, const char* prefix) {
    if (!file || !file->IsReady() || !prefix) return ERR_UNKNOWN;
    auto fs = std::make_unique<CPackFS>();
    if (ErrName err = fs->Attach(std::move(file))) return err;
    return MountFileService(prefix, std::move(fs));
}

void UnmountPack(const char* prefix) {
    if (!prefix) return;
    size_t length = 0;
    CFileService* s = FindMount(prefix, nullptr, &length);
    // The length test rejects a mount found under a prefix of another length, and the cast one
    // that is not a pack.
    if (!s || length != std::strlen(prefix) || !ZrCast<CPackFS>(s)) return;
    UnmountFileService(prefix);
}
