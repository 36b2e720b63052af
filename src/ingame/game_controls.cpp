/*
 * Provides the controls of the in-game interface and the loaders that build them from template
 * sections. kZRUITypeTable ties a type name to a loader, which makes the control or refills one of
 * the same class, reads the special keys and leaves the common ones to an engine loader. The
 * controls that show the selection keep no copy of it: they ask for its script class and objects
 * while painting, and refresh and selection events merely invalidate them. Bitmaps read from a
 * template belong to the resource cache and are given back by the control that holds them.
 */
#include "ingame/game_controls.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/core/text.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/objects/script_obj.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "ingame/help_topic.h"
#include "ingame/building_queue.h"
#include "ingame/holder_panel.h"
#include "ingame/inventory_panel.h"
#include "ingame/icon_row.h"
#include "ingame/player_combo.h"
#include "ingame/selection_summary.h"
#include "ingame/user_input.h"
#include "script/interpreter.h"
#include "session/game_time.h"
#include "view/palette_shader.h"
#include "view/shared_bitmap.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Gives the reference back to the cache instead of deleting the bitmap, which others may share.
// The pointer is turned into a CObject pointer before it becomes a void pointer, because the cache
// takes untyped objects and a cast straight to void could carry another address.
void GiveBackBitmap(CBitmap* bitmap) {
    if (!bitmap) return;
    void* object = static_cast<CObject*>(bitmap);
    GetRLCache()->Free(RES_BITMAP, &object);
}

// The pixel at the key point when both coordinates are 0 or more (-1 otherwise or outside).
int32_t KeyPixel(CBitmap* bitmap, TPoint16 key) {
    if (!bitmap || key.x < 0 || key.y < 0 || key.x >= bitmap->Width() || key.y >= bitmap->Height()) return -1;
    return static_cast<int32_t>(bitmap->GetPixel(key.x, key.y));
}

// Coordinates count from the picture's own corner. -1 stands for no picture or a point outside it,
// so callers have to tell it from a colour.
int32_t PixelAt(CBitmap* bitmap, int32_t x, int32_t y) {
    if (!bitmap || x < 0 || y < 0 || x >= bitmap->Width() || y >= bitmap->Height()) return -1;
    return static_cast<int32_t>(bitmap->GetPixel(x, y));
}

// All four edges are inclusive: a rectangle from 0 to 9 holds 9 but not 10. One whose right edge
// lies left of its left edge holds no point.
bool InRect(const TRect16& r, TPoint16 p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

CTextTable* MainTexts() { return GetLanguageList()->GetMainTable(); }

// 0xFFFF stands for no selected object.
uint16_t FirstHandle() {
    CZRMapObj* o = FirstSelectedObject();
    return o ? static_cast<uint16_t>(o->GetHandle()) : 0xFFFF;
}

// A dropped control of this load (the slot emptied), and the failure answered.
ErrName Fail(CWindow** slot, bool created, const char* message) {
    if (message) LogControlFailure(message);
    // Deletes the control if this load made it. One that was there before and is being loaded
    // again stays in its slot.
    if (created) {
        // The callback is taken off before the delete, because the destructor would otherwise run
        // the release function on a control whose load did not finish.
        if (auto* c = ZrCast<CUIControl>(*slot)) c->SetDestroyCallback(nullptr);
        delete *slot;
        *slot = nullptr;
    }
    return ERR_INVALIDFORMAT;
}

// Nothing is left to do here: the icon's destructor gives its picture back.
void ReleaseIcon(CUIControl*) {}

}  // namespace

// ---- Shared pictures of classes and commands ----

CBitmap* SharedBitmapOf(TSharedBitmap* shared) {
    // TSharedBitmap is the name under which script classes hold pictures they cannot look into;
    // behind it is a CZRSharedBitmap. The cast holds because the hooks below are what hands these
    // pointers out.
    return shared ? reinterpret_cast<CZRSharedBitmap*>(shared)->GetBitmap() : nullptr;
}

// Lets the script classes load, share and release pictures without depending on the view code. The
// three hooks go together: a picture from loadBitmap has to come back through releaseBitmap.
void InstallInterfaceBitmapHooks() {
    TScriptClassViewHooks& h = GetWorld().Hooks().classView;
    h.loadBitmap = [](const char* name, ErrName* err) -> TSharedBitmap* {
        return reinterpret_cast<TSharedBitmap*>(LoadSharedBitmap(name, err));
    };
    h.addRefBitmap = [](TSharedBitmap* b) { SharedBitmapAddRef(reinterpret_cast<CZRSharedBitmap*>(b)); };
    h.releaseBitmap = [](TSharedBitmap* b) { ReleaseSharedBitmap(reinterpret_cast<CZRSharedBitmap*>(b)); };
}

// After this, pictures can no longer be released through the hooks, so classes that still hold
// some should be gone first.
void RemoveInterfaceBitmapHooks() {
    TScriptClassViewHooks& h = GetWorld().Hooks().classView;
    h.loadBitmap = nullptr;
    h.addRefBitmap = nullptr;
    h.releaseBitmap = nullptr;
}

// A negative key means that no colour is transparent. The bitmap is drawn in full size and stays
// with the caller.
void DrawBitmapKeyed(CDC* dc, CBitmap* bitmap, int32_t x, int32_t y, int32_t key) {
    if (!dc || !bitmap) return;
    dc->Blit(bitmap, x, y, bitmap->Width(), bitmap->Height(), 0, 0, key < 0 ? kNoPixel : static_cast<uint32_t>(key), nullptr);
}

// ---- Value entries ----

