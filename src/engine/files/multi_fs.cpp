/*
 * Presents several file systems as one by asking each member in turn. Name operations stop at the
 * first member that succeeds and otherwise answer the last error. A listing keeps its state in a
 * TListing hung on the find record's `data`: FindFirst creates it, Advance steps through one
 * member after another and skips names already reported, and FindClose frees it. A record whose
 * FindFirst succeeded must therefore be closed, even after the listing has run to its end.
 */
#include "engine/files/multi_fs.h"

#include <set>
#include <string>

struct CMultiFS::TListing {
    // Index of the member that `inner` belongs to; equal to the member count once no member is
    // left.
    size_t member = 0;
    bool active = false;    // `inner` holds a member's listing that needs closing
    TFindData inner;
    // A copy, because later members are asked for the folder only when earlier ones run out, long
    // after FindFirst returned.
    std::string folder;
    std::string name;       // the reported entry's name
    std::set<std::string> reported;
};

CMultiFS::CMultiFS(std::vector<CFileService*> members) : m_Members(std::move(members)) {}

CMultiFS::~CMultiFS() = default;

// Open, Exists and FirstSuccess walk the members through this and NextMember, so an override
// changes their search. The listing code indexes m_Members directly and is not affected.
CFileService* CMultiFS::FirstMember(size_t* cursor) const {
    *cursor = 0;
    return m_Members.empty() ? nullptr : m_Members[0];
}

CFileService* CMultiFS::NextMember(size_t* cursor) const {
    // With three members, cursor 2 gives 3 >= 3: the cursor is parked at 3 and further calls keep
    // answering null.
    if (*cursor + 1 >= m_Members.size()) {
        *cursor = m_Members.size();
        return nullptr;
    }
    return m_Members[++*cursor];
}

// With no members the answer is ERR_NOTFOUND. Otherwise a failure is the last member's error, and
// those of earlier members are dropped.
template <class Fn> ErrName CMultiFS::FirstSuccess(Fn fn) {
    ErrName err = ERR_NOTFOUND;
    size_t cursor = 0;
    for (CFileService* m = FirstMember(&cursor); m; m = NextMember(&cursor))
        if (!(err = fn(m))) return nullptr;
    return err;
}

std::unique_ptr<CFile> CMultiFS::Open(const char* name, uint16_t mode, ErrName* outErr) {
    ErrName err = ERR_NOTFOUND;
    size_t cursor = 0;
    for (CFileService* m = FirstMember(&cursor); m; m = NextMember(&cursor)) {
        // Cleared for each member, so that an earlier member's error is not taken for this one's.
        err = nullptr;
        if (std::unique_ptr<CFile> f = m->Open(name, mode, &err)) {
            if (outErr) *outErr = nullptr;
            return f;
        }
        // A member that gives neither file nor error counts as ERR_FILE; the caller thus gets an
        // error with every null.
        if (!err) err = ERR_FILE;
    }
    if (outErr) *outErr = err;
    return nullptr;
}

bool CMultiFS::Exists(const char* name) {
    size_t cursor = 0;
    for (CFileService* m = FirstMember(&cursor); m; m = NextMember(&cursor))
        if (m->Exists(name)) return true;
    return false;
}

// Deletes one copy only: if a later member holds the same name, Exists still answers true
// afterwards.
ErrName CMultiFS::Delete(const char* name) {
    return FirstSuccess([&](CFileService* m) { return m->Delete(name); });
}
// Both names go to the same member, so a file never moves from one member to another.
ErrName CMultiFS::Rename(const char* name, const char* newName) {
    return FirstSuccess([&](CFileService* m) { return m->Rename(name, newName); });
}
ErrName CMultiFS::RenameReplacing(const char* name, const char* newName) {
    return FirstSuccess([&](CFileService* m) { return m->RenameReplacing(name, newName); });
}
ErrName CMultiFS::MkDir(const char* folder, const char* name) {
    return FirstSuccess([&](CFileService* m) { return m->MkDir(folder, name); });
}
ErrName CMultiFS::RmDir(const char* folder, const char* name) {
    return FirstSuccess([&](CFileService* m) { return m->RmDir(folder, name); });
}
ErrName CMultiFS::QueryInfo(const char* name, uint32_t request, void* out, size_t outSize) {
    return FirstSuccess([&](CFileService* m) { return m->QueryInfo(name, request, out, outSize); });
}
ErrName CMultiFS::QueryInfo2(const char* name, uint32_t a, uint32_t b) {
    return FirstSuccess([&](CFileService* m) { return m->QueryInfo2(name, a, b); });
}
uint32_t CMultiFS::GetDataOffset(const char*, ErrName* outErr) {
    if (outErr) *outErr = nullptr;
    return 0;
}

