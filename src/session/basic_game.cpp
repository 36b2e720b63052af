#include "session/basic_game.h"

#include "engine/core/log.h"
#include "net/cmd_registry.h"
#include "session/game_state.h"

#include <cstdarg>
#include <cstdio>

CZRBasicGame::CZRBasicGame() : m_Pump(std::make_unique<CZRCmdPump>()) {}

// The pump goes first: its commands may name descriptions of the registry.
CZRBasicGame::~CZRBasicGame() {
    m_Pump.reset();
    m_Replays.Clear();
    if (GetCmdRegistry() == m_Registry.get()) SetCmdRegistry(nullptr);
}

ErrName CZRBasicGame::CreateCmdRegistry(const char* fileName) {
    if (GetCmdRegistry() == m_Registry.get()) SetCmdRegistry(nullptr);
    m_Registry = std::make_unique<CCmdRegistry>();
    if (ErrName err = m_Registry->RegisterCmds(fileName)) {
        m_Registry.reset();
        return err;
    }
    SetCmdRegistry(m_Registry.get());
    return nullptr;
}

int32_t CZRBasicGame::ResolveCmdRegistry(CZRSCRegistry& classes) {
    if (!m_Registry) return 0;
    const int32_t errors = m_Registry->Resolve(classes);
    if (errors) LogMessage("%s", kCmdResolveErrorsLine);
    return errors;
}

CZRPlayer* CZRBasicGame::GetPlayer(int32_t index) {
    return index >= 0 && index < kGamePlayerCount ? &GetGameState().players[index] : nullptr;
}

int32_t CZRBasicGame::GetLocalPlayerIndex() const { return GetGameState().localPlayer; }

bool CZRBasicGame::IsEditor() const { return GetGameState().editor; }

void CZRBasicGame::SendCmd(CZRCmdBase* cmd) { m_Pump->AddPendingCommand(cmd); }

void CZRBasicGame::Trace(const char* format, ...) {
    if (!hooks.tickTrace) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    hooks.tickTrace(line);
}

namespace {
std::unique_ptr<CZRBasicGame>& Game() {
    static std::unique_ptr<CZRBasicGame> game;
    return game;
}
}  // namespace

CZRBasicGame& GetBasicGame() {
    if (!Game()) Game() = std::make_unique<CZRBasicGame>();
    return *Game();
}

void ResetBasicGame() { Game().reset(); }
