// The commands the in-game controller offers for the selection, and the command that waits for
// a target between its button and the click that gives it one.
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/cmd_registry.h"
#include "game/world/player.h"
#include "game/map/exploration.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"
#include "game/objects/item_use.h"

#include <algorithm>

namespace {

// Gives null for a handle that does not resolve, and for a dead object, so callers must test the
// result.
CZRScriptObj* LiveScript(uint16_t handle) {
    CZRMapObj* o = ResolveObjRef(ScriptRef{handle, 0});
    if (!o || IsScriptObjDead(o)) return nullptr;
    return ZrCast<CZRScriptObj>(static_cast<CObject*>(o));
}

bool Lists(const std::vector<CCmdDesc*>& list, const CCmdDesc* d) {
    return std::find(list.begin(), list.end(), d) != list.end();
}

// A class method that carries the command out without a target.
constexpr const char* kTargetlessSignature = "void, Obj o";

}  // namespace

// Collects command indices into m_Offered: first the source commands of each class, then the
// sticky ones shared by the whole selection, and last sorts them by priority. Without a
// commandable selection the list stays empty, but the host is still told to rebuild.
void CZRUserInput::RebuildCommandList() {
    m_Offered.clear();
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    if (registry && LocalInGame() && m_Highlighted.IsCommandable()) {
        std::vector<CZRScriptObj*> objects;
        for (uint16_t h : m_Highlighted.GetHandles())
            if (CZRScriptObj* o = LiveScript(h)) objects.push_back(o);
        auto offered = [&](int32_t index) { return std::find(m_Offered.begin(), m_Offered.end(), index) != m_Offered.end(); };
        for (CZRScriptClass* cls : m_Highlighted.GetClasses()) {
            if (!cls) continue;
            for (CCmdDesc* d : cls->GetSourceCmds()) {
                // Two classes may list the same command; it is offered once.
                if (!d || offered(d->GetIndex())) continue;
                // One willing object is enough here: if two of three objects of the class have the
                // command disabled, it is still offered.
                const bool accepted = std::any_of(objects.begin(), objects.end(), [&](CZRScriptObj* o) {
                    return o->GetScriptClass() == cls && o->IsCmdEnabled(static_cast<uint32_t>(d->GetIndex()));
                });
                if (accepted) m_Offered.push_back(d->GetIndex());
            }
        }
        CZRScriptClass* first = m_Highlighted.GetClasses().empty() ? nullptr : m_Highlighted.GetClasses().front();
        if (first && !objects.empty()) {
            // A sticky command must be listed by every object's class and enabled on every object,
            // so walking the first class's list is enough to find them all.
            for (CCmdDesc* d : first->GetStickySourceCmds()) {
                if (!d) continue;
                const bool all = std::all_of(objects.begin(), objects.end(), [&](CZRScriptObj* o) {
                    return o->GetScriptClass() && Lists(o->GetScriptClass()->GetStickySourceCmds(), d) &&
                           o->IsCmdEnabled(static_cast<uint32_t>(d->GetIndex()));
                });
                if (all) m_Offered.push_back(d->GetIndex());
            }
        }
        // Lower priorities come first, and an index without a description counts as 17. Priorities
        // 5, 3, 5 become 3, 5, 5, with the two fives in the order they were collected.
        std::stable_sort(m_Offered.begin(), m_Offered.end(), [registry](int32_t a, int32_t b) {
            CCmdDesc* da = registry->GetDesc(a);
            CCmdDesc* db = registry->GetDesc(b);
            return (da ? da->priority : 17) < (db ? db->priority : 17);
        });
    }
    if (m_Host) m_Host->RebuildCommandList();
}

