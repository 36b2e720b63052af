/*
 * Builds a table of named cursors from an XML file and puts one of them on the window. Load passes
 * this object to the reader as its handler, so BeginElement fills the table while ParseFile runs,
 * and "default" is chosen only afterwards. The window and its window system get plain pointers,
 * while the table and the list of replaced cursors keep ownership.
 */
#include "app/cursor_manager.h"

#include "engine/core/scope_trace.h"
#include "engine/graphics/os_window.h"
#include "engine/graphics/window_system.h"

#include <cstring>
#include <strings.h>

namespace cursor_manager_detail {
CZRCursorManager* g_Manager = nullptr;
}

CZRCursorManager::CZRCursorManager(CSystemWindow* mainWindow) : m_Window(mainWindow) {}

CZRCursorManager::~CZRCursorManager() {
    // The window system must not keep showing a cursor that is about to go.
    if (m_Current && m_Window) {
        if (m_Window->GetCursor() == m_Current) m_Window->SetCursor(nullptr);
        if (CWindowSystem* ws = m_Window->WindowSystem(); ws && ws->GetCursor() == m_Current) ws->SetCursor(nullptr);
    }
}

ErrName CZRCursorManager::Load(const char* path) {
    CScopeEntry scope("CursorManager.Load");
    if (CScopeTrace* trace = GetScopeTrace()) trace->Append(path ? path : "");
    CXMLReader reader(this);
    // The parse result is dropped. What decides is whether the table now holds "default", which
    // may come from an earlier Load.
    reader.ParseFile(path, 2048);
    return SetCursor("default") ? ERR_INVALIDFORMAT : nullptr;
}

ErrName CZRCursorManager::SetCursor(const char* name) {
    CWinCursor* found = Find(name);
    ErrName answer = nullptr;
    if (!found) {
        found = Find("default");
        if (!found) return ERR_NOTFOUND;
        // The fallback is shown, but the caller still learns that its name was unknown.
        answer = ERR_NOTFOUND;
    }
    m_Current = found;
    if (m_Window) {
        m_Window->SetCursor(found);
        if (CWindowSystem* ws = m_Window->WindowSystem()) ws->SetCursor(found);
    }
    return answer;
}

CWinCursor* CZRCursorManager::Find(const char* name) const {
    auto it = m_Table.find(name ? name : "");
    return it == m_Table.end() ? nullptr : it->second.get();
}

void CZRCursorManager::BeginElement(CXMLReader*, TXMLElement* element) {
    if (!element || !element->name || strcasecmp(element->name, "cursor") != 0) return;
    // An absent attribute leaves its empty string, so an element without a name is filed under "".
    const char* name = "";
    const char* id = "";
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
        const TXMLAttribute& a = element->attributes[i];
        if (!std::strcmp(a.name, "name")) name = a.value;
        else if (!std::strcmp(a.name, "id")) id = a.value;
        // "file", "transpx", "transpy", "hotx" and "hoty" say nothing the resource does not.
    }
    auto cursor = std::make_unique<CWinCursor>(id);
    std::unique_ptr<CWinCursor>& slot = m_Table[name];
    // The old cursor is parked, not destroyed, because m_Current or the window may still point at
    // it.
    if (slot) m_Replaced.push_back(std::move(slot));
    slot = std::move(cursor);
}

void CZRCursorManager::EndElement(CXMLReader*, TXMLElement*) {}

CZRCursorManager* GetCursorManager() { return cursor_manager_detail::g_Manager; }
void SetCursorManager(CZRCursorManager* manager) { cursor_manager_detail::g_Manager = manager; }

void SetGameCursor(const char* name) {
    if (CZRCursorManager* m = GetCursorManager()) m->SetCursor(name);
}
