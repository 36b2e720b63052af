// The streams' ties to the file layer: opening by path and attaching open files.
#include "object/persist_stream_text.h"
#include "object/persistent.h"

#include "engine/files/compressed_file.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"

#include <cstdio>
#include <string>

namespace {

// An open file under a stream; deleted with the port when the stream owns it.
class CZRFilePersistPort : public CZRPersistPort {
public:
    CZRFilePersistPort(CFile* file, bool owns) : m_File(file), m_Owns(owns) {}
    ~CZRFilePersistPort() override {
        if (m_Owns) delete m_File;
    }
    ErrName Write(const void* data, uint32_t count, uint32_t* written) override {
        return m_File->Write(data, count, written);
    }
    ErrName Read(void* buffer, uint32_t count, uint32_t* read) override { return m_File->Read(buffer, count, read); }
    uint64_t Remaining() const override {
        const uint32_t size = m_File->GetSize(), pos = m_File->GetPos();
        return pos < size ? size - pos : 0;
    }
    ErrName Flush() override { return m_File->Flush(); }

private:
    CFile* m_File;
    bool m_Owns;
};

// Mode 15: read, write, create or replace. Mode 14: the same without read.
constexpr uint16_t kSaveMode = FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE;
constexpr uint16_t kXmlMode = FILE_WRITE | FILE_CREATE | FILE_REPLACE;

} // namespace

void CZRPersistStreamSave::Attach(CFile* file, bool owns) {
    m_Index.clear();
    m_Port = std::make_unique<CZRFilePersistPort>(file, owns);
}

void CZRPersistStreamSave::Open(const char* path) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, kSaveMode, &err);
    if (!file) throw CZRPersistException(err ? err : ERR_UNKNOWN);
    // Saved binary files are LZIS containers; the container owns and closes the file.
    std::unique_ptr<CLzisFile> lzis = CLzisFile::Create(file.release(), kSaveBlockSize, kSaveLevel, true, &err);
    if (!lzis) throw CZRPersistException(err ? err : ERR_UNKNOWN);
    Attach(lzis.release(), true);
}

void CZRPersistStreamSave::Close() {
    // The container writes its last block and table on flush; a failure there is a failed save.
    ErrName err = nullptr;
    if (m_Port) err = m_Port->Flush();
    m_Port.reset();
    m_Index.clear();
    if (err) throw CZRPersistException(err);
}

void CZRPersistStreamLoad::Attach(CFile* file, bool owns) {
    m_Loaded.clear();
    m_Handed.clear();
    m_Unheld.clear();
    m_Offset = 0;
    m_Port = std::make_unique<CZRFilePersistPort>(file, owns);
}

void CZRPersistStreamLoad::Open(const char* path) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, FILE_READ, &err);
    if (!file) throw CZRPersistException(err ? err : (FileExists(path) ? ERR_UNKNOWN : ERR_FILENOTFOUND));
    Attach(file.release(), true);
}

void CZRPersistStreamSaveXML::Open(const char* path) {
    const std::string name = std::string(path) + ".debug.xml";
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(name.c_str(), kXmlMode, &err);
    if (!file) throw CZRPersistException(err ? err : ERR_UNKNOWN);
    m_Index.clear();
    m_Port = std::make_unique<CZRFilePersistPort>(file.release(), true);
}

void CHandleObject::DebugPrint(CFile* file) {
    char buffer[2048];
    const int n = std::snprintf(buffer, sizeof buffer, "handle=%d\n", static_cast<int>(m_Handle));
    file->Write(buffer, static_cast<uint32_t>(n));
}
