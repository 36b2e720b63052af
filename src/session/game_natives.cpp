/*
 * Implements the native functions that game scripts call for the view, sound, running other
 * scripts, translation, game speed, exploration, scores and saving. Natives take their arguments
 * off the script stack from the last declared to the first, work through the world's ports, the
 * current game or the session's part of the world, and push a result where they have one. The two
 * that must wait, ChangeMap and SaveAdventure, put their arguments back with a zero flag and are
 * called again later. The table kGameNatives ties the functions to script names and argument
 * types, and its order is part of the contract with compiled scripts. Public functions after the
 * table hold the calculations and the resets of shared session state.
 */
#include "session/game_natives.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/map_area.h"
#include "game/queries/query.h"
#include "game/queries/query_script_values.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/world/player.h"
#include "game/world/ports/commands.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/network.h"
#include "game/world/ports/session.h"
#include "game/world/ports/sound.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "script/builtin_types.h"
#include "script/game/script_modules.h"
#include "script/interpreter.h"
#include "script/script_engine.h"
#include "script/script_errors.h"
#include "script/script_compile.h"
#include "script/script_library.h"
#include "script/script_string.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/player_stats.h"
#include "session/presentation.h"
#include "session/session_world.h"
#include "session/team_status.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace game_natives_detail {

constexpr char kConstantsFile[] = "data/zrConst.ini";
// The script slot of the map that _Run starts its scripts in.
constexpr uint32_t kRunSlot = 9;
// Bounds both forms of SetWinLoseStatus. It is separate from kGamePlayerCount, which limits the
// players in EndGame, ExploreCircle and the team scores.
constexpr int32_t kTeamStatusLines = 8;

// The frame rate's display is the program's, kept for the process; the natives' state of a game is
// kept with the session's part of the world.
bool g_ShowFrameRate = false;

// May give null when no game is current, so the natives test the result and fall back to a default
// value or do nothing.
CZRBasicGame* Game() { return GetCurrentGame(); }
CZRMap* Map() { return GetWorld().GetMap(); }

// The bounds are inclusive on all four sides. The answer is false without a map, so code that has
// passed this test may use Map() without checking it again.
bool InsideMap(TPoint p) {
    CZRMap* map = Map();
    if (!map) return false;
    const TRect& r = map->GetBounds();
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// A null text becomes an empty script string, so the script still receives a value.
void PushStr(CScriptStack& st, const char* text) { PushScriptStr(st, NewScriptString(text ? text : "")); }

// Pushed in field order, which leaves bottom on top of the stack.
void PushRect(CScriptStack& st, const TRect& r) {
    st.PushI32(r.left);
    st.PushI32(r.top);
    st.PushI32(r.right);
    st.PushI32(r.bottom);
}

// A path that _Run, Run and IRun may open: below "data/" or "CurrentGame/" (any case), without
// a ".." component, a drive or a leading separator.
bool IsRunnableScriptPath(const char* path) {
    if (!path || !path[0]) return false;
    const bool underData = !strncasecmp(path, "data/", 5) || !strncasecmp(path, "data\\", 5);
    const bool underGame = !strncasecmp(path, "CurrentGame/", 12) || !strncasecmp(path, "CurrentGame\\", 12);
    if (!underData && !underGame) return false;
    // The prefix test has already ruled out a leading separator or drive. Refusing a colon
    // anywhere also covers one further along the path.
    if (std::strchr(path, ':')) return false;
    std::string part;
    // The loop handles the terminator like a separator, so the last component is checked too:
    // "data/.." is refused at its end. Only a component that is exactly ".." counts, so
    // "data/a..b.vs" passes.
    for (const char* c = path;; ++c) {
        if (*c == '/' || *c == '\\' || !*c) {
            if (part == "..") return false;
            part.clear();
            if (!*c) break;
        } else {
            part += *c;
        }
    }
    return true;
}

// The first line of the latest compilation's messages ("" when none).
std::string LastCompileErrorText() {
    const std::string& all = GetLastCompileMessages();
    // Without a newline, find gives npos and substr takes the whole text. Messages with "\r\n"
    // line ends would leave a "\r" behind, which the next loop strips.
    std::string first = all.substr(0, all.find('\n'));
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.pop_back();
    return first;
}

// Latent natives: the interpreter keeps a one-byte flag above the arguments, 1 on the first call
// and 0 when the call comes again. A native that asks to be called again leaves the arguments
// and the flag where they are.
bool IsLatentRecall(CScriptStack& st) {
    // The flag is only looked at, not popped, so the caller must drop that byte before it reads
    // its arguments. If Top gives null, the call counts as a first one.
    const uint8_t* flag = st.Top(1);
    return flag && *flag == 0;
}
// Sets the wait before the next call, if the interpreter offers a place for it. The caller must
// already have the arguments and a zero flag on the stack when it returns this value.
int CallAgainAfter(int32_t ms) {
    if (int32_t* target = GetCallIntervalTarget()) *target = ms;
    return kNativeAgain;
}

// ---- view, media and input ----

int ViewPosN(CScriptStack& st, const ScriptOperand&) {
    TRect view{0, 0, -1, -1};
    TPoint at{0, 0};
    // The middle of the visible rectangle is a screen position and has to be converted to map
    // coordinates. If the view has no visible rectangle, the script gets the point 0, 0.
    if (GetWorld().Ports().view->GetVisibleRect(&view)) at = ScreenToMap((view.left + view.right) / 2, (view.top + view.bottom) / 2);
    PushScriptPoint(st, at);
    return kNativeDone;
}

int ViewN(CScriptStack& st, const ScriptOperand&) {
    // bLock is declared last and so lies on top of the stack. Swapping these two pops would read
    // the point's bytes as the flag.
    const bool lock = st.PopU8() != 0;
    const TPoint where = PopScriptPoint(st);
    CenterViewOn(where, lock);
    return kNativeDone;
}

// The name is popped even when it is empty, which keeps the stack balanced; an empty name starts
// no sound.
void CreateSound(CScriptStack& st, int32_t priority, int32_t channel) {
    const ScriptStrArg name(st);
    if (name.Text()[0]) GetWorld().Ports().sound->CreateSound(name.Text(), priority, channel, -1, -1, 0, 100);
}
int PlayMusicN(CScriptStack& st, const ScriptOperand&) {
    // Music uses channel 1, the channel that MusicPlaying asks about, so the two numbers must stay
    // the same. Other sounds go to channel 6 with a lower priority number.
    CreateSound(st, 500, 1);
    return kNativeDone;
}
int PlaySoundN(CScriptStack& st, const ScriptOperand&) {
    CreateSound(st, 300, 6);
    return kNativeDone;
}
int MusicPlayingN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, GetWorld().Ports().sound->IsChannelPlaying(1));
    return kNativeDone;
}
int ToggleFPSN(CScriptStack&, const ScriptOperand&) {
    g_ShowFrameRate = !g_ShowFrameRate;
    return kNativeDone;
}
int BlockUserInputN(CScriptStack&, const ScriptOperand&) {
    GetWorld().Ports().ui->BlockUserInput(true, true);
    return kNativeDone;
}
int UnblockUserInputN(CScriptStack&, const ScriptOperand&) {
    GetWorld().Ports().ui->BlockUserInput(false, true);
    return kNativeDone;
}
void SetViewLocked(int32_t v) {
    if (CZRBasicGame* g = Game()) g->viewLocked = v;
}
int LockViewN(CScriptStack&, const ScriptOperand&) {
    SetViewLocked(1);
    return kNativeDone;
}
int UnlockViewN(CScriptStack&, const ScriptOperand&) {
    SetViewLocked(0);
    return kNativeDone;
}
int IsViewLockedN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, Game() && Game()->viewLocked != 0);
    return kNativeDone;
}
int StartViewFollowUnitN(CScriptStack& st, const ScriptOperand&) {
    // The argument is popped before any check, so the early returns leave the stack balanced.
    CZRMapObj* unit = PopMapObj(st);
    CZRBasicGame* g = Game();
    if (!unit) {
        ReportInvalidParam(1, "StartViewFollow");
        return kNativeDone;
    }
    if (g) {
        g->viewLocked = 1;
        // The game keeps the unit's handle and not its pointer, so the unit has to be looked up
        // again whenever it is needed. 0xFFFF stands for no unit, as StopViewFollow sets it.
        g->viewFollowHandle = unit->GetHandle();
    }
    return kNativeDone;
}
int StopViewFollowN(CScriptStack&, const ScriptOperand&) {
    if (CZRBasicGame* g = Game()) {
        g->viewLocked = 0;
        g->viewFollowHandle = 0xFFFF;
    }
    return kNativeDone;
}
// The overload for a named object. It follows the first object in the name's query list and
// ignores the others, and it settles on that object now: the handle is stored, not the query.
int StartViewFollowNamedN(CScriptStack& st, const ScriptOperand&) {
    const ScriptQueryArg named(st);
    CZRBasicGame* g = Game();
    if (!named.query || !named.IsAlive()) {
        ReportInvalidObject("StartViewFollow");
        return kNativeDone;
    }
    const TQueryList& list = named.query->GetList();
    // An empty list, a handle that no longer resolves and an object that is not a unit all end up
    // as null here, and are reported in the same way as a dead unit.
    CZRMapObj* unit = list.empty() ? nullptr : CZRMapObj::AsUnitObj(ResolveObjRef({list.front(), 0}));
    if (!unit || IsScriptObjDead(unit)) {
        ReportScriptError("StartViewFollow: Named object is dead");
        if (g) g->viewFollowHandle = 0xFFFF;
        return kNativeDone;
    }
    if (g) {
        g->viewLocked = 1;
        g->viewFollowHandle = unit->GetHandle();
    }
    return kNativeDone;
}
int PlayMovieN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg file(st);
    IZRPresentation& presentation = GetPresentation();
    presentation.BeginMovie();
    CZRBasicGame* g = Game();
    // The game is paused while the movie plays, and the dialog for a paused game is hidden once
    // Pause has been called. Resume follows whatever PlayMovie returns, so a movie that fails does
    // not leave the game paused.
    if (g) {
        g->Pause(0);
        g->HidePausedDialog();
    }
    const bool played = presentation.PlayMovie(file.Text());
    if (g) g->Resume(0);
    PushScriptBool(st, played);
    return kNativeDone;
}

