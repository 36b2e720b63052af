/*
 * Passes file calls on to another file service after putting a fixed prefix in front of the path:
 * with prefix "data/" the name "a.txt" reaches the target as "data/a.txt". The target is used
 * without a check, so it must not be null. MountTransFS finds the target among the existing mounts
 * and registers the wrapper under a new prefix.
 */
#include "engine/files/trans_fs.h"

#include "engine/files/mounts.h"

ZR_IMPLEMENT_CLASS(CTransFS, CFileService, "CTransFS")

CTransFS::CTransFS(std::string prefix, CFileService* target) : m_Prefix(std::move(prefix)), m_pTarget(target) {}

std::unique_ptr<CFile> CTransFS::Open(const char* name, uint16_t mode, ErrName* outErr) {
    if (!name) {
        if (outErr) *outErr = ERR_BADPARAMS;
        return nullptr;
    }
    return m_pTarget->Open(Full(name).c_str(), mode, outErr);
}

bool CTransFS::Exists(const char* name) { return name && m_pTarget->Exists(Full(name).c_str()); }

ErrName CTransFS::Delete(const char* name) {
    if (!name) return ERR_BADPARAMS;
    return m_pTarget->Delete(Full(name).c_str());
}

ErrName CTransFS::Rename(const char* name, const char* newName) {
    if (!name || !newName) return ERR_BADPARAMS;
    return m_pTarget->Rename(Full(name).c_str(), Full(newName).c_str());
}

ErrName CTransFS::RenameReplacing(const char* name, const char* newName) {
    if (!name || !newName) return ERR_BADPARAMS;
    return m_pTarget->RenameReplacing(Full(name).c_str(), Full(newName).c_str());
}

// Only the folder gets the prefix; name goes through unchanged.
ErrName CTransFS::MkDir(const char* folder, const char* name) {
    if (!folder) return ERR_BADPARAMS;
    return m_pTarget->MkDir(Full(folder).c_str(), name);
}

ErrName CTransFS::RmDir(const char* folder, const char* name) {
    if (!folder) return ERR_BADPARAMS;
    return m_pTarget->RmDir(Full(folder).c_str(), name);
}

ErrName CTransFS::FindFirst(TFindData* fd, const char* folder) {
    if (!folder) return ERR_BADPARAMS;
    return m_pTarget->FindFirst(fd, Full(folder).c_str());
}

// No path is involved here, so the record that FindFirst was given goes on as it is.
ErrName CTransFS::FindNext(TFindData* fd) { return m_pTarget->FindNext(fd); }

ErrName CTransFS::FindClose(TFindData* fd) { return m_pTarget->FindClose(fd); }

ErrName CTransFS::QueryInfo(const char* name, uint32_t request, void* out, size_t outSize) {
    if (!name) return ERR_BADPARAMS;
    return m_pTarget->QueryInfo(Full(name).c_str(), request, out, outSize);
}

ErrName CTransFS::QueryInfo2(const char* name, uint32_t a, uint32_t b) {
    if (!name) return ERR_BADPARAMS;
    return m_pTarget->QueryInfo2(Full(name).c_str(), a, b);
}

// Answers 0 without an error for every name and doesn't ask the target.
uint32_t CTransFS::GetDataOffset(const char*, ErrName* outErr) {
    if (outErr) *outErr = nullptr;
    return 0;
}

ErrName MountTransFS(const char* newPrefix, const char* path) {
    if (!newPrefix || !path) return ERR_BADPARAMS;
    const char* rest = nullptr;
    // rest becomes the stored prefix, copied into the wrapper's string, so path need not outlive
    // the call.
    CFileService* target = FindMount(path, &rest);
    if (!target) return ERR_NOTFOUND;
    return MountFileService(newPrefix, std::make_unique<CTransFS>(rest, target));
}
