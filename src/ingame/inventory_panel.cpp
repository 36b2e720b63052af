/*
 * Shows the items of the selected objects as a row of icons and turns clicks and drags on them
 * into game commands. Selection and refresh events rebuild the entries from the live selection; an
 * entry keeps its item's handle, and later steps look the item up again through it. A drag carries
 * the item's and owner's handles packed in one number, which the target side unpacks and checks
 * anew before a give command goes out. The glow runs on events that the row posts to itself. The
 * loader fills the images, timings and show condition from the template.
 */
#include "ingame/inventory_panel.h"

#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/buildings/item_holder.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/world/player.h"
#include "game/world/selection.h"
#include "game/world/world.h"
#include "ingame/game_controls.h"
#include "ingame/help_topic.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "game/objects/item_use.h"
#include "session/game_time.h"

namespace {

void ReleaseInventoryImage(CBitmap*& bitmap) {
    if (!bitmap) return;
    // The cast happens while the type is still known, so the cache gets the CObject address and
    // not just the bitmap pointer's raw value.
    void* object = static_cast<CObject*>(bitmap);
    GetRLCache()->Free(RES_BITMAP, &object);
    bitmap = nullptr;
}

constexpr const char* kItemDragType = "Item";
// The row that drops on the game view go to; the constructor sets it, so the newest row wins.
CZRUIInventory* g_DropRow = nullptr;

CZRScriptObj* InventoryObject(uint16_t handle) { return ZrCast<CZRScriptObj>(static_cast<CObject*>(LookupLiveObject(handle))); }

bool IsUnitObj(const CZRMapObj* o) { return o && (o->dwFlags & kMapObjUnit); }
bool IsItemHolder(const CZRMapObj* o) { return o && ZrCast<CZRItemHolder>(static_cast<CObject*>(const_cast<CZRMapObj*>(o))); }

// The relation the object's owner grants the local player.
uint32_t GrantedToLocal(const CZRMapObj* o) {
    auto* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(const_cast<CZRMapObj*>(o)));
    // An object that is no script object, or has no owner, grants nothing: the result is 0 and
    // every relation test on it fails.
    CZRPlayer* owner = so ? GetWorld().State().GetPlayer(so->GetPlayer()) : nullptr;
    return owner ? owner->GetRelation(LocalPlayerIndex()) : 0;
}

std::string TranslatedUiText(const char* key) {
    CTextTable* t = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    // Without a language table the key itself is the text, so the help line still shows something
    // readable.
    return t ? t->Translate(key) : key;
}

// The item's type name as its own table gives it.
std::string ItemName(const CZRItem* item) {
    const CZRItemType* type = item ? item->GetType() : nullptr;
    if (!type) return "";
    return type->translation ? type->translation->Translate(type->id.c_str()) : type->id;
}

// What the drag carries: the item and its owner, by handle (either may go while it runs).
struct TItemDrag {
    uint16_t item = 0xFFFF, owner = 0xFFFF;
};

TItemDrag DragOf(const CDDObject* object) {
    TItemDrag d;
    // A foreign or missing drag object leaves both handles at 0xFFFF, which DragOverAt takes as
    // "not ours".
    if (!object || !object->type || std::string(object->type) != kItemDragType) return d;
    // The low half is the item, the high half its owner, as CreateDragObject packs them:
    // 0x00340012 is item 0x12 of owner 0x34.
    d.item = static_cast<uint16_t>(object->value & 0xFFFF);
    d.owner = static_cast<uint16_t>(object->value >> 16);
    return d;
}

}  // namespace

ZR_IMPLEMENT_CLASS(CZRUIInventory, CZRUIIconRow, "CZRUIInventory")