// ---- running scripts and translating texts ----

int RunForcedN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg name(st);
    const char* script = name.Text();
    if (!script[0]) {
        PushScriptBool(st, false);
        return kNativeDone;
    }
    // LoadFile and RunScript return an error name, null on success, which is why their results are
    // negated. The true asks for a forced load, unlike LoadForRun, and the path check comes first
    // so that a refused path never reaches the library.
    bool ok = IsRunnableScriptPath(script) && !GetScriptLibrary().LoadFile(script, script, "void", true);
    if (ok) {
        CZRMap* map = Map();
        // The script is started on the map's script host in slot kRunSlot, where Run and IRun go
        // through the library instead. Without a map or a host, _Run gives false.
        CZRScriptable* host = map ? map->GetScriptHost() : nullptr;
        ok = host && !host->RunScript(kRunSlot, script, 0, 100, nullptr, 0);
    }
    if (!ok) LogMessage("\nCannot run '%s' script", script);
    PushScriptBool(st, ok);
    return kNativeDone;
}

// Loads (not forced) and reports a failure; false when the script cannot run.
bool LoadForRun(const char* script, const char* signature) {
    // A refused path becomes ERR_BADPARAMS without a call to the library, so both kinds of failure
    // share the log line below.
    ErrName err = IsRunnableScriptPath(script) ? GetScriptLibrary().LoadFile(script, script, signature, false)
                                               : ERR_BADPARAMS;
    if (!err) return true;
    // ERR_UNKNOWN says nothing by itself, so the first compiler message is logged in its place
    // when there is one. Other errors are logged by their own name.
    const std::string why = err == ERR_UNKNOWN ? LastCompileErrorText() : std::string();
    LogMessage("\nError compiling %s: %s", script, why.empty() ? err : why.c_str());
    return false;
}

// Indexed by the number of int arguments, so entry 2 is "void, int i1, int i2". The first word is
// the script's return type, and the entries must run from 0 to the largest N used by the table of
// natives.
const char* const kRunSignatures[] = {"void", "void, int i1", "void, int i1, int i2", "void, int i1, int i2, int i3",
                                      "void, int i1, int i2, int i3, int i4",
                                      "void, int i1, int i2, int i3, int i4, int i5"};
const char* const kIRunSignatures[] = {"int", "int, int i1", "int, int i1, int i2", "int, int i1, int i2, int i3",
                                       "int, int i1, int i2, int i3, int i4",
                                       "int, int i1, int i2, int i3, int i4, int i5"};

