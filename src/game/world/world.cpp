/*
 * Gives a world its clock, its conversation registries and its copied wiring, and decides which
 * world is current. A null current pointer stands for the process's own world, which is built at
 * first use. GetWorld can therefore answer before SetCurrentWorld has been called.
 */
#include "game/world/world.h"

#include "game/world/conv_registry.h"
#include "object/thread_manager.h"

#include <atomic>

size_t world_detail::NextPartSlot() {
    static std::atomic<size_t> s_Next{0};
    return s_Next++;
}

void CZRWorld::ResetState() { m_State = TGameState{}; }

uint32_t CZRWorld::GetGameTime() const {
    CZRThreadManager* sync = GetGameScheduler(0);
    return sync ? sync->GetTime() : 0;
}

void CZRWorld::SetConversations(std::unique_ptr<CZRConvRegistry> global, std::unique_ptr<CZRConvRegistry> local) {
    m_GlobalConv = std::move(global);
    m_LocalConv = std::move(local);
}

void CZRWorld::DeleteConversations() {
    m_GlobalConv.reset();
    m_LocalConv.reset();
}

void CZRWorld::CopyWiring(const CZRWorld& from) {
    m_Ports = from.m_Ports;
    m_Hooks = from.m_Hooks;
    m_CmdRegistry = from.m_CmdRegistry;
}

namespace {
CZRWorld* g_CurrentWorld = nullptr;

CZRWorld& ProcessWorld() {
    // Never destroyed: the engine services a map needs to die may be gone at exit.
    static CZRWorld* s_World = new CZRWorld;
    return *s_World;
}
}  // namespace

CZRWorld& GetWorld() { return g_CurrentWorld ? *g_CurrentWorld : ProcessWorld(); }

CZRWorld& GetProcessWorld() { return ProcessWorld(); }

// The process's own world is stored as null, so passing its address and passing null leave the
// same state.
void SetCurrentWorld(CZRWorld* world) { g_CurrentWorld = world == &ProcessWorld() ? nullptr : world; }

void ResetWorld() { GetWorld().Reset(); }
