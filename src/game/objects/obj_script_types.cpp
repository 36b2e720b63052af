#include "game/objects/obj_script_types.h"

#include "game/objects/cmd.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/obj_natives.h"
#include "game/queries/query_script_values.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "script/builtin_types.h"
#include "script/script_engine.h"
#include "script/script_string.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct OwnerEntry {
    const char* className;
    ObjListOwnerResolver resolver;
};
std::vector<OwnerEntry>& Owners() {
    static std::vector<OwnerEntry> owners;
    return owners;
}

const uint8_t* SourceBytes(CScriptStack& st, const ScriptOperand& op, uint32_t n) {
    const uint8_t* p = OperandBytes(op, n);
    if (!p) st.fault = true;
    return p;
}

// ---- Obj and the class types ----

int ObjCopy(CScriptStack& st, const ScriptOperand& op) {
    if (const uint8_t* p = SourceBytes(st, op, kObjValueSize)) st.PushBytes(p, kObjValueSize);
    return kNativeDone;
}
int ObjDestroy(CScriptStack& st, const ScriptOperand&) {
    st.Drop(kObjValueSize);
    return kNativeDone;
}
int ObjTruth(CScriptStack& st, const ScriptOperand&) { return ResolveObjRef(st.PopRef()) != nullptr; }

int ObjToBool(CScriptStack& st, const ScriptOperand&) {
    PushScriptBool(st, ResolveObjRef(st.PopRef()) != nullptr);
    return kNativeDone;
}
int ObjEqual(CScriptStack& st, const ScriptOperand&) {
    ScriptRef b = st.PopRef(), a = st.PopRef();
    PushScriptBool(st, a.handle == b.handle && a.offset == b.offset);
    return kNativeDone;
}
int ObjNotEqual(CScriptStack& st, const ScriptOperand&) {
    ScriptRef b = st.PopRef(), a = st.PopRef();
    PushScriptBool(st, a.handle != b.handle || a.offset != b.offset);
    return kNativeDone;
}

// ---- ObjList ----

// Pushes a value that carries one reference its caller took. A push that faults leaves the value
// outside the chain, where nothing would ever release that reference: it is released here.
void PushListData(CScriptStack& st, const ObjListValue& v) {
    uint8_t* p = st.Reserve(kObjListValueSize);
    if (p) {
        StoreObjListValue(p, v);
        st.LinkTop(kObjListValueSize, kTypeObjList);
    }
    if (!p || st.fault) {
        if (p) StoreObjListValue(p, ObjListValue{});
        if (ObjList* l = ResolveObjListRef(v)) l->Release();
    }
}

ObjListValue PopListData(CScriptStack& st) {
    ObjListValue v;
    st.UnlinkTop(kObjListValueSize, kTypeObjList);
    if (const uint8_t* p = st.Drop(kObjListValueSize)) v = LoadObjListValue(p);
    return v;
}

int ListCons(CScriptStack& st, const ScriptOperand&) {
    PushObjListValue(st, nullptr);
    return kNativeDone;
}
int ListCopy(CScriptStack& st, const ScriptOperand& op) {
    const uint8_t* p = SourceBytes(st, op, kObjListDataSize);
    if (!p) return kNativeDone;
    ObjListValue v = LoadObjListValue(p);
    if (ObjList* l = ResolveObjListRef(v)) l->AddRef();
    PushListData(st, v);
    return kNativeDone;
}
int ListDestroy(CScriptStack& st, const ScriptOperand&) {
    ObjListValue v = PopListData(st);
    if (ObjList* l = ResolveObjListRef(v)) l->Release();
    return kNativeDone;
}
int ListTruth(CScriptStack& st, const ScriptOperand&) {
    ObjListValue v = PopListData(st);
    ObjList* l = ResolveObjListRef(v);
    if (!l) return 0;
    bool full = !l->Handles().empty();
    l->Release();
    return full;
}