// The extra element in both arrays keeps them from having zero length when N is 0.
template <uint32_t N> int RunN(CScriptStack& st, const ScriptOperand&) {
    int32_t values[N + 1] = {};
    // The last argument is on top, so the array is filled from its end. For Run("x", 7, 8) the 8
    // goes to values[1], then the 7 to values[0], and the name is popped last.
    for (uint32_t i = N; i > 0; --i) values[i - 1] = st.PopI32();
    const ScriptStrArg name(st);
    if (!LoadForRun(name.Text(), kRunSignatures[N])) return kNativeDone;
    ScriptArg args[N + 1];
    // The arguments are made from pointers into values, 4 bytes each, so values must live until
    // Run has returned.
    for (uint32_t i = 0; i < N; ++i) args[i] = ScriptArg::Value(&values[i], 4);
    GetScriptLibrary().Run(name.Text(), args, N);
    return kNativeDone;
}

// Works like RunN, but the script returns an int. The result is 0 when the script cannot be
// loaded, no handle can be registered or the run reports an error, so a script cannot tell these
// cases from a true 0.
template <uint32_t N> int IRunN(CScriptStack& st, const ScriptOperand&) {
    int32_t values[N + 1] = {};
    for (uint32_t i = N; i > 0; --i) values[i - 1] = st.PopI32();
    const ScriptStrArg name(st);
    int32_t result = 0;
    if (LoadForRun(name.Text(), kIRunSignatures[N])) {
        // The script's result goes through a reference to a temporary int on a local handle.
        uint8_t cell[4] = {};
        const uint16_t handle = RegisterScriptBlock(cell, sizeof cell);
        if (handle != kNullScriptHandle) {
            ScriptArg args[N + 1];
            // The reference for the result takes the first place and the ints move up by one, so N
            // + 1 arguments are passed. IRun("x", 7) passes the reference and then 7.
            args[0] = ScriptArg::Ref({handle, 0});
            for (uint32_t i = 0; i < N; ++i) args[i + 1] = ScriptArg::Value(&values[i], 4);
            if (!GetScriptLibrary().Run(name.Text(), args, N + 1)) result = static_cast<int32_t>(LoadLE32(cell));
            // cell lives on this function's stack, so its handle must be removed before the block
            // ends, whether the run succeeded or not. Otherwise the handle would refer to memory
            // that is gone.
            UnregisterScriptBlock(handle);
        }
    }
    st.PushI32(result);
    return kNativeDone;
}

int SettlementRunN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg name(st);
    // The settlement is declared before the script's name and so is popped after it.
    const ScriptRef settlement = st.PopRef();
    if (!LoadForRun(name.Text(), "void, Settlement set")) return kNativeDone;
    uint8_t bytes[kScriptRefSize];
    // A reference travels as raw bytes: the handle in bytes 0 and 1, then the offset from byte 2,
    // both little-endian. The layout must match what the script expects of a Settlement argument.
    StoreLE16(bytes, settlement.handle);
    StoreLE32(bytes + 2, static_cast<uint32_t>(settlement.offset));
    const ScriptArg arg = ScriptArg::Value(bytes, sizeof bytes);
    GetScriptLibrary().Run(name.Text(), &arg, 1);
    return kNativeDone;
}

// The name under which the running code is stored in the library, or "".
const char* RunningScriptName() {
    const CInterpreter* running = GetCurrentInterpreter();
    const char* name = running ? GetScriptLibrary().FindNameByCode(running->GetCodeBlock()) : nullptr;
    return name ? name : "";
}

int TranslateN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg key(st);
    CZRLanguageList* languages = GetLanguageList();
    // The running script's name goes along as the context of the lookup. Without a language list
    // both tables are null, and the script gets its key back.
    const std::string text = TranslateText(languages ? languages->GetMainTable() : nullptr,
                                           languages ? languages->GetAdventureTable() : nullptr, key.Text(),
                                           RunningScriptName());
    PushStr(st, text.c_str());
    return kNativeDone;
}

template <uint32_t N> int TranslatefN(CScriptStack& st, const ScriptOperand&) {
    std::vector<std::string> params(N);
    // Parameters come off the stack last first and are stored by position, so params[0] is the
    // first one after the key. The text is copied into a std::string because p is gone at the end
    // of each round.
    for (uint32_t i = N; i > 0; --i) {
        const ScriptStrArg p(st);
        params[i - 1] = p.Text();
    }
    const ScriptStrArg key(st);
    CZRLanguageList* languages = GetLanguageList();
    const std::string text = TranslateFormat(languages ? languages->GetMainTable() : nullptr,
                                             languages ? languages->GetAdventureTable() : nullptr, key.Text(), params);
    PushStr(st, text.c_str());
    return kNativeDone;
}

// ---- game state ----

void SendSpeed(int32_t speed) {
    // A speed change is sent to the game as a command and not written into it here, so GetSpeed
    // may still give the old value right after this call. Nothing is sent if no command could be
    // made.
    CZRBasicGame* g = Game();
    if (!g) return;
    if (CZRCmdBase* cmd = GetWorld().Ports().commands->MakeSetSpeed(speed)) g->SendCmd(cmd);
}
int SetSpeedN(CScriptStack& st, const ScriptOperand&) {
    const int32_t speed = st.PopI32();
    // The argument is popped first, then dropped when the game's speed is locked.
    if (Game() && !Game()->speedLocked) SendSpeed(speed);
    return kNativeDone;
}
int GetSpeedN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(Game() ? Game()->GetSpeed() : 0);
    return kNativeDone;
}
int TogglePauseN(CScriptStack&, const ScriptOperand&) {
    CZRBasicGame* g = Game();
    if (!g) return kNativeDone;
    // A reference, so the assignment below writes the remembered speed into the session. Speed 1
    // plays the part of the pause: at speed 1000 the first call stores 1000 and sends 1, and a
    // later call that finds speed 1 sends 1000 again.
    int32_t& toggleSpeed = SessionWorld().toggleSpeed;
    if (g->GetSpeed() == 1) {
        SendSpeed(toggleSpeed);
    } else {
        toggleSpeed = g->GetSpeed();
        SendSpeed(1);
    }
    return kNativeDone;
}
int GetConstN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg id(st);
    // The constants file is read anew at each call, so a script that needs a value often should
    // keep it. A failed load or lookup gives 0, the same as a constant that is 0.
    CHashIni ini(32, 128);
    int32_t value = 0;
    if (ini.Load(kConstantsFile) || ini.GetInt("GamePlay", id.Text(), &value)) value = 0;
    st.PushI32(value);
    return kNativeDone;
}
int RandN(CScriptStack& st, const ScriptOperand&) {
    const int32_t max = st.PopI32();
    // rand(6) asks for a number from 0 to 5. The subtraction is done in 64 bits because max - 1
    // would overflow for the smallest int. The generator belongs to the world's state and is
    // shared with RandomOffset, so an added or dropped draw changes the numbers that follow.
    st.PushI32(GetWorld().State().syncRandom.Random(0, static_cast<int32_t>(static_cast<int64_t>(max) - 1)));
    return kNativeDone;
}
int RandomOffsetN(CScriptStack& st, const ScriptOperand&) {
    const int32_t r = st.PopI32();
    CLcgRandom& random = GetWorld().State().syncRandom;
    // y is drawn before x. Exchanging the two lines would give each axis the other's number and
    // change the outcome for the same generator state.
    const int32_t y = random.Random(-r, r);
    const int32_t x = random.Random(-r, r);
    PushScriptPoint(st, TPoint{x, y});
    return kNativeDone;
}