const TClassInfoValue* FindInfoValue(CZRScriptClass* cls, int32_t index, bool forText) {
    // An index outside the table gives null, so the negative value of a control without an entry
    // needs no check by the caller.
    if (!cls || index < 0 || index >= kInfoValueCount) return nullptr;
    if (forText) {
        // For texts the search starts at the class itself and climbs to its parents; the nearest
        // entry in state 2 with a script wins. If none has one, the class's own entry is returned,
        // so the result may still lack a script.
        for (CZRScriptClass* c = cls; c; c = c->GetParent()) {
            const TClassInfoValue& v = c->GetInfoValue(index);
            if (v.state == 2 && v.script) return &v;
        }
    }
    return &cls->GetInfoValue(index);
}

// Runs the entry's script for one object and returns its text. A missing script, a failed start, a
// run that did not end or a result that is too long all give an empty string, so a control shows
// nothing instead of an error.
std::string RunInfoValueScript(const TClassInfoValue& value, uint16_t objectHandle) {
    if (!value.script) return std::string();
    // An object value is six bytes with the handle first, low byte before high: handle 0x1234 is
    // stored as 34 12 00 00 00 00.
    uint8_t obj[6] = {static_cast<uint8_t>(objectHandle), static_cast<uint8_t>(objectHandle >> 8), 0, 0, 0, 0};
    const ScriptArg args[2] = {ScriptArg::Text(""), ScriptArg::Value(obj, sizeof obj)};
    CInterpreter interp(reinterpret_cast<uint8_t*>(value.script), args, 2);
    if (interp.GetError()) return std::string();
    interp.Run(0x0FFFFFFF, nullptr);
    // A script that is still waiting or has failed has no result to read.
    if (interp.GetStatus() != CInterpreter::kEnded) return std::string();
    std::vector<char> text(256);
    // A non-zero answer is taken as a buffer that is too small, so it grows fourfold: 256, 1024,
    // 4096, 16384, 65536. If the last size fails as well, the text is given up, which also ends
    // the loop when the cause is something else.
    while (interp.GetReturnValue(text.data(), static_cast<uint32_t>(text.size()))) {
        if (text.size() >= 65536) return std::string();
        text.resize(text.size() * 4);
    }
    return text.data();
}

namespace {

// The help topic of the value entry (right button released on a value control).
void OpenValueHelp(int32_t index) {
    // Searches as the text does, so the help belongs to the entry whose script is shown, even when
    // that one comes from a parent class.
    const TClassInfoValue* v = FindInfoValue(SelectionInterfaceClass(), index, true);
    if (v) ShowHelpTopic(v->help.c_str());
}

}  // namespace

// ---- Icon ----

ZR_IMPLEMENT_CLASS(CZRUIIcon, CUIControl, "CZRUIIcon")

CZRUIIcon::CZRUIIcon(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

// The callback runs here, while the object is still a complete icon, and before the picture is
// given back.
CZRUIIcon::~CZRUIIcon() {
    RunDestroyCallback();
    GiveBackBitmap(m_Image);
}

// Takes over the caller's reference to the bitmap. Setting the bitmap already held must not give
// it back, or the icon would be left with a picture it no longer owns.
void CZRUIIcon::SetImage(CBitmap* bitmap, int32_t transparent) {
    if (m_Image != bitmap) GiveBackBitmap(m_Image);
    m_Image = bitmap;
    m_Transparent = transparent;
}

void CZRUIIcon::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    // The parts of a composite set unconditional, since no show condition is read for them.
    if (!unconditional && !TestShowCondition(condition)) return;
    DrawBitmapKeyed(dc, m_Image, m_Rect.left, m_Rect.top, m_Transparent);
}

bool CZRUIIcon::ContainsPoint(TPoint16 point) {
    if (!unconditional && !TestShowCondition(condition)) return false;
    if (!InRect(m_Rect, point)) return false;
    // The icon is hit where its picture is painted: a point on a transparent pixel, or beyond a
    // picture smaller than the rectangle, goes through. With -1 as the transparent colour the
    // whole picture counts.
    const int32_t p = PixelAt(m_Image, point.x - m_Rect.left, point.y - m_Rect.top);
    return p != -1 && p != m_Transparent;
}

intptr_t CZRUIIcon::OnEvent(TEvent* event) {
    // The show condition may have a new answer now, so the icon is painted again even if its
    // picture is the same.
    if (event->code == kUIEvtRefresh || event->code == kUIEvtSelection) Invalidate(nullptr, 0);
    return CUIControl::OnEvent(event);
}

// ---- Value icon ----

ZR_IMPLEMENT_CLASS(CZRUIInfobarIcon, CUIControl, "CZRUIInfobarIcon")

CZRUIInfobarIcon::CZRUIInfobarIcon(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

void CZRUIInfobarIcon::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!TestShowCondition(condition)) return;
    // condition.value does double duty: it takes part in the show condition and picks the value
    // entry. The icon comes from the class's own entry, without the climb to the parents that
    // texts make.
    const TClassInfoValue* v = FindInfoValue(SelectionInterfaceClass(), condition.value, false);
    if (v) DrawBitmapKeyed(dc, SharedBitmapOf(v->icon), m_Rect.left, m_Rect.top, -1);
}

// Unlike the plain icon, the whole rectangle counts, transparent pixels included.
bool CZRUIInfobarIcon::ContainsPoint(TPoint16 point) { return TestShowCondition(condition) && InRect(m_Rect, point); }

intptr_t CZRUIInfobarIcon::OnEvent(TEvent* event) {
    if (event->code == kUIEvtRefresh || event->code == kUIEvtSelection) Invalidate(nullptr, 0);
    return CUIControl::OnEvent(event);
}

