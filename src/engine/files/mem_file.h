// mem_file.h -- a growable CFile in memory, for tests, fuzz targets and tools.
//
// It keeps the contract of a stored file: writes past the end grow it (a gap reads as zeros),
// short reads deliver what there is and answer "EOF", Truncate ends it at the position.
#pragma once

#include "engine/files/file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class CGrowableMemFile : public CFile {
public:
    explicit CGrowableMemFile(std::string bytes = std::string(), uint16_t mode = FILE_READ | FILE_WRITE)
        : m_Bytes(std::move(bytes)) {
        m_OpenMode = mode;
        m_Ready = 1;
    }
    explicit CGrowableMemFile(const std::vector<uint8_t>& bytes, uint16_t mode = FILE_READ | FILE_WRITE)
        : CGrowableMemFile(std::string(bytes.begin(), bytes.end()), mode) {}

    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override {
        const uint32_t n = m_Pos >= m_Bytes.size() ? 0 : std::min<uint32_t>(count, Size() - m_Pos);
        if (n) std::memcpy(buffer, m_Bytes.data() + m_Pos, n);
        m_Pos += n;
        if (outCount) *outCount = n;
        return n < count ? ERR_EOF : nullptr;
    }
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override {
        if (outCount) *outCount = 0;
        const uint64_t end = static_cast<uint64_t>(m_Pos) + count;
        if (end > m_Limit) return ERR_DISKFULL;
        if (end > m_Bytes.size()) m_Bytes.resize(static_cast<size_t>(end));
        if (count) std::memcpy(m_Bytes.data() + m_Pos, data, count);
        m_Pos += count;
        if (outCount) *outCount = count;
        return nullptr;
    }
    ErrName Seek(int32_t offset, uint16_t origin) override {
        const int64_t base = origin == FILE_SEEK_CURRENT ? m_Pos : origin == FILE_SEEK_END ? Size() : 0;
        const int64_t pos = base + offset;
        if (pos < 0 || pos > UINT32_MAX) return ERR_SEEKFAIL;
        m_Pos = static_cast<uint32_t>(pos);
        return nullptr;
    }
    uint32_t GetSize() override { return Size(); }
    uint32_t GetPos() override { return m_Pos; }
    ErrName Flush() override { return nullptr; }
    ErrName Truncate() override {
        if (m_Pos > m_Limit) return ERR_TRUNCFAIL;
        m_Bytes.resize(m_Pos);
        return nullptr;
    }

    std::string& Bytes() { return m_Bytes; }
    std::vector<uint8_t> ByteVector() const { return std::vector<uint8_t>(m_Bytes.begin(), m_Bytes.end()); }
    // Writes that would make the file longer than `limit` bytes fail with "DISKFULL".
    void SetLimit(uint64_t limit) { m_Limit = limit; }

private:
    uint32_t Size() const { return static_cast<uint32_t>(m_Bytes.size()); }
    std::string m_Bytes;
    uint32_t m_Pos = 0;
    uint64_t m_Limit = UINT32_MAX;
};

// A file that shares another file's bytes without owning it: lets a test keep looking at the
// bytes of a file it handed to a store.
class CGrowableMemFileView : public CFile {
public:
    explicit CGrowableMemFileView(CGrowableMemFile* target) : m_pTarget(target) { m_Ready = 1; m_OpenMode = target->GetOpenMode(); }
    ErrName Read(void* b, uint32_t n, uint32_t* out = nullptr) override { return Sync(), Done(m_pTarget->Read(b, n, out)); }
    ErrName Write(const void* d, uint32_t n, uint32_t* out = nullptr) override { return Sync(), Done(m_pTarget->Write(d, n, out)); }
    ErrName Seek(int32_t offset, uint16_t origin) override { return Sync(), Done(m_pTarget->Seek(offset, origin)); }
    uint32_t GetSize() override { return m_pTarget->GetSize(); }
    uint32_t GetPos() override { return m_Pos; }
    ErrName Flush() override { return nullptr; }
    ErrName Truncate() override { return Sync(), Done(m_pTarget->Truncate()); }

private:
    void Sync() { m_pTarget->Seek(static_cast<int32_t>(m_Pos), FILE_SEEK_BEGIN); }
    ErrName Done(ErrName err) {
        m_Pos = m_pTarget->GetPos();
        return err;
    }
    CGrowableMemFile* m_pTarget;
    uint32_t m_Pos = 0;
};