// Takes the player number as scripts count it, from 1, while the world's player array starts at 0.
// A number out of range, or a map without exploration, is passed over without a report.
void ExploreFor(int32_t player, TPoint centre, int32_t radius) {
    if (player < 1 || player > kGamePlayerCount) return;
    CZRMap* map = Map();
    CZRExploration* exploration = map ? map->GetExploration() : nullptr;
    if (!exploration) return;
    exploration->ExploreCircle(centre.x, centre.y, radius, GetWorld().State().players[player - 1].viewflags);
}
int ExploreCircleN(CScriptStack& st, const ScriptOperand&) {
    const int32_t radius = st.PopI32();
    const TPoint centre = PopScriptPoint(st);
    const int32_t player = st.PopI32();
    ExploreFor(player, centre, radius);
    return kNativeDone;
}
int ExploreAreaN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg name(st);
    const int32_t player = st.PopI32();
    CZRArea* area = FindAreaByName(name.Text());
    if (!area) {
        ReportScriptErrorf("Could not find area named '%.200s' in function 'ExploreArea'. Check the spelling.", name.Text());
        return kNativeDone;
    }
    const TPoint centre = area->GetCenter();
    // The radius is the distance from the centre to the lower edge. An area with its centre at y
    // 700 and its bottom at 900 is explored with radius 200; its width plays no part.
    ExploreFor(player, centre, area->GetBounds().bottom - centre.y);
    return kNativeDone;
}
int PartyN(CScriptStack& st, const ScriptOperand&) {
    // The party's handles are copied into a new list, so later changes to the party do not reach a
    // list the script already holds. If no list could be made, a null list is pushed.
    ObjList* list = NewObjList();
    if (list)
        for (uint16_t h : GetWorld().State().partyList) list->Handles().push_back(h);
    PushObjListValue(st, list);
    return kNativeDone;
}
int GetTimeN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(static_cast<int32_t>(GetWorld().GetGameTime()));
    return kNativeDone;
}
int EndGameN(CScriptStack& st, const ScriptOperand&) {
    const bool lose = st.PopU8() != 0;
    const int32_t player = st.PopI32();
    if (player < 1 || player > kGamePlayerCount) {
        ReportScriptErrorf("EndGame: player should be between 1 and %d", kGamePlayerCount);
        return kNativeDone;
    }
    // Cleared before PlayerLeaves, so that a message set during that call is kept. After an
    // invalid player number the old message stays.
    SessionWorld().endGameMessage.clear();
    if (CZRBasicGame* g = Game()) g->PlayerLeaves(player - 1, lose);
    return kNativeDone;
}
int IsMultiplayerN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, GetWorld().Ports().network->HasConnectedPeers());
    return kNativeDone;
}

// The local selection's objects that still exist.
std::vector<CZRMapObj*> Selected() {
    std::vector<CZRMapObj*> out;
    for (uint16_t h : GetWorld().Ports().ui->GetSelection())
        if (CZRMapObj* o = ResolveObjRef({h, 0})) out.push_back(o);
    return out;
}
int SelAvgLevelN(CScriptStack& st, const ScriptOperand&) {
    // The sum is rounded to the nearest whole number by adding half of n before dividing: levels 3
    // and 4 give (7 + 1) / 2 = 4. Objects that are not units are left out, and a selection without
    // units counts as level 1.
    uint32_t sum = 0, n = 0;
    for (CZRMapObj* o : Selected())
        if (auto* u = ZrCast<CZRUnit>(CZRMapObj::AsUnitObj(o))) sum += static_cast<uint32_t>(u->GetLevel()), ++n;
    st.PushI32(n ? static_cast<int32_t>((sum + n / 2) / n) : 1);
    return kNativeDone;
}
int SelAvgFoodN(CScriptStack& st, const ScriptOperand&) {
    uint32_t sum = 0, n = 0;
    for (CZRMapObj* o : Selected()) {
        if (auto* u = ZrCast<CZRUnit>(CZRMapObj::AsUnitObj(o))) sum += static_cast<uint32_t>(u->GetFood()), ++n;
        // A hero also brings in the units of its army, which the hook lists by handle. A hero with
        // food 10 leading units with 4 and 5 gives (19 + 1) / 3 = 6. Without the hook the hero
        // counts alone.
        if ((o->dwFlags & kMapObjHero) && Game() && Game()->hooks.heroArmy) {
            std::vector<uint16_t> held;
            Game()->hooks.heroArmy(o, &held);
            for (uint16_t h : held)
                if (auto* m = ZrCast<CZRUnit>(ResolveObjRef({h, 0}))) sum += static_cast<uint32_t>(m->GetFood()), ++n;
        }
    }
    st.PushI32(n ? static_cast<int32_t>((sum + n / 2) / n) : 0);
    return kNativeDone;
}
// Adds up what the selected wagons of one type carry. SelectionGold asks for type 0 and
// SelectionFood for type 1; other objects and other wagon types add nothing.
int32_t SelectionLoad(int32_t type) {
    int32_t sum = 0;
    for (CZRMapObj* o : Selected())
        if (auto* w = ZrCast<CZRWagon>(o); w && w->GetType() == type) sum += w->GetAmount();
    return sum;
}
int SelectionGoldN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(SelectionLoad(0));
    return kNativeDone;
}
int SelectionFoodN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(SelectionLoad(1));
    return kNativeDone;
}
int SetDifficultyN(CScriptStack& st, const ScriptOperand&) {
    const int32_t d = st.PopI32();
    if (d < 0 || d > 2) {
        ReportScriptError("SetDifficulty: The difficulties allowed are 0, 1 and 2 (easy/normal/hard)");
        return kNativeDone;
    }
    if (CZRBasicGame* g = Game()) g->difficulty = d;
    return kNativeDone;
}
int GetDifficultyN(CScriptStack& st, const ScriptOperand&) {
    st.PushI32(Game() ? Game()->difficulty : 0);
    return kNativeDone;
}
int GetMapRectN(CScriptStack& st, const ScriptOperand&) {
    // Without a map the script gets a rectangle whose right and bottom lie before its left and
    // top, which marks it as empty.
    PushRect(st, Map() ? Map()->GetBounds() : TRect{0, 0, -1, -1});
    return kNativeDone;
}
int MapNameN(CScriptStack& st, const ScriptOperand&) {
    PushStr(st, Game() ? Game()->mapName.c_str() : "");
    return kNativeDone;
}

