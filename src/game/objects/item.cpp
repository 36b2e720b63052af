/*
 * Implements an item's life from handle to use script. Construction finds the type and takes a
 * synchronised handle; destruction first leaves the owner's inventory, then frees the handle. Use
 * checks the type and target, packs the script arguments and starts a separate script holder.
 * Saving stores the type by its id, and loading looks it up again, falling back to a placeholder.
 */
#include "game/objects/item.h"

#include "engine/core/log.h"
#include "engine/files/file.h"
#include "game/objects/item_type.h"
#include "game/objects/item_use.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/sound.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"

#include <cstdio>

const char ERR_NOTUSABLE[] = "NOTUSABLE";

ZR_IMPLEMENT_CLASS(CZRItem, CHandleObject, "CZRItem")

namespace item_detail {

// GetTypeName returns a reference, so the empty name needs storage that outlives the call.
const std::string kNoTypeName;

// A value of the stack's Obj and point types, byte for byte.
struct TObjArg {
    // The handle goes in low byte first and the other four bytes stay zero: 0x1234 becomes 34 12
    // 00 00 00 00.
    uint8_t bytes[6] = {};
    explicit TObjArg(uint16_t handle) {
        bytes[0] = static_cast<uint8_t>(handle);
        bytes[1] = static_cast<uint8_t>(handle >> 8);
    }
    ScriptArg Arg() const { return ScriptArg::Value(bytes, sizeof bytes); }
};

struct TPointArg {
    int32_t xy[2];
    ScriptArg Arg() const { return ScriptArg::Value(xy, sizeof xy); }
};

}  // namespace item_detail

CZRItem::CZRItem(CZRItemType* type) : m_Type(type), m_UseCount(type ? type->usecount : 0) { NewHandle(); }

CZRItem::CZRItem(std::string typeName, bool droppable) {
    m_Type = FindItemTypeByName(typeName.c_str());
    // The flag is inverted because the placeholder takes importance, not droppability. The result
    // is dereferenced at once, so it must not be null.
    if (!m_Type) m_Type = GetPlaceholderItemType(typeName, !droppable);
    m_UseCount = m_Type->usecount;
    NewHandle();
}

CZRItem::~CZRItem() {
    if (CZRScriptObj* owner = m_Owner) {
        // Cleared before the removal so that the item no longer points to the owner while the
        // inventory changes. The false keeps the removal from deleting this item a second time.
        m_Owner = nullptr;
        const int32_t index = owner->FindItem(this);
        if (index >= 0) owner->RemoveItemAt(index, false);
    }
    DropHandle();
}

void CZRItem::NewHandle() {
    DropHandle();
    const uint32_t h = AllocSyncHandle(this);
    m_Handle = h == kNoHandle ? 0xFFFF : static_cast<uint16_t>(h);
}

void CZRItem::DropHandle() {
    // Frees the slot only while it still refers to this item; otherwise the handle of another
    // object could be released. Repeated calls do nothing.
    if (m_Handle != 0xFFFF && GetHandleObject(m_Handle) == this) FreeHandle(m_Handle);
    m_Handle = 0xFFFF;
}

const std::string& CZRItem::GetTypeName() const { return m_Type ? m_Type->id : item_detail::kNoTypeName; }

bool CZRItem::IsDroppable() const { return !m_Type || !m_Type->important; }

bool CZRItem::IsUsable() const { return m_Type && !m_Type->placeholder && m_Type->compiled; }

int32_t CZRItem::GetTargetKind() const { return m_Type ? m_Type->scripttarget : kItemTargetInvalid; }

ErrName CZRItem::Use(uint16_t target, int32_t x, int32_t y) {
    using namespace item_detail;
    // Without a compiled script nothing runs: the callers learn that the use failed.
    if (!IsUsable()) return ERR_NOTUSABLE;
    uint16_t owner = 0xFFFF;
    if (m_Owner) owner = static_cast<uint16_t>(m_Owner->GetHandle());
    else LogMessage("Using Item without owner");

    // Named locals keep the argument bytes alive until RunScript has returned.
    const TObjArg ownerArg(owner);
    const TObjArg targetArg(target);
    const TPointArg point{{x, y}};
    ScriptArg args[2] = {ownerArg.Arg(), ScriptArg()};
    uint32_t count = 1;
    switch (m_Type->scripttarget) {
        case kItemTargetNone: break;
        case kItemTargetLocation:
            args[1] = point.Arg();
            count = 2;
            break;
        case kItemTargetObject: {
            CZRMapObj* o = ResolveObjRef(ScriptRef{target, 0});
            if (!o || IsScriptObjDead(o)) return ERR_NOTUSABLE;
            args[1] = targetArg.Arg();
            count = 2;
            break;
        }
        default: LogMessage("Invalid Target Type for item!"); return ERR_UNKNOWN;
    }

    // Created only after the target checks, so their early returns have nothing to free. If the
    // start fails the holder is deleted here; after a successful start this function leaves it
    // alone.
    auto* holder = new CZRItemUseScript(static_cast<uint16_t>(m_Handle));
    if (ErrName err = holder->RunScript(0, m_Type->id.c_str(), 0, 100, args, count)) {
        delete holder;
        return err;
    }
    if (!m_Type->sound.empty()) GetWorld().Ports().sound->CreateSound(m_Type->sound.c_str(), 300, 6, -1, -1, 0, 100);
    GetWorld().Ports().ui->NotifyItemUsed(this);
    return nullptr;
}

void CZRItem::DebugPrint(CFile* file) {
    CHandleObject::DebugPrint(file);
    char line[512];
    // The name is cut at 200 characters, so the text stays near 250 at most and n is the true
    // length in the buffer.
    const int n = std::snprintf(line, sizeof line, "type=%.200s\nowner handle=%d\nusecount=%d\n", GetTypeName().c_str(),
                                m_Owner ? static_cast<int>(m_Owner->GetHandle()) : 0xFFFF, m_UseCount);
    if (file && n > 0) file->Write(line, static_cast<uint32_t>(n));
}

void CZRItem::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Item");
    CHandleObject::Persist(stream);
    // When saving, this copy supplies the id; when loading, the stream overwrites it and the type
    // is looked up from it below.
    std::string id = GetTypeName();
    stream.PersistString(id, "str");
    stream.PersistInt(m_UseCount, "usecount");
    // The owner by handle: the owner's inventory claims its items when it loads.
    uint16_t owner = m_Owner ? static_cast<uint16_t>(m_Owner->GetHandle()) : 0xFFFF;
    stream.PersistHandle(owner, "owner");
    if (!stream.IsLoading) return;
    m_Type = FindItemTypeByName(id.c_str());
    if (!m_Type) {
        LogMessage("Item type %.200s no longer exists: the item can no longer be used", id.c_str());
        // The placeholder carries the same id, so saving again preserves the name of the lost
        // type.
        m_Type = GetPlaceholderItemType(id);
    }
}
