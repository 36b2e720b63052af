/*
 * Shows a running conversation on the desktop and turns keys and clicks into moves. Refresh
 * rebuilds the text list and the portrait from the state of the run, Draw paints them, and TextAt
 * finds the choice under the pointer in the same list, whose rectangles count from the window's
 * corner. A move is not carried out here: it goes out through the installed screen object, and
 * OnRefresh brings the window up to date afterwards. Activate takes the pause, the input block and
 * the view lock and notes what was set before; OnEnd gives them back by those notes.
 */
#include "scenario/ui/conv_window.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/wrapped_text.h"
#include "engine/ui/ui_template_dialog.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_class.h"
#include "game/units/unit.h"
#include "game/world/selection.h"
#include "scenario/conv_windows.h"
#include "view/shared_bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

IZRConvScreen*& InstalledScreen() {
    static IZRConvScreen* s_Screen = nullptr;
    return s_Screen;
}

CDesktop*& WindowDesktop() {
    static CDesktop* s_Desktop = nullptr;
    return s_Desktop;
}

// "left, top, width, height" -> an inclusive rectangle; false for anything else.
bool ParseLayoutRect(const char* text, TRect* out) {
    if (!text) return false;
    int l = 0, t = 0, w = 0, h = 0, used = 0;
    // The %n stores how many characters were read and is not counted in the result, so four
    // numbers give 4 and text[used] must then be the end of the text. "10, 20, 300, 40" becomes
    // {10, 20, 309, 59}; a fifth number or a trailing letter is refused.
    if (std::sscanf(text, " %d , %d , %d , %d %n", &l, &t, &w, &h, &used) != 4 || text[used] != '\0') return false;
    // With these limits a right or bottom edge is at most 4096 + 4096 - 1 = 8191, so the sums
    // cannot overflow.
    if (w < 1 || h < 1 || w > 4096 || h > 4096 || l < -4096 || l > 4096 || t < -4096 || t > 4096) return false;
    *out = TRect{l, t, l + w - 1, t + h - 1};
    return true;
}

std::u16string Widen(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9 and not
    // 0xFFE9.
    for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
    return out;
}

CZRSharedBitmap* LoadPicture(const std::string& path) {
    if (path.empty()) return nullptr;
    ErrName err = nullptr;
    return LoadSharedBitmap(path.c_str(), &err);
}

// Takes the pointer by reference and clears it, so a second release of the same member does
// nothing.
void ReleasePicture(CZRSharedBitmap*& bitmap) {
    if (bitmap) ReleaseSharedBitmap(bitmap);
    bitmap = nullptr;
}

// Blits a whole picture (or its part) with its pixel (0, 0) left out.
void BlitKeyed(CZRSharedBitmap* picture, CDC* dc, int32_t x, int32_t y, const TRect& part) {
    CBitmap* bitmap = picture ? picture->GetBitmap() : nullptr;
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
    // The key is read under a lock that ends before the blit begins. A two-byte pixel is put
    // together low byte first: bytes 0x1F, 0xF8 give 0xF81F. If the lock gives no memory, the key
    // stays kNoPixel.
    const uint32_t key = [&] {
        const uint8_t* p = bitmap->Lock();
        uint32_t k = kNoPixel;
        if (p) {
            const uint8_t* px = bitmap->AddressIn(const_cast<uint8_t*>(p), 0, 0);
            k = bitmap->BytesPerPixel() == 2 ? uint32_t{px[0]} | (uint32_t{px[1]} << 8) : uint32_t{px[0]};
        }
        bitmap->Unlock();
        return k;
    }();
    dc->Blit(bitmap, x, y, part.right - part.left + 1, part.bottom - part.top + 1, part.left, part.top, key, nullptr);
}

}  // namespace