int ChangeMapN(CScriptStack& st, const ScriptOperand&) {
    // The flag must be read before it is dropped, since the pops that follow uncover the arguments
    // beneath it.
    const bool recall = IsLatentRecall(st);
    st.Drop(1);
    const ScriptStrArg entry(st);
    const ScriptStrArg name(st);
    // The second call has nothing left to do: it has popped its arguments, and the script goes on
    // after the wait.
    if (recall) return kNativeDone;
    CZRBasicGame* g = Game();
    if (!g || !g->adventure) {
        ReportScriptError("ChangeMap: Maps can be changed only in adventure mode");
        return kNativeDone;
    }
    // The table leads from key to map name, but scripts give the name, so it is searched by value.
    // The comparison is exact, including case, and the first match is taken.
    for (const auto& [key, mapName] : g->mapTable) {
        if (mapName == name.Text()) {
            GetWorld().Ports().session->ChangeAdventureMap(key, entry.Text());
            // The arguments and the flag go back for the second call.
            PushStr(st, name.Text());
            PushStr(st, entry.Text());
            // The zero marks the next call as a repeated one. It must go on last, after name and
            // entry in their declared order, because IsLatentRecall looks at the top byte.
            st.PushU8(0);
            return CallAgainAfter(2500);
        }
    }
    ReportScriptErrorf("ChangeMap: No map is named %.200s", name.Text());
    std::string dump = std::string("\nMap ") + name.Text() + " not found, dumping all maps:\n";
    for (const auto& [key, mapName] : g->mapTable) dump += "\n \t" + key + "->" + mapName + "\n";
    LogMessage("%s", dump.c_str());
    return kNativeDone;
}

int SetNextSeasonN(CScriptStack& st, const ScriptOperand&) {
    const ScriptStrArg name(st);
    // 0 means that the name was not recognised; such a call is ignored without a report. Case does
    // not matter in the three names.
    int32_t season = 0;
    if (!strcasecmp(name.Text(), "spring")) season = 1;
    else if (!strcasecmp(name.Text(), "autumn")) season = 2;
    else if (!strcasecmp(name.Text(), "winter")) season = 3;
    if (season && Game()) Game()->SetNextSeason(season);
    return kNativeDone;
}

// Scripts number players from 1 and the Calc functions from 0. A number out of range gives 0, as
// TeamAverage refuses it.
template <int32_t (*Calc)(int32_t)> int TeamScoreN(CScriptStack& st, const ScriptOperand&) {
    const int32_t team = st.PopI32();
    st.PushI32(Calc(team - 1));
    return kNativeDone;
}

void SetStatusLine(int32_t player, const char* text, bool flag) {
    CZRBasicGame* g = Game();
    if (!g) return;
    // If the hook is set it takes the text in place of the status object of the current map. Lines
    // are counted from 0 here, so both callers convert before they call.
    if (g->hooks.setTeamStatusLine) g->hooks.setTeamStatusLine(player, text, flag ? 1 : 0);
    else if (CZRTeamStatus* status = g->MapScope().teamStatus.get()) status->SetLine(player, text, flag ? 1 : 0);
}
int SetWinLoseStatusN(CScriptStack& st, const ScriptOperand&) {
    const bool flag = st.PopU8() != 0;
    const ScriptStrArg text(st);
    const int32_t player = st.PopI32();
    if (player < 1 || player > kTeamStatusLines) {
        ReportScriptErrorf("SetWinLoseStatus: player should be between 1 and %d", kTeamStatusLines);
        return kNativeDone;
    }
    SetStatusLine(player - 1, text.Text(), flag);
    return kNativeDone;
}
int SetWinLoseStatusAllN(CScriptStack& st, const ScriptOperand&) {
    const bool flag = st.PopU8() != 0;
    const ScriptStrArg text(st);
    for (int32_t i = 0; i < kTeamStatusLines; ++i) SetStatusLine(i, text.Text(), flag);
    return kNativeDone;
}
int GetVecN(CScriptStack& st, const ScriptOperand&) {
    // The stack holds from, to and length with length on top, so the end point is popped before
    // the start point.
    const int32_t length = st.PopI32();
    const TPoint to = PopScriptPoint(st);
    const TPoint from = PopScriptPoint(st);
    PushScriptPoint(st, GameVector(from, to, length));
    return kNativeDone;
}
int IsPassableN(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, IsMapPointPassable(PopScriptPoint(st)));
    return kNativeDone;
}
int IsPassable3x3N(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, IsMapPointPassable3x3(PopScriptPoint(st)));
    return kNativeDone;
}
int NoTentsN(CScriptStack& st, const ScriptOperand&) {
    int32_t& tents = SessionWorld().tentsCache;
    // A negative cache means not yet known, 0 that a tent was found and 1 that there is none. The
    // map is searched once and the answer kept until ResetTentsCache or ResetGameNativesState, so
    // a change of objects in between does not show.
    if (tents < 0) {
        tents = 1;
        if (CZRMap* map = Map()) {
            CZRObjGrid& grid = map->GetObjGrid();
            // The break below leaves only the chain of objects in one cell. The tests of tents in
            // both loop heads end the rest of the search once a tent has been found.
            for (int32_t row = 0; tents && row < grid.GetRows(); ++row)
                for (int32_t col = 0; tents && col < CZRMap::kSlotsPerRow; ++col)
                    for (CZRGridObj* cell = grid.GetCell(col, row)->first; cell; cell = cell->NextInCell) {
                        const CZRScriptClass* cls = CZRMapObj::FromGrid(cell)->GetScriptClass();
                        if (cls && cls->IsHeirOf("TTent")) {
                            tents = 0;
                            break;
                        }
                    }
        }
    }
    PushScriptBool(st, tents != 0);
    return kNativeDone;
}

