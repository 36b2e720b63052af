#include "session/game_context.h"

#include "engine/core/debug_assert.h"
#include "game/objects/sc_registry.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/thread_manager.h"
#include "script/code_store.h"
#include "script/environment.h"
#include "script/interpreter.h"
#include "script/script_library.h"
#include "script/script_value.h"
#include "script/scriptable.h"
#include "session/basic_game.h"

namespace game_context_detail {

// Null while the process's own context is current.
CZRGameContext* g_Current = nullptr;

}  // namespace game_context_detail

CZRGameContext::CZRGameContext(TProcess) : m_Process(true) {}

CZRGameContext::CZRGameContext()
    : m_World(std::make_unique<CZRWorld>()), m_Handles(NewHandleTable()), m_ScriptBlocks(NewScriptBlockTable()) {
    CZRWorld& process = GetProcessWorld();
    m_World->CopyWiring(process);
    // The script class registry is a part of the world that the game module makes empty and
    // every game fills at its start: this world gets its own, empty one.
    if (process.Part<CZRSCRegistry>()) {
        CZRGameContextScope scope(this);
        CreateSCRegistry();
    }
}

CZRGameContext::~CZRGameContext() {
    if (m_Process) return;
    CZRGameContext* before = MakeGameContextCurrent(this);
    if (before == this) before = nullptr;
    // The game and everything of the world go while they are current: their destructors reach
    // the world, the handles and the schedulers through the current ones.
    SetBasicGame(nullptr);
    DeleteEnvironment();
    m_World.reset();
    SetCurrentWorld(nullptr);
    // The scripts go after the objects that ran them.
    ResetScriptLibrary();
    MakeGameContextCurrent(before);
    DeleteHandleTable(m_Handles);
    DeleteScriptBlockTable(m_ScriptBlocks);
}

void CZRGameContext::Keep() {
    for (int i = 0; i < 3; ++i) m_Schedulers[i] = GetGameScheduler(i);
    m_ScriptStateWord = GetScriptStateHashWord();
    m_CodeStore = GetCurrentCodeStore();
    m_Environment = TakeEnvironment();
    m_Library = TakeScriptLibrary();
}

void CZRGameContext::Install() {
    SetCurrentWorld(m_World.get());
    SetCurrentHandleTable(m_Handles);
    SetCurrentScriptBlockTable(m_ScriptBlocks);
    SetGameSchedulers(m_Schedulers[0], m_Schedulers[1], m_Schedulers[2]);
    SetScriptStateHashWord(m_ScriptStateWord);
    SetCurrentCodeStore(m_CodeStore);
    PutEnvironment(std::move(m_Environment));
    PutScriptLibrary(std::move(m_Library));
}

CZRGameContext& GetProcessGameContext() {
    static CZRGameContext s_Process{CZRGameContext::TProcess{}};
    return s_Process;
}

CZRGameContext& CurrentGameContext() {
    using game_context_detail::g_Current;
    return g_Current ? *g_Current : GetProcessGameContext();
}

CZRGameContext* MakeGameContextCurrent(CZRGameContext* context) {
    using game_context_detail::g_Current;
    CZRGameContext& was = CurrentGameContext();
    CZRGameContext& next = context ? *context : GetProcessGameContext();
    if (&was == &next) return &was;
    // A switch happens between two steps of a game, never while one of its scripts runs.
    ZR_ASSERT(!GetCurrentInterpreter() && !GetRunningScriptable(), "no script runs across a switch of games");
    was.Keep();
    next.Install();
    g_Current = &next == &GetProcessGameContext() ? nullptr : &next;
    return &was;
}