// The dialog on the desktop that shows a window and hears its input.
class CConvDialog : public CUITemplateDialog {
public:
    CConvDialog(CDesktop* desktop, CZRConvWindow* owner, const TRect16& rect)
        : CUITemplateDialog(desktop, rect, 0), m_Owner(owner) {}
    // The window paints first, so whatever the base dialog draws lies over it.
    void Draw(CDC* dc, const TRect16& clip) override {
        m_Owner->Draw(dc, TRect::FromShorts(clip));
        CUITemplateDialog::Draw(dc, clip);
    }
    intptr_t OnEvent(TEvent* event) override {
        if (event && event->code == kConvRefreshEvent) {
            m_Owner->Refresh();
            return 1;
        }
        return CUITemplateDialog::OnEvent(event);
    }
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t) override { m_Owner->OnKey(code, keyHigh); }
    void OnMouse(uint32_t code, TPoint16 point) override {
        if (code == EV_LBUTTONDOWN && Desktop()) Desktop()->SetFocus(this);
        m_Owner->OnMouse(code, TPoint::FromShorts(point));
        // Only the window's own moves: no dragging or resizing of the dialog.
    }

private:
    // Not owned: the window holds this dialog and destroys it in its own destructor, so the
    // pointer stays valid for the dialog's life.
    CZRConvWindow* m_Owner;
};

// Falls back to a default object while no screen is installed, so callers use the result without a
// null test.
IZRConvScreen& GetConvScreen() {
    static IZRConvScreen s_Default;
    return InstalledScreen() ? *InstalledScreen() : s_Default;
}

void SetConvScreen(IZRConvScreen* screen) { InstalledScreen() = screen; }

// Returns null on success. On failure the result points into *why, so it is good only while that
// string lives unchanged, and *out may already hold the values read before the bad one.
const char* ReadConvLayout(const char* path, TConvLayout* out, std::string* why) {
    CHashIni ini(16, 64);
    if (ErrName err = ini.Load(path)) {
        *why = std::string(path) + " cannot be read (" + err + ")";
        return why->c_str();
    }
    struct TRectKey {
        const char* key;
        TRect* rect;
    };
    const TRectKey rects[] = {{"SmallOuter", &out->smallOuter}, {"SmallInner", &out->smallInner},
                              {"LargeOuter", &out->largeOuter}, {"LargeInner", &out->largeInner},
                              {"Caption", &out->caption},       {"Image", &out->image}};
    for (const TRectKey& r : rects) {
        const char* value = ini.GetValue("Rects", r.key);
        if (!value) {
            *why = std::string(path) + ": no [Rects] " + r.key;
            return why->c_str();
        }
        if (!ParseLayoutRect(value, r.rect)) {
            *why = std::string(path) + ": [Rects] " + r.key + " is not \"left, top, width, height\"";
            return why->c_str();
        }
    }
    for (auto [key, font] : {std::pair{"Caption", &out->captionFont}, std::pair{"Body", &out->bodyFont}}) {
        const char* value = ini.GetValue("Fonts", key);
        if (!value || !*value) {
            *why = std::string(path) + ": no [Fonts] " + key;
            return why->c_str();
        }
        *font = value;
    }
    return nullptr;
}