// A name for a saved adventure: 1 to 64 letters, digits, blanks, "-", "_" and ".", not starting
// with "." and without "..": no folder separator, drive or way out of the profile folder.
constexpr size_t kMaxSaveNameLength = 64;
bool IsPlainSaveName(const char* name) {
    if (!name || !name[0] || name[0] == '.' || std::strlen(name) > kMaxSaveNameLength || std::strstr(name, ".."))
        return false;
    // The cast is needed because isalnum is undefined for negative char values. Accented letters
    // in a one-byte or UTF-8 name are therefore tested without harm, and pass only if the current
    // locale counts those bytes as letters.
    for (const char* c = name; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && !std::strchr(" -_.", *c)) return false;
    return true;
}
int SaveAdventureN(CScriptStack& st, const ScriptOperand&) {
    if (IsLatentRecall(st)) {
        // While the request is pending nothing is taken off the stack, so the next call finds the
        // same name and zero flag and asks again.
        if (GetShell().saveRequest) return CallAgainAfter(500);
        st.Drop(1);
        // Takes the name off the stack once the request is gone. The native then ends without a
        // result, whether the save worked or not.
        const ScriptStrArg done(st);
        return kNativeDone;
    }
    st.Drop(1);
    const ScriptStrArg name(st);
    CZRBasicGame* g = Game();
    if (!g || !g->adventure) {
        ReportScriptError("SaveAdventure called in a non-adventure game!");
        return kNativeDone;
    }
    if (!IsPlainSaveName(name.Text())) {
        ReportScriptErrorf("SaveAdventure: '%.200s' is no plain file name", name.Text());
        return kNativeDone;
    }
    const std::string folder = GetShell().host.profileFolder ? GetShell().host.profileFolder() : "profiles/default";
    // This only files the request; the repeated calls watch saveRequest to learn when it has been
    // dealt with. A name "camp 1" in the folder "profiles/default" becomes "profiles/default/camp
    // 1.adv".
    RequestSaveGame((folder + "/" + name.Text() + ".adv").c_str());
    PushStr(st, name.Text());
    st.PushU8(0);
    return CallAgainAfter(500);
}

// ---- the frozen tables ----

const uint16_t kUnit[] = {kTypeUnit};
// The table entries keep pointers to these arrays, so they must last as long as the table. The
// count given beside an array in the table must match its length, which the compiler does not
// check.
const uint16_t kNamedObj[] = {kTypeNamedObj};
const uint16_t kStr[] = {kTypeStr};
const uint16_t kStr2[] = {kTypeStr, kTypeStr};
const uint16_t kStr3[] = {kTypeStr, kTypeStr, kTypeStr};
const uint16_t kStr4[] = {kTypeStr, kTypeStr, kTypeStr, kTypeStr};
const uint16_t kInt[] = {kTypeInt};
const uint16_t kIntStrBool[] = {kTypeInt, kTypeStr, kTypeBool};
const uint16_t kStrBool[] = {kTypeStr, kTypeBool};
const uint16_t kPointPointInt[] = {kTypePoint, kTypePoint, kTypeInt};
const uint16_t kPoint[] = {kTypePoint};

// Marks the natives that answer from the view, the sound channels, the selection or the language
// tables.
constexpr uint8_t L = kNativeLocal;

// Builds an entry from type codes, where SigNative takes a signature in text. A result of 0 means
// that the native returns nothing.
constexpr TModuleNative Types(ScriptNative fn, const char* name, uint16_t result, uint32_t count,
                              const uint16_t* params, uint8_t flags = 0) {
    return TModuleNative{fn, name, result, count, params, false, 0, nullptr, flags};
}