CZRUIInventory::CZRUIInventory(CWindow* parent, const TRect16& rect, uint32_t style) : CZRUIIconRow(parent, rect, style) {
    // The clock, the timer and the picking are replaceable functions; these are the defaults that
    // tie them to the running game.
    now = [] { return GameMsNow(); };
    postGlow = [this](uint32_t delay) { PostEvent(this, kInventoryGlowEvent, 0, 0, delay); };
    // The default ignores the screen point it is given and uses the controller's own mouse
    // position. Without a controller the map point stays untouched, so callers set it beforehand.
    pick = [](TPoint16, TPoint* mapPoint) -> CZRMapObj* {
        CZRUserInput* input = GetUserInputController();
        if (!input) return nullptr;
        *mapPoint = input->GetMouseMapPos();
        return input->PickObject(input->GetMouseViewPos());
    };
    g_DropRow = this;
}

CWindow* GetInventoryDropTarget() { return g_DropRow; }

CZRUIInventory::~CZRUIInventory() {
    // Only the row that is still registered clears the pointer; an older row that goes later must
    // not unhook a newer one.
    if (g_DropRow == this) g_DropRow = nullptr;
    // Runs while the images and the other members still exist.
    RunDestroyCallback();
    ReleaseInventoryImage(backImage);
    ReleaseInventoryImage(glowImage);
}

CZRItem* CZRUIInventory::ItemOf(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    // Looked up by handle at each call, because the item may have gone since the last rebuild;
    // callers have to check for null.
    return LookupItem(m_Entries[static_cast<size_t>(index)].object);
}

void CZRUIInventory::Rebuild() {
    m_Entries.clear();
    if (!TestShowCondition(condition)) {
        ModifyStyle(WS_INACTIVE, 0, 0);
        Invalidate(nullptr, 0);
        return;
    }
    ModifyStyle(0, WS_INACTIVE, 0);
    CZRUserInput* input = GetUserInputController();
    if (input) {
        // Entries follow the selection order and, within an object, its item slots; empty slots
        // are skipped, so an entry's index is not a slot number.
        for (uint16_t h : input->GetSelection().GetHandles()) {
            CZRScriptObj* o = InventoryObject(h);
            if (!o) continue;
            for (int32_t i = 0; i < o->GetItemCount(); ++i) {
                CZRItem* item = o->GetItem(i);
                if (!item) continue;
                TZRRowEntry e;
                e.picture = SharedBitmapOf(item->GetType() ? item->GetType()->bitmap : nullptr);
                e.iconFrame = 1;
                e.value = 0;
                e.maximum = 0;
                // A use count of 0 is passed on as -1 and not as the number 0.
                e.number = item->GetUseCount() != 0 ? item->GetUseCount() : -1;
                e.object = static_cast<uint16_t>(item->GetHandle());
                e.key = item;
                m_Entries.push_back(e);
            }
        }
    }
    // The new entries have no frame yet. Since the glow is remembered by handle and not by index,
    // a rebuild in the middle of a glow puts the glow image back on the right entry.
    SetFrames();
    Invalidate(nullptr, 0);
}

// Has to run after each change to the entries, the glowing item or the phase, since the frames are
// stored in the entries.
void CZRUIInventory::SetFrames() {
    for (TZRRowEntry& e : m_Entries)
        e.frame = (m_GlowItem && e.object == m_GlowItem && m_GlowPhase == 1) ? glowImage : backImage;
}

void CZRUIInventory::StartGlow(CZRItem* item) {
    if (!item) return;
    // Replaces an earlier glowing item; 0 in this field stands for no glow.
    m_GlowItem = static_cast<uint16_t>(item->GetHandle());
    m_GlowStart = now();
    m_GlowPhase = 0;
    // The first step comes through the event queue with no delay and flips the phase to 1, so the
    // glow begins with the glow image.
    postGlow(0);
}

