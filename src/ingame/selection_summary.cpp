/*
 * Shows the current selection's name, health figures and health bar, and builds these three
 * controls from UI templates. They keep no pointer to the selection but fetch it anew from the
 * user input controller. A selection event fixes the reference values (how many were selected,
 * their common name, their total maximum health), while refresh events and drawing compare the
 * live state with them. Losses since the moment of selecting therefore show up as "3/5" or as a
 * shorter bar. The loaders at the end create a control or reuse the one in the slot, then read its
 * template keys.
 */
#include "ingame/selection_summary.h"

#include "engine/core/resource_loader.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/objects/map_obj.h"
#include "game/objects/obj_list.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/units/hero.h"
#include "game/units/unit.h"
#include "game/world/selection.h"
#include "ingame/game_controls.h"
#include "ingame/user_input.h"

#include <algorithm>
#include <cstdio>

namespace {

// Null while there is no input controller, so callers test the result before using it.
const CZRSelection* Selection() {
    CZRUserInput* input = GetUserInputController();
    return input ? &input->GetSelection() : nullptr;
}

CZRScriptObj* AsScriptObj(CZRMapObj* o) { return ZrCast<CZRScriptObj>(static_cast<CObject*>(o)); }

CZRHero* AsHero(CZRMapObj* o) { return o && (o->dwFlags & kMapObjHero) ? ZrCast<CZRHero>(static_cast<CObject*>(o)) : nullptr; }

// The hero's army as objects, without the hero himself. A null hero or a missing list gives an
// empty vector, and handles that no longer resolve to a script object are left out, so sums over
// the result need no null tests.
std::vector<CZRScriptObj*> ArmyOf(CZRHero* hero) {
    std::vector<CZRScriptObj*> out;
    ObjList* army = hero ? hero->GetArmy() : nullptr;
    if (!army) return out;
    for (uint16_t h : army->Handles())
        if (CZRScriptObj* so = AsScriptObj(LookupLiveObject(h))) out.push_back(so);
    return out;
}

// A class text counts as missing in two forms: empty, or the kUnsetText marker.
bool IsSet(const std::string& text) { return !text.empty() && text != kUnsetText; }

std::string PluralName(CZRScriptClass* cls) {
    return IsSet(cls->m_display_name_plural) ? cls->m_display_name_plural : cls->GetName();
}

// A unit goes by its own display name, other script objects by their class's name if that is set,
// with their own name as the fallback. An object that is no script object gives an empty string.
std::string ObjectName(CZRMapObj* o) {
    CZRScriptObj* so = AsScriptObj(o);
    if (!so) return std::string();
    if (ZrCast<CZRUnit>(static_cast<CObject*>(o))) return so->GetDisplayName();
    CZRScriptClass* cls = so->GetScriptClass();
    return cls && IsSet(cls->m_display_name) ? cls->m_display_name : so->GetDisplayName();
}

// Falls back to the untranslated text when there is no table or the table has no entry, so the
// result is usable either way.
std::string Translated(const char* text, const char* context) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    const char* out = t ? t->Translate(text, context) : nullptr;
    return out ? out : text;
}

void SetWhite(CUITextW* text) {
    const TColor white{255, 255, 255, 0};
    text->SetColors(&white, nullptr, nullptr);
}

// Sets the text only when it differs from what the control holds; a nonzero result of GetText
// counts as different.
void SetTextIfChanged(CUITextW* control, const std::string& text) {
    char now[512];
    if (control->GetText(now, sizeof now) || text != now) control->SetText(text.c_str(), 1);
}

}  // namespace

// ---- Name ----

ZR_IMPLEMENT_CLASS(CZRUISelectionName, CUITextW, "CZRUISelectionName")