// Registration order, frozen: compiled code keeps the native indices.
const TModuleNative kGameNatives[] = {
    SigNative(ViewPosN, "ViewPos", "point", L),
    SigNative(ViewN, "View", "void, point ptWhere, bool bLock"),
    SigNative(PlayMusicN, "PlayMusic", "void, str sound"),
    SigNative(PlaySoundN, "PlaySound", "void, str sound"),
    SigNative(MusicPlayingN, "MusicPlaying", "bool", L),
    SigNative(SetSpeedN, "SetSpeed", "void, int speed"),
    SigNative(GetSpeedN, "GetSpeed", "int"),
    SigNative(TogglePauseN, "TogglePause", "void"),
    SigNative(RunForcedN, "_Run", "bool, str script"),
    SigNative(RunN<0>, "Run", "void, str script"),
    SigNative(RunN<1>, "Run", "void, str script, int i1"),
    SigNative(RunN<2>, "Run", "void, str script, int i1, int i2"),
    SigNative(RunN<3>, "Run", "void, str script, int i1, int i, int i3"),
    SigNative(RunN<4>, "Run", "void, str script, int i1, int i2, int i3, int i4"),
    SigNative(RunN<5>, "Run", "void, str script, int i1, int i2, int i3, int i4, int i5"),
    SigNative(SettlementRunN, "Settlement::Run", "void, Settlement set, str script"),
    SigNative(IRunN<0>, "IRun", "int, str script"),
    SigNative(IRunN<1>, "IRun", "int, str script, int i1"),
    SigNative(IRunN<2>, "IRun", "int, str script, int i1, int i2"),
    SigNative(IRunN<3>, "IRun", "int, str script, int i1, int i, int i3"),
    SigNative(IRunN<4>, "IRun", "int, str script, int i1, int i2, int i3, int i4"),
    SigNative(IRunN<5>, "IRun", "int, str script, int i1, int i2, int i3, int i4, int i5"),
    SigNative(ToggleFPSN, "ToggleFPS", "void"),
    SigNative(GetConstN, "GetConst", "int, str id"),
    SigNative(RandN, "rand", "int, int max"),
    SigNative(BlockUserInputN, "BlockUserInput", "void"),
    SigNative(UnblockUserInputN, "UnblockUserInput", "void"),
    SigNative(ExploreCircleN, "ExploreCircle", "void, int PlayerID, point ptCenter, int radius"),
    SigNative(ExploreAreaN, "ExploreArea", "void, int PlayerID, str area"),
    SigNative(PartyN, "Party", "ObjList"),
    SigNative(GetTimeN, "GetTime", "int"),
    SigNative(EndGameN, "EndGame", "void, int player, bool lose"),
    SigNative(IsMultiplayerN, "IsMultiplayer", "bool"),
    SigNative(SelAvgLevelN, "SelAvgLevel", "int", L),
    SigNative(SelAvgFoodN, "SelAvgFood", "int", L),
    Types(LockViewN, "LockView", 0, 0, nullptr),
    Types(UnlockViewN, "UnlockView", 0, 0, nullptr),
    Types(IsViewLockedN, "IsViewLocked", kTypeBool, 0, nullptr, L),
    Types(StartViewFollowUnitN, "StartViewFollow", 0, 1, kUnit),
    Types(StopViewFollowN, "StopViewFollow", 0, 0, nullptr),
    Types(StartViewFollowNamedN, "StartViewFollow", 0, 1, kNamedObj),
    Types(SetDifficultyN, "SetDifficulty", 0, 1, kInt),
    Types(GetDifficultyN, "GetDifficulty", kTypeInt, 0, nullptr),
    Types(GetMapRectN, "GetMapRect", kTypeRect, 0, nullptr),
    Types(MapNameN, "MapName", kTypeStr, 0, nullptr),
    LatentNative(ChangeMapN, "ChangeMap", 0, 0, 2, kStr2),
    Types(SetNextSeasonN, "SetNextSeason", 0, 1, kStr),
    Types(TeamScoreN<CalcTeamMilitaryScore>, "GetTeamMilitaryScore", kTypeInt, 1, kInt),
    Types(TeamScoreN<CalcTeamPowerScore>, "GetTeamPowerScore", kTypeInt, 1, kInt),
    Types(TeamScoreN<CalcTeamAchievementsScore>, "GetTeamAchievementsScore", kTypeInt, 1, kInt),
    Types(TeamScoreN<CalcTeamOverallScore>, "GetTeamOverallScore", kTypeInt, 1, kInt),
    Types(SetWinLoseStatusN, "SetWinLoseStatus", 0, 3, kIntStrBool),
    Types(SetWinLoseStatusAllN, "SetWinLoseStatus", 0, 2, kStrBool),
    Types(GetVecN, "GetVec", kTypePoint, 3, kPointPointInt),
    Types(IsPassableN, "IsPassable", kTypeBool, 1, kPoint),
    Types(IsPassable3x3N, "IsPassable3x3", kTypeBool, 1, kPoint),
    Types(SelectionGoldN, "SelectionGold", kTypeInt, 0, nullptr, L),
    Types(SelectionFoodN, "SelectionFood", kTypeInt, 0, nullptr, L),
    Types(NoTentsN, "NoTents", kTypeBool, 0, nullptr),
    Types(RandomOffsetN, "RandomOffset", kTypePoint, 1, kInt),
    Types(PlayMovieN, "PlayMovie", kTypeBool, 1, kStr),
    Types(TranslateN, "Translate", kTypeStr, 1, kStr, L),
    Types(TranslatefN<1>, "Translatef", kTypeStr, 2, kStr2, L),
    Types(TranslatefN<2>, "Translatef", kTypeStr, 3, kStr3, L),
    Types(TranslatefN<3>, "Translatef", kTypeStr, 4, kStr4, L),
    LatentNative(SaveAdventureN, "SaveAdventure", 0, 0, 1, kStr),
};
// Catches an entry added or lost by accident, but not two that changed places. Natives may share a
// name if their arguments differ, as with Run and StartViewFollow, and each such form has its own
// index.
static_assert(std::size(kGameNatives) == 66);

}  // namespace game_natives_detail

uint32_t RegisterGameScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterGameScriptFunctions", game_natives_detail::kGameNatives);
    return 0;
}

// count is written without a test and must not be null. The table is static, so the pointer stays
// valid.
const TModuleNative* GetGameNatives(size_t* count) {
    *count = std::size(game_natives_detail::kGameNatives);
    return game_natives_detail::kGameNatives;
}

void FillGameScriptModuleSlots() {
    FillScriptModuleSlot(kGameModuleIndex, RegisterGameScriptFunctions);
    FillScriptModuleSlot(kDiplomacyModuleIndex, RegisterDiplomacyScriptFunctions);
}

// Moves the rectangle so that its middle falls on centre, keeping its size, then shifts it
// sideways until left is a multiple of 4. A view 0, 0, 800, 600 centred on 1003, 500 first gets
// left 603 and right 1403, then 600 and 1400.
TRect CenteredViewRect(const TRect& view, TPoint centre) {
    TRect v = view;
    const int32_t cx = (v.left + v.right) / 2, cy = (v.top + v.bottom) / 2;
    v.left += centre.x - cx, v.right += centre.x - cx;
    v.top += centre.y - cy, v.bottom += centre.y - cy;
    // The remainder has the sign of left, so the shift goes towards zero on both sides: 603
    // becomes 600 and -5 becomes -4.
    const int32_t shift = -(v.left % 4);
    v.left += shift, v.right += shift;
    return v;
}

void CenterViewOn(TPoint where, bool lock) {
    // A point outside the map changes nothing, not even the lock. This test also makes sure that
    // Map() is not null in the next line.
    if (!game_natives_detail::InsideMap(where)) return;
    // Turns a map y into a screen y: 181/256 is about 0.707, and higher ground lies further up the
    // screen. For y 1024 at height 20 this gives 724 - 20 = 704. The product is taken in 64 bits
    // so that it cannot overflow.
    const int32_t y = static_cast<int32_t>((static_cast<int64_t>(where.y) * 181) >> 8) - game_natives_detail::Map()->GetHeight(where);
    IZRMapView& view = GetWorld().Ports().view.Get();
    TRect rect{0, 0, -1, -1};
    if (view.GetVisibleRect(&rect)) view.ShowRect(CenteredViewRect(rect, TPoint{where.x, y}));
    // The lock is set even if there was no visible rectangle to move. Passing false also releases
    // a lock that was set before.
    game_natives_detail::SetViewLocked(lock ? 1 : 0);
}

bool IsFrameRateShown() { return game_natives_detail::g_ShowFrameRate; }

const std::string& GetEndGameMessage() { return SessionWorld().endGameMessage; }
void SetEndGameMessage(const char* text) { SessionWorld().endGameMessage = text ? text : ""; }

