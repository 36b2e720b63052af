// mem_file_test_util.h -- a CFile over bytes in memory, for tests and fuzz targets.
#pragma once

#include "engine/files/file.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Serves reads, writes and seeks from one byte vector and one shared position. Read stops at the
// end and answers ERR_EOF when it delivers less than was asked, while Write extends the vector.
// Seek may go past the end; the bytes stay as they are until a later Write or Truncate resizes
// them.
class CTestMemFile : public CFile {
public:
    explicit CTestMemFile(std::vector<uint8_t> bytes = {}, uint16_t mode = FILE_READ | FILE_WRITE)
        : m_Bytes(std::move(bytes)) {
        m_OpenMode = mode;
        m_Ready = 1;
    }
    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override {
        if (outCount) *outCount = 0;
        // A position past the end gives 0 here; the plain subtraction would wrap round to a huge
        // size.
        const size_t avail = m_Pos < m_Bytes.size() ? m_Bytes.size() - m_Pos : 0;
        const size_t n = std::min<size_t>(count, avail);
        if (n) std::memcpy(buffer, &m_Bytes[m_Pos], n);
        m_Pos += n;
        if (outCount) *outCount = static_cast<uint32_t>(n);
        return n < count ? ERR_EOF : nullptr;
    }
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override {
        // With 3 bytes held, position 5 and count 2, the vector grows to 7 and bytes 3 and 4 read
        // as zeros.
        if (m_Bytes.size() < m_Pos + count) m_Bytes.resize(m_Pos + count);
        if (count) std::memcpy(&m_Bytes[m_Pos], data, count);
        m_Pos += count;
        if (outCount) *outCount = count;
        return nullptr;
    }
    ErrName Seek(int32_t offset, uint16_t origin) override {
        int64_t base = origin == FILE_SEEK_CURRENT ? int64_t(m_Pos) : origin == FILE_SEEK_END ? int64_t(m_Bytes.size()) : 0;
        if (base + offset < 0) return ERR_SEEKFAIL;
        m_Pos = static_cast<size_t>(base + offset);
        return nullptr;
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_Bytes.size()); }
    uint32_t GetPos() override { return static_cast<uint32_t>(m_Pos); }
    ErrName Truncate() override {
        m_Bytes.resize(m_Pos);
        return nullptr;
    }
    std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_Pos = 0;
};