void CZRUIInfobarIcon::OnMouse(uint32_t code, TPoint16 point) {
    // The release is used up here and does not reach the base class.
    if (code == EV_RBUTTONUP) {
        OpenValueHelp(condition.value);
        return;
    }
    CUIControl::OnMouse(code, point);
}

// ---- Value text ----

ZR_IMPLEMENT_CLASS(CZRUIInfobarText, CUITextW, "CZRUIInfobarText")

CZRUIInfobarText::CZRUIInfobarText(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUITextW(parent, rect, style, 0, 0) {}

std::string CZRUIInfobarText::CurrentText() const {
    // Finds the entry with the climb through the parent classes and runs its script for the first
    // selected object. With nothing selected the script gets handle 0xFFFF.
    const TClassInfoValue* v = FindInfoValue(SelectionInterfaceClass(), condition.value, true);
    return v ? RunInfoValueScript(*v, FirstHandle()) : std::string();
}

void CZRUIInfobarText::Draw(CDC* dc, const TRect16& clip) {
    // A hidden control leaves before the script runs and does not ask for another painting.
    if (!TestShowCondition(condition)) return;
    const std::string text = CurrentText();
    char now[512];
    // The text is set when it differs from the one shown, or when the old one could not be read
    // into the buffer. This spares a new layout on frames where the value stands still.
    if (GetText(now, sizeof now) || text != now) SetText(text.c_str(), 0);
    CUITextW::Draw(dc, clip);
    // Painted again next frame with the value of that moment.
    Invalidate(nullptr, 0);
}

bool CZRUIInfobarText::ContainsPoint(TPoint16 point) {
    return TestShowCondition(condition) && CUITextW::ContainsPoint(point);
}

void CZRUIInfobarText::OnMouse(uint32_t code, TPoint16 point) {
    if (code == EV_RBUTTONUP) {
        OpenValueHelp(condition.value);
        return;
    }
    CUITextW::OnMouse(code, point);
}

// ---- Thumbnail ----

ZR_IMPLEMENT_CLASS(CZRUIThumbnail, CUIControl, "CZRUIThumbnail")

CZRUIThumbnail::CZRUIThumbnail(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

CZRUIThumbnail::~CZRUIThumbnail() { RunDestroyCallback(); }

void CZRUIThumbnail::SetBackImage(std::unique_ptr<CZRImage> image) { m_Back = std::move(image); }

// Needs a class for the selection. kinds of -1 allows any class; otherwise all the bits asked for
// must be there: kinds 6 accepts a class with 7 but not one with 2. A valid value index puts that
// entry's visibility mask in the place of the control's own flags.
bool CZRUIThumbnail::Visible() const {
    CZRScriptClass* cls = SelectionInterfaceClass();
    if (!cls) return false;
    if (condition.kinds != -1 && (condition.kinds & InterfaceKinds(cls)) != condition.kinds) return false;
    int32_t flags = condition.flags;
    if (condition.value >= 0 && condition.value < kInfoValueCount)
        flags = static_cast<int32_t>(cls->GetInfoValue(condition.value).visibilityMask);
    return TestShowFlags(flags);
}

// The player who owns the whole selection, or 15 when there is none or the owners differ: players
// 2 and 2 give 2, players 2 and 5 give 15. Handles whose object is gone are skipped.
int32_t CZRUIThumbnail::PlayerColour() const {
    CZRUserInput* input = GetUserInputController();
    if (!input) return 15;
    int32_t player = -1;
    for (uint16_t h : input->GetSelection().GetHandles()) {
        auto* so = ZrCast<CZRScriptObj>(static_cast<CObject*>(LookupLiveObject(h)));
        if (!so) continue;
        if (player == -1) player = so->GetPlayer();
        else if (player != so->GetPlayer()) return 15;
    }
    return player < 0 ? 15 : player;
}

// One object shows its own portrait if it is a unit with one, else its class's icon. Several
// objects of one class show that class's icon, and a mixed selection the icon of the class the
// controller chose for it. Null means there is nothing to draw.
CBitmap* CZRUIThumbnail::Picture() const {
    CZRUserInput* input = GetUserInputController();
    if (!input) return nullptr;
    const CZRSelection& sel = input->GetSelection();
    CZRScriptClass* interfaceClass = input->GetSelectionClass();
    if (sel.Count() == 1) {
        CZRMapObj* o = sel.First();
        if (auto* unit = ZrCast<CZRUnit>(static_cast<CObject*>(o)); unit && unit->GetPortrait())
            return SharedBitmapOf(unit->GetPortrait());
        CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
        return cls ? SharedBitmapOf(cls->GetIcon()) : nullptr;
    }
    if (sel.Count() > 1 && sel.GetClasses().size() == 1) return SharedBitmapOf(sel.GetClasses()[0]->GetIcon());
    return interfaceClass ? SharedBitmapOf(interfaceClass->GetIcon()) : nullptr;
}

void CZRUIThumbnail::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc || !Visible()) return;
    if (m_Back) {
        CZRPaletteShader shader;
        // The shader's value is one above the player number, so player 0 passes 1 and the neutral
        // 15 passes 16.
        shader.AddOp(0, PlayerColour() + 1);
        shader.opacity = 100;
        m_Back->DrawToDC(dc, m_Rect.left, m_Rect.top, &shader);
    }
    // The picture's own top left pixel gives the transparent colour, so portraits and icons need
    // that corner left in the background colour.
    if (CBitmap* picture = Picture()) DrawBitmapKeyed(dc, picture, m_Rect.left, m_Rect.top, PixelAt(picture, 0, 0));
}

