// trans_fs.h -- a file system that is another name for a folder of another file system.
//
// Every name-taking call goes to the target with a fixed path prefix put in front of the name
// (plain concatenation: a folder prefix ends in a slash). Listings continue through the service
// that the target's FindFirst puts in the record. The target is not owned: it must stay mounted
// for as long as the translating mount exists.
#pragma once

#include "engine/files/file.h"

#include <string>

class CTransFS : public CFileService {
    ZR_DECLARE_CLASS()
public:
    CTransFS(std::string prefix, CFileService* target);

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

    const std::string& GetPrefix() const { return m_Prefix; }
    CFileService* GetTarget() const { return m_pTarget; }

private:
    std::string Full(const char* name) const { return m_Prefix + (name ? name : ""); }

    std::string m_Prefix;
    CFileService* m_pTarget;
};

// Mounts under `newPrefix` a CTransFS for `path`: the mount that claims `path` becomes the
// target and the rest of the path the prefix. "NOTFOUND" (and no mount) when no mount claims it.
ErrName MountTransFS(const char* newPrefix, const char* path);
