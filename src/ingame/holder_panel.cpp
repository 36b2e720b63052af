/*
 * Fills a row of icons with what the first selected object holds and turns clicks on it into
 * selection changes. Rebuild takes the units from HeldUnits and groups them into entries through
 * EntryOf. OnItemAction records a mark and a pick quota in an entry, and ApplyMarks spends them
 * using the same EntryOf, either at once or when OnKey sees Shift released. In an entry, words[0]
 * holds the kind and flags, words[1] the quota and words[2] the owner. EntryOf and the grouping in
 * Rebuild must change together, or a click would pick units of another entry.
 */
#include "ingame/holder_panel.h"

#include "engine/core/resource_loader.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/buildings/building.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/script_class.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/units/unit_links.h"
#include "game/world/player.h"
#include "game/world/selection.h"
#include "game/world/world.h"
#include "ingame/game_controls.h"
#include "ingame/help_topic.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "view/palette_shader.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>

namespace {

constexpr uint32_t kKeyShift = 16;

CZRUnit* HeldUnitOf(uint16_t handle) { return ZrCast<CZRUnit>(static_cast<CObject*>(LookupLiveObject(handle))); }

bool IsHero(const CZRMapObj* o) { return o && (o->dwFlags & kMapObjHero); }

// Gives the bitmap back to the cache and nulls the caller's pointer, so a second call does
// nothing. The cast to CObject has to come before void*, which keeps no type to adjust the address
// by later.
void ReleaseHolderImage(CBitmap*& bitmap) {
    if (!bitmap) return;
    void* object = static_cast<CObject*>(bitmap);
    GetRLCache()->Free(RES_BITMAP, &object);
    bitmap = nullptr;
}

bool HasName(const std::string& text) { return !text.empty() && text != kUnsetText; }

// Without a table, each parameter replaces the first mark made of its type letter and its position
// from 1: "%d1 %s2" with 3 and "Archers" gives "3 Archers".
std::string FormatHint(const char* key, std::initializer_list<TTextParam> params) {
    char buffer[256];
    if (CTextTable* t = GetLanguageList()->GetMainTable()) return t->Translatef(buffer, sizeof buffer, key, params.begin(), params.size());
    // No table: the numbered parameters in place.
    std::string out = key;
    size_t n = 1;
    for (const TTextParam& p : params) {
        const std::string mark = std::string("%") + (p.isText ? "s" : "d") + std::to_string(n++);
        const size_t at = out.find(mark);
        if (at != std::string::npos) out.replace(at, mark.size(), p.isText ? std::string(p.text) : std::to_string(p.number));
    }
    return out;
}

}  // namespace

ZR_IMPLEMENT_CLASS(CZRUIHolder, CZRUIIconRow, "CZRUIHolder")

CZRUIHolder::CZRUIHolder(CWindow* parent, const TRect16& rect, uint32_t style) : CZRUIIconRow(parent, rect, style) {}

// Defined here because the header only declares CZRImage, and destroying the back image needs the
// full type. The callback runs while both frames are still held.
CZRUIHolder::~CZRUIHolder() {
    RunDestroyCallback();
    ReleaseHolderImage(selFrame);
    ReleaseHolderImage(noSelFrame);
}

std::vector<uint16_t> CZRUIHolder::HeldUnits() const {
    CZRMapObj* first = FirstSelectedObject();
    if (!first) return {};
    if (IsHero(first)) {
        // The hero heads its own row, followed by its army.
        auto* hero = ZrCast<CZRHero>(static_cast<CObject*>(first));
        std::vector<uint16_t> out{static_cast<uint16_t>(first->GetHandle())};
        if (ObjList* army = hero ? hero->GetArmy() : nullptr) out.insert(out.end(), army->Handles().begin(), army->Handles().end());
        return out;
    }
    // The object's own holder comes first; a building without one can still offer the units of its
    // settlement. Anything else holds nothing and gives an empty row.
    if (IZRUnitHolder* holder = FindUnitHolder(static_cast<uint16_t>(first->GetHandle()))) return holder->GetUnitHandleList();
    if (auto* building = ZrCast<CZRBuilding>(static_cast<CObject*>(first)))
        if (auto* holder = dynamic_cast<IZRUnitHolder*>(building->GetSettlementHolder())) return holder->GetUnitHandleList();
    return {};
}