// One flip per event, and each step posts the next until the period is over. With 250 and 2000 and
// events exactly on time, steps run at 0, 250 and so on up to 2000; the one at 2000 finds the time
// used up and ends the glow on the back image.
void CZRUIInventory::GlowStep() {
    if (!m_GlowItem) return;
    m_GlowPhase ^= 1;
    SetFrames();
    Invalidate(nullptr, 0);
    // The unsigned difference stays right when the clock wraps. The clamp keeps a negative period
    // from turning into a huge unsigned one; it then ends the glow at the first step.
    if (now() - m_GlowStart < static_cast<uint32_t>(std::max(glowPeriod, 0))) {
        postGlow(static_cast<uint32_t>(std::max(glowInterval, 0)));
    } else {
        m_GlowItem = 0;
        m_GlowPhase = 0;
        SetFrames();
    }
}

intptr_t CZRUIInventory::OnEvent(TEvent* event) {
    switch (event->code) {
    case kUIEvtSelection:
    case kUIEvtRefresh: Rebuild(); break;
    case kUIEvtItemUsed: StartGlow(LookupItem(static_cast<uint16_t>(event->p1))); break;
    // The row's own timer event stops here; the other events also go on to the base row.
    case kInventoryGlowEvent: GlowStep(); return 0;
    default: break;
    }
    return CZRUIIconRow::OnEvent(event);
}

std::string CZRUIInventory::HintFor(int32_t index) const {
    CZRItem* item = ItemOf(index);
    if (!item || !item->GetType()) return "";
    const std::string name = ItemName(item), description = item->GetType()->description;
    CTextTable* t = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    if (t) {
        char buffer[512];
        const TTextParam params[] = {TTextParam(name.c_str()), TTextParam(description.c_str())};
        // The table's translation of this pattern decides how name and description are laid out;
        // without a table they are simply joined by a line break.
        return t->Translatef(buffer, sizeof buffer, "%s1\n%s2", params, 2);
    }
    return name + "\n" + description;
}

void CZRUIInventory::OnItemAction(int32_t index, int32_t action) {
    CZRUserInput* input = GetUserInputController();
    if (action == kRowDoubleClick || action == kRowCtrlClick) {
        CZRItem* item = ItemOf(index);
        CZRMapObj* first = FirstSelectedObject();
        // Using needs a commandable selection whose first object is a unit, and an item that is
        // usable; otherwise the click does nothing but update the hint.
        if (input && input->GetHost() && item && input->GetSelection().IsCommandable() && IsUnitObj(first) &&
            item->IsUsable()) {
            auto* use = new CZRCmdUseItem();
            use->BindToPlayer(GetWorld().State().GetPlayer(LocalPlayerIndex()));
            use->item = static_cast<uint16_t>(item->GetHandle());
            // No target is set here: the command becomes the controller's pending one instead of
            // being sent at once.
            use->target = kCmdNoHandle;
            input->SetPendingCmd(use);
        }
    } else if (action == kRowRightClick) {
        std::string topic;
        if (input && input->GetHost() && input->GetHost()->ConstantText("GamePlay", "UpperInterfaceHelp", &topic))
            ShowHelpTopic(topic.c_str());
    }
    const std::string hint = index < 0 ? std::string() : HintFor(index);
    // An index below 0 clears the help line. An entry whose item has gone leaves the line as it
    // was.
    if (index < 0 || ItemOf(index)) {
        // The line is written only when the text changes, so repeated actions on one entry do not
        // overwrite what others put there.
        if (hint != m_Hint) {
            m_Hint = hint.substr(0, 255);
            SetGameHelpLine(m_Hint);
        }
    }
}

// ---- Drag and drop ----

CWindow* CZRUIInventory::GetDragSource(TPoint16) { return this; }