// Writes the state of Ctrl and Shift into the pending command. It must run while m_PendingUI is
// still set, because the description behind it tells whether this is a training order; both
// senders clear the pointer only afterwards.
void CZRUserInput::PrepareCmdModifiers() {
    auto* user = dynamic_cast<CZRCmdUser*>(m_Pending.get());
    if (!user || !m_Host) return;
    const bool ctrl = m_Host->Ctrl();
    user->modifier = ctrl ? 1 : 0;
    CCmdDesc* desc = m_PendingUI ? m_PendingUI->desc : nullptr;
    if (!desc || !desc->traincommand) {
        // Holding Shift gives 0, the same value that training orders use below to queue.
        user->replace = m_Host->Shift() ? 0 : 1;
        return;
    }
    if (ctrl) {
        // Ctrl trains several at once.
        auto* multiple = new CZRCmdUIMultiple();
        // The new command takes over player, modifier, target and point, since the old one is
        // destroyed by the reset below.
        multiple->BindToPlayer(GetWorld().State().GetPlayer(m_Player));
        multiple->modifier = user->modifier;
        multiple->target = user->target;
        multiple->x = user->x;
        multiple->y = user->y;
        multiple->desc = desc;
        const int32_t count = m_Host->GamePlayConstant("TrainMultipleCount");
        // The count is stored in one byte, so the constant is clamped first: 300 becomes 255 and
        // -1 becomes 0.
        multiple->count = static_cast<uint8_t>(std::clamp(count, 0, 255));
        // This destroys the command that user points to, so m_PendingUI and user must both move to
        // the new one before replace is written.
        m_Pending.reset(multiple);
        m_PendingUI = multiple;
        user = multiple;
    }
    // Training orders always queue.
    user->replace = 0;
}

// Sends the pending command without filling in a target or point. m_PendingUI is only a second
// view of the object in m_Pending, so it is cleared before ownership is released.
void CZRUserInput::SendPendingNow() {
    SyncSelection();
    PrepareCmdModifiers();
    m_PendingUI = nullptr;
    if (m_Host && m_Pending)
        m_Host->SendCmd(m_Pending.release());
    m_Pending.reset();
}

// Takes ownership of the command; null clears the one that was waiting. Once the game is over, the
// new command is destroyed and the earlier pending one stays untouched.
void CZRUserInput::SetPendingCmd(CZRCmdBase* cmd) {
    std::unique_ptr<CZRCmdBase> owned(cmd);
    if (m_Host && m_Host->KeyContext().gameOver) return;  // discarded
    m_Pending = std::move(owned);
    m_PendingUI = dynamic_cast<CZRCmdUI*>(m_Pending.get());
    bool now = false;
    if (auto* item = dynamic_cast<CZRCmdUseItem*>(m_Pending.get())) {
        now = item->IsTargetless();
    } else if (m_PendingUI && m_PendingUI->desc) {
        CCmdDesc* d = m_PendingUI->desc;
        // A command goes out at once if it needs no target: its group dispatch is marked void, or
        // at least one highlighted class has a method of its name with the targetless signature.
        now = !d->groupdispatch.empty() && d->voidgroupdispatch != 0;
        for (CZRScriptClass* cls : m_Highlighted.GetClasses()) {
            if (now) break;
            now = cls && cls->FindMethod(d->GetMethod().c_str(), kTargetlessSignature) != nullptr;
        }
    }
    if (now) SendPendingNow();
    if (!m_Host) return;
    if (m_MouseInView)
        UpdateHover(m_Host->Ctrl());
    else
        m_Host->SetCursor("default");
    RefreshBars();
    UpdateCatapultPlacing();
}

bool CZRUserInput::IsPlacingCatapult() const {
    return m_PendingUI && m_PendingUI->desc && m_PendingUI->desc->GetName() == "build_catapult";
}

