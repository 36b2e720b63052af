// persist_stream_text.h -- the XML save stream and the dump stream: saved state for people.
//
// The XML save stream writes one element per value ("<%s>%d</%s>\n") and one element per
// section (both section kinds, lines ending "\r\n"), into a file named after the save path with
// ".debug.xml" added; object references are encoded as in the binary save stream, through "pid"
// and "dw" elements. Texts are written as they stand, without escaping: the file is a listing to
// compare and read, not a document for an XML reader.
//
// The dump stream prints one object's values as lines of tag, colon and value into a string,
// indented by two blanks per open CZRPersistSection; XML-only sections leave no trace there.
// Referenced and embedded objects are named, not dumped. Neither stream ever loads.
#pragma once

#include "object/persist_stream_bin.h"

#include <string>

class CZRPersistStreamSaveXML : public CZRPersistStreamSave {
    ZR_DECLARE_CLASS()
public:
    CZRPersistStreamSaveXML() = default;
    ~CZRPersistStreamSaveXML() override;

    // Does nothing: the XML stream writes only its own file (or a port given with AttachPort).
    void Attach(CFile* file, bool owns) override;
    // Opens path + ".debug.xml" with mode 14, uncompressed; throws the opener's error name.
    void Open(const char* path) override;
    void Close() override;

    using CZRPersistStream::PersistPoint;
    void PersistHandle(uint16_t& handle, const char* tag) override;
    void PersistPoint(int32_t& x, int32_t& y, const char* tag) override;
    void PersistMemory(void* data, uint32_t size, const char* tag) override;
    void PersistString(std::string& text, const char* tag) override;
    void PersistByteString(char*& text, const char* tag) override;
    void PersistCString(char*& text, const char* tag) override;
    void PersistChar(int8_t& value, const char* tag) override;
    void PersistByte(uint8_t& value, const char* tag) override;
    void PersistWord(uint16_t& value, const char* tag) override;
    void PersistFloat(float& value, const char* tag) override;
    void PersistDword(uint32_t& value, const char* tag) override;
    void PersistInt(int32_t& value, const char* tag) override;
    void PersistEnum(int32_t& value, const char* tag) override;

    // Section lines; write errors are ignored here (a scope's destructor cannot report them).
    void WriteSectionLine(const char* name, bool open);

private:
    void WriteText(const std::string& text);
    void WriteValue(const char* tag, const std::string& value);
};

class CZRPersistStreamDump : public CZRPersistStream {
    ZR_DECLARE_CLASS()
public:
    explicit CZRPersistStreamDump(std::string& output) : CZRPersistStream(false), m_Output(output) {}

    void Attach(CFile*, bool) override {}
    void Open(const char*) override {}
    void Close() override {}
    uint32_t GetContext() override { return 0xFFFFFFFFu; }
    void SetContext(uint32_t) override {}

    using CZRPersistStream::PersistPoint;
    void PersistHandle(uint16_t& handle, const char* tag) override;
    void PersistPoint(int32_t& x, int32_t& y, const char* tag) override;
    void PersistMemory(void* data, uint32_t size, const char* tag) override;
    void PersistString(std::string& text, const char* tag) override;
    void PersistByteString(char*& text, const char* tag) override;
    void PersistCString(char*& text, const char* tag) override;
    void PersistChar(int8_t& value, const char* tag) override;
    void PersistByte(uint8_t& value, const char* tag) override;
    void PersistWord(uint16_t& value, const char* tag) override;
    void PersistFloat(float& value, const char* tag) override;
    void PersistDword(uint32_t& value, const char* tag) override;
    void PersistInt(int32_t& value, const char* tag) override;
    void PersistEnum(int32_t& value, const char* tag) override;
    // Answers the object unchanged; any class is accepted.
    CZRPersistent* PersistObject(CZRPersistent* object, const char* tag, int flag) override;
    void PersistEmbedded(CZRPersistent& object, const char* tag) override;

    void BeginSection(const char* name);
    // Closing more sections than were opened leaves the indentation empty.
    void EndSection();

private:
    void Line(const std::string& text);

    std::string& m_Output;
    std::string m_Indent;
};
