// game_context.h -- the games of one process and which of them is current.
//
// A game context owns what one game needs below and beside its game object: its world, its
// handle table and the script blocks registered under its handles, the script library and environment, the game object itself (GetCurrentGame answers the
// current context's) and the game clock's stop tick; it keeps, while it is not current, what the
// lower layers were pointed at for it (the three schedulers, the script state-hash word, the
// code store of a save or load). The layers below the session know nothing of contexts: each
// has a current instance that MakeGameContextCurrent sets.
//
// The process has a context of its own, current from the start, whose world and handle table are
// the process's own: one game per process never switches and runs exactly as without contexts.
// A game that runs beside another gets a new context (its world takes the process world's
// wiring: ports, hooks, command registry, and an empty script class registry when the game
// module made one), is made current for every step of its own, and is switched away between
// two steps, never inside one (a running script makes the switch fail an assertion).
//
// What stays one for the process (the game module's tables, the script string table, whose
// indices never reach a hash or a save: strings are saved and compared by their text, the
// millisecond clock, the shell and its requests) is shared by all contexts. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CCompiledCodeStore;
class CZRBasicGame;
class CZREnvironment;
class CScriptLibrary;
class CZRThreadManager;
class CZRWorld;
struct THandleTable;
struct TScriptBlockTable;

class CZRGameContext {
public:
    // A new context, not current: a world wired like the process's and an empty handle table.
    CZRGameContext();
    // Ends its game (End is the owner's: the game object and the world are deleted here, the
    // context made current for that) and makes the context that was current before current
    // again (the process's when that was this one).
    ~CZRGameContext();
    CZRGameContext(const CZRGameContext&) = delete;
    CZRGameContext& operator=(const CZRGameContext&) = delete;

    // The game of this context (GetCurrentGame while it is current).
    std::unique_ptr<CZRBasicGame> game;
    // The game clock's stop tick (GameStopTick while it is current).
    uint32_t stopTick = 0;

private:
    struct TProcess {};
    explicit CZRGameContext(TProcess);
    friend CZRGameContext& GetProcessGameContext();
    friend CZRGameContext* MakeGameContextCurrent(CZRGameContext* context);

    // Puts the lower layers' current instances into this context / points them at its own.
    void Keep();
    void Install();

    bool m_Process = false;
    std::unique_ptr<CZRWorld> m_World;  // null: the process's
    THandleTable* m_Handles = nullptr;  // null: the process's
    TScriptBlockTable* m_ScriptBlocks = nullptr;  // null: the process's
    CZRThreadManager* m_Schedulers[3] = {};
    uint32_t* m_ScriptStateWord = nullptr;
    CCompiledCodeStore* m_CodeStore = nullptr;
    std::unique_ptr<CZREnvironment> m_Environment;
    std::unique_ptr<CScriptLibrary> m_Library;
};

// The process's own context.
CZRGameContext& GetProcessGameContext();
// The current context.
CZRGameContext& CurrentGameContext();
// Makes `context` current (null: the process's); the lower layers' instances of the context that
// was current are kept in it. Answers that context.
CZRGameContext* MakeGameContextCurrent(CZRGameContext* context);

// Makes a context current for a scope and the one before current again at its end.
class CZRGameContextScope {
public:
    explicit CZRGameContextScope(CZRGameContext* context) : m_Previous(MakeGameContextCurrent(context)) {}
    ~CZRGameContextScope() { MakeGameContextCurrent(m_Previous); }
    CZRGameContextScope(const CZRGameContextScope&) = delete;
    CZRGameContextScope& operator=(const CZRGameContextScope&) = delete;

private:
    CZRGameContext* m_Previous;
};