void CZRUserInput::UpdateCatapultPlacing() {
    if (!m_Host) return;
    // The marker needs the mouse in the view or the zoom map shown, and a catapult command
    // pending. m_PlacingShown keeps the host from being told to hide it again on each call.
    if ((!m_MouseInView && !m_Host->ZoomMapShown()) || !IsPlacingCatapult()) {
        if (m_PlacingShown) m_Host->HidePlacingMarker();
        m_PlacingShown = false;
        return;
    }
    const TPoint at = m_MouseMap;
    // Distances are compared squared, in 64 bits so that large ones do not overflow. With a reach
    // of 500, an object 300 across and 400 down gives 250000 against 250000 and still counts as
    // near.
    const int64_t reach = m_Host->GamePlayConstant("CatapultBuildDistance");
    bool near = false;
    for (uint16_t h : m_Highlighted.GetHandles()) {
        CZRMapObj* o = LookupLiveObject(h);
        if (!o) continue;
        const int64_t dx = o->x - at.x, dy = o->y - at.y;
        if (dx * dx + dy * dy <= reach * reach) near = true;
    }
    // One highlighted object within reach is enough, but the building must also fit and the point
    // must be explored by the player.
    m_PlacingAllowed = near && m_Host->BuildingFits("Catapult", at) && IsExplored(at, m_Player);
    m_PlacingShown = true;
    m_Host->ShowPlacingMarker(at, m_PlacingAllowed);
}

void CZRUserInput::ExecutePendingAt(TPoint mapPoint, uint16_t target) {
    if (!m_Pending || !m_Host || m_Highlighted.Count() == 0 || !m_Highlighted.IsCommandable()) return;
    // Where the placing marker says "not allowed", the click does nothing and the command waits.
    if (m_PlacingShown && (!m_PlacingAllowed || m_ZoomMapMode)) return;
    SyncSelection();
    // 0xFFFF stands for no target object, so the ground itself is marked.
    if (target == 0xFFFF)
        m_Host->ShowGroundMarker(mapPoint);
    else if (CZRScriptObj* t = LiveScript(target))
        m_Host->ShowMarker(t);
    // A randomly picked object answers for the group. The count is asked again after
    // SyncSelection, so an empty list is not indexed.
    if (m_Highlighted.Count() > 0) {
        const uint32_t pick = m_Host->NormalRandom(m_Highlighted.Count());
        PlayAckSound(ResolveObjRef(ScriptRef{m_Highlighted.GetHandles()[pick], 0}));
    }
    // Target and point are filled in before PrepareCmdModifiers, which copies them into a new
    // command when Ctrl turns a training order into a multiple one.
    if (auto* user = dynamic_cast<CZRCmdUser*>(m_Pending.get())) {
        user->target = target;
        user->x = mapPoint.x;
        user->y = mapPoint.y;
    }
    PrepareCmdModifiers();
    m_PendingUI = nullptr;
    m_Host->SendCmd(m_Pending.release());
    // Nothing is pending now; passing null also refreshes the cursor, the bars and the placing
    // marker.
    SetPendingCmd(nullptr);
}

namespace {

// The "cmdtext" entry for a class: the class, then its ancestors, then the entry for no class.
const std::pair<std::string, std::string>* CmdText(const CCmdDesc* d, const CZRScriptClass* cls) {
    if (!d) return nullptr;
    // The nearest class wins: one without its own entry takes its parent's. The null key serves as
    // the fallback, and also applies when there is no target object.
    for (const CZRScriptClass* c = cls; c; c = c->GetParent()) {
        auto it = d->targetTexts.find(c);
        if (it != d->targetTexts.end()) return &it->second;
    }
    auto none = d->targetTexts.find(nullptr);
    return none != d->targetTexts.end() ? &none->second : nullptr;
}

}  // namespace

void CZRUserInput::SetStatus(const std::string& text) {
    if (m_Host && m_Host->StatusText() != text) m_Host->SetStatusText(text);
}

