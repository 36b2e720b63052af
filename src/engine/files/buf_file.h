// buf_file.h -- a CFile over a caller's memory buffer of fixed size.
//
// The buffer stays with its owner and never grows. Reads and writes past its end fail
// ("READFAIL", "WRITEFAIL") unless an out count lets them be shortened. Seeks must land on a
// byte of the buffer: from the start 0 <= offset < size; from the current position a forward
// move may not reach the size; from the end the offset counts back from the last byte
// (position size - 1 - offset). A refused seek answers "SEEKFAIL" and keeps the position.
#pragma once

#include "engine/files/file.h"

class CBufFile : public CFile {
    ZR_DECLARE_CLASS()
public:
    CBufFile(void* buffer, uint32_t size);

    ErrName Read(void* buffer, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName Write(const void* data, uint32_t count, uint32_t* outCount = nullptr) override;
    ErrName Seek(int32_t offset, uint16_t origin) override;
    uint32_t GetSize() override { return m_Size; }
    uint32_t GetPos() override { return m_Pos; }
    ErrName Flush() override { return nullptr; }
    ErrName Truncate() override { return ERR_TRUNCFAIL; }
    // Both ranges must lie inside the buffer ("READFAIL"); moves overlap-safe in one step.
    ErrName MoveData(uint32_t dest, uint32_t src, uint32_t count, uint32_t chunkSize,
                     void* buffer = nullptr) override;

private:
    uint8_t* m_pBuffer;
    uint32_t m_Size;
    uint32_t m_Pos = 0;
};