// Works out the kind, and for heroes the handle, that Rebuild would give this unit, then looks for
// the entry. With a hero selected, the army is grouped by class, since grouping by leader would
// put it all under that same hero.
int32_t CZRUIHolder::EntryOf(CZRMapObj* o, bool heroSelected) const {
    auto* unit = ZrCast<CZRUnit>(static_cast<CObject*>(o));
    if (!unit) return -1;
    const uint16_t handle = static_cast<uint16_t>(unit->GetHandle());
    int32_t kind = kHolderClassGroup;
    uint16_t object = 0xFFFF;
    if (IsHero(unit)) {
        kind = kHolderHero;
        object = handle;
    } else if (!heroSelected && unit->GetHero()) {
        kind = kHolderHeroGroup;
        object = static_cast<uint16_t>(unit->GetHero()->GetHandle());
    }
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const TZRRowEntry& e = m_Entries[i];
        if ((e.words[0] & kHolderKindMask) != kind) continue;
        // Class groups are split by owner too, so the same class under two players makes two
        // entries. The other kinds are told apart by the hero's handle alone.
        if (kind == kHolderClassGroup ? (e.key == unit->GetScriptClass() && e.words[2] == unit->GetPlayer()) : e.object == object)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CZRUIHolder::Drop() {
    m_Entries.clear();
    Invalidate(nullptr, 0);
}

// Recounts the row from the held units. Totals are zeroed and entries reused where EntryOf finds
// them, so a class group keeps its mark and quota through a refresh; entries that end up with no
// units are removed.
void CZRUIHolder::Rebuild() {
    if (!TestShowCondition(condition)) {
        Drop();
        ModifyStyle(WS_INACTIVE, 0, 0);
        return;
    }
    ModifyStyle(0, WS_INACTIVE, 0);
    if (!SelectionInterfaceClass()) {
        Drop();
        return;
    }
    const bool heroSelected = IsHero(FirstSelectedObject());
    for (TZRRowEntry& e : m_Entries) e.number = e.value = e.maximum = 0, e.words[0] &= ~kHolderMerged;
    // Runs parallel to m_Entries, so each entry pushed below needs its own count pushed with it.
    std::vector<int32_t> counts(m_Entries.size(), 0);
    for (uint16_t h : HeldUnits()) {
        CZRUnit* unit = HeldUnitOf(h);
        if (!unit) continue;
        int32_t index = EntryOf(unit, heroSelected);
        if (index < 0) {
            TZRRowEntry e;
            // The unit whose picture and owner the entry shows: the hero for a hero-led group,
            // otherwise the unit itself.
            CZRUnit* keyUnit = unit;
            if (IsHero(unit)) e.words[0] = kHolderHero, e.object = h;
            else if (!heroSelected && unit->GetHero()) {
                keyUnit = unit->GetHero();
                e.words[0] = kHolderHeroGroup, e.object = static_cast<uint16_t>(keyUnit->GetHandle());
            } else {
                e.words[0] = kHolderClassGroup, e.key = unit->GetScriptClass();
            }
            e.picture = keyUnit->GetPortrait() ? SharedBitmapOf(keyUnit->GetPortrait())
                                               : SharedBitmapOf(keyUnit->GetScriptClass() ? keyUnit->GetScriptClass()->GetIcon() : nullptr);
            e.iconFrame = 1;
            e.value = e.maximum = 0;
            e.frame = noSelFrame;
            e.words[2] = keyUnit->GetPlayer();
            m_Entries.push_back(e);
            counts.push_back(0);
            index = static_cast<int32_t>(m_Entries.size()) - 1;
        } else if ((m_Entries[static_cast<size_t>(index)].words[0] & kHolderKindMask) == kHolderHero) {
            m_Entries[static_cast<size_t>(index)].words[0] |= kHolderMerged;
        }
        // Taken only now, because the push_back above may move the entries. Health is summed over
        // the group: units at 50 of 100 and 100 of 100 give 150 of 200.
        TZRRowEntry& e = m_Entries[static_cast<size_t>(index)];
        ++counts[static_cast<size_t>(index)];
        e.value += unit->GetHealth();
        e.maximum += unit->maxhealth;
    }
    // Goes backwards so that an erase shifts only entries already handled, and counts[i] still
    // matches entry i. With counts 2, 0, 1 the middle entry goes and index 0 is unaffected.
    for (size_t i = m_Entries.size(); i-- > 0;) {
        if (counts[i] == 0) {
            m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        TZRRowEntry& e = m_Entries[i];
        e.number = counts[i];
        // A hero's number leaves out the hero: a count of 3 gives 2, and a count of 1 gives -1
        // rather than 0.
        if ((e.words[0] & kHolderKindMask) == kHolderHero) e.number = counts[i] - 1 > 0 ? counts[i] - 1 : -1;
    }
    Invalidate(nullptr, 0);
}

intptr_t CZRUIHolder::OnEvent(TEvent* event) {
    // A new selection empties the row first, so marks made on the old one cannot carry over to a
    // group that looks the same.
    if (event->code == kUIEvtSelection) {
        m_Entries.clear();
        Rebuild();
    } else if (event->code == kUIEvtRefresh || event->code == kUIEvtArmyJoin || event->code == kUIEvtArmyLeave) {
        // The army of the shown hero changed: the row follows at once, not at the next refresh.
        Rebuild();
    }
    return CZRUIIconRow::OnEvent(event);
}

// Turns marks into a selection. Each marked entry gives up units in list order until its quota
// runs out, so a quota of 2 on a group of five picks the first two. If nothing is picked, the
// selection stays as it was.
void CZRUIHolder::ApplyMarks() {
    CZRUserInput* input = GetUserInputController();
    const bool heroSelected = IsHero(FirstSelectedObject());
    // The units are gathered before anything changes, because HeldUnits reads the very selection
    // that is replaced at the end.
    std::vector<CZRMapObj*> picked;
    for (uint16_t h : HeldUnits()) {
        CZRUnit* unit = HeldUnitOf(h);
        const int32_t index = unit ? EntryOf(unit, heroSelected) : -1;
        if (index < 0) continue;
        TZRRowEntry& e = m_Entries[static_cast<size_t>(index)];
        if ((e.words[0] & kHolderKindMask) == kHolderHero && e.object != h) continue;
        if (!(e.words[0] & kHolderMarked) || e.words[1] <= 0) continue;
        picked.push_back(unit);
        --e.words[1];
    }
    for (TZRRowEntry& e : m_Entries) {
        e.words[0] &= ~kHolderMarked;
        e.words[1] = 0;
        e.frame = noSelFrame;
    }
    Invalidate(nullptr, 0);
    // The selection changes last: its change rebuilds this row.
    if (input && !picked.empty()) {
        input->ClearSelection(true);
        for (CZRMapObj* o : picked) input->AddToSelection(o, true);
    }
}

// Names an entry by its hero's class if it has a live hero, else by its own class. A lone unit
// gives "One Archer" and three give "3 Archers"; a class without a plural name gets its name plus
// "s".
std::string CZRUIHolder::HintFor(int32_t index) const {
    if (index < 0 || index >= Count()) return std::string();
    const TZRRowEntry& e = m_Entries[static_cast<size_t>(index)];
    const int32_t kind = e.words[0] & kHolderKindMask;
    CZRUnit* keyUnit = e.object != 0xFFFF ? HeldUnitOf(e.object) : nullptr;
    const CZRScriptClass* cls = keyUnit ? keyUnit->GetScriptClass() : static_cast<const CZRScriptClass*>(e.key);
    if (!cls) return std::string();
    const std::string name = HasName(cls->m_display_name) ? cls->m_display_name : cls->GetName();
    if (kind == kHolderHero && keyUnit) return FormatHint("%s1 (level %d2)", {name, keyUnit->GetLevel()});
    if (e.number == 1) return FormatHint("One %s1", {name});
    const std::string plural = HasName(cls->m_display_name_plural) ? cls->m_display_name_plural : name + "s";
    return FormatHint("%d1 %s2", {e.number, plural});
}

void CZRUIHolder::OnItemAction(int32_t index, int32_t action) {
    if (!TestShowCondition(condition) || !SelectionInterfaceClass()) return;
    CZRUserInput* input = GetUserInputController();
    CZRMapObj* first = FirstSelectedObject();
    auto* owner = first ? ZrCast<CZRScriptObj>(static_cast<CObject*>(first)) : nullptr;
    CZRPlayer* ownerRecord = owner ? GetWorld().State().GetPlayer(owner->GetPlayer()) : nullptr;
    // The owner's relation to the local player must have at least one bit of this mask; otherwise
    // clicks neither pick nor open help, though the hint still updates.
    const bool allowed = ownerRecord && (ownerRecord->GetRelation(LocalPlayerIndex()) & 0x21) != 0;
    const bool valid = index >= 0 && index < Count();
    if (allowed && valid && ((action >= 0 && action <= 5) || action == kRowDoubleClick)) {
        if (ShiftHeld()) m_Deferred = true;
        TZRRowEntry& e = m_Entries[static_cast<size_t>(index)];
        // Ctrl raises the quota by one per click, so two clicks with Shift held ask for two units.
        // A plain click flips the mark and asks for the whole group; kHolderPickAll, 65536, is as
        // many as 16-bit handles can tell apart.
        if (CtrlHeld()) {
            e.words[0] |= kHolderMarked;
            ++e.words[1];
        } else {
            e.words[0] ^= kHolderMarked;
            e.words[1] = (e.words[0] & kHolderMarked) ? kHolderPickAll : 0;
        }
        e.frame = (e.words[0] & kHolderMarked) ? selFrame : noSelFrame;
        Invalidate(nullptr, 0);
        // Last, since ApplyMarks can change the selection and so rebuild the row, after which the
        // reference e may no longer be valid.
        if (!m_Deferred) ApplyMarks();
    } else if (allowed && valid && action == kRowRightClick) {
        // A copy, because ApplyMarks below may rebuild the row while e.object is still needed as
        // the command's target.
        const TZRRowEntry e = m_Entries[static_cast<size_t>(index)];
        const int32_t kind = e.words[0] & kHolderKindMask;
        CZRUnit* hero = e.object != 0xFFFF ? HeldUnitOf(e.object) : nullptr;
        if (ShiftHeld()) {
            if ((kind == kHolderHeroGroup || kind == kHolderHero) && hero && input) {
                // Makes the marked units the selection, which is what the attach command is then
                // sent for. The command is given only a player, a description and a target here,
                // so the selection is synced before it is sent.
                ApplyMarks();
                const CZRSelection& sel = input->GetSelection();
                CCmdRegistry* registry = GetWorld().GetCmdRegistry();
                CCmdDesc* attach = registry ? registry->GetDescByName("attach") : nullptr;
                if (sel.Count() > 0 && sel.IsCommandable() && attach && input->GetHost()) {
                    input->SyncSelection();
                    auto* cmd = new CZRCmdUI();
                    cmd->BindToPlayer(GetWorld().State().GetPlayer(LocalPlayerIndex()));
                    cmd->desc = attach;
                    cmd->target = e.object;
                    input->GetHost()->SendCmd(cmd);
                    input->ClearSelection(true);
                }
                // Puts the object selected before the click back, so the row shows its contents
                // again.
                input->AddToSelection(first, true);
            }
        } else {
            const CZRScriptClass* cls = hero ? hero->GetScriptClass() : static_cast<const CZRScriptClass*>(e.key);
            if (cls && !cls->m_help.empty()) ShowHelpTopic(cls->m_help.c_str());
            else if (input && input->GetHost()) {
                std::string topic;
                if (input->GetHost()->ConstantText("GamePlay", "UpperInterfaceHelp", &topic)) ShowHelpTopic(topic.c_str());
            }
        }
    }
    // Reached by every action that passes the first test, including those that pick nothing. After
    // a pick the index may lie past the end of the rebuilt row, and HintFor then gives an empty
    // text.
    const std::string hint = HintFor(index);
    if (hint != m_Hint) {
        m_Hint = hint.substr(0, 255);
        SetGameHelpLine(m_Hint);
    }
}

// Ends a deferred pick: the marks gathered while Shift was down are applied together on its
// release. The base row gets the key in every case.
void CZRUIHolder::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if (code == EV_KEYUP && keyHigh == kKeyShift && TestShowCondition(condition) && m_Deferred) {
        m_Deferred = false;
        ApplyMarks();
    }
    CZRUIIconRow::OnKey(code, keyHigh, keyLow);
}

// The back image is drawn first so that the entry lies over it. The palette value is the owner's
// index plus 1, so player 0 gives 1.
void CZRUIHolder::DrawEntry(CDC* dc, const TZRRowEntry& e, int32_t x) {
    if (back) {
        CZRPaletteShader shader;
        shader.AddOp(0, e.words[2] + 1);
        shader.opacity = 100;
        back->DrawToDC(dc, x, m_Rect.top, &shader);
    }
    CZRUIIconRow::DrawEntry(dc, e, x);
}

// Loads into the control already in the slot, or creates one if the slot is empty. A control of
// another class is refused and left untouched.
ErrName LoadZRHolder(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIHolder>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIHolder(parent, kEmptyRect16, WS_VISIBLE);
    auto* holder = ZrCast<CZRUIHolder>(*slot);
    // Deletes the control only if this call created it; one that was there before stays in the
    // slot for its owner.
    auto fail = [&](const char* message) {
        if (message) LogControlFailure(message);
        if (created) {
            delete *slot;
            *slot = nullptr;
        }
        return ERR_INVALIDFORMAT;
    };
    TPoint16 key{-1, -1};
    // Released before GetImage writes new pointers over them, or the cache would never get the old
    // ones back.
    ReleaseHolderImage(holder->selFrame);
    ReleaseHolderImage(holder->noSelFrame);
    if (!r->GetImage("SelFrameImage", &holder->selFrame, &key) || !r->GetImage("NoSelFrameImage", &holder->noSelFrame, &key))
        return fail("'SelFrameImage' key not found or has invalid value while loading a 'UIHolder' control!");
    std::string name;
    std::unique_ptr<CZRImage> image;
    // Here a non-zero result means failure, unlike GetImage above, where it means success.
    if (r->GetString("BackImage", &name) || LoadZRImage(name.c_str(), 1, 1, 0, &image) || !image)
        return fail("'BackImage' key not found or has invalid value while loading a 'UIHolder' control!");
    holder->back = std::move(image);
    ReadShowCondition(r, &holder->condition);
    if (!holder->ReadKeys(r)) return fail(nullptr);
    return LoadUIControl(slot, parent, r);
}
