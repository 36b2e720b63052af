#include "ingame/user_input.h"

#include "game/objects/map_obj.h"
#include "game/objects/obj_script_types.h"

#include <algorithm>

namespace {
CZRUserInput& Instance() {
    static CZRUserInput input;
    return input;
}
}  // namespace

void CZRUserInput::AddToSelection(CZRMapObj* object) {
    if (!object) return;
    const auto h = static_cast<uint16_t>(object->GetHandle());
    if (std::find(m_Selection.begin(), m_Selection.end(), h) == m_Selection.end()) m_Selection.push_back(h);
    object->SetMapFlags(kMapObjSelected);
}

void CZRUserInput::Deselect(CZRMapObj* object) {
    if (!object) return;
    const auto h = static_cast<uint16_t>(object->GetHandle());
    m_Selection.erase(std::remove(m_Selection.begin(), m_Selection.end(), h), m_Selection.end());
    object->ClearObjFlags(kMapObjSelected);
}

void CZRUserInput::ClearSelection() {
    for (uint16_t h : m_Selection) {
        if (CZRMapObj* o = ResolveObjRef({h, 0})) o->ClearObjFlags(kMapObjSelected);
    }
    m_Selection.clear();
}

std::vector<uint16_t> CZRUserInput::GetSelection() const {
    std::vector<uint16_t> out;
    for (uint16_t h : m_Selection) {
        if (ResolveObjRef({h, 0})) out.push_back(h);
    }
    return out;
}

CZRUserInput& GetUserInput() { return Instance(); }
void ResetUserInput() { Instance() = CZRUserInput(); }