// Chooses the status line and cursor for what is under the mouse. A pending interface command
// comes first, then a pending item use; only with nothing pending is the default command looked
// up. It uses m_Host untested, so callers must check it.
void CZRUserInput::HoverFeedback(CZRScriptObj* hovered, TPoint at, bool ctrl) {
    if (m_Highlighted.Count() == 0 || !m_Highlighted.IsCommandable()) {
        if (!m_Host->StatusText().empty()) {
            SetStatus("");
            m_Host->SetCursor("default");
        }
        return;
    }
    // One object stands for its whole class in the checks below.
    auto firstOf = [&](CZRScriptClass* cls) { return LiveScript(m_Highlighted.FindByClass(cls)); };
    if (m_PendingUI) {
        CCmdDesc* d = m_PendingUI->desc;
        const auto* texts = CmdText(d, hovered ? hovered->GetScriptClass() : nullptr);
        if (texts) {
            for (CZRScriptClass* cls : m_Highlighted.GetClasses()) {
                CZRScriptObj* o = firstOf(cls);
                if (!o || !cls) continue;
                const uint16_t h = static_cast<uint16_t>(o->GetHandle());
                const int can = hovered ? cls->CheckCmdOnObject(h, d->GetName().c_str(), static_cast<uint16_t>(hovered->GetHandle()))
                                        : cls->CheckCmdOnPoint(h, d->GetName().c_str(), at);
                // 0 means the command is possible. The first class that can carry it out settles
                // the text, even if others cannot.
                if (can == 0) {
                    SetStatus(texts->first);
                    m_Host->SetCursor("select");
                    return;
                }
            }
        }
        // Reached when there is no text for this target or none of the classes can carry the
        // command out.
        SetStatus(d ? d->failtext : std::string());
        m_Host->SetCursor("default");
        return;
    }
    if (auto* use = dynamic_cast<CZRCmdUseItem*>(m_Pending.get())) {
        // An item's use waits for its target: the line says which kind it takes.
        const CZRItem* item = LookupItem(use->item);
        if (!item) return;
        const CZRItemType* type = item->GetType();
        const int32_t kind = type ? type->scripttarget : kItemTargetNone;
        const char* key = kind == kItemTargetLocation ? "Select a location to use the item on"
                          : kind == kItemTargetObject ? "Select an object to use the item with"
                                                      : "";
        CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
        SetStatus(table && key[0] ? table->Translate(key) : key);
        return;
    }
    // Other kinds of pending command leave the status line and cursor as they are.
    if (m_Pending) return;
    CCmdRegistry* registry = GetWorld().GetCmdRegistry();
    if (!registry) return;
    CCmdDesc* first = nullptr;
    CZRScriptClass* firstClass = nullptr;
    for (CZRScriptClass* cls : m_Highlighted.GetClasses()) {
        CZRScriptObj* o = firstOf(cls);
        if (!o) continue;
        const TResolvedCmd r = registry->ResolveDefault(o, hovered, at, ctrl);
        if (!r.desc) continue;
        if (!first) {
            first = r.desc;
            firstClass = r.targetClass;
        } else if (r.desc == first) {
            // The classes agree on the command but matched different target classes; the one
            // nearer the root is kept. Depths 4 and 2 keep 2, which gives the more general text.
            if (r.targetClass && (!firstClass || r.targetClass->GetDepth() < firstClass->GetDepth())) firstClass = r.targetClass;
        } else {
            // The classes would do different things: no text.
            SetStatus("");
            m_Host->SetCursor(!first->cursor.empty() ? first->cursor.c_str() : !r.desc->cursor.empty() ? r.desc->cursor.c_str() : "default");
            return;
        }
    }
    if (!first) {
        SetStatus("");
        return;
    }
    // The second text of the pair is for a default command; the first is used above for a command
    // waiting for its target.
    if (const auto* texts = CmdText(first, firstClass)) {
        SetStatus(texts->second);
        m_Host->SetCursor(!first->cursor.empty() ? first->cursor.c_str() : "default");
    } else {
        SetStatus("");
    }
}

void CZRUserInput::UpdateHover(bool ctrl) {
    if (!m_Host || !m_Host->ViewActive()) return;
    CZRScriptObj* hovered = nullptr;
    // Picking is skipped when the selection cannot be commanded, as HoverFeedback would ignore the
    // object anyway.
    if (m_Highlighted.Count() > 0 && m_Highlighted.IsCommandable()) hovered = PickObject(m_MouseView);
    HoverFeedback(hovered, m_MouseMap, ctrl);
}

// Gives the same feedback as UpdateHover for a target and point the caller already knows, without
// picking or asking whether the view is active.
void CZRUserInput::UpdateTargetCursor(CZRScriptObj* target, TPoint mapPoint, bool ctrl) {
    if (!m_Host) return;
    HoverFeedback(target, mapPoint, ctrl);
}