CDDObject* CZRUIInventory::CreateDragObject(TPoint16 point) {
    CZRMapObj* first = FirstSelectedObject();
    const CZRScriptClass* cls = first ? first->GetScriptClass() : nullptr;
    // A class that says 0 for "itemmanage" keeps its items to itself.
    if (!cls || cls->m_itemmanage == 0) return nullptr;
    // Dragging out takes shared control granted by the owner of the first selected object,
    // whichever object carries the item.
    if (!(GrantedToLocal(first) & kRelationSharedControl)) return nullptr;
    const int32_t index = EntryAt(point);
    CZRItem* item = ItemOf(index);
    if (!item || !item->GetType() || item->GetType()->cursed) return nullptr;
    CZRScriptObj* owner = item->GetOwner();
    if (!owner) return nullptr;
    // The image lives in the row because the drag object only points to it; it is reset so that an
    // item without a picture does not show the previous one.
    m_DragImage = TDragImage{};
    if (CBitmap* picture = SharedBitmapOf(item->GetType()->bitmap)) {
        m_DragImage.bitmap = picture;
        // Held by its middle: a 32 by 32 picture gets the hot spot (16, 16). The top left pixel
        // gives the transparent colour.
        m_DragImage.hotSpot = TPoint16{static_cast<int16_t>(picture->Width() / 2), static_cast<int16_t>(picture->Height() / 2)};
        m_DragImage.keyColor = picture->GetPixel(0, 0);
    }
    auto* object = new CDDObject();
    object->type = kItemDragType;
    object->value = static_cast<uint32_t>(item->GetHandle() & 0xFFFF) | (static_cast<uint32_t>(owner->GetHandle() & 0xFFFF) << 16);
    object->image = m_DragImage.bitmap ? &m_DragImage : nullptr;
    m_LastTarget = 0xFFFF;
    return object;
}

// False for a valid item means only that no object takes it; the help line then announces a drop
// on the ground, which DropAt can still send.
bool CZRUIInventory::DragOverAt(CDDObject* object, TPoint, CZRMapObj* target) {
    const TItemDrag d = DragOf(object);
    if (d.item == 0xFFFF) return false;
    CZRUserInput* input = GetUserInputController();
    auto* unit = ZrCast<CZRScriptObj>(static_cast<CObject*>(target));
    const char* text = "Drop item on the ground";
    bool accepted = false;
    if (unit && IsUnitObj(unit) && !unit->IsDead() && (GrantedToLocal(unit) & kRelationAllied)) {
        text = "Give item to this unit";
        accepted = true;
    } else if (IsItemHolder(target)) {
        text = "Put item in holder";
        accepted = true;
    }
    if (accepted) {
        const auto h = static_cast<uint16_t>(target->GetHandle());
        // The marker is shown when the accepted target differs from the last one, not on each
        // pointer move.
        if (h != m_LastTarget && input && input->GetHost()) input->GetHost()->ShowMarker(target);
        m_LastTarget = h;
    }
    SetGameHelpLine(TranslatedUiText(text));
    return accepted;
}

bool CZRUIInventory::DropAt(CDDObject* object, TPoint mapPoint, CZRMapObj* target) {
    const TItemDrag d = DragOf(object);
    CZRUserInput* input = GetUserInputController();
    CZRItem* item = LookupItem(d.item);
    CZRScriptObj* source = InventoryObject(d.owner);
    // Item and owner are looked up again, as either may have vanished or died during the drag.
    if (!item || !source || source->IsDead() || !input || !input->GetHost()) return false;
    auto* targetObj = ZrCast<CZRScriptObj>(static_cast<CObject*>(target));
    const int32_t local = LocalPlayerIndex();
    // Stays without a handle for a drop on the ground; dest is then what counts.
    uint16_t taker = kCmdNoHandle;
    TPoint dest{0, 0};
    if (IsItemHolder(source)) {
        // Out of a holder: only into a unit the local player owns or may command.
        if (!targetObj || !IsUnitObj(targetObj) || targetObj->IsDead()) return false;
        if (targetObj->GetPlayer() != local && !(GrantedToLocal(targetObj) & kRelationSharedControl)) return false;
        taker = static_cast<uint16_t>(targetObj->GetHandle());
    } else {
        const bool unitTarget = targetObj && IsUnitObj(targetObj);
        // Anything that is neither a unit nor a holder counts as ground, so a drop on some other
        // object uses the map point.
        if (!unitTarget && !IsItemHolder(targetObj)) {
            dest = mapPoint;  // on the ground
        } else {
            if (unitTarget && (targetObj->IsDead() || !(GrantedToLocal(targetObj) & kRelationAllied))) return false;
            // The item may have changed hands since the drag began, and giving it to its present
            // owner would be pointless.
            if (item->GetOwner() != source || targetObj == source) return false;
            taker = static_cast<uint16_t>(targetObj->GetHandle());
        }
    }
    auto* give = new CZRCmdGiveItem();
    give->BindToPlayer(GetWorld().State().GetPlayer(local));
    give->giver = d.owner;
    give->item = d.item;
    give->taker = taker;
    give->dest = dest;
    input->GetHost()->SendCmd(give);
    return true;
}