CZRUISelectionName::CZRUISelectionName(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUITextW(parent, rect, style, 0, 0) {}

// m_Count is the size at the last selection event, sel->Count() the size now. With 5 selected and
// 3 left this gives "3/5 " and the name; the form stays even when one is left, since the
// single-object branch asks for m_Count, not for the present count.
std::string CZRUISelectionName::BuildText() const {
    const CZRSelection* sel = Selection();
    if (!sel || sel->Count() == 0) return std::string();
    if (m_Count == 1) return ObjectName(sel->First());
    char text[512];
    std::snprintf(text, sizeof text, "%d/%d %s", static_cast<int>(sel->Count()), static_cast<int>(m_Count), m_Name.c_str());
    return text;
}

// Only a selection event with p1 of 0 renews m_Count and m_Name; a refresh rebuilds the text from
// the stored ones. Doing it on refresh as well would make both numbers equal and hide the losses.
intptr_t CZRUISelectionName::OnEvent(TEvent* event) {
    if (event->code == kUIEvtSelection && event->p1 == 0) {
        const CZRSelection* sel = Selection();
        m_Count = sel ? sel->Count() : 0;
        if (m_Count > 1) {
            // A single class names the group directly; with several, a common class is looked for,
            // and without one the selection's type decides between the two general words. sel
            // cannot be null here, because m_Count would then be 0.
            CZRScriptClass* common = sel->GetClasses().size() == 1 ? sel->GetClasses()[0] : sel->CommonClass();
            if (common) m_Name = PluralName(common);
            else {
                const bool units = sel->GetType() == kSelTypeFreeUnit || sel->GetType() == kSelTypeHeldUnit;
                m_Name = Translated(units ? "Units" : "Buildings", "selection");
            }
        }
        SetTextIfChanged(this, BuildText());
    } else if (event->code == kUIEvtRefresh) {
        SetTextIfChanged(this, BuildText());
    }
    return CUITextW::OnEvent(event);
}

// The summary follows the game between refreshes too: each frame paints the values of its own
// moment (and asks for the next), so that what a frame shows does not depend on when the
// refresh timer came round.
static void RepaintNextFrame(CWindow* w) { w->Invalidate(nullptr, 0); }

// The text is brought up to date before the base class paints it. When the show condition fails,
// the method returns before asking for another frame, so the chain of repaints stops until
// something else invalidates the control.
void CZRUISelectionName::Draw(CDC* dc, const TRect16& clip) {
    if (!TestShowCondition(condition)) return;
    const std::string text = BuildText();
    char now[512];
    if (GetText(now, sizeof now) || text != now) SetText(text.c_str(), 0);
    CUITextW::Draw(dc, clip);
    RepaintNextFrame(this);
}

// ---- Health text ----

ZR_IMPLEMENT_CLASS(CZRUISelectionHealthText, CUITextW, "CZRUISelectionHealthText")

CZRUISelectionHealthText::CZRUISelectionHealthText(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUITextW(parent, rect, style, 0, 0) {}

// Figures appear for exactly one selected script object. A hero leading a non-empty army gets an
// empty text instead of his own health.
std::string CZRUISelectionHealthText::BuildText() {
    const CZRSelection* sel = Selection();
    if (!sel || sel->Count() != 1) return std::string();
    CZRMapObj* o = sel->First();
    CZRScriptObj* so = AsScriptObj(o);
    if (!so) return std::string();
    if (CZRHero* hero = AsHero(o); hero && !ArmyOf(hero).empty()) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d", so->health, so->maxhealth);
    return text;
}

intptr_t CZRUISelectionHealthText::OnEvent(TEvent* event) {
    if (event->code == kUIEvtRefresh || (event->code == kUIEvtSelection && event->p1 == 0))
        SetTextIfChanged(this, BuildText());
    return CUITextW::OnEvent(event);
}

void CZRUISelectionHealthText::Draw(CDC* dc, const TRect16& clip) {
    if (!TestShowCondition(condition)) return;
    const std::string text = BuildText();
    char now[512];
    if (GetText(now, sizeof now) || text != now) SetText(text.c_str(), 0);
    CUITextW::Draw(dc, clip);
    RepaintNextFrame(this);
}

// ---- Health bar ----

ZR_IMPLEMENT_CLASS(CZRUISelectionHealth, CUIControl, "CZRUISelectionHealth")

CZRUISelectionHealth::CZRUISelectionHealth(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

// The setters called with null give the gradient and the font back to the resource cache.
CZRUISelectionHealth::~CZRUISelectionHealth() {
    RunDestroyCallback();
    SetGradient(nullptr);
    SetFont(nullptr);
}

// The control holds the bitmap until another replaces it, and then frees the old one. Setting the
// same bitmap again frees nothing, as it stays in use. The cache takes an untyped pointer, hence
// the cast to CObject first.
void CZRUISelectionHealth::SetGradient(CBitmap* bitmap) {
    if (m_Gradient && m_Gradient != bitmap) {
        void* object = static_cast<CObject*>(m_Gradient);
        GetRLCache()->Free(RES_BITMAP, &object);
    }
    m_Gradient = bitmap;
}

void CZRUISelectionHealth::SetFont(CGlyphFont* font) {
    if (m_Font && m_Font != font) {
        void* object = static_cast<CObject*>(m_Font);
        GetRLCache()->Free(RES_ABCF_FONT, &object);
    }
    m_Font = font;
}

// Sets the bar's full length: the summed maximum health of the selection, or in army mode of the
// first selected hero's army. It isn't repeated on refresh or drawing. If one of three units with
// 100 each is lost, the total stays 300 and the bar can reach two thirds at most.
void CZRUISelectionHealth::Recount() {
    m_Total = 0;
    const CZRSelection* sel = Selection();
    if (!sel) return;
    if (armyMode) {
        for (CZRScriptObj* u : ArmyOf(AsHero(sel->First()))) m_Total += u->maxhealth;
        return;
    }
    for (uint16_t h : sel->GetHandles())
        if (CZRScriptObj* so = AsScriptObj(LookupLiveObject(h))) m_Total += so->maxhealth;
}

int32_t CZRUISelectionHealth::Current() const {
    const CZRSelection* sel = Selection();
    if (!sel) return 0;
    int32_t sum = 0;
    if (armyMode) {
        for (CZRScriptObj* u : ArmyOf(AsHero(sel->First()))) sum += u->health;
        return sum;
    }
    for (uint16_t h : sel->GetHandles())
        if (CZRScriptObj* so = AsScriptObj(LookupLiveObject(h))) sum += so->health;
    return sum;
}

// The x at which the gradient image starts, so that its middle lies on the health boundary. With
// left 10, width 100, health 150 of 300 and an image 8 wide: 10 + 50 - 4 = 56. The 64-bit product
// avoids overflow, and the minimum of 1 avoids dividing by zero for an empty selection.
int32_t CZRUISelectionHealth::Boundary() const {
    const int32_t width = m_Rect.right - m_Rect.left + 1;
    const int32_t imageWidth = m_Gradient ? m_Gradient->Width() : 0;
    return m_Rect.left + static_cast<int32_t>(int64_t{Current()} * width / std::max(m_Total, 1)) - imageWidth / 2;
}

intptr_t CZRUISelectionHealth::OnEvent(TEvent* event) {
    switch (event->code) {
    case kUIEvtSelection:
        if (event->p1 == 0) {
            Recount();
            Invalidate(nullptr, 0);
        }
        break;
    case kUIEvtArmyJoin:
        if (armyMode) {
            // p1 carries the handle of the unit concerned, here and when one leaves.
            if (CZRScriptObj* u = AsScriptObj(LookupLiveObject(static_cast<uint16_t>(event->p1)))) m_Total += u->maxhealth;
            Invalidate(nullptr, 0);
        }
        break;
    case kUIEvtArmyLeave:
        if (armyMode) {
            const CZRSelection* sel = Selection();
            if (CZRHero* hero = sel ? AsHero(sel->First()) : nullptr) {
                // An emptied army resets the total outright, which also clears the share of
                // members whose handles no longer resolved when they left; such a share otherwise
                // stays in the total.
                if (ArmyOf(hero).empty()) m_Total = 0;
                else if (CZRScriptObj* u = AsScriptObj(LookupLiveObject(static_cast<uint16_t>(event->p1))))
                    m_Total -= u->maxhealth;
            }
            Invalidate(nullptr, 0);
        }
        break;
    case kUIEvtRefresh: Invalidate(nullptr, 0); break;
    default: break;
    }
    return CUIControl::OnEvent(event);
}

// Paints three pieces side by side, as high as the image and centred vertically: a flat part in
// the image's first pixel colour, the image itself at the boundary, and a flat part in its last
// pixel colour.
void CZRUISelectionHealth::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc || !m_Gradient || !TestShowCondition(condition)) return;
    const int32_t w = m_Gradient->Width(), h = m_Gradient->Height();
    const int32_t top = (m_Rect.top + m_Rect.bottom) / 2 - h / 2;
    const int32_t x = Boundary();
    auto fill = [&](int32_t left, int32_t right, uint32_t pixel) {
        // Near either end one flat part has no width: at zero health x lies at or left of the
        // rectangle's edge, and the left part is skipped. Edges are inclusive.
        if (left > right || h <= 0) return;
        dc->FillRect(TRect16{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                             static_cast<int16_t>(top + h - 1)},
                     pixel);
    };
    // The gradient's pixels in the target's 16-bit layout.
    CBitmap* target = dc->GetBitmap();
    auto in = [&](uint32_t p) {
        const int from = m_Gradient->Type(), to = target ? target->Type() : from;
        // Red and green move up one bit, and green's top bit is copied into its new lowest bit, so
        // white stays white: 0x7FFF becomes 0xFFFF. The other direction drops green's lowest bit.
        if (from == PIXEL_555 && to == PIXEL_565) return ((p & 0x7FE0) << 1) | ((p & 0x0200) >> 4) | (p & 0x1F);
        if (from == PIXEL_565 && to == PIXEL_555) return ((p & 0xFFC0) >> 1) | (p & 0x1F);
        return p;
    };
    fill(m_Rect.left, x - 1, in(m_Gradient->GetPixel(0, 0)));
    fill(x + w, m_Rect.right, in(m_Gradient->GetPixel(w - 1, 0)));
    DrawBitmapKeyed(dc, m_Gradient, x, top, -1);
    RepaintNextFrame(this);
}

// ---- Loaders ----

namespace {

// A slot holding a control of another class is refused. An existing control of class T is reused
// and keeps its colours; white is set only on a new one.
template <class T> ErrName LoadSummaryText(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<T>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) {
        auto* t = new T(parent, kEmptyRect16, 0x33);
        SetWhite(t);
        *slot = t;
    }
    ReadShowCondition(r, &ZrCast<T>(*slot)->condition);
    return LoadUITextW(slot, parent, r);
}

// Deletes the control only if this load created it; one that was already in the slot stays there.
ErrName FailHealth(CWindow** slot, bool created, const char* message) {
    LogControlFailure(message);
    if (created) {
        delete *slot;
        *slot = nullptr;
    }
    return ERR_INVALIDFORMAT;
}

}  // namespace

