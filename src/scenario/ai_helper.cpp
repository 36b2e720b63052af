/*
 * Starts, stops, saves and restores background scripts under ids chosen by their callers. A script
 * call pops its arguments, fetches the current runner from the world and hands the work to it. The
 * runner checks the name, has the library load the code, compares the signature and puts the
 * script into a free slot. The id map ties an id to its slot and alone decides what counts as
 * running, so Stop also calls OnScriptEnd to drop the entry. A runner must be set before the
 * script functions have any effect.
 */
#include "scenario/ai_helper.h"

#include "engine/core/errors.h"
#include "game/objects/obj_script_types.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/module_natives.h"
#include "script/script_engine.h"
#include "script/script_library.h"

#include <algorithm>
#include <array>
#include <memory>

ZR_IMPLEMENT_CLASS(CZRAIHelper, CZRScriptable, "CZRAIHelper")

const char kAIHelperFolder[] = "data/ai helpers/";

namespace ai_helper_detail {

// The game's runner, borrowed from the game that made it and kept in the world.
struct TRunner {
    CZRAIHelper* runner = nullptr;
};

// A saved count, bounded by the bytes left (every entry takes at least `least` bytes).
void CheckSavedCount(CZRPersistStream& stream, int32_t count, uint32_t least, uint32_t limit) {
    // The sign is tested first, because the cast would turn a negative count into a huge number.
    if (count < 0 || static_cast<uint32_t>(count) > limit) throw CZRPersistException(ERR_INVALIDFORMAT);
    // The product is taken in 64 bits so that it cannot wrap. With 100 bytes left and 8 per entry,
    // 12 entries pass (96) and 13 fail (104). A stream without a port is held by the limit alone.
    if (CZRPersistPort* port = stream.GetPort(); port && static_cast<uint64_t>(count) * least > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
}

// A helper path a saved game may name: the helper folder, a valid name, ".zs".
bool IsHelperPath(const std::string& path) {
    const std::string folder = kAIHelperFolder;
    // The folder has 16 characters and ".zs" has 3, so a path needs at least 20 to hold a name.
    // "data/ai helpers/counter.zs" has 26, which leaves the 7 of "counter" for the name check.
    // This test also keeps the subtractions below from wrapping.
    if (path.size() <= folder.size() + 3 || path.compare(0, folder.size(), folder) != 0) return false;
    if (path.compare(path.size() - 3, 3, ".zs") != 0) return false;
    return IsValidAIHelperName(path.substr(folder.size(), path.size() - folder.size() - 3));
}

// Loads the helper's code (again only when the library lacks it) and answers its signature.
bool LoadHelper(const std::string& path, ScriptSignature* sig) {
    CScriptLibrary& lib = GetScriptLibrary();
    // The path is also the key that Find takes, so Run can look the entry up again later by path
    // alone.
    if (lib.LoadWithSignature(path.c_str(), path.c_str(), false, sig)) return false;
    return lib.Find(path.c_str()) != nullptr;
}

}  // namespace ai_helper_detail

using namespace ai_helper_detail;

bool IsValidAIHelperName(const std::string& name) {
    if (name.empty()) return false;
    // Plain ranges do not depend on the locale, and a byte above 127, such as part of a UTF-8
    // letter, is refused.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == ' ' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string AIHelperPath(const std::string& name) { return kAIHelperFolder + name + ".zs"; }

CZRAIHelper* GetAIHelper() {
    // Looks without creating: the holder is missing until the first SetAIHelper and holds null
    // after SetAIHelper(nullptr). Both give null here.
    const std::unique_ptr<TRunner>& kept = GetWorld().Part<TRunner>();
    return kept ? kept->runner : nullptr;
}

void SetAIHelper(CZRAIHelper* runner) {
    std::unique_ptr<TRunner>& kept = GetWorld().Part<TRunner>();
    // The holder is made once and reused. It does not own the runner, so whoever destroys the
    // runner must first set null or another one.
    if (!kept) kept = std::make_unique<TRunner>();
    kept->runner = runner;
}

CZRAIHelper::CZRAIHelper() = default;

CZRAIHelper::CZRAIHelper(CZRThreadManager* scheduler, int32_t interval)
    : CZRScriptable(scheduler, false, true, true), m_ExecInterval(interval) {
    SetMaxScripts(kAIHelperSlots);
}

int32_t CZRAIHelper::Run(const std::string& id, const std::string& helper, uint32_t count, const std::string* params) {
    if (count > kAIHelperMaxParams) return 0;
    uint32_t slot = 0;
    // The bounds are inclusive, hence 127 for 128 slots. With none free, Run ends before it
    // touches the library or the list of compiled helpers.
    if (!FindFreeScriptSlot(&slot, 0, static_cast<int32_t>(kAIHelperSlots) - 1)) return 0;
    if (!IsValidAIHelperName(helper)) return 0;
    const std::string path = AIHelperPath(helper);
    ScriptSignature sig;
    if (!LoadHelper(path, &sig)) return 0;
    // Listed before the signature is judged, because Persist uses this list to load the same code
    // again. The search keeps a second run from adding the path twice.
    if (std::find(m_CompiledHelpers.begin(), m_CompiledHelpers.end(), path) == m_CompiledHelpers.end())
        m_CompiledHelpers.push_back(path);
    // The count must match before the loop below may index the declared parameters. A helper
    // declared "void, str key, str steps" has 2, so a call with 1 text ends here.
    if (sig.returnType != 0 || sig.paramCount != static_cast<int16_t>(count)) return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (sig.params[i].type != kTypeStr || sig.params[i].out) return 0;
    ScriptArg args[kAIHelperMaxParams];
    for (uint32_t i = 0; i < count; ++i) args[i] = ScriptArg::Text(params[i].c_str());
    // The name comes from the library's entry, since the local `path` dies when Run returns. Find
    // cannot give null here: LoadHelper has just found the entry. On an error the id is not
    // recorded.
    if (RunScript(slot, GetScriptLibrary().Find(path.c_str())->name.c_str(), 0, m_ExecInterval, args, count)) return 0;
    // An id used again is overwritten and the older helper is not stopped. If "h7" holds slot 7
    // and is started again in slot 5, the map says 5, and Stop("h7") then ends the script in slot
    // 5.
    m_IdMap[id] = static_cast<int32_t>(slot);
    return 1;
}

void CZRAIHelper::Stop(const std::string& id) {
    auto it = m_IdMap.find(id);
    if (it == m_IdMap.end()) return;
    // The slot is copied out first, because erasing the entry invalidates `it`. OnScriptEnd is
    // called directly so that the id is gone when Stop returns; if the entry has already been
    // removed, it finds nothing.
    const uint32_t slot = static_cast<uint32_t>(it->second);
    StopScript(slot, false, false);
    OnScriptEnd(slot, false);
}

int CZRAIHelper::OnScriptEnd(uint32_t slot, bool) {
    // The map is keyed by id, so a slot is found by walking it. The loop must be left right after
    // the erase, as `it` is then invalid.
    for (auto it = m_IdMap.begin(); it != m_IdMap.end(); ++it)
        if (static_cast<uint32_t>(it->second) == slot) {
            m_IdMap.erase(it);
            break;
        }
    return 0;
}

// Saving and loading pass through the same sections in the same order, so a change to one
// direction must be made in the other too.
void CZRAIHelper::Persist(CZRPersistStream& stream) {
    {
        CZRPersistSection section(stream, "idmap");
        int32_t count = static_cast<int32_t>(m_IdMap.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            CheckSavedCount(stream, count, 8, 1u << 16);
            m_IdMap.clear();
            for (int32_t i = 0; i < count; ++i) {
                std::string id;
                int32_t slot = 0;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistString(id, "id");
                }
                {
                    CZRPersistXMLSection v(stream, "value");
                    stream.PersistInt(slot, "id");
                }
                // Stop hands the stored slot on without a range test of its own, so a value
                // outside 0 to 127 has to fail the load here.
                if (slot < 0 || static_cast<uint32_t>(slot) >= kAIHelperSlots) throw CZRPersistException(ERR_INVALIDFORMAT);
                m_IdMap[id] = slot;
            }
        } else {
            for (auto& [key, value] : m_IdMap) {
                // Map keys are const, while the persist calls take a variable they can also write
                // to, so each pair is copied.
                std::string id = key;
                int32_t slot = value;
                {
                    CZRPersistXMLSection k(stream, "key");
                    stream.PersistString(id, "id");
                }
                CZRPersistXMLSection v(stream, "value");
                stream.PersistInt(slot, "id");
            }
        }
    }
    stream.PersistInt(m_ExecInterval, "execinterval");
    {
        CZRPersistSection section(stream, "compiledhelpers");
        int32_t count = static_cast<int32_t>(m_CompiledHelpers.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            CheckSavedCount(stream, count, 4, 4096);
            // Sized with empty texts so that the one loop below serves both directions, filling
            // them on loading and writing them on saving.
            m_CompiledHelpers.assign(static_cast<size_t>(count), std::string());
        }
        for (std::string& path : m_CompiledHelpers) {
            CZRPersistXMLSection object(stream, "object");
            stream.PersistString(path, "helperscript");
        }
        if (stream.IsLoading) {
            for (const std::string& path : m_CompiledHelpers) {
                ScriptSignature sig;
                if (!IsHelperPath(path) || !LoadHelper(path, &sig)) throw CZRPersistException(ERR_INVALIDFORMAT);
            }
        }
    }
    // Comes last, so that on loading the helpers' code is back in the library before the base
    // class reads its part.
    CZRScriptable::Persist(stream);
}

// ---- script functions ----

namespace ai_helper_detail {

// RunAIHelper with `N` helper parameters: the id, the helper's name and N texts, the last on top.
template <uint32_t N> int RunN(CScriptStack& st, const ScriptOperand&) {
    std::string params[kAIHelperMaxParams];
    // The texts come off the stack from N-1 down to 0, then the helper, then the id. The test runs
    // before the decrement, so N = 0 skips the loop without wrapping the unsigned counter.
    for (uint32_t i = N; i-- > 0;) {
        const ScriptStrArg p(st);
        params[i] = p.Text();
    }
    std::string helper, id;
    {
        const ScriptStrArg h(st);
        helper = h.Text();
    }
    {
        const ScriptStrArg i(st);
        id = i.Text();
    }
    // The arguments are already popped, so a call without a runner leaves the stack balanced. The
    // result of Run is dropped; a script learns of a failed start through IsAIHelperRunning.
    if (CZRAIHelper* runner = GetAIHelper()) runner->Run(id, helper, N, params);
    return kNativeDone;
}

int StopN(CScriptStack& st, const ScriptOperand&) {
    std::string id;
    {
        const ScriptStrArg i(st);
        id = i.Text();
    }
    if (CZRAIHelper* runner = GetAIHelper()) runner->Stop(id);
    return kNativeDone;
}

int IsRunningN(CScriptStack& st, const ScriptOperand&) {
    bool running = false;
    {
        const ScriptStrArg i(st);
        const CZRAIHelper* runner = GetAIHelper();
        running = runner && runner->IsRunning(i.Text());
    }
    // The block above has closed, so the popped argument is destroyed before the result goes onto
    // the stack.
    PushScriptBool(st, running);
    return kNativeDone;
}

// Shared by the whole table: each native states how many of these it uses, at most 9 for the id,
// the helper and 7 texts. A higher kAIHelperMaxParams would need a longer list.
constexpr uint16_t kStrs[] = {kTypeStr, kTypeStr, kTypeStr, kTypeStr, kTypeStr, kTypeStr, kTypeStr, kTypeStr, kTypeStr};

// Frozen: a native's place here is its index in compiled code. Append only.
const std::array<TModuleNative, 10> kAIHelperNatives = {{
    {RunN<0>, "RunAIHelper", 0, 2, kStrs},
    {RunN<1>, "RunAIHelper", 0, 3, kStrs},
    {RunN<2>, "RunAIHelper", 0, 4, kStrs},
    {RunN<3>, "RunAIHelper", 0, 5, kStrs},
    {RunN<4>, "RunAIHelper", 0, 6, kStrs},
    {RunN<5>, "RunAIHelper", 0, 7, kStrs},
    {RunN<6>, "RunAIHelper", 0, 8, kStrs},
    {RunN<7>, "RunAIHelper", 0, 9, kStrs},
    {StopN, "StopAIHelper", 0, 1, kStrs},
    {IsRunningN, "IsAIHelperRunning", kTypeBool, 1, kStrs},
}};

}  // namespace ai_helper_detail

uint32_t RegisterAIHelperFunctions(CScriptEngine& e) {
    RegisterModuleNatives(e, "AI helpers", kAIHelperNatives);
    return 0;
}

std::vector<const char*> AIHelperNativeNames() { return ModuleNativeNames(kAIHelperNatives); }
