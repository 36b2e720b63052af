/*
 * Keeps command descriptions in a vector that only grows, so a description's index is its position
 * there and stays valid. The registry owns the descriptions; the default lists hold plain pointers
 * to descriptions, and the global pointer only refers to a registry owned elsewhere.
 */
#include "net/cmd_registry.h"

namespace {
CCmdRegistry* g_CmdRegistry = nullptr;
}

CCmdDesc* CCmdRegistry::AddCmd(const char* name) {
    if (CCmdDesc* d = FindCmd(name)) return d;
    // The size before the push becomes the index, so the first command gets 0. A null name is not
    // found by FindCmd and is stored as an empty one.
    m_Cmds.push_back(std::make_unique<CCmdDesc>(static_cast<int32_t>(m_Cmds.size()), name ? name : ""));
    return m_Cmds.back().get();
}

CCmdDesc* CCmdRegistry::FindCmd(const char* name) const {
    int32_t i = FindCommandIndex(name);
    return i < 0 ? nullptr : m_Cmds[i].get();
}

int32_t CCmdRegistry::FindCommandIndex(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < m_Cmds.size(); ++i)
        if (m_Cmds[i]->GetName() == name) return static_cast<int32_t>(i);
    return -1;
}

CCmdDesc* CCmdRegistry::GetCmd(int32_t index) const {
    if (index < 0 || index >= GetCmdCount()) return nullptr;
    return m_Cmds[index].get();
}

void CCmdRegistry::AddDefaultCmd(CZRScriptClass* cls, const char* target, CCmdDesc* desc, bool ctrl) {
    if (!desc) return;
    m_Defaults[TDefaultKey(cls, target ? target : "", ctrl)].push_back(desc);
}

std::vector<CCmdDesc*> CCmdRegistry::GetDefaultCmds(const CZRScriptClass* cls, const char* target,
                                                    bool ctrl) const {
    auto it = m_Defaults.find(TDefaultKey(cls, target ? target : "", ctrl));
    return it == m_Defaults.end() ? std::vector<CCmdDesc*>() : it->second;
}

CCmdRegistry* GetCmdRegistry() { return g_CmdRegistry; }
void SetCmdRegistry(CCmdRegistry* registry) { g_CmdRegistry = registry; }
