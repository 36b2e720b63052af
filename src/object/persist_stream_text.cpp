/*
 * Renders persisted values as readable text in two forms that cannot be loaded back here. The XML
 * stream formats each value as an element and sends it to its port at once, throwing when a value
 * cannot be written. The dump stream touches no port: it gathers indented lines in a string, and
 * its sections must be opened and closed in pairs for the indentation to hold. Both rely on Tag
 * and Format for their text.
 */
#include "object/persist_stream_text.h"

#include "object/persistent.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Passing null for a %s is undefined, so tags go through here before they are formatted.
const char* Tag(const char* tag) { return tag ? tag : "nulltag"; }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass measures, the second fills a string of exactly that size. The
// measuring pass uses a copy because a va_list cannot be read again once consumed. For "%d" and
// 255 the length is 3, and the second pass is given 4 so that the terminator fits. A formatting
// error gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

} // namespace

ZR_IMPLEMENT_CLASS(CZRPersistStreamSaveXML, CZRPersistStreamSave, "CZRPersistStreamSaveXML")
ZR_IMPLEMENT_CLASS(CZRPersistStreamDump, CZRPersistStream, "CZRPersistStreamDump")

// ---- XML save

CZRPersistStreamSaveXML::~CZRPersistStreamSaveXML() = default;

// Leaves the current port in place and does not take the file over, so Open has to set the port
// itself instead of calling this.
void CZRPersistStreamSaveXML::Attach(CFile*, bool) {}

// Dropping the port deletes the file when the port owns it. Unlike the binary stream's Close, this
// one does not flush and has no error to throw.
void CZRPersistStreamSaveXML::Close() {
    m_Port.reset();
    m_Index.clear();
}

void CZRPersistStreamSaveXML::WriteText(const std::string& text) {
    if (!m_Port) throw CZRPersistException(ERR_WRITEFAIL);
    uint32_t written = 0;
    if (ErrName err = m_Port->Write(text.data(), static_cast<uint32_t>(text.size()), &written))
        throw CZRPersistException(err);
}

void CZRPersistStreamSaveXML::WriteValue(const char* tag, const std::string& value) {
    const char* t = Tag(tag);
    // The value is passed as a C string, so it ends at its first zero byte. Value lines end in a
    // bare newline, section lines in a carriage return and newline.
    WriteText(Format("<%s>%s</%s>\n", t, value.c_str(), t));
}

void CZRPersistStreamSaveXML::WriteSectionLine(const char* name, bool open) {
    // A section without a port is skipped, whereas WriteText throws for a value.
    if (!m_Port) return;
    const std::string line = Format(open ? "<%s>\r\n" : "</%s>\r\n", Tag(name));
    uint32_t written = 0;
    m_Port->Write(line.data(), static_cast<uint32_t>(line.size()), &written);
}

// The handle widens to int before it is printed, so 0xFFFF reads 65535 and not -1.
void CZRPersistStreamSaveXML::PersistHandle(uint16_t& v, const char* tag) { WriteValue(tag, Format("%d", v)); }

void CZRPersistStreamSaveXML::PersistPoint(int32_t& x, int32_t& y, const char* tag) {
    // A point's line starts with its tag as bare text, then the element holding "x,y": that is
    // the listing's point line, and listings of one game are compared line by line.
    if (tag) WriteText(tag);
    // With a null tag the bare text is left out, but the element is still named nulltag.
    WriteValue(tag, Format("%d,%d", x, y));
}

// Raw memory leaves no line, so a difference in it does not show in the listing.
void CZRPersistStreamSaveXML::PersistMemory(void*, uint32_t, const char*) {}