void CZRUIInventory::DragEnter(CDDObject*) { m_LastTarget = 0xFFFF; }

int CZRUIInventory::CanDrop(CDDObject* object) {
    TPoint at{0, 0};
    // The pointer's position is picked afresh here and in Drop, so the drop does not rely on the
    // target last hovered.
    CZRMapObj* target = pick ? pick(object ? object->currentPoint : TPoint16{0, 0}, &at) : nullptr;
    return DragOverAt(object, at, target) ? 1 : 0;
}

int CZRUIInventory::Drop(CDDObject* object) {
    TPoint at{0, 0};
    CZRMapObj* target = pick ? pick(object ? object->currentPoint : TPoint16{0, 0}, &at) : nullptr;
    return DropAt(object, at, target) ? 1 : 0;
}

// Loads into the row already in the slot or creates one. A slot holding another kind of control is
// refused untouched.
ErrName LoadZRInventory(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIInventory>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIInventory(parent, kEmptyRect16, WS_VISIBLE);
    auto* row = ZrCast<CZRUIInventory>(*slot);
    auto fail = [&](const char* message) {
        if (message) LogControlFailure(message);
        // Only a row created here is deleted on failure; one that was there before stays with its
        // owner.
        if (created) {
            delete *slot;
            *slot = nullptr;
        }
        return ERR_INVALIDFORMAT;
    };
    TPoint16 key{-1, -1};
    // Old images go back to the cache before GetImage overwrites the pointers. Release also nulls
    // them, so a failed load leaves nothing to be freed twice.
    ReleaseInventoryImage(row->backImage);
    ReleaseInventoryImage(row->glowImage);
    if (!r->GetImage("BackImage", &row->backImage, &key))
        return fail("'BackImage' key not found or has invalid value while loading a 'UIInventory' control!");
    if (!r->GetImage("BackGlowImage", &row->glowImage, &key))
        return fail("'BackGlowImage' key not found or has invalid value while loading a 'UIInventory' control!");
    int32_t v = 0;
    if (r->GetSignedLong("GlowInterval", &v)) {
        row->glowInterval = v;
    } else {
        // Missing timings are only logged and replaced by defaults, whereas a missing image fails
        // the load.
        LogMessage("'GlowInterval' key not found in a 'UIInventory' control: %d is used", kInventoryGlowInterval);
        row->glowInterval = kInventoryGlowInterval;
    }
    if (r->GetSignedLong("GlowPeriod", &v)) {
        row->glowPeriod = v;
    } else {
        LogMessage("'GlowPeriod' key not found in a 'UIInventory' control: %d is used", kInventoryGlowPeriod);
        row->glowPeriod = kInventoryGlowPeriod;
    }
    ReadShowCondition(r, &row->condition);
    if (!row->ReadKeys(r)) return fail(nullptr);
    return LoadUIControl(slot, parent, r);
}