namespace {

// Closes a member's listing through the service that its FindFirst put in the record.
ErrName CloseInner(TFindData* inner, CFileService* member) {
    // Falls back to the member itself when its FindFirst left `service` null.
    CFileService* s = inner->service ? inner->service : member;
    ErrName err = s->FindClose(inner);
    *inner = TFindData();
    return err;
}

} // namespace

bool CMultiFS::StartMember(TListing* l, size_t from) {
    for (size_t i = from; i < m_Members.size(); ++i) {
        l->inner = TFindData();
        ErrName err = m_Members[i]->FindFirst(&l->inner, l->folder.c_str());
        if (!err) {
            l->member = i;
            l->active = true;
            return true;
        }
        // A failed FindFirst is closed too, in case it left state in the record. A service with
        // nothing to close may answer an error, as COSFileService does, and that is ignored.
        CloseInner(&l->inner, m_Members[i]);
    }
    l->member = m_Members.size();
    l->active = false;
    return false;
}

// `started` means `inner` already holds an entry not yet looked at, as after FindFirst; otherwise
// the member's listing is stepped first. If one member lists a, b and the next b, c, the caller
// gets a, b, c: the second b fails to enter `reported` and the loop steps on to c.
ErrName CMultiFS::Advance(TFindData* fd, TListing* l, bool started) {
    for (;;) {
        if (!l->active) return ERR_NOMOREFILES;
        if (!started) {
            CFileService* s = l->inner.service ? l->inner.service : m_Members[l->member];
            // Any error ends this member's listing, not just the end of its files, and the next
            // member takes over.
            if (s->FindNext(&l->inner)) {
                CloseInner(&l->inner, m_Members[l->member]);
                l->active = false;
                if (!StartMember(l, l->member + 1)) return ERR_NOMOREFILES;
            }
        }
        // A duplicate must step on in the next round; otherwise the same entry would be examined
        // forever.
        started = false;
        const std::string name = l->inner.name ? l->inner.name : "";
        if (!l->reported.insert(name).second) continue;
        l->name = name;
        // Points into the listing, so the name is good until the next FindNext or FindClose on
        // this record.
        fd->name = l->name.c_str();
        fd->attributes = l->inner.attributes;
        return nullptr;
    }
}

ErrName CMultiFS::FindFirst(TFindData* fd, const char* folder) {
    if (!fd) return ERR_BADPARAMS;
    // Set before anything can fail, so that a record without a listing can still be passed to
    // FindNext and FindClose.
    fd->service = this;
    fd->data = nullptr;
    auto l = std::make_unique<TListing>();
    l->folder = folder ? folder : "";
    ErrName last = ERR_NOMOREFILES;
    // Does the work of StartMember but keeps the error, so that a folder no member can list
    // answers the last member's reason.
    for (size_t i = 0; i < m_Members.size(); ++i) {
        l->inner = TFindData();
        last = m_Members[i]->FindFirst(&l->inner, l->folder.c_str());
        if (!last) {
            l->member = i;
            l->active = true;
            break;
        }
        CloseInner(&l->inner, m_Members[i]);
    }
    if (!l->active) return last;
    // From here the find record owns the listing, and FindClose deletes it.
    TListing* raw = l.release();
    fd->data = raw;
    return Advance(fd, raw, true);
}

ErrName CMultiFS::FindNext(TFindData* fd) {
    TListing* l = fd ? static_cast<TListing*>(fd->data) : nullptr;
    if (!l) return ERR_NOMOREFILES;
    return Advance(fd, l, false);
}

ErrName CMultiFS::FindClose(TFindData* fd) {
    if (!fd) return ERR_BADPARAMS;
    TListing* l = static_cast<TListing*>(fd->data);
    ErrName err = nullptr;
    // A listing that ran to its end has already closed its last member.
    if (l && l->active) err = CloseInner(&l->inner, m_Members[l->member]);
    delete l;
    // Cleared so that a second close finds nothing to delete, and because `name` pointed into the
    // freed listing.
    fd->data = nullptr;
    fd->name = nullptr;
    return err;
}