// Section "ObjListReference"; a script-made list travels inside the value as "plistrefobj".
ErrName ListPersist(CScriptStack& st, uint32_t valueEnd, CZRPersistStream& s) {
    if (valueEnd < kObjListValueSize || valueEnd > st.size) return ERR_INVALIDFORMAT;
    uint8_t* p = st.base + valueEnd - kObjListValueSize;
    ObjListValue v = LoadObjListValue(p);
    CZRPersistSection section(s, "ObjListReference");
    if (!s.IsLoading) {
        CZRPersistSection inner(s, "ObjList");
        if (v.handle == kNullScriptHandle) {
            // The list as the value alone holds it, which is how a loaded value holds it: values
            // that shared it each get their own when they are loaded. A value whose list is gone
            // saves as an empty list.
            ObjList alone;
            if (ObjList* l = ResolveObjListRef(v)) alone.CopyFrom(*l);
            alone.SetOwned(false);
            alone.SetRefCount(1);
            s.PersistEmbedded(alone, "plistrefobj");
        }
        return nullptr;
    }
    if (v.handle != kNullScriptHandle) {
        // Found again through the owner on every use.
        v.list = 0;
        StoreObjListValue(p, v);
        return nullptr;
    }
    v.list = 0;
    v.offset = 0;
    StoreObjListValue(p, v);  // nothing to release if the read below throws
    ObjList* l = NewObjList();
    try {
        CZRPersistSection inner(s, "ObjList");
        s.PersistEmbedded(*l, "plistrefobj");
    } catch (...) {
        delete l;
        throw;
    }
    // The saved owned flag means nothing for a list that a value holds alone.
    l->SetOwned(false);
    l->AddRef();
    v.list = l->GetIndex();
    StoreObjListValue(p, v);
    return nullptr;
}

// The list word of a saved value: a script-made list travels in the handler's section, and an
// owner's list is found again through its owner.
void ListSaveScrub(uint8_t* valueEnd) { StoreLE32(valueEnd - kObjListValueSize + 6, 0); }

// Native callers hand a list to a script by its live-list index in decimal.
bool ListArgHook(CScriptStack& st, const char* text) {
    char* end = nullptr;
    unsigned long index = std::strtoul(text, &end, 10);
    if (!*text || *end || index > 0xFFFFFFFFul) return false;
    ObjList* l = ObjListFromIndex(static_cast<uint32_t>(index));
    if (!l) return false;
    PushObjListValue(st, l);
    return !st.fault;
}
bool ListResultHook(const uint8_t*, uint32_t, std::string&) { return false; }

// A list command hands its own list to the script it starts; the argument hook takes the one
// reference that then decides the list's life, whatever owner and count the command's copy had.
bool CmdListArg(ObjList* list, TArgBytes& bytes) {
    ObjList* l = list ? list : NewObjList();
    l->HandToValues();
    bytes.AddText(std::to_string(l->GetIndex()).c_str());
    return true;
}

struct TypeRow {
    const char* name;
    uint16_t id;
};
// Registration order, frozen.
const TypeRow kObjTypes[] = {
    {"Obj", kTypeObj},         {"Unit", kTypeUnit},         {"Building", kTypeBuilding},
    {"Hero", kTypeHero},       {"Tower", kTypeTower},       {"Wagon", kTypeWagon},
    {"ItemHolder", kTypeItemHolder}, {"Item", kTypeItem},   {"Barrack", kTypeBarrack},
    {"Settlement", kTypeSettlement}, {"Sacrifice", kTypeSacrifice}, {"Druid", kTypeDruid},
    {"Ghost", kTypeGhost},     {"Catapult", kTypeCatapult}, {"Teleport", kTypeTeleport},
    {"Ship", kTypeShip},       {"Flying", kTypeFlying},
};
const uint16_t kBaseTypes[][2] = {
    {kTypeNamedObj, kTypeQuery}, {kTypeSacrifice, kTypeObj}, {kTypeUnit, kTypeObj},
    {kTypeBuilding, kTypeObj},   {kTypeTower, kTypeBuilding}, {kTypeBarrack, kTypeBuilding},
    {kTypeDruid, kTypeUnit},     {kTypeGhost, kTypeUnit},     {kTypeHero, kTypeUnit},
    {kTypeWagon, kTypeUnit},     {kTypeCatapult, kTypeBuilding}, {kTypeItemHolder, kTypeObj},
    {kTypeTeleport, kTypeBuilding}, {kTypeShip, kTypeUnit},   {kTypeFlying, kTypeUnit},
};

}  // namespace

ObjListValue LoadObjListValue(const uint8_t* p) {
    ObjListValue v;
    v.handle = LoadLE16(p);
    v.offset = static_cast<int32_t>(LoadLE32(p + 2));
    v.list = LoadLE32(p + 6);
    return v;
}

void StoreObjListValue(uint8_t* p, const ObjListValue& v) {
    StoreLE16(p, v.handle);
    StoreLE32(p + 2, static_cast<uint32_t>(v.offset));
    StoreLE32(p + 6, v.list);
}

