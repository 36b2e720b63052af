/*
 * Maps conversation names to the files that define them. Load walks a folder and parses each file
 * with the right ending; the reader calls back into BeginElement, which registers names under
 * m_CurrentFile. That field and m_SkipFile must therefore be set before each parse. Entries from
 * earlier loads stay, so names must be unique across folders.
 */
#include "game/world/conv_registry.h"

#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"

#include <cstring>

namespace {

bool HasConvEnding(const char* fileName) {
    static const char kEnding[] = ".conv.xml";
    // The length test comes first, so the pointer never steps back before the start of a short
    // name. "Intro.CONV.XML" passes, as case is ignored.
    const size_t n = std::strlen(fileName), m = sizeof kEnding - 1;
    return n >= m && StrCompareNoCase(fileName + n - m, kEnding) == 0;
}

}  // namespace

ErrName CZRConvRegistry::Load(const char* folder) {
    CScopeEntry scope("ConvRegistry.Load");
    if (CScopeTrace* t = GetScopeTrace()) t->Printf("%s ", folder ? folder : "");
    const std::string dir = folder ? folder : "";
    std::string prefix = dir;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';

    TFindData fd;
    ErrName err = FileFindFirst(&fd, dir.c_str());
    // A folder that cannot be searched is logged and counts as nothing to load, not as an error.
    if (err) {
        FileFindClose(&fd);
        LogMessage("Empty or invalid directory specified for CZRConvRegistry::Load");
        return nullptr;
    }
    do {
        if (fd.name && HasConvEnding(fd.name)) {
            m_CurrentFile = prefix + fd.name;
            m_SkipFile = false;
            CXMLReader reader(this);
            reader.ParseFile(m_CurrentFile.c_str(), 2048);  // a broken file keeps what it registered
        }
    } while (!(err = FileFindNext(&fd)));
    FileFindClose(&fd);
    m_CurrentFile.clear();
    // Running out of files is the normal end of the walk; another error goes to the caller, with
    // the entries registered so far kept.
    return err == ERR_FILENOTFOUND || err == ERR_NOMOREFILES ? nullptr : err;
}

std::string CZRConvRegistry::FindPath(const std::string& name) const {
    auto it = m_Entries.find(name);
    return it == m_Entries.end() ? std::string() : it->second;
}

void CZRConvRegistry::BeginElement(CXMLReader*, TXMLElement* e) {
    // After a bad conversation the rest of its file is ignored, while those registered before it
    // stay.
    if (m_SkipFile || StrCompareNoCase(e->name, "conversation") != 0) return;
    const char* raw = FindXMLAttribute(e, "name");
    const std::string name = raw ? UnescapeXMLText(raw) : std::string();
    // An empty name is never stored, so it passes this test and reaches its own message below.
    if (m_Entries.count(name)) {
        LogMessage("Conversations with duplicate names detected ('%s')!", name.c_str());
        m_SkipFile = true;
    } else if (name.empty()) {
        LogMessage("Conversation without a name attribute (file %s)!", m_CurrentFile.c_str());
        m_SkipFile = true;
    } else {
        m_Entries.emplace(name, m_CurrentFile);
    }
}

void CZRConvRegistry::EndElement(CXMLReader*, TXMLElement*) {}
