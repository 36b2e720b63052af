#include "game/queries/query_script_values.h"

namespace {
constexpr uint16_t kQueryLinkType = 32;
}

int QueryValueCons(CScriptStack& st, const ScriptOperand&) {
    if (uint8_t* p = st.Reserve(kQueryValueSize)) {
        StoreLE16(p, kNullScriptHandle);
        StoreLE32(p + 2, 0);
        st.LinkTop(kQueryValueSize, kQueryLinkType);
    }
    return kNativeDone;
}

int QueryValueCopy(CScriptStack& st, const ScriptOperand& op) {
    const uint8_t* src = OperandBytes(op, kScriptRefSize);
    if (!src) {
        st.fault = true;
        return kNativeDone;
    }
    if (uint8_t* p = st.Reserve(kQueryValueSize)) {
        std::memmove(p, src, kScriptRefSize);
        st.LinkTop(kQueryValueSize, kQueryLinkType);
    }
    return kNativeDone;
}

int QueryValueDestroy(CScriptStack& st, const ScriptOperand&) {
    st.UnlinkTop(kQueryValueSize, kQueryLinkType);
    st.Drop(kQueryValueSize);
    return kNativeDone;
}

const char* QueryValuePersist(CScriptStack&, uint32_t, CZRPersistStream&) { return nullptr; }
