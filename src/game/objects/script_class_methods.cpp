// The script classes' method tables at work: method look-up by exact signature, the death and
// completion scripts, command checks through verifier scripts, and the command lists that the
// command registry fills and merges along the class tree.
#include "game/objects/script_class.h"

#include "game/objects/script_class_compiler.h"
#include "object/handle_table.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_value.h"

#include <algorithm>
#include <cstring>

namespace {

// Asks the engine's compiler directly instead of the classCompiler hook, so look-ups do not depend
// on the hook being installed. *out is written only on success.
bool ParseSig(const char* text, TScriptSigKey* out) {
    CScriptCompiler* compiler = GetScriptEngine().Compiler();
    ScriptSignature sig;
    if (!compiler || !compiler->ParseSignature(text, sig)) return false;
    *out = MakeScriptSigKey(sig);
    return true;
}

// A null signature finds nothing, and a null name is searched as an empty one. The answer points
// into the table's own string, so it lasts only as long as that entry.
const char* FindIn(const TMethodTable& table, const char* name, const TScriptSigKey* sig) {
    if (!sig) return nullptr;
    auto it = table.find(TMethodKeyRef{name ? name : "", *sig});
    return it == table.end() ? nullptr : it->second.c_str();
}

// The signatures of the class's own calls.
CParsedSignature g_MethodSigVoidObj("void, Obj this");
// The bool signatures are looked up among the verifiers and the void ones among the methods, in
// pairs with the same parameters.
CParsedSignature g_MethodSigBoolObj("bool, Obj this");
CParsedSignature g_MethodSigVoidObjPoint("void, Obj this, point pt");
CParsedSignature g_MethodSigBoolObjPoint("bool, Obj this, point pt");
CParsedSignature g_MethodSigCompletion("void, Obj This, bool bCanceled");
CParsedSignature g_MethodSigBoolObjObj("bool, Obj this, Obj other");
CParsedSignature g_MethodSigVoidObjObj("void, Obj this, Obj other");

// An Obj value: the 16-bit handle and a 32-bit offset of 0, as the stack holds it.
struct TObjArg {
    // A byte array keeps the value at exactly 6 bytes, where a struct of a 16-bit and a 32-bit
    // field would usually be padded to 8. Handle 0x1234 is stored as 34 12 00 00 00 00.
    uint8_t bytes[6];
    explicit TObjArg(uint16_t handle) {
        bytes[0] = static_cast<uint8_t>(handle);
        bytes[1] = static_cast<uint8_t>(handle >> 8);
        bytes[2] = bytes[3] = bytes[4] = bytes[5] = 0;
    }
    ScriptArg Arg() const { return ScriptArg::Value(bytes, sizeof bytes); }
};

struct TPointArg {
    int32_t xy[2];
    ScriptArg Arg() const { return ScriptArg::Value(xy, sizeof xy); }
};

// Runs a verifier with its result flag entered under a fresh local handle; 0 true, 1 false,
// 3 when the script could not run to its end. args[0] is left for the result (the return
// slot comes first), the script's parameters follow; count includes it.
int RunVerifier(const char* script, ScriptArg* args, uint32_t count) {
    // The flag starts as true, so a verifier that ends without writing its result counts as a yes.
    uint8_t flag = 1;
    const uint16_t handle = RegisterScriptBlock(&flag, 1);
    if (handle == kNullScriptHandle) return 3;
    args[0] = ScriptArg::Ref(ScriptRef{handle, 0});
    ErrName err = GetScriptLibrary().Run(script, args, count);
    // Unregistered before the error is looked at, because the block is a local variable and its
    // handle must not outlive this call on either path.
    UnregisterScriptBlock(handle);
    if (err) return 3;
    return flag ? 0 : 1;
}

// A verifier with the matching signature decides alone, and the method table is not consulted.
// Without one, having the method is enough for 0. args[0] must be left free, since RunVerifier
// fills it.
int Check(CZRScriptClass& cls, const char* command, CParsedSignature& verifierSig, CParsedSignature& methodSig,
          ScriptArg* args, uint32_t count) {
    if (const char* verifier = FindIn(cls.GetVerifiers(), command, verifierSig.Get()))
        return RunVerifier(verifier, args, count);
    return FindIn(cls.GetMethods(), command, methodSig.Get()) ? 0 : 2;
}

// Ignores null and duplicates, and keeps the order of first addition.
void AddOnce(std::vector<CCmdDesc*>& list, CCmdDesc* desc) {
    if (desc && std::find(list.begin(), list.end(), desc) == list.end()) list.push_back(desc);
}

bool Contains(const std::vector<CCmdDesc*>& list, CCmdDesc* desc) {
    return std::find(list.begin(), list.end(), desc) != list.end();
}

}  // namespace