bool CZRUIThumbnail::ContainsPoint(TPoint16 point) { return TestShowCondition(condition) && InRect(m_Rect, point); }

intptr_t CZRUIThumbnail::OnEvent(TEvent* event) {
    if (event->code == kUIEvtRefresh || event->code == kUIEvtSelection) Invalidate(nullptr, 0);
    return CUIControl::OnEvent(event);
}

void CZRUIThumbnail::OnMouse(uint32_t code, TPoint16 point) {
    if (code != EV_RBUTTONUP) {
        CUIControl::OnMouse(code, point);
        return;
    }
    CZRUserInput* input = GetUserInputController();
    if (!input) return;
    const CZRSelection& sel = input->GetSelection();
    // Objects of one class open that class's help; a mixed selection opens the help of the class
    // the controller chose for it.
    CZRScriptClass* cls = sel.GetClasses().size() == 1 ? sel.GetClasses()[0] : input->GetSelectionClass();
    if (cls) ShowHelpTopic(cls->m_help.c_str());
}

// ---- Brush size picker ----

ZR_IMPLEMENT_CLASS(CZRUIBrushSize, CUIControl, "CZRUIBrushSize")

CZRUIBrushSize::CZRUIBrushSize(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

CZRUIBrushSize::~CZRUIBrushSize() {
    RunDestroyCallback();
    GiveBackBitmap(m_Image);
}

// Takes over the reference, with the same rule for an unchanged bitmap as the icon.
void CZRUIBrushSize::SetImage(CBitmap* bitmap) {
    if (m_Image != bitmap) GiveBackBitmap(m_Image);
    m_Image = bitmap;
}

// Turns digits into picture columns counted from 0: "135" becomes 0, 2, 4. The digits must be 1 to
// 9, which the loader checks; those beyond kBrushSizeMaxFrames are dropped so that the array is
// not overrun.
void CZRUIBrushSize::SetFrames(const std::string& digits) {
    m_Count = static_cast<int32_t>(std::min<size_t>(digits.size(), kBrushSizeMaxFrames));
    for (int32_t i = 0; i < m_Count; ++i) m_Frames[i] = digits[static_cast<size_t>(i)] - '1';
}

void CZRUIBrushSize::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc || !m_Image) return;
    for (int32_t i = 0; i < m_Count; ++i) {
        // The picture has one column per frame and two rows, the lower one for the selected item.
        // With items 20 wide, the third item showing digit 5 is drawn 40 pixels from the left edge
        // and taken from x = 80.
        const int32_t sy = i == m_Selected ? itemHeight : 0;
        dc->Blit(m_Image, m_Rect.left + i * itemWidth, m_Rect.top, itemWidth, itemHeight, m_Frames[i] * itemWidth, sy,
                 kNoPixel, nullptr);
    }
}

void CZRUIBrushSize::OnMouse(uint32_t code, TPoint16 point) {
    // The width is checked because it divides below. With the left edge at 100 and items 20 wide,
    // a press at x = 145 selects item 2, the third.
    if (code == EV_LBUTTONDOWN && itemWidth > 0) {
        m_Selected = (point.x - m_Rect.left) / itemWidth;
        Invalidate(nullptr, 0);
    }
    CUIControl::OnMouse(code, point);
}

// ---- Scroll strip ----

ZR_IMPLEMENT_CLASS(CZRUIBmpScrollCtl, CUIControl, "CZRUIBmpScrollCtl")

