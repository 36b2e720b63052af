/*
 * Turns the keys of an INI section into mounts and takes them down again. MountFromIni walks the
 * keys in order, splits each value with ParseValue and hands the argument to the branch for its
 * kind, which ends in the mount registry or in MountPack. Paths in arguments go through FileOpen
 * and FindMount, so a key can build on the mounts of earlier keys but not on those of later ones.
 * UnmountFromIni repeats the same walk, so it needs the same section contents.
 */
#include "engine/files/mount_ini.h"

#include "engine/core/hash_ini.h"
#include "engine/core/text.h"
#include "engine/files/bfhp.h"
#include "engine/files/file_handle_pool.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/multi_fs.h"
#include "engine/files/pack_fs.h"
#include "engine/files/trans_fs.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class EKind { None, Pack, HPFS, Trans, Multi };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a mount value into its kind and argument.
EKind ParseValue(const char* value, std::string* arg) {
    static const struct {
        const char* word;
        EKind kind;
    } kKinds[] = {{"Pack", EKind::Pack}, {"HPFS", EKind::HPFS}, {"Trans", EKind::Trans}, {"Multi", EKind::Multi}};
    const char* p = value ? value : "";
    while (IsBlank(*p)) ++p;
    for (const auto& k : kKinds) {
        const size_t n = std::strlen(k.word);
        // Only the leading letters count. For "Pack, data.pak" n is 4, then the comma and the
        // blank are passed and the argument is "data.pak". The length test keeps the compare
        // inside a shorter value.
        if (std::strlen(p) < n || MemCompareNoCase(p, k.word, n) != 0) continue;
        p += n;
        while (IsBlank(*p)) ++p;
        if (*p == ',') ++p;
        while (IsBlank(*p)) ++p;
        arg->assign(p);
        return k.kind;
    }
    return EKind::None;
}

// Read and write, others may read and write: the mode of handle-pool stores.
constexpr uint16_t kPoolMode = FILE_READ | FILE_WRITE | FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr uint16_t kDataMode = FILE_READ | FILE_SHARE_READ;

ErrName MountHPFS(const std::string& arg, const char* prefix) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(arg.c_str(), kPoolMode, &err);
    if (!file) return err ? err : ERR_OPENFAIL;
    char magic[4] = {};
    if (file->ReadAt(magic, 0, 4)) return nullptr;  // too short to be either store: skipped
    std::unique_ptr<CHandlePool> pool;
    if (!std::memcmp(magic, "HPFS", 4)) {
        auto bfhp = std::make_unique<CBFHP>();
        if ((err = bfhp->Open(std::move(file)))) return err;
        pool = std::move(bfhp);
    } else if (!std::memcmp(magic, "POOL", 4)) {
        auto filePool = std::make_unique<CFileHandlePool>();
        if ((err = filePool->Open(std::move(file)))) return err;
        auto table = std::make_unique<CHandleTablePool>(std::move(filePool));
        // The constructor cannot return an error, so a failed set-up is asked for here, before the
        // pool is used.
        if ((err = table->GetLastError())) return err;
        pool = std::move(table);
    } else {
        return nullptr;
    }
    // Ownership runs from the file into the pool, from the pool into CHPFS and from there into the
    // registry, so unmounting the prefix destroys the whole chain.
    auto fs = std::make_unique<CHPFS>(std::move(pool));
    if ((err = fs->GetInitError())) return err;
    return MountFileService(prefix, std::move(fs));
}

ErrName MountTrans(const std::string& arg, const char* prefix) {
    const char* rest = nullptr;
    CFileService* target = FindMount(arg.c_str(), &rest);
    if (!target) return ERR_NOTFOUND;
    // The target stays owned by its own mount; CTransFS gets a plain pointer, so that mount has to
    // stay while this one is in use.
    return MountFileService(prefix, std::make_unique<CTransFS>(rest ? rest : "", target));
}

ErrName MountMulti(const std::string& arg, const char* prefix) {
    std::vector<CFileService*> members;
    ErrName err = nullptr;
    size_t at = 0;
    for (;;) {
        const size_t comma = arg.find(',', at);
        // For "patch/,data/" the first comma is at 6, giving "patch/"; the next search starts at
        // 7, finds no comma and takes "data/" as the last item.
        const std::string item = arg.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        CFileService* s = FindMount(item.c_str());
        if (!s) {
            // The mount keeps the members found before the item that resolved to nothing.
            err = ERR_NOTFOUND;
            break;
        }
        members.push_back(s);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // A refused mount outranks the ERR_NOTFOUND of an unknown item.
    if (ErrName m = MountFileService(prefix, std::make_unique<CMultiFS>(std::move(members)))) return m;
    return err;
}

} // namespace

ErrName MountFromIni(CHashIni* ini, const char* section) {
    if (!ini || !section) return ERR_BADPARAMS;
    ErrName last = nullptr;
    for (TIniKey* k = ini->GetFirstKey(section); k; k = CHashIni::GetNextKey(k)) {
        const char* prefix = CHashIni::GetKeyName(k);
        if (!prefix || !*prefix) continue;
        std::string arg;
        ErrName err = nullptr;
        switch (ParseValue(CHashIni::GetKeyValue(k), &arg)) {
        case EKind::Pack: {
            std::unique_ptr<CFile> file = FileOpen(arg.c_str(), kDataMode, &err);
            err = file ? MountPack(std::move(file), prefix) : (err ? err : ERR_OPENFAIL);
            break;
        }
        case EKind::HPFS: err = MountHPFS(arg, prefix); break;
        case EKind::Trans: err = MountTrans(arg, prefix); break;
        case EKind::Multi: err = MountMulti(arg, prefix); break;
        case EKind::None: break;
        }
        // A later success does not clear an earlier error, and a later error replaces it.
        if (err) last = err;
    }
    return last;
}

ErrName UnmountFromIni(CHashIni* ini, const char* section) {
    if (!ini || !section) return ERR_BADPARAMS;
    ErrName last = nullptr;
    for (TIniKey* k = ini->GetFirstKey(section); k; k = CHashIni::GetNextKey(k)) {
        const char* prefix = CHashIni::GetKeyName(k);
        if (!prefix || !*prefix) continue;
        std::string arg;
        // A value of no known kind is not filtered out here: it goes on to UnmountFileService and
        // counts as ERR_NOTFOUND when its prefix is not mounted.
        if (ParseValue(CHashIni::GetKeyValue(k), &arg) == EKind::Pack) {
            UnmountPack(prefix);
            continue;
        }
        // Destroying the service commits and closes a handle-pool file.
        if (!UnmountFileService(prefix)) last = ERR_NOTFOUND;
    }
    return last;
}