ErrName LoadZRSelectionName(CWindow** slot, CWindow* parent, CUITemplate* r) {
    return LoadSummaryText<CZRUISelectionName>(slot, parent, r);
}

ErrName LoadZRSelectionHealthText(CWindow** slot, CWindow* parent, CUITemplate* r) {
    return LoadSummaryText<CZRUISelectionHealthText>(slot, parent, r);
}

ErrName LoadZRSelectionHealth(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUISelectionHealth>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUISelectionHealth(parent, kEmptyRect16, WS_VISIBLE);
    auto* bar = ZrCast<CZRUISelectionHealth>(*slot);
    CBitmap* gradient = nullptr;
    TPoint16 key{-1, -1};
    if (!r->GetImage("GradientImage", &gradient, &key))
        return FailHealth(slot, created, "'GradientImage' key not found or has invalid value while loading a 'SelectionHealth' control!");
    // Handed over at once, so that if a later key fails, deleting a newly created bar also
    // releases the gradient.
    bar->SetGradient(gradient);
    uint32_t army = 0;
    if (!r->GetLong("ArmyHealthBar", &army))
        return FailHealth(slot, created, "'ArmyHealthBar' key not found while loading a 'SelectionHealth' control!");
    bar->armyMode = army != 0;
    void* font = nullptr;
    if (!r->GetResource("Font", RES_ABCF_FONT, &font) || !font)
        return FailHealth(slot, created, "'Font' key not found while loading a 'SelectionHealth' control!");
    // The untyped pointer is taken as a CObject first, matching the cast SetFont makes when it
    // frees the font.
    bar->SetFont(ZrCast<CGlyphFont>(static_cast<CObject*>(font)));
    ReadShowCondition(r, &bar->condition);
    return LoadUIControl(slot, parent, r);
}
