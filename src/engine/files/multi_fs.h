// multi_fs.h -- one file system that searches several mounted ones in order.
//
// The members are not owned: they stay mounted under their own prefixes, so a CMultiFS must be
// unmounted before (or together with) its members. Open answers the first member's file; the
// other name operations stop at the first member that succeeds. A listing runs through the
// members in order and reports each name once, from the first member that lists it (names are
// compared exactly: names that differ in case are different names).
//
// The listing's state lives in the find record, so listings may nest (a walk over a tree).
// The class keeps its base's name, "CFileService".
#pragma once

#include "engine/files/file.h"

#include <vector>

class CMultiFS : public CFileService {
public:
    explicit CMultiFS(std::vector<CFileService*> members = {});
    ~CMultiFS() override;

    // The first member's file; with none, null and the last member's error.
    std::unique_ptr<CFile> Open(const char* name, uint16_t mode, ErrName* outErr = nullptr) override;
    bool Exists(const char* name) override;
    ErrName Delete(const char* name) override;
    ErrName Rename(const char* name, const char* newName) override;
    ErrName RenameReplacing(const char* name, const char* newName) override;
    ErrName MkDir(const char* folder, const char* name) override;
    ErrName RmDir(const char* folder, const char* name) override;
    ErrName FindFirst(TFindData* fd, const char* folder) override;
    ErrName FindNext(TFindData* fd) override;
    ErrName FindClose(TFindData* fd) override;
    ErrName QueryInfo(const char* name, uint32_t request, void* out, size_t outSize) override;
    ErrName QueryInfo2(const char* name, uint32_t a, uint32_t b) override;
    uint32_t GetDataOffset(const char* name, ErrName* outErr = nullptr) override;

    // Iteration over the members: `cursor` is the caller's; null past the last.
    virtual CFileService* FirstMember(size_t* cursor) const;
    virtual CFileService* NextMember(size_t* cursor) const;

    void AddMember(CFileService* member) { m_Members.push_back(member); }
    const std::vector<CFileService*>& GetMembers() const { return m_Members; }

private:
    struct TListing;
    template <class Fn> ErrName FirstSuccess(Fn fn);
    // Starts member listings from member `from` on until one yields an entry; false when none does.
    bool StartMember(TListing* l, size_t from);
    // Moves to the next entry not reported yet; "NOMOREFILES" at the end.
    ErrName Advance(TFindData* fd, TListing* l, bool started);

    std::vector<CFileService*> m_Members;
};
