#include "game/queries/query_script_values.h"

#include "game/objects/map_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/queries/object_queries.h"
#include "game/queries/query.h"
#include "object/handle_table.h"

namespace query_values_detail {

constexpr uint16_t kQueryLinkType = 32;

// Pops a value's handle and unlinks it; its reference now belongs to the caller.
uint16_t PopQueryHandle(CScriptStack& st) {
    st.UnlinkTop(kQueryValueSize, kQueryLinkType);
    const uint8_t* p = st.Drop(kQueryValueSize);
    return p ? LoadLE16(p) : kNullScriptHandle;
}

void ReleaseHandle(uint16_t handle) {
    if (CZRAQuery* q = ResolveQueryHandle(handle)) q->Release();
}

}  // namespace query_values_detail

CZRAQuery* ResolveQueryHandle(uint16_t handle) {
    if (handle == kNullScriptHandle || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    if (!entry) return nullptr;
    return ZrCast<CZRAQuery>(static_cast<CHandleObject*>(entry));
}

void PushQueryValue(CScriptStack& st, CZRAQuery* q) {
    uint8_t* p = st.Reserve(kQueryValueSize);
    if (!p) return;
    StoreLE16(p, q ? static_cast<uint16_t>(q->GetHandle()) : kNullScriptHandle);
    StoreLE32(p + 2, 0);
    st.LinkTop(kQueryValueSize, query_values_detail::kQueryLinkType);
    if (st.fault) {
        // Outside the chain nothing would ever release the value: it keeps no reference.
        StoreLE16(p, kNullScriptHandle);
        return;
    }
    if (q) q->AddRef();
}

int QueryValueCons(CScriptStack& st, const ScriptOperand&) {
    PushQueryValue(st, nullptr);
    return kNativeDone;
}

int QueryValueCopy(CScriptStack& st, const ScriptOperand& op) {
    const uint8_t* src = OperandBytes(op, kScriptRefSize);
    if (!src) {
        st.fault = true;
        return kNativeDone;
    }
    // A stored value whose query is gone, or with an offset, copies as the invalid value.
    const uint16_t handle = LoadLE16(src);
    const int32_t offset = static_cast<int32_t>(LoadLE32(src + 2));
    PushQueryValue(st, offset == 0 ? ResolveQueryHandle(handle) : nullptr);
    return kNativeDone;
}

int QueryValueDestroy(CScriptStack& st, const ScriptOperand&) {
    if (st.fault) return kNativeDone;
    const uint16_t handle = query_values_detail::PopQueryHandle(st);
    if (!st.fault) query_values_detail::ReleaseHandle(handle);
    return kNativeDone;
}

const char* QueryValuePersist(CScriptStack&, uint32_t, CZRPersistStream&) { return nullptr; }

int QueryValueAssign(CScriptStack& st, const ScriptOperand&) {
    const uint16_t right = query_values_detail::PopQueryHandle(st);
    if (st.fault) return kNativeDone;
    CZRAQuery* q = ResolveQueryHandle(right);
    uint8_t* var = ResolveScriptRef(st.PopRef(), kScriptRefSize);
    if (!var || st.fault) {
        // Nowhere to store it: the right-hand reference has no holder.
        if (q) q->Release();
        return kNativeDone;
    }
    // Released only after the new value is known, so that q = q keeps the query alive.
    query_values_detail::ReleaseHandle(LoadLE16(var));
    StoreLE16(var, q ? static_cast<uint16_t>(q->GetHandle()) : kNullScriptHandle);
    StoreLE32(var + 2, 0);
    return kNativeDone;
}

int ObjToQueryValue(CScriptStack& st, const ScriptOperand&) {
    CZRMapObj* o = ResolveObjRef(st.PopRef());
    CZRAQuery* q = nullptr;
    if (!o) ReportInvalidParam(1, "Cast Obj->Query");
    else q = CZRObjQuery::FindOrCreate(static_cast<uint16_t>(o->GetHandle()));
    PushQueryValue(st, q);
    return kNativeDone;
}

ScriptQueryArg::ScriptQueryArg(CScriptStack& st) {
    const uint16_t handle = query_values_detail::PopQueryHandle(st);
    if (!st.fault) query = ResolveQueryHandle(handle);
    if (query) m_Handle = handle;
}

bool ScriptQueryArg::IsAlive() const { return query && ResolveQueryHandle(m_Handle) == query; }

ScriptQueryArg::~ScriptQueryArg() {
    if (IsAlive()) query->Release();
}