void CZRPersistStreamSaveXML::PersistString(std::string& text, const char* tag) { WriteValue(tag, text); }
// A null text and an empty one look the same in the output.
void CZRPersistStreamSaveXML::PersistByteString(char*& text, const char* tag) { WriteValue(tag, text ? text : ""); }
void CZRPersistStreamSaveXML::PersistCString(char*& text, const char* tag) { WriteValue(tag, text ? text : ""); }
void CZRPersistStreamSaveXML::PersistChar(int8_t& v, const char* tag) { WriteValue(tag, Format("%d", v)); }
void CZRPersistStreamSaveXML::PersistByte(uint8_t& v, const char* tag) { WriteValue(tag, Format("%d", v)); }
void CZRPersistStreamSaveXML::PersistWord(uint16_t& v, const char* tag) { WriteValue(tag, Format("%d", v)); }
// Six digits follow the point: 1.5 becomes 1.500000, and a value under half a millionth shows as
// zero.
void CZRPersistStreamSaveXML::PersistFloat(float& v, const char* tag) { WriteValue(tag, Format("%f", static_cast<double>(v))); }
void CZRPersistStreamSaveXML::PersistDword(uint32_t& v, const char* tag) {
    // Printed as signed: 0xDEADBEEF appears as -559038737.
    WriteValue(tag, Format("%d", static_cast<int32_t>(v)));
}
void CZRPersistStreamSaveXML::PersistInt(int32_t& v, const char* tag) { WriteValue(tag, Format("%d", v)); }
void CZRPersistStreamSaveXML::PersistEnum(int32_t& v, const char* tag) { WriteValue(tag, Format("%d", v)); }

// ---- dump

void CZRPersistStreamDump::Line(const std::string& text) {
    // The line break comes first, so the output begins with one and the last line is left open.
    m_Output += '\n';
    m_Output += m_Indent;
    m_Output += text;
}

void CZRPersistStreamDump::BeginSection(const char* name) {
    Line(Format("%s {", Tag(name)));
    m_Indent += "  ";
}

void CZRPersistStreamDump::EndSection() {
    // The indent shrinks before the brace is written, which lines it up with the section's name.
    // The size test keeps a surplus call from wrapping below zero.
    m_Indent.resize(m_Indent.size() >= 2 ? m_Indent.size() - 2 : 0);
    Line("}");
}

void CZRPersistStreamDump::PersistHandle(uint16_t& v, const char* tag) { Line(Format("%s: [%d]", Tag(tag), v)); }
void CZRPersistStreamDump::PersistPoint(int32_t& x, int32_t& y, const char* tag) {
    Line(Format("%s: [%d, %d]", Tag(tag), x, y));
}
void CZRPersistStreamDump::PersistMemory(void*, uint32_t size, const char* tag) {
    Line(Format("%s: (memory - %u bytes)", Tag(tag), size));
}
void CZRPersistStreamDump::PersistString(std::string& text, const char* tag) { Line(Format("%s: %s", Tag(tag), text.c_str())); }
void CZRPersistStreamDump::PersistByteString(char*& text, const char* tag) {
    Line(Format("%s: %s", Tag(tag), text ? text : ""));
}
void CZRPersistStreamDump::PersistCString(char*& text, const char* tag) { Line(Format("%s: %s", Tag(tag), text ? text : "")); }
void CZRPersistStreamDump::PersistChar(int8_t& v, const char* tag) { Line(Format("%s: %d", Tag(tag), v)); }
void CZRPersistStreamDump::PersistByte(uint8_t& v, const char* tag) { Line(Format("%s: %d", Tag(tag), v)); }
void CZRPersistStreamDump::PersistWord(uint16_t& v, const char* tag) { Line(Format("%s: %d", Tag(tag), v)); }
// Unlike the XML form this keeps six significant digits and no trailing zeros, so 1.5 stays 1.5.
void CZRPersistStreamDump::PersistFloat(float& v, const char* tag) { Line(Format("%s: %g", Tag(tag), static_cast<double>(v))); }
void CZRPersistStreamDump::PersistDword(uint32_t& v, const char* tag) {
    Line(Format("%s: %d", Tag(tag), static_cast<int32_t>(v)));
}
void CZRPersistStreamDump::PersistInt(int32_t& v, const char* tag) { Line(Format("%s: %d", Tag(tag), v)); }
void CZRPersistStreamDump::PersistEnum(int32_t& v, const char* tag) { Line(Format("%s: %d", Tag(tag), v)); }

// The object is not entered, so cyclic graphs end here, and a null reference prints the same line.
// Handing the pointer back lets a caller that stores the answer keep its field unchanged.
CZRPersistent* CZRPersistStreamDump::PersistObject(CZRPersistent* object, const char* tag, int) {
    Line(Format("%s: (CZRPersistent*)", Tag(tag)));
    return object;
}

void CZRPersistStreamDump::PersistEmbedded(CZRPersistent&, const char* tag) {
    Line(Format("%s: (Persistent&)", Tag(tag)));
}