// The rectangle is inclusive and is cut to the bitmap first, so parts outside are ignored. Bitmaps
// without two-byte pixels are left as they are. Darkening works on the pixels in place, so a
// second call over the same area darkens it again.
void DarkenConvRect(CBitmap* bitmap, const TRect& rect) {
    if (!bitmap || bitmap->BytesPerPixel() != 2) return;
    const int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    const int32_t right = std::min<int32_t>(rect.right, bitmap->Width() - 1);
    const int32_t bottom = std::min<int32_t>(rect.bottom, bitmap->Height() - 1);
    if (left > right || top > bottom) return;
    uint8_t* base = bitmap->Lock();
    if (base) {
        for (int32_t y = top; y <= bottom; ++y) {
            uint8_t* p = bitmap->AddressIn(base, left, y);
            for (int32_t x = left; x <= right; ++x, p += 2) {
                const uint16_t v = DarkenConvPixel(static_cast<uint16_t>(p[0] | (p[1] << 8)));
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    bitmap->Unlock();
}

CZRConvWindow::CZRConvWindow(int32_t hx, int32_t hy, CDesktop* desktop) {
    m_Small = LoadPicture(kConvSmallBackground);
    m_Large_ = LoadPicture(kConvLargeBackground);
    std::string why;
    // A bad layout does not stop construction: the reason is logged, no dialog is made, and
    // Activate ends the conversation.
    m_LayoutValid = ReadConvLayout(kConvLayoutPath, &m_Layout, &why) == nullptr;
    if (!m_LayoutValid) {
        LogMessage("Conversation window: %s", why.c_str());
    } else {
        // A font keeps its file open: one named twice is loaded once.
        m_OwnCaptionFont.reset(LoadABCFont(m_Layout.captionFont.c_str()));
        if (m_Layout.bodyFont != m_Layout.captionFont) m_OwnBodyFont.reset(LoadABCFont(m_Layout.bodyFont.c_str()));
        m_CaptionFont = m_OwnCaptionFont.get();
        m_BodyFont = m_Layout.bodyFont == m_Layout.captionFont ? m_CaptionFont : m_OwnBodyFont.get();
        if (!m_CaptionFont) LogMessage("Conversation window: font %s not loaded", m_Layout.captionFont.c_str());
        if (!m_BodyFont) LogMessage("Conversation window: font %s not loaded", m_Layout.bodyFont.c_str());
    }

    // Placed by the map view window: the large layout's size, moved by the factors.
    const TRect& lo = m_Layout.largeOuter;
    // These values stand if the screen does not write a rectangle of its own.
    TRect view{0, 0, 1023, 767};
    GetConvScreen().ViewWindowRect(&view);
    const int32_t w = view.right - view.left + 1, h = view.bottom - view.top + 1;
    // With a view 1024 wide and a layout 600 wide, right - left is 599: hx 0 gives 35, hx 1 gives
    // 354 / 2 + 35 = 212, and hx 2 gives 389. The last puts the right edge at 988, again 35 pixels
    // from the view's edge at 1023.
    const int32_t dx = (hx * (w - (lo.right - lo.left) - 71)) / 2 + 35;
    const int32_t dy = (hy * (h - (lo.bottom - lo.top) - 31)) / 2 + 95;
    m_Rect = TRect{view.left + dx, view.top + dy, view.left + dx + (lo.right - lo.left),
                   view.top + dy + (lo.bottom - lo.top)};

    // Without a desktop the window still runs the conversation, only with no dialog, so m_Dialog
    // has to be tested before each use.
    if (desktop && m_LayoutValid) {
        const TRect16 r{static_cast<int16_t>(m_Rect.left), static_cast<int16_t>(m_Rect.top),
                        static_cast<int16_t>(m_Rect.right), static_cast<int16_t>(m_Rect.bottom)};
        m_Dialog = std::make_unique<CConvDialog>(desktop, this, r);
        // The dialog starts hidden; Activate adds the visible style and Close takes it off again.
        m_Dialog->ModifyStyle(0, WS_VISIBLE, 0);
    }
}

CZRConvWindow::~CZRConvWindow() {
    // The speaker is cleared only if this is still the active conversation, so a later one keeps
    // its own. The dialog goes before the pictures, because drawing it uses them.
    if (GetActiveConversation() == this) SetSpeaker(kConvNoObject);
    m_Dialog.reset();
    ReleasePortrait();
    ReleasePicture(m_Small);
    ReleasePicture(m_Large_);
    ReleasePicture(m_DefaultIconBitmap);
    for (CZRSharedBitmap*& b : m_ActorIconBitmaps) ReleasePicture(b);
}

void CZRConvWindow::SetFonts(CGlyphFont* caption, CGlyphFont* body) {
    m_CaptionFont = caption;
    m_BodyFont = body;
}

void CZRConvWindow::SetDefaultActor(const std::string& name, const std::string& iconPath) {
    CZRConvRun::SetDefaultActor(name, iconPath);
    ReleasePicture(m_DefaultIconBitmap);
    m_DefaultIconBitmap = LoadPicture(iconPath);
    if (!m_DefaultIconBitmap) LogMessage("SetActor: Icon bitmap not found ('%s')!", iconPath.c_str());
}

void CZRConvWindow::Invalidate() {
    if (m_Dialog) m_Dialog->Invalidate(nullptr, 0);
}

void CZRConvWindow::Activate() {
    IZRConvScreen& screen = GetConvScreen();
    // Set before the early returns, because OnEnd gives nothing back for a window that was not
    // activated, and the End below already counts as an activated one.
    m_Activated = true;
    if (m_Closed) return;
    if (!m_LayoutValid) {
        // No layout: nothing to show, the conversation ends at once.
        LogMessage("Conversation window not opened: its layout is missing or malformed");
        End();
        return;
    }
    m_Visible = true;
    if (m_Dialog) {
        m_Dialog->ModifyStyle(WS_VISIBLE | WS_TRANSPARENT, 0, 1);
        m_Dialog->Open();
        if (m_Dialog->Desktop()) m_Dialog->Desktop()->SetFocus(m_Dialog.get());
    }
    m_Paused = screen.PauseSetting();
    if (m_Paused) screen.PauseGame(true);
    // The old state has to be read before the block is set: OnEnd and Close lift the block only if
    // it was this window that set it.
    m_InputWasBlocked = screen.IsInputBlocked();
    if (!m_InputWasBlocked) screen.BlockInput(true);
    Refresh();
    // Refresh may have ended the conversation for lack of phrases; the view must then stay where
    // it is.
    if (!IsFinished()) CenterOnActors();
}

// Moves the view to the mean position of the actors whose objects are alive and turns them to it:
// actors at (100, 200) and (300, 400) give (200, 300). With no live actor the view is neither
// moved nor locked, though its old rectangle is already saved for OnEnd.
void CZRConvWindow::CenterOnActors() {
    IZRConvScreen& screen = GetConvScreen();
    m_HaveSavedView = screen.ViewRect(&m_SavedView);
    screen.HideZoomMap();
    int64_t sx = 0, sy = 0;
    int32_t n = 0;
    std::vector<CZRMapObj*> actors;
    for (size_t i = 0; i < Document().actors.size(); ++i) {
        CZRMapObj* obj = LookupLiveObject(GetActorObject(static_cast<int32_t>(i)));
        if (!obj) continue;
        actors.push_back(obj);
        sx += obj->GetPos().x;
        sy += obj->GetPos().y;
        ++n;
    }
    if (n == 0) return;
    m_Centre = TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
    const int32_t vx = m_Centre.x;
    // The view's y is the map's y times 181 / 256, less the terrain height there: y 300 on ground
    // of height 0 gives 54300 >> 8 = 212.
    const int32_t vy = static_cast<int32_t>((int64_t{m_Centre.y} * 181) >> 8) - screen.TerrainHeight(m_Centre.x, m_Centre.y);
    if (m_HaveSavedView) {
        const int64_t mx = (int64_t{m_SavedView.left} + m_SavedView.right) / 2;
        const int64_t my = (int64_t{m_SavedView.top} + m_SavedView.bottom) / 2;
        const int64_t ddx = vx - mx, ddy = vy - my;
        // Squares are compared, so no root is needed. An offset of 150 and 200 gives 62500, which
        // is exactly 250 * 250, and the view stays; anything farther moves it.
        if (ddx * ddx + ddy * ddy > int64_t{250} * 250) screen.CenterView(vx, vy);
    }
    m_ViewLockWas = screen.IsViewLocked();
    // Marks that m_ViewLockWas holds a value for OnEnd to put back.
    m_SavedViewLock = true;
    screen.SetViewLocked(true);
    for (CZRMapObj* obj : actors) {
        // Only an idle actor turns, and one standing on the centre has no direction to turn to. A
        // lone actor is its own centre, so it is left as it is.
        if (obj->IsAnimIdle() && !(obj->GetPos() == m_Centre)) obj->FacePoint(m_Centre);
        obj->RefreshVisible();
    }
}

// Picks the portrait for a phrase's speaker; the caller borrows the result and must not release
// it. A negative actor means the default one. An actor with an icon path gets that picture, loaded
// at first use and kept in its slot; if loading fails the result is null, with no fallback to the
// object's picture, and the next call tries again.
CZRSharedBitmap* CZRConvWindow::PortraitOf(int32_t phrase) {
    const int32_t actor = Document().phrases[static_cast<size_t>(phrase)].actor;
    if (actor < 0) return m_DefaultIconBitmap;
    const size_t a = static_cast<size_t>(actor);
    if (m_ActorIconBitmaps.size() < GetActorIcons().size()) m_ActorIconBitmaps.resize(GetActorIcons().size(), nullptr);
    if (a < GetActorIcons().size() && !GetActorIcons()[a].empty()) {
        if (!m_ActorIconBitmaps[a]) m_ActorIconBitmaps[a] = LoadPicture(GetActorIcons()[a]);
        return m_ActorIconBitmaps[a];
    }
    // Without an icon of its own the actor shows its object: a unit's own picture, else its
    // class's icon. Both belong to the object (pictures load through the shared bitmaps).
    CZRMapObj* obj = LookupLiveObject(GetActorObject(actor));
    if (!obj) return nullptr;
    TSharedBitmap* picture = nullptr;
    if (auto* unit = dynamic_cast<CZRUnit*>(obj)) picture = unit->GetPortrait();
    if (!picture && obj->GetScriptClass()) picture = obj->GetScriptClass()->GetIcon();
    return reinterpret_cast<CZRSharedBitmap*>(picture);
}

void CZRConvWindow::ReleasePortrait() {
    // Pictures from PortraitOf belong to the icon slots or to the object, so only a portrait
    // marked as owned is released here.
    if (m_PortraitOwned) ReleasePicture(m_Portrait);
    m_Portrait = nullptr;
    m_PortraitOwned = false;
}

void CZRConvWindow::SetSpeaker(uint16_t speaker) {
    const uint16_t previous = m_Speaker;
    m_Speaker = speaker;
    // The new speaker is stored and published before anyone is told. Then both the old and the new
    // object are refreshed, since the change concerns both; the screen hears of it only when the
    // handle differs.
    SetConversationSpeaker(speaker);
    if (previous != speaker) GetConvScreen().SpeakerChanged(previous, speaker);
    for (uint16_t h : {previous, speaker})
        if (CZRMapObj* obj = LookupLiveObject(h)) obj->RefreshVisible();
}

// Appends one text at pos and moves pos below it. With pos.y 40 and a measured height of 30 the
// rectangle ends at 69 and the next text starts at 77. The width leaves 10 pixels free on each
// side, as Refresh starts pos.x 10 inside the inner rectangle.
void CZRConvWindow::AddText(TPoint& pos, uint16_t pixel, int32_t phrase, uint32_t id, bool choice) {
    const CZRConvPhrase& p = Document().phrases[static_cast<size_t>(phrase)];
    TConvText t;
    t.id = id;
    t.pixel = pixel;
    t.text = choice && !p.choice_text.empty() ? p.choice_text : p.text;
    const TRect& inner = GetInner();
    t.rect.left = pos.x;
    t.rect.top = pos.y;
    t.rect.right = t.rect.left + (inner.right - inner.left) - 20;
    t.rect.bottom = t.rect.top + 1023;
    int32_t height = 0;
    if (m_BodyFont) {
        const std::u16string wide = Widen(t.text);
        TSize16 size;
        const TRect16 r{0, 0, static_cast<int16_t>(t.rect.right - t.rect.left), 1023};
        // A call with a size and no drawing context is used to measure the height. Draw passes the
        // same wrapping flags, so the lines break as measured; change both together.
        DrawTextWrapped(r, &size, m_BodyFont, wide.c_str(), static_cast<int32_t>(wide.size()), nullptr, kNoPixel,
                        kNoPixel, false, false, true, true);
        height = size.height;
    }
    // Without a font, or with a height of 0, the text still takes one row, so its rectangle is not
    // turned upside down.
    t.rect.bottom = t.rect.top + std::max(height, 1) - 1;
    pos.y = t.rect.bottom + 8;
    m_Texts.push_back(std::move(t));

    IZRConvScreen& screen = GetConvScreen();
    // A text without a sound also stops the speech before it.
    screen.StopSpeech();
    if (!p.sound.empty()) screen.PlaySpeech(p.sound);
}

void CZRConvWindow::Refresh() {
    if (IsFinished()) return;
    m_Hovered = -1;
    m_Texts.clear();
    TPoint pos{GetInner().left + 10, GetInner().top};

    int32_t speaking = GetCurrent();
    // Nothing has been said yet, so the caption and portrait come from the first candidate. The
    // check for missing phrases must come first, because front() needs a list that is not empty.
    if (speaking < 0) {
        if (EndIfNoPhrases()) return;
        speaking = GetCandidates().front();
    }
    const CZRConvPhrase& phrase = Document().phrases[static_cast<size_t>(speaking)];
    const int32_t actor = phrase.actor;
    std::string caption = actor < 0 ? GetDefaultName()
                                    : (static_cast<size_t>(actor) < GetActorNames().size() ? GetActorNames()[static_cast<size_t>(actor)]
                                                                                           : std::string());
    const uint16_t speakerObj = actor < 0 ? kConvNoObject : GetActorObject(actor);
    auto* speakerScriptObj = dynamic_cast<CZRScriptObj*>(LookupLiveObject(speakerObj));
    // The caption is the name set for the actor, else the object's display name, else the actor's
    // name in the document. The first and last go through the adventure table; the object's does
    // not, or it would be translated twice.
    if (caption.empty() && speakerScriptObj) {
        // The object's own name comes translated already.
        caption = speakerScriptObj->GetDisplayName();
    } else {
        if (caption.empty() && actor >= 0) caption = Document().actors[static_cast<size_t>(actor)];
        if (CTextTable* table = GetLanguageList()->GetAdventureTable(); table && !caption.empty())
            caption = table->Translate(caption.c_str());
    }
    TConvText name;
    name.id = kConvCaptionId;
    name.rect = m_Layout.caption;
    name.pixel = kWhite;
    name.text = caption;
    m_Texts.push_back(name);

    ReleasePortrait();
    m_Portrait = PortraitOf(speaking);
    SetSpeaker(speakerObj);

    if (GetCurrent() >= 0) AddText(pos, kWhite, GetCurrent(), kConvPhraseId, false);
    // A single candidate is not listed, since a click or the space key simply advances to it. From
    // two on, each gets its place in the candidate list as its id, and that id is what a click
    // sends as the choice.
    if (GetCandidates().size() >= 2)
        for (size_t k = 0; k < GetCandidates().size(); ++k)
            AddText(pos, kGreen, GetCandidates()[k], static_cast<uint32_t>(k), true);

    // AddText leaves pos.y 8 below the last row, so the 8 is taken off again: pos.y 208 means the
    // text ends at 200. The switch to the large layout is one way here, so the window does not
    // shrink again for a short phrase.
    if (!m_Large && pos.y - 8 > m_Layout.smallInner.bottom) m_Large = true;
    Invalidate();
}

void CZRConvWindow::Draw(CDC* dc, const TRect& clip) {
    if (!dc || !m_LayoutValid) return;
    const int32_t wx = m_Rect.left, wy = m_Rect.top;
    const TRect& outer = m_Large ? m_Layout.largeOuter : m_Layout.smallOuter;
    BlitKeyed(m_Large ? m_Large_ : m_Small, dc, wx, wy, outer);

    if (CBitmap* target = dc->GetBitmap()) {
        const TRect& in = GetInner();
        const TPoint16 o = dc->GetOrigin();
        // Darkening writes straight to the bitmap, so the context's origin must be added by hand.
        // The cut to the clip matters too: pixels outside it were not painted anew and would get
        // darker with each partial redraw.
        TRect r{in.left + wx + o.x, in.top + wy + o.y, in.right + wx + o.x, in.bottom + wy + o.y};
        r.left = std::max(r.left, clip.left + o.x);
        r.top = std::max(r.top, clip.top + o.y);
        r.right = std::min(r.right, clip.right + o.x);
        r.bottom = std::min(r.bottom, clip.bottom + o.y);
        DarkenConvRect(target, r);
    }

    if (m_Portrait && m_Portrait->GetBitmap()) {
        CBitmap* b = m_Portrait->GetBitmap();
        const TRect& im = m_Layout.image;
        const int32_t cx = wx + (im.left + im.right) / 2, cy = wy + (im.top + im.bottom) / 2;
        // Centres the picture on the image rectangle: from 10 to 109 the centre is 59, and a
        // picture 64 wide starts at 27.
        BlitKeyed(m_Portrait, dc, cx - b->Width() / 2, cy - b->Height() / 2, TRect{0, 0, b->Width() - 1, b->Height() - 1});
    }

    for (size_t i = 0; i < m_Texts.size(); ++i) {
        const TConvText& t = m_Texts[i];
        CGlyphFont* font = t.id == kConvCaptionId ? m_CaptionFont : m_BodyFont;
        if (!font) continue;
        // m_Hovered is a place in m_Texts and not a text's id, so it is compared with the loop
        // index.
        const uint16_t pixel = static_cast<int32_t>(i) == m_Hovered ? kYellow : t.pixel;
        const std::u16string wide = Widen(t.text);
        const TRect16 r{static_cast<int16_t>(t.rect.left + wx), static_cast<int16_t>(t.rect.top + wy),
                        static_cast<int16_t>(t.rect.right + wx), static_cast<int16_t>(t.rect.bottom + wy)};
        DrawTextWrapped(r, nullptr, font, wide.c_str(), static_cast<int32_t>(wide.size()), dc, pixel, kNoPixel,
                        false, false, true, true);
    }
}

// Returns the place in m_Texts of the choice at a point given in the same coordinates as m_Rect,
// or -1. Place and id differ: after the caption and a current phrase the first choice has place 2
// and id 0.
int32_t CZRConvWindow::TextAt(TPoint point) const {
    const int32_t x = point.x - m_Rect.left, y = point.y - m_Rect.top;
    for (size_t i = 0; i < m_Texts.size(); ++i) {
        const TConvText& t = m_Texts[i];
        if (t.id < kConvPhraseId && x >= t.rect.left && x <= t.rect.right && y >= t.rect.top && y <= t.rect.bottom)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void CZRConvWindow::OnKey(uint32_t code, uint32_t key) {
    if (code != kConvKeyDown || key != kConvKeySpace || IsFinished() || !m_Visible) return;
    const size_t n = GetCandidates().size();
    // With several choices the key cannot tell which one is meant, so only a click decides.
    if (n >= 2) return;
    SendMove(n == 0 ? kConvMoveEnd : kConvMoveAdvance, 0);
}

void CZRConvWindow::SendMove(uint8_t move, int32_t choice) {
    // A move is a command, which runs at a tick: a game this window paused runs until it has.
    if (m_Paused && !m_MoveInFlight) GetConvScreen().PauseGame(false);
    // While this is set a further move does not lift the pause a second time, and OnEnd knows that
    // the game is already running.
    m_MoveInFlight = true;
    GetConvScreen().SendMove(GetId(), move, choice);
}

void CZRConvWindow::OnMouse(uint32_t code, TPoint point) {
    if (IsFinished() || !m_Visible) return;
    const size_t n = GetCandidates().size();
    // The texts are drawn by the window itself: moving over one of the choices is entering it.
    if (code == EV_MOUSEMOVE || code == kConvMouseEnterChild || code == kConvMouseLeaveChild) {
        // This comes before the test against the inner rectangle, so a pointer that leaves the
        // text area still clears the highlight. With a single candidate nothing is highlighted.
        const int32_t over = n == 1 ? -1 : TextAt(point);
        if (over != m_Hovered) {
            m_Hovered = over;
            Invalidate();
        }
    }
    const TRect& in = GetInner();
    const int32_t x = point.x - m_Rect.left, y = point.y - m_Rect.top;
    if (x < in.left || x > in.right || y < in.top || y > in.bottom) return;
    if (code != kConvMouseDown && code != kConvMouseDownChild) return;
    if (n <= 1) {
        SendMove(n == 0 ? kConvMoveEnd : kConvMoveAdvance, 0);
        return;
    }
    const int32_t over = TextAt(point);
    // A click between the choices hits no text and sends nothing.
    if (over >= 0) SendMove(kConvMoveChoose, static_cast<int32_t>(m_Texts[static_cast<size_t>(over)].id));
}

// A conversation opens with the plain pointer, whatever the targeting showed before.
void CZRConvWindow::OnOpen() { GetConvScreen().SetCursor("default"); }

void CZRConvWindow::OnPhraseSaid(int32_t) {}

void CZRConvWindow::OnRefresh() {
    // Puts back the pause that SendMove lifted. The flag must be tested before it is cleared, and
    // only a pause taken by this window is renewed.
    if (m_MoveInFlight && m_Paused) GetConvScreen().PauseGame(true);
    m_MoveInFlight = false;
    if (m_Visible) Refresh();
}

void CZRConvWindow::OnEnd() {
    IZRConvScreen& screen = GetConvScreen();
    screen.StopSpeech();
    SetSpeaker(kConvNoObject);
    if (!m_Activated) return;
    // With a move in flight SendMove has already lifted the pause, so it is not lifted twice. The
    // flags are cleared afterwards, so a late OnRefresh does not pause the game again.
    if (m_Paused && !m_MoveInFlight) screen.PauseGame(false);
    m_Paused = false;
    m_MoveInFlight = false;
    if (m_SavedViewLock) screen.SetViewLocked(m_ViewLockWas);
    m_SavedViewLock = false;
    // The block is lifted only where Activate set it: not when input was blocked before, and not
    // without a layout. A closed window has given it back in Close or did not take it.
    if (!m_InputWasBlocked && m_LayoutValid && !m_Closed) screen.BlockInput(false);
    for (size_t i = 0; i < Document().actors.size(); ++i)
        if (CZRMapObj* obj = LookupLiveObject(GetActorObject(static_cast<int32_t>(i)))) obj->RefreshVisible();
    if (Document().restore_view != 0 && m_HaveSavedView) screen.MoveView(m_SavedView);
    Invalidate();
}

// Hides the window and gives input back without ending the conversation. m_Closed makes a second
// call do nothing and keeps a later Activate from showing the window.
void CZRConvWindow::Close() {
    if (m_Closed) return;
    m_Closed = true;
    if (!m_Visible) return;
    IZRConvScreen& screen = GetConvScreen();
    screen.StopSpeech();
    m_Visible = false;
    if (m_Dialog) m_Dialog->ModifyStyle(0, WS_VISIBLE, 1);
    if (m_Activated && !IsFinished() && !m_InputWasBlocked && m_LayoutValid) screen.BlockInput(false);
}

void CloseConversationWindows() {
    // The cast gives null when no conversation is active or when the active one is not shown by
    // this kind of window.
    if (auto* window = dynamic_cast<CZRConvWindow*>(GetActiveConversation())) window->Close();
}

void InstallConvWindows(CDesktop* desktop, IZRConvScreen* screen) {
    WindowDesktop() = desktop;
    SetConvScreen(screen);
    if (!desktop && !screen) {
        SetConvWindowFactory(nullptr);
        return;
    }
    // The lambda captures nothing and asks for the desktop at each call, so a later install also
    // applies to windows made after it. With a screen but no desktop the windows are made without
    // a dialog; with neither, the factory is removed above.
    SetConvWindowFactory([](int32_t hx, int32_t hy) -> std::unique_ptr<CZRConvRun> {
        return std::make_unique<CZRConvWindow>(hx, hy, WindowDesktop());
    });
}
