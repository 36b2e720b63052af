// pack_fs.h -- read-only pack files mounted as folder trees.
//
// The directory is read and checked once at attach (see pack_index.h) and kept in memory;
// member reads are positioned reads on the pack's own file, so many members can be open at
// once. Names are looked up as keys: ASCII letters upper-cased and "/" turned into "\".
// Folders have no entries of their own: a folder exists when some member's name passes
// through it. Member files must be destroyed before their file system.
#pragma once

#include "engine/files/file.h"
#include "engine/files/pack_index.h"

#include <memory>

// A pack member cannot be opened for writing.
extern const char ERR_PFBADMODE[];

class CPackFS : public CFileService {
    ZR_DECLARE_CLASS()
public:
    CPackFS() = default;
    ~CPackFS() override;

    // Takes the pack file (dropping any previous one), reads the header and the directory and
    // checks them. The generic failure name for a wrong magic, the read error for a short
    // pack, "INVALIDFORMAT" for a bad directory; the index stays empty on failure.
    ErrName Attach(std::unique_ptr<CFile> pack);

    // FILE_WRITE answers "PFBADMODE"; an absent member "FILENOTFOUND".
    std::unique_ptr<CFile> Open(const char* name, uint16_t mode, ErrName* outErr = nullptr) override;
    // True when some member's full name begins with the key (so folders and leading parts of
    // names answer true); the empty name answers false.
    bool Exists(const char* name) override;
    ErrName Delete(const char* name) override;
    ErrName Rename(const char* name, const char* newName) override;
    ErrName MkDir(const char* folder, const char* name) override;
    ErrName RmDir(const char* folder, const char* name) override;
    // Members (attributes 0x01) and sub-folders (0x11, each once) of a folder, in directory
    // order; "FILENOTFOUND" when there are none and at the end of the listing.
    ErrName FindFirst(TFindData* fd, const char* folder) override;
    ErrName FindNext(TFindData* fd) override;
    ErrName FindClose(TFindData* fd) override;
    ErrName QueryInfo(const char* name, uint32_t request, void* out, size_t outSize) override;
    ErrName QueryInfo2(const char* name, uint32_t a, uint32_t b) override;
    // The member's offset in the pack; 0 and "FILENOTFOUND" for a name that is not a member.
    uint32_t GetDataOffset(const char* name, ErrName* outErr = nullptr) override;

    const CPackIndex& GetIndex() const { return m_Index; }

private:
    struct TListing;
    ErrName Report(TFindData* fd);

    std::unique_ptr<CFile> m_Pack;
    CPackIndex m_Index;
};

// The attach step on its own (CPackFS::Attach).
inline ErrName AttachPack(CPackFS* fs, std::unique_ptr<CFile> file) { return fs->Attach(std::move(file)); }

// Attaches a pack file system to `file` and mounts it under `prefix`. A missing or not ready
// file answers the generic failure name; an attach error is answered and nothing is mounted.
ErrName MountPack(std::unique_ptr<CFile> file, const char* prefix);
// Unmounts and destroys the pack file system mounted exactly under `prefix`; anything else
// stays mounted.
void UnmountPack(const char* prefix);
