/*
 * Supplies the stream parts that do not depend on one format: embedded members and the section
 * guards. A guard tests the stream's class with ZrCast, opens a section in its constructor and
 * closes it in its destructor, so nested scopes give nested sections. On other streams it does
 * nothing.
 */
#include "object/persist_stream.h"

#include "object/persist_stream_text.h"
#include "object/persistent.h"

ZR_IMPLEMENT_CLASS(CZRPersistStream, CObject, "CZRPersistStream")

CObject* PersistentAsObject(CZRPersistent* object) { return object; }

// No class id is written and no index assigned, so a later reference cannot link to the member
// through this call.
void CZRPersistStream::PersistEmbedded(CZRPersistent& object, const char*) { object.Persist(*this); }

CZRPersistSection::CZRPersistSection(CZRPersistStream& stream, const char* name) : m_Stream(stream), m_Name(name) {
    if (auto* dump = ZrCast<CZRPersistStreamDump>(&m_Stream))
        dump->BeginSection(m_Name);
    else if (auto* xml = ZrCast<CZRPersistStreamSaveXML>(&m_Stream))
        xml->WriteSectionLine(m_Name, true);
}

CZRPersistSection::~CZRPersistSection() {
    if (auto* dump = ZrCast<CZRPersistStreamDump>(&m_Stream))
        dump->EndSection();
    else if (auto* xml = ZrCast<CZRPersistStreamSaveXML>(&m_Stream))
        xml->WriteSectionLine(m_Name, false);
}

CZRPersistXMLSection::CZRPersistXMLSection(CZRPersistStream& stream, const char* name) : m_Stream(stream), m_Name(name) {
    if (auto* xml = ZrCast<CZRPersistStreamSaveXML>(&m_Stream)) xml->WriteSectionLine(m_Name, true);
}

CZRPersistXMLSection::~CZRPersistXMLSection() {
    if (auto* xml = ZrCast<CZRPersistStreamSaveXML>(&m_Stream)) xml->WriteSectionLine(m_Name, false);
}