const TScriptSigKey* CParsedSignature::Get() {
    const void* compiler = GetScriptEngine().Compiler();
    if (!compiler) return nullptr;
    // A failed parse is remembered as well, so a bad text is not tried again until the compiler
    // pointer changes. With no compiler at all, nothing is recorded and the next call tries again.
    if (compiler != m_ParsedBy) {
        m_Parsed = ParseSig(m_Text, &m_Key);
        m_ParsedBy = compiler;
    }
    return m_Parsed ? &m_Key : nullptr;
}

const char* CZRScriptClass::FindMethod(const char* name, const TScriptSigKey& sig) const {
    return FindIn(m_Methods, name, &sig);
}

const char* CZRScriptClass::FindMethod(const char* name, const char* signature) const {
    TScriptSigKey sig;
    return ParseSig(signature, &sig) ? FindIn(m_Methods, name, &sig) : nullptr;
}

// Searches only this class's table, so a parent's "ondie" is found once InheritMethods has brought
// it in. An error from the run is not passed on to the caller.
void CZRScriptClass::OnDie(uint16_t objHandle) {
    const char* script = FindIn(m_Methods, "ondie", g_MethodSigVoidObj.Get());
    if (!script) return;
    TObjArg obj(objHandle);
    ScriptArg args[] = {obj.Arg()};
    GetScriptLibrary().Run(script, args, 1);
}

void CZRScriptClass::RunOnFinish(const char* command, uint16_t objHandle, bool canceled) {
    if (!command || !*command) return;
    const char* script = FindIn(m_Completions, command, g_MethodSigCompletion.Get());
    if (!script) return;
    TObjArg obj(objHandle);
    // The script receives its bool as a single byte, 0 or 1.
    const uint8_t flag = canceled ? 1 : 0;
    ScriptArg args[] = {obj.Arg(), ScriptArg::Value(&flag, 1)};
    GetScriptLibrary().Run(script, args, 2);
}

int CZRScriptClass::CheckCmd(uint16_t objHandle, const char* command) {
    TObjArg obj(objHandle);
    // The empty first argument is the result slot, which is why the count is 2 for a script with
    // one parameter.
    ScriptArg args[2] = {ScriptArg(), obj.Arg()};
    return Check(*this, command, g_MethodSigBoolObj, g_MethodSigVoidObj, args, 2);
}

int CZRScriptClass::CheckCmdOnPoint(uint16_t objHandle, const char* command, TPoint pt) {
    TObjArg obj(objHandle);
    TPointArg p{{pt.x, pt.y}};
    ScriptArg args[3] = {ScriptArg(), obj.Arg(), p.Arg()};
    return Check(*this, command, g_MethodSigBoolObjPoint, g_MethodSigVoidObjPoint, args, 3);
}

int CZRScriptClass::CheckCmdOnObject(uint16_t objHandle, const char* command, uint16_t targetHandle) {
    // A null handle, or one with no object behind it, answers 2 before any script is looked up or
    // run.
    if (targetHandle == kNullScriptHandle || !GetHandleObject(targetHandle)) return 2;
    TObjArg obj(objHandle), target(targetHandle);
    ScriptArg args[3] = {ScriptArg(), obj.Arg(), target.Arg()};
    return Check(*this, command, g_MethodSigBoolObjObj, g_MethodSigVoidObjObj, args, 3);
}

void CZRScriptClass::AddSourceCmd(CCmdDesc* desc) { AddOnce(m_SourceCmds, desc); }
void CZRScriptClass::AddStickySourceCmd(CCmdDesc* desc) { AddOnce(m_StickySourceCmds, desc); }
void CZRScriptClass::AddExcludedCmd(CCmdDesc* desc) { AddOnce(m_ExcludedCmds, desc); }

// Commands must be added before this runs, as later additions to a parent no longer reach a class
// already merged. With own commands {C}, parent commands {A, B} and B excluded, the result is {C,
// A}.
void CZRScriptClass::InheritCommandLists() {
    if (m_CmdListsMerged) return;
    // Set before the recursion, so a loop of parents ends instead of recursing forever.
    m_CmdListsMerged = true;
    if (m_Parent) {
        m_Parent->InheritCommandLists();
        for (CCmdDesc* d : m_Parent->m_SourceCmds)
            if (!Contains(m_SourceCmds, d) && !Contains(m_ExcludedCmds, d)) m_SourceCmds.push_back(d);
        for (CCmdDesc* d : m_Parent->m_StickySourceCmds)
            if (!Contains(m_StickySourceCmds, d) && !Contains(m_ExcludedCmds, d)) m_StickySourceCmds.push_back(d);
    }
    // Exclusions filter only what comes from the parent, not the class's own commands, and
    // GetExcludedCmds is empty from here on. Heirs still miss an excluded command through this
    // class, because they merge from its filtered lists.
    m_ExcludedCmds.clear();
}