CZRUIBmpScrollCtl::CZRUIBmpScrollCtl(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

CZRUIBmpScrollCtl::~CZRUIBmpScrollCtl() {
    RunDestroyCallback();
    GiveBackBitmap(m_Image);
}

uint32_t CZRUIBmpScrollCtl::Now() const { return GameMsNow(); }

// Starts the strip and its chain of scroll events, and may be called again for another picture.
// The start time and offset are fixed here, and Advance works from them alone.
void CZRUIBmpScrollCtl::Setup(CBitmap* image, int32_t speed, int32_t updateTime) {
    if (m_Image != image) GiveBackBitmap(m_Image);
    m_Image = image;
    m_Speed = speed;
    m_UpdateTime = updateTime;
    m_StartTime = Now();
    const int32_t width = m_Image ? m_Image->Width() : 0;
    // The clock picks the first offset: at time 1050 a picture 400 wide starts at 250. Without a
    // picture the offset is 0, which avoids a division by zero.
    m_StartOffset = width > 0 ? static_cast<int32_t>(m_StartTime % static_cast<uint32_t>(width)) : 0;
    m_Offset = m_StartOffset;
    // The scroll event posts itself again, so one left from an earlier Setup would go on as a
    // second chain beside the new one.
    if (CEventQueue* q = EventQueue()) q->CancelEvents(static_cast<CWindow*>(this), kBmpScrollEvent);
    PostEvent(this, kBmpScrollEvent, 0, 0, 0);
}

void CZRUIBmpScrollCtl::Advance(uint32_t time) {
    const int32_t width = m_Image ? m_Image->Width() : 0;
    if (width <= 0) return;
    // The distance is worked out from the start time, not added up step by step, so rounding does
    // not build up and calls may come at any interval. The unsigned difference survives a wrap of
    // the clock, and 64 bits keep the product from overflowing.
    const int64_t moved = int64_t{static_cast<int32_t>(time - m_StartTime)} * m_Speed / 1000;
    int64_t offset = (m_StartOffset + moved) % width;
    // The remainder is negative for a strip moving backwards: start offset 250, speed -100 and
    // 3000 ms give -50, which becomes 350 in a picture 400 wide.
    if (offset < 0) offset += width;
    m_Offset = static_cast<int32_t>(offset);
}

intptr_t CZRUIBmpScrollCtl::OnEvent(TEvent* event) {
    if (event->code != kBmpScrollEvent) return CUIControl::OnEvent(event);
    Advance(Now());
    Invalidate(nullptr, 0);
    // Posts the next round, so the chain lives as long as the control handles its events. A
    // negative update time counts as 0.
    PostEvent(this, kBmpScrollEvent, 0, 0, static_cast<uint32_t>(std::max(m_UpdateTime, 0)));
    return 0;
}

void CZRUIBmpScrollCtl::Draw(CDC* dc, const TRect16& clip) {
    (void)clip;
    if (!dc || !m_Image) return;
    // The offset of the moment of painting: the picture follows the clock, not how often the
    // scroll event came round.
    Advance(Now());
    // The picture repeats until the strip's right edge: a strip wider than two pictures (a bar
    // across a wide window) has no bare end whatever the offset.
    const int32_t w = m_Image->Width();
    if (w <= 0) return;
    // The first picture starts left of the strip by the offset. With a width of 400, an offset of
    // 350 and a strip from 0 to 799, pictures go to -350, 50 and 450, and 850 ends the loop.
    int32_t x = m_Rect.left - m_Offset;
    do {
        DrawBitmapKeyed(dc, m_Image, x, m_Rect.top, -1);
        x += w;
    } while (x <= m_Rect.right);
    // A moving strip is painted again with every frame, so that each frame shows the offset of
    // its own moment (the scroll event keeps the strip going while nothing else is drawn).
    if (m_Speed) Invalidate(nullptr, 0);
}

// ---- Combiner ----

ZR_IMPLEMENT_CLASS(CZRUICombiner, CUIControl, "CZRUICombiner")

CZRUICombiner::CZRUICombiner(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

intptr_t CZRUICombiner::OnEvent(TEvent* event) {
    // The two rows are looked up now and not while loading, when a sibling further down in the
    // template may not exist yet. The combiner then makes itself inactive and invisible, since it
    // serves as a rectangle and a condition.
    if (event->code == EV_STORELAYOUT) {
        m_First = m_Parent ? m_Parent->FindChild(id1) : nullptr;
        m_Second = m_Parent ? m_Parent->FindChild(id2) : nullptr;
        ModifyStyle(WS_INACTIVE, WS_VISIBLE, 1);
    } else if (event->code == kUIEvtRefresh || event->code == kUIEvtSelection) {
        Arrange();
    }
    return CUIControl::OnEvent(event);
}

// Shares the combiner's rectangle between two icon rows so that they look like one. It runs on
// refresh and selection events, because the numbers of icons change with the selection.
void CZRUICombiner::Arrange() {
    // When the condition fails, both rows get the whole rectangle. The comparison avoids setting a
    // rectangle that is already right at each refresh.
    if (!TestShowCondition(condition)) {
        for (CWindow* w : {m_First, m_Second}) {
            if (!w) continue;
            const TRect16& r = w->Rect();
            if (r.left != m_Rect.left || r.top != m_Rect.top || r.right != m_Rect.right || r.bottom != m_Rect.bottom)
                w->SetRect(m_Rect, 1, 0);
        }
        return;
    }
    auto* first = ZrCast<CZRUIIconRow>(m_First);
    auto* second = ZrCast<CZRUIIconRow>(m_Second);
    if (!first || !second) return;
    const int32_t k = first->Count(), m = second->Count(), n = k + m;
    // An empty first row gets a rectangle without area, its right edge left of its left one, and
    // the second row takes everything. The width formula below counts on at least one icon in the
    // first row.
    if (k == 0) {
        first->SetRect(TRect16{m_Rect.left, m_Rect.top, static_cast<int16_t>(m_Rect.left - 1), static_cast<int16_t>(m_Rect.top - 1)}, 1, 0);
        second->SetRect(m_Rect, 1, 0);
        return;
    }
    // Lays out all n icons as one row over the inclusive width, then cuts that row after the first
    // k. Both rows are taken to have icons of the first row's width and spacing.
    const TZRRowLayout l = LayoutIconRow(m_Rect.right - m_Rect.left + 1, n, first->IconWidth(), first->LeastSpace(),
                                         first->GreatestSpace());
    // Width of the first k icons with their share of the leftover pixels. With icons 40 wide, step
    // 44, k = 3, n = 5 and remainder 2 this is 40 + 88 + 2 * 2 / 4 = 129. A single icon has no
    // gaps, and the check on n avoids a division by zero.
    const int32_t w = first->IconWidth() + (k - 1) * l.step + (n > 1 ? (k - 1) * l.remainder / (n - 1) : 0);
    first->SetRect(TRect16{m_Rect.left, m_Rect.top, static_cast<int16_t>(m_Rect.left + w - 1), m_Rect.bottom}, 1, 0);
    // The second row starts one step after the start of the first row's last icon. In the example
    // with the left edge at 0 that is 129 + 44 - 40 = 133, which leaves the usual gap of 4 pixels.
    second->SetRect(TRect16{static_cast<int16_t>(m_Rect.left + w + l.step - second->IconWidth()), m_Rect.top, m_Rect.right,
                            m_Rect.bottom},
                    1, 0);
}

// ---- Menu frame composite ----

ZR_IMPLEMENT_CLASS(CZRUIMenuBack, CUIControl, "CZRUIMenuBack")

CZRUIMenuBack::CZRUIMenuBack(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

void CZRUIMenuBack::Layout() { PlaceBullets(); }

// Sets the two bullets beside the text as it is laid out, not beside its rectangle, so they follow
// the length of a translation. It must run again after the text or its rectangle changes.
void CZRUIMenuBack::PlaceBullets() {
    if (!text) return;
    int32_t x0 = 0, x1 = 0, line = 0, column = 0, edge = 0;
    // The positions before the first and after the last character are the two ends of the line;
    // the other outputs are not used.
    text->GetCharPos(0, &x0, &line, &column, &edge);
    text->GetCharPos(text->Length(), &x1, &line, &column, &edge);
    // Character positions count from the text's own origin; the control shows it from Offset().
    x0 -= text->Offset();
    x1 -= text->Offset();
    const TRect16 t = text->Rect();
    const int32_t y = t.top + bulletYPos;
    auto place = [y](CZRUIIcon* icon, int32_t x) {
        if (!icon || !icon->Image()) return;
        const int32_t w = icon->Image()->Width(), h = icon->Image()->Height();
        // Clamped because rectangles hold 16-bit values, and a wrapped coordinate would throw the
        // bullet to the other side.
        auto c16 = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
        icon->SetRect(TRect16{c16(x), c16(y), c16(x + w - 1), c16(y + h - 1)}, 1, 0);
    };
    // The left bullet ends bulletTextDist pixels before the text. With the control at 100, the
    // text starting 30 further, a distance of 8 and a picture 16 wide it covers 106 to 121, and
    // the text begins at 130. The picture is checked here as well, since its width is needed
    // before the call.
    if (left && left->Image()) place(left, t.left + x0 - bulletTextDist - left->Image()->Width());
    place(right, t.left + x1 + bulletTextDist);
}

// ---- Loaders ----

void TranslateTemplateKey(CUITemplate* reader, const char* key) {
    std::string value;
    // A section without the key is left as it is; its absence is a matter for the loader that
    // follows.
    if (reader->GetString(key, &value)) return;
    CTextTable* texts = MainTexts();
    if (!texts) return;
    // The section names go along as context, so the same words can be translated differently in
    // different places.
    const std::string context = reader->ParamSection() + ":" + reader->Section();
    const char* translated = texts->Translate(value.c_str(), context.c_str());
    if (!translated) return;
    // The translation replaces the value in the template's loaded data, where the engine's loader
    // then finds it. That is why the callers translate first and load afterwards.
    reader->Ini()->SetString(reader->Section().c_str(), key, translated);
}

ErrName LoadZRTranslatedButton(CWindow** slot, CWindow* parent, CUITemplate* r) {
    TranslateTemplateKey(r, "HelpText");
    return LoadUIButton(slot, parent, r);
}

ErrName LoadZRTranslatedText(CWindow** slot, CWindow* parent, CUITemplate* r) {
    TranslateTemplateKey(r, "Text");
    return LoadUITextW(slot, parent, r);
}

ErrName LoadZRTranslatedImageButton(CWindow** slot, CWindow* parent, CUITemplate* r) {
    TranslateTemplateKey(r, "Text");
    return LoadUIImageButton(slot, parent, r);
}

ErrName LoadZRIcon(CWindow** slot, CWindow* parent, CUITemplate* r) {
    // A slot that already holds an icon is loaded again in place; a control of another class is
    // refused and left alone. The other loaders here begin in the same way.
    if (*slot && !ZrCast<CZRUIIcon>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIIcon(parent, kEmptyRect16, 0x33);
    auto* icon = ZrCast<CZRUIIcon>(*slot);
    CBitmap* bitmap = nullptr;
    TPoint16 key{-1, -1};
    if (!r->GetImage("Image", &bitmap, &key)) return Fail(slot, created, "Icon not found while loading an 'Icon' control!");
    // The icon now owns the bitmap. The transparent colour is the pixel at the key point; a key
    // point left at -1, -1 gives -1 and no transparency.
    icon->SetImage(bitmap, KeyPixel(bitmap, key));
    ReadShowCondition(r, &icon->condition);
    return LoadUIControl(slot, parent, r);
}

ErrName LoadZRInfobarIcon(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIInfobarIcon>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CZRUIInfobarIcon(parent, kEmptyRect16, 0x33);
    ReadShowCondition(r, &ZrCast<CZRUIInfobarIcon>(*slot)->condition);
    return LoadUIControl(slot, parent, r);
}

ErrName LoadZRInfobarText(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIInfobarText>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CZRUIInfobarText(parent, kEmptyRect16, 0x33);
    ReadShowCondition(r, &ZrCast<CZRUIInfobarText>(*slot)->condition);
    // Loads the rest as an ordinary text control, font and alignment included, which is why the
    // type table releases it as one.
    return LoadUITextW(slot, parent, r);
}

ErrName LoadZRThumbnail(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIThumbnail>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIThumbnail(parent, kEmptyRect16, WS_VISIBLE);
    auto* thumb = ZrCast<CZRUIThumbnail>(*slot);
    std::string name;
    std::unique_ptr<CZRImage> image;
    // Any of three things fails the load: no key, an error from the image loader, or no error but
    // no image either.
    if (r->GetString("BackImage", &name) || LoadZRImage(name.c_str(), 1, 1, 0, &image) || !image)
        return Fail(slot, created, "'BackImage' key not found or has invalid value while loading a 'Thumbnail' control!");
    thumb->SetBackImage(std::move(image));
    ReadShowCondition(r, &thumb->condition);
    return LoadUIControl(slot, parent, r);
}

ErrName LoadZRBrushSize(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIBrushSize>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIBrushSize(parent, kEmptyRect16, WS_VISIBLE);
    auto* brush = ZrCast<CZRUIBrushSize>(*slot);
    CBitmap* bitmap = nullptr;
    TPoint16 key{-1, -1};
    if (!r->GetImage("Image", &bitmap, &key))
        return Fail(slot, created, "'Image' key not found or has invalid value while loading a 'BrushSize' control!");
    // Handed over before the other keys are read, so a failure further down gives the bitmap back
    // through the brush's destructor.
    brush->SetImage(bitmap);
    if (!r->GetShort("ItemWidth", &brush->itemWidth))
        return Fail(slot, created, "'ItemWidth' key not found or has invalid value while loading a 'BrushSize' control!");
    if (!r->GetShort("ItemHeight", &brush->itemHeight))
        return Fail(slot, created, "'ItemHeight' key not found or has invalid value while loading a 'BrushSize' control!");
    std::string frames;
    r->GetString("Frames", &frames);
    // Cut to 20 characters before the check, so a wrong character further back does no harm. "123"
    // passes; "120" fails because frames count from 1.
    frames = frames.substr(0, 20);
    if (frames.empty() || frames.find_first_not_of("123456789") != std::string::npos)
        return Fail(slot, created, "'Frames' key not found or has invalid value while loading a 'BrushSize' control!");
    brush->SetFrames(frames);
    return LoadUIControl(slot, parent, r);
}

ErrName LoadZRBmpScroll(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIBmpScrollCtl>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIBmpScrollCtl(parent, kEmptyRect16, WS_VISIBLE);
    // The common keys come first here, because Setup at the end already posts the first scroll
    // event to the control.
    if (ErrName err = LoadUIControl(slot, parent, r)) return err;
    auto* strip = ZrCast<CZRUIBmpScrollCtl>(*slot);
    CBitmap* bitmap = nullptr;
    TPoint16 key{-1, -1};
    if (!r->GetImage("Image", &bitmap, &key)) return Fail(slot, created, "Image not found while loading a 'BmpScroll' control!");
    int16_t speed = 0;
    if (!r->GetShort("Speed", &speed)) {
        // The strip does not own the bitmap until Setup, so this exit has to give it back itself.
        GiveBackBitmap(bitmap);
        return Fail(slot, created, "'Speed' key not found or has invalid value while loading a 'BmpScroll' control!");
    }
    int32_t update = 10;
    r->GetSignedLong("UpdateTime", &update);
    strip->Setup(bitmap, speed, update);
    return nullptr;
}

ErrName LoadZRCombiner(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUICombiner>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CZRUICombiner(parent, kEmptyRect16, WS_VISIBLE);
    auto* combiner = ZrCast<CZRUICombiner>(*slot);
    // Only the ids are kept; the rows behind them are looked up when EV_STORELAYOUT arrives.
    r->GetId("Id1", &combiner->id1);
    r->GetId("Id2", &combiner->id2);
    ReadShowCondition(r, &combiner->condition);
    return LoadUIControl(slot, parent, r);
}

// Builds a framed title from one template section: a dark area, a frame, a centred text and two
// bullets, all children of the composite. If a part fails, a composite made by this load is
// deleted as a whole.
ErrName LoadZRMenuBack(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIMenuBack>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CZRUIMenuBack(parent, kEmptyRect16, WS_VISIBLE);
    auto* back = ZrCast<CZRUIMenuBack>(*slot);
    if (ErrName err = LoadUIWindow(slot, parent, r)) return err;
    uint32_t id = 0;
    if (r->GetLong("Id", &id)) back->SetId(id);

    // Each part reads the same section; the parts' own rectangles start from the composite's.
    CWindow* dark = new CUIDarkFrame(back, kEmptyRect16, WS_VISIBLE, 0, 0);
    if (ErrName err = LoadUIDarkFrame(&dark, parent, r)) return created ? Fail(slot, created, nullptr) : err;
    dark->ModifyStyle(0, WS_INACTIVE, 0);
    // The part has read the composite's own section, Id included. Setting its id to 0 keeps a
    // search for the composite's id from finding the part instead.
    ZrCast<CUIControl>(dark)->SetId(0);

    CWindow* frame = new CUIFrame(back, kEmptyRect16, WS_VISIBLE, 0, 0);
    if (ErrName err = LoadUIFrame(&frame, parent, r)) return created ? Fail(slot, created, nullptr) : err;
    ZrCast<CUIControl>(frame)->SetId(0);
    // The parts are loaded by direct calls and not through the type table, so their release
    // functions have to be attached by hand.
    ZrCast<CUIControl>(frame)->SetDestroyCallback(ReleaseUIFrame);
    int32_t top = 0, bottom = 0, leftOffs = 0, rightOffs = 0;
    r->GetSignedLong("topOffs", &top);
    r->GetSignedLong("bottomOffs", &bottom);
    r->GetSignedLong("leftOffs", &leftOffs);
    r->GetSignedLong("rightOffs", &rightOffs);
    const TRect16 fr = frame->Rect();
    // Each offset is added to its own edge: a positive topOffs lowers the top and a negative
    // rightOffs draws the right edge in, so the frame may be smaller or larger than the composite.
    frame->SetRect(TRect16{static_cast<int16_t>(fr.left + leftOffs), static_cast<int16_t>(fr.top + top),
                           static_cast<int16_t>(fr.right + rightOffs), static_cast<int16_t>(fr.bottom + bottom)},
                   0, 0);
    back->frame = frame;

    TranslateTemplateKey(r, "Text");
    CWindow* text = new CUITextW(back, kEmptyRect16, WS_TRANSPARENT | WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE, 0, 0);
    if (ErrName err = LoadUITextW(&text, parent, r)) return created ? Fail(slot, created, nullptr) : err;
    auto* t = ZrCast<CUITextW>(text);
    t->SetDestroyCallback(ReleaseUITextW);
    t->ModifyStyle(TS_ALIGN_CENTER, 0, 0);
    uint32_t textId = 0;
    // Unlike the other parts the text can have an id of its own, TextId, by which it can be found
    // and changed.
    t->SetId(r->GetLong("TextId", &textId) ? textId : 0);
    int32_t textY = 0;
    r->GetSignedLong("TextYPos", &textY);
    const TRect16 tr = t->Rect();
    // One line of the font plus 2 pixels; without a font just the 2. With a line height of 14, top
    // 100 and TextYPos 5 the text covers 105 to 120.
    const int32_t height = (t->Font() ? t->Font()->LineHeight() : 0) + 2;
    t->SetRect(TRect16{tr.left, static_cast<int16_t>(tr.top + textY), tr.right, static_cast<int16_t>(tr.top + textY + height - 1)}, 0, 0);
    // Centred within the control itself: the line is laid out over the control's width.
    t->SetWrapWidth(int32_t{tr.right} - tr.left + 1);
    back->text = t;
    r->GetSignedLong("BulletYPos", &back->bulletYPos);
    r->GetSignedLong("BulletTextDist", &back->bulletTextDist);

    struct TBullet {
        const char* key;
        const char* message;
        CZRUIIcon** into;
    };
    // Each row points at the member that receives its icon, so both bullets share one loop but
    // keep their own messages.
    const TBullet bullets[] = {{"LeftImage", "LeftIcon not found while loading an 'MenuFrame' control!", &back->left},
                               {"RightImage", "RightIcon not found while loading an 'MenuFrame' control!", &back->right}};
    for (const TBullet& b : bullets) {
        CBitmap* bitmap = nullptr;
        TPoint16 key{-1, -1};
        if (!r->GetImage(b.key, &bitmap, &key)) return Fail(slot, created, b.message);
        auto* icon = new CZRUIIcon(back, kEmptyRect16, 0x33);
        // No show condition is read for the bullets, so they are drawn whenever the composite is.
        icon->unconditional = true;
        icon->SetImage(bitmap, KeyPixel(bitmap, key));
        *b.into = icon;
    }
    // Last, since it needs the text in its final rectangle, both distances and both pictures.
    back->PlaceBullets();
    return nullptr;
}

// ---- The type table ----

const TUITypeEntry kZRUITypeTable[] = {
    {"List", LoadUIList, ReleaseUIList, &kListStyles},
    {"SpinButton", LoadUISpinButton, ReleaseUISpinButton, &kControlStyles},
    {"Spin", LoadUISpinButton, ReleaseUISpinButton, &kControlStyles},
    {"Window", LoadUIWindow, nullptr, &kWindowStyles},
    {"Control", LoadUIControl, nullptr, &kControlStyles},
    {"Combobox", LoadUICombobox, ReleaseUICombobox, &kComboboxStyles},
    {"PlayerCombobox", LoadZRPlayerCombobox, ReleaseUICombobox, &kControlStyles},
    {"Dialog", LoadUIDialog, nullptr, &kDialogStyles},
    {"Button", LoadZRTranslatedButton, ReleaseUIButton, &kButtonStyles},
    {"TextW", LoadZRTranslatedText, ReleaseUITextW, &kTextWStyles},
    {"EditW", LoadZRTranslatedText, ReleaseUITextW, &kTextWStyles},
    {"Text", LoadZRTranslatedText, ReleaseUITextW, &kTextWStyles},
    {"Edit", LoadZRTranslatedText, ReleaseUITextW, &kTextWStyles},
    {"Frame", LoadUIFrame, ReleaseUIFrame, &kControlStyles},
    {"Background", LoadUIBackground, nullptr, &kControlStyles},
    {"DarkFrame", LoadUIDarkFrame, nullptr, &kControlStyles},
    {"Scroll", LoadUIScroll, ReleaseUIScroll, &kScrollStyles},
    {"ImageButton", LoadZRTranslatedImageButton, ReleaseUIImageButton, &kButtonStyles},
    {"SelectionName", LoadZRSelectionName, ReleaseUITextW, &kTextWStyles},
    {"SelectionHealth", LoadZRSelectionHealth, nullptr, &kControlStyles},
    {"SelectionHealthText", LoadZRSelectionHealthText, ReleaseUITextW, &kTextWStyles},
    // The inventory loads as the row it derives, without entries of its own yet.
    {"UIInventory", LoadZRInventory, nullptr, &kControlStyles},
    {"BuildingQueue", LoadZRBuildingQueue, nullptr, &kControlStyles},
    {"UIHolder", LoadZRHolder, nullptr, &kControlStyles},
    {"ZRButton", LoadUIButton, ReleaseUIButton, &kButtonStyles},
    {"Icon", LoadZRIcon, ReleaseIcon, &kControlStyles},
    {"InfobarIcon", LoadZRInfobarIcon, nullptr, &kControlStyles},
    {"InfobarText", LoadZRInfobarText, ReleaseUITextW, &kControlStyles},
    {"Thumbnail", LoadZRThumbnail, nullptr, &kControlStyles},
    {"BrushSize", LoadZRBrushSize, nullptr, &kControlStyles},
    {"BmpScroll", LoadZRBmpScroll, nullptr, &kControlStyles},
    {"Combiner", LoadZRCombiner, nullptr, &kControlStyles},
    {"ZRMenuBack", LoadZRMenuBack, nullptr, &kControlStyles},
    {nullptr, nullptr, nullptr, nullptr},
};
