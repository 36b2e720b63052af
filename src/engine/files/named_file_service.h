// named_file_service.h -- one file of an operating-system folder as a mount.
//
// Serves the names that begin with one file name from the folder: the mount prefix is the file
// name and the rest of each path is put back behind it, so "zrSettings.ini" mounted this way
// reaches <folder>/zrSettings.ini and nothing else of the folder.
#pragma once

#include "engine/files/os_files.h"

#include <memory>
#include <string>

class CNamedFileService : public CFileService {
public:
    CNamedFileService(const std::string& folder, const char* name) : m_Folder(folder), m_Name(name) {}
    std::unique_ptr<CFile> Open(const char* rest, uint16_t mode, ErrName* outErr) override {
        return m_Folder.Open(Name(rest).c_str(), mode, outErr);
    }
    bool Exists(const char* rest) override { return m_Folder.Exists(Name(rest).c_str()); }
    ErrName Delete(const char* rest) override { return m_Folder.Delete(Name(rest).c_str()); }
    ErrName Rename(const char* rest, const char* newRest) override {
        return m_Folder.Rename(Name(rest).c_str(), Name(newRest).c_str());
    }
    ErrName RenameReplacing(const char* rest, const char* newRest) override {
        return m_Folder.RenameReplacing(Name(rest).c_str(), Name(newRest).c_str());
    }
    ErrName QueryInfo(const char* rest, uint32_t request, void* out, size_t outSize) override {
        return m_Folder.QueryInfo(Name(rest).c_str(), request, out, outSize);
    }

private:
    std::string Name(const char* rest) const { return m_Name + (rest ? rest : ""); }
    COSFileService m_Folder;
    std::string m_Name;
};