// Gives a vector of the wanted length pointing from one point to the other. From 0, 0 to 30, 40
// with length 10 the distance is 50, and the result is 300 / 50 and 400 / 50, or 6, 8.
TPoint GameVector(TPoint from, TPoint to, int32_t length) {
    const int32_t dx = to.x - from.x, dy = to.y - from.y;
    const int64_t squares = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
    // Two equal points have no direction. Without this line the division below would be by zero.
    if (squares == 0) return TPoint{0, 0};
    const double d = std::sqrt(static_cast<double>(squares));
    // The product is taken in unsigned arithmetic, where an overflow wraps around in a defined
    // way. Multiplying before dividing keeps the fraction until the final cast, which cuts towards
    // zero.
    const int32_t px = static_cast<int32_t>(static_cast<uint32_t>(length) * static_cast<uint32_t>(dx));
    const int32_t py = static_cast<int32_t>(static_cast<uint32_t>(length) * static_cast<uint32_t>(dy));
    return TPoint{static_cast<int32_t>(px / d), static_cast<int32_t>(py / d)};
}

bool IsMapPointPassable(TPoint p) {
    if (!game_natives_detail::InsideMap(p)) return false;
    ZRGridPass& grid = game_natives_detail::Map()->GetPassGrid();
    // A point inside the map but beyond the pass grid, or a grid without cells, counts as
    // passable. The unsigned casts turn negative coordinates into large numbers, so the same
    // comparison covers them.
    if (!grid.HasCells() || static_cast<uint32_t>(p.x) >= grid.GetWidth() || static_cast<uint32_t>(p.y) >= grid.GetHeight())
        return true;
    return grid.GetCell(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)) == 0;
}

// Tests the point and its eight neighbours one map unit away. A point on the very edge of the map
// fails, because some of its neighbours lie outside.
bool IsMapPointPassable3x3(TPoint p) {
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if (!IsMapPointPassable(TPoint{p.x + dx, p.y + dy})) return false;
    return true;
}

namespace game_natives_detail {
// The average of the members' values over the player's team (GetTeamPlayers), summed and divided
// in unsigned 32-bit arithmetic; 0 for an empty team.
uint32_t TeamAverage(int32_t player, uint32_t (*value)(CZRBasicGame& game, int32_t member)) {
    CZRBasicGame* g = game_natives_detail::Game();
    // player counts from 0 here, unlike the numbers that scripts use.
    if (!g || player < 0 || player >= kGamePlayerCount) return 0;
    std::vector<int32_t> team;
    g->GetTeamPlayers(player, &team);
    if (team.empty()) return 0;
    uint32_t sum = 0;
    for (int32_t p : team) sum += value(*g, p);
    // The fraction is dropped: members with 10, 20 and 25 give 55 / 3 = 18. The test for an empty
    // team above keeps this from dividing by zero.
    return sum / static_cast<uint32_t>(team.size());
}
}  // namespace game_natives_detail

uint32_t MemberMilitaryScore(CZRBasicGame& game, int32_t member) { return game.Stats().GetRecord(member).GetMilitaryScore(); }
uint32_t MemberPowerScore(CZRBasicGame& game, int32_t member) { return game.CurrentPowerScore(member); }
uint32_t MemberAchievementsScore(CZRBasicGame& game, int32_t member) {
    return game.Stats().GetRecord(member).GetAchievementsScore();
}
int32_t MemberOverallScore(CZRBasicGame& game, int32_t member) {
    const CZRPlayerStats& r = game.Stats().GetRecord(member);
    // The two parts are cut to whole numbers separately. Power 50, military score 30 and gold 2600
    // give 1500 / 100 + 5 = 20.
    return static_cast<int32_t>(game.CurrentPowerScore(member) * r.GetMilitaryScore()) / 100 + static_cast<int32_t>(r.gold / 500);
}

int32_t CalcTeamMilitaryScore(int32_t player) {
    return static_cast<int32_t>(game_natives_detail::TeamAverage(player, MemberMilitaryScore));
}
int32_t CalcTeamPowerScore(int32_t player) {
    return static_cast<int32_t>(game_natives_detail::TeamAverage(player, MemberPowerScore));
}
int32_t CalcTeamAchievementsScore(int32_t player) {
    return static_cast<int32_t>(game_natives_detail::TeamAverage(player, MemberAchievementsScore));
}
int32_t CalcTeamOverallScore(int32_t player) {
    // The overall score is signed while TeamAverage adds unsigned values, so the lambda converts
    // it on the way in and the outer cast converts the average back.
    return static_cast<int32_t>(game_natives_detail::TeamAverage(
        player, [](CZRBasicGame& game, int32_t member) { return static_cast<uint32_t>(MemberOverallScore(game, member)); }));
}

std::string TranslateText(CTextTable* game, CTextTable* adventure, const char* key, const char* context) {
    std::string result = key;
    if (game) result = game->Translate(key, context);
    // A result equal to the key is taken as not found, and only then is the adventure's table
    // asked. The game's own text therefore wins when both tables have the key, and with neither
    // table the key itself comes back.
    if (adventure && result == key) result = adventure->Translate(key, context);
    return result;
}

std::string TranslateFormat(CTextTable* game, CTextTable* adventure, const char* key,
                            const std::vector<std::string>& params) {
    std::vector<TTextParam> list;
    for (const std::string& p : params) list.emplace_back(p.c_str());
    // Filled with zeros, so that it holds a valid empty string if no table writes to it. Its size
    // is handed to Translatef as the limit for the text.
    std::vector<char> buffer(4096, 0);
    if (game) game->Translatef(buffer.data(), buffer.size(), key, list.data(), list.size());
    // As in TranslateText, text equal to the key means that the game's table had no entry, and the
    // adventure's table then writes over the same buffer.
    if (adventure && std::strcmp(buffer.data(), key) == 0)
        adventure->Translatef(buffer.data(), buffer.size(), key, list.data(), list.size());
    return buffer.data();
}

// Makes the next NoTents call search the map again. It is needed whenever the objects may have
// changed since the last answer.
void ResetTentsCache() { SessionWorld().tentsCache = -1; }

void ResetGameNativesState() {
    TZRSessionWorld& session = SessionWorld();
    session.tentsCache = -1;
    session.toggleSpeed = 0;
    session.endGameMessage.clear();
    // This flag is kept for the process and not in the session's part of the world, so a new
    // session would not clear it by itself.
    game_natives_detail::g_ShowFrameRate = false;
}