CZRMapObj* ResolveObjRef(ScriptRef ref) {
    if (ref.handle == kNullScriptHandle || ref.offset != 0) return nullptr;
    // Script frames share the handle table; their entries are raw memory, not objects.
    if (IsScriptBlockHandle(ref.handle)) return nullptr;
    void* entry = GetHandleObject(ref.handle);
    if (!entry) return nullptr;
    return ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry));
}

ObjList* ResolveObjListRef(const ObjListValue& v) {
    if (v.handle == kNullScriptHandle) return ObjListFromIndex(v.list);
    if (IsScriptBlockHandle(v.handle)) return nullptr;
    void* entry = GetHandleObject(v.handle);
    if (!entry) return nullptr;
    auto* owner = static_cast<CHandleObject*>(entry);
    for (const OwnerEntry& e : Owners())
        if (owner->IsKindOf(e.className)) return e.resolver(owner, v.offset);
    return nullptr;
}

void RegisterObjListOwner(const char* className, ObjListOwnerResolver resolver) {
    for (OwnerEntry& e : Owners())
        if (e.className == className) {
            e.resolver = resolver;
            return;
        }
    Owners().push_back({className, resolver});
}

void PushObjListValue(CScriptStack& st, ObjList* list) {
    if (!list) list = NewObjList();
    list->AddRef();
    ObjListValue v;
    v.list = list->GetIndex();
    PushListData(st, v);
}

ScriptListArg::ScriptListArg(CScriptStack& st) {
    value = PopListData(st);
    list = ResolveObjListRef(value);
}
ScriptListArg::~ScriptListArg() {
    if (list) list->Release();
}

ScriptStrArg::ScriptStrArg(CScriptStack& st) : m_Block(PopScriptStr(st)) {}
ScriptStrArg::~ScriptStrArg() { ReleaseScriptString(m_Block); }
const char* ScriptStrArg::Text() const { return ScriptStringText(m_Block); }

uint32_t RegisterObjectScriptTypes(CScriptEngine& e) {
    for (const TypeRow& t : kObjTypes)
        e.RegisterType(t.name, t.id, kObjValueSize, ScriptHandleNullCons, ObjCopy, ObjDestroy, ObjTruth, nullptr);
    e.RegisterType("Query", kTypeQuery, kQueryValueSize, QueryValueCons, QueryValueCopy, QueryValueDestroy, nullptr,
                   QueryValuePersist);
    e.RegisterType("NamedObj", kTypeNamedObj, kQueryValueSize, QueryValueCons, QueryValueCopy, QueryValueDestroy,
                   nullptr, QueryValuePersist);
    e.RegisterType("ObjList", kTypeObjList, kObjListValueSize, ListCons, ListCopy, ListDestroy, ListTruth, ListPersist);
    e.SetSaveScrub(kTypeObjList, ListSaveScrub);
    for (const auto& b : kBaseTypes) e.SetBaseType(b[0], b[1]);
    const uint16_t objAssign[] = {static_cast<uint16_t>(kTypeObj | kTypeRef), kTypeObj};
    const uint16_t itemAssign[] = {static_cast<uint16_t>(kTypeItem | kTypeRef), kTypeItem};
    const uint16_t objPair[] = {kTypeObj, kTypeObj};
    e.RegisterFunction(ScriptHandleAssign, "=", 0, 2, objAssign);
    e.RegisterFunction(ScriptHandleAssign, "=", 0, 2, itemAssign);
    e.RegisterFunction(ObjEqual, "==", kTypeBool, 2, objPair);
    e.RegisterFunction(ObjNotEqual, "!=", kTypeBool, 2, objPair);
    e.RegisterConversion(kTypeObj, kTypeBool, ObjToBool, 10);
    RegisterObjNatives(e);
    return 0;
}

void RegisterObjValueType(CScriptEngine& e, const char* name, uint16_t id, uint16_t base) {
    e.RegisterType(name, id, kObjValueSize, ScriptHandleNullCons, ObjCopy, ObjDestroy, ObjTruth, nullptr);
    e.SetBaseType(id, base);
}

uint32_t RegisterObjListScriptFunctions(CScriptEngine& e) {
    e.SetTypeHook(kTypeObjList, ListArgHook, ListResultHook);
    GetWorld().Hooks().cmdObjListArg = CmdListArg;
    RegisterObjListNatives(e);
    return 0;
}
