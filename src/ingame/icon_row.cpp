/*
 * Fits a list of entries into the control's width, draws them as icons that spread out or overlap,
 * and turns mouse events into item actions. LayoutIconRow does the arithmetic. Placement turns its
 * result into x positions for drawing and EntryAt inverts it to find the entry under the mouse, so
 * a change to the spacing must reach both. The sizes, the gradient and the font come from
 * ReadKeys, which the loader runs before the engine's own control loader.
 */
#include "ingame/icon_row.h"

#include "engine/core/resource_loader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/drawable_image.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "ingame/game_controls.h"
#include "ingame/user_input.h"

#include <algorithm>
#include <string>

// Works out two spacings and takes the tighter. With width 200, five icons of 30 and a greatest
// space of 5, the space is (200 - 150) / 4 = 12, cut to 5; filling the width would take a step of
// 170 / 4 = 42, so 30 + 5 = 35 wins. Ten such icons with a least space of 1 get step 18 and
// remainder 8, and overlap. A count below two skips both divisions.
TZRRowLayout LayoutIconRow(int32_t width, int32_t count, int32_t iconWidth, int32_t least, int32_t greatest) {
    TZRRowLayout l;
    if (count >= 2) l.space = (width - count * iconWidth) / (count - 1);
    if (l.space > greatest) l.space = greatest;
    if (l.space < least) l.space = least;
    if (count > 1) {
        l.step = (width - iconWidth) / (count - 1);
        l.remainder = (width - iconWidth) % (count - 1);
    }
    // The row is now packed from the left and leaves the rest of the width empty; an even step has
    // no remainder to spread.
    if (iconWidth + l.space < l.step) {
        l.step = iconWidth + l.space;
        l.remainder = 0;
    }
    return l;
}

ZR_IMPLEMENT_CLASS(CZRUIIconRow, CUIControl, "CZRUIIconRow")

CZRUIIconRow::CZRUIIconRow(CWindow* parent, const TRect16& rect, uint32_t style)
    : CUIControl(parent, rect, style, 0, 0, nullptr) {}

CZRUIIconRow::~CZRUIIconRow() {
    RunDestroyCallback();
    // The pointer goes through CObject before it becomes void, the same form in which ReadKeys
    // takes an object out of the cache.
    if (m_Gradient) {
        void* object = static_cast<CObject*>(m_Gradient);
        GetRLCache()->Free(RES_BITMAP, &object);
    }
    if (m_Font) {
        void* object = static_cast<CObject*>(m_Font);
        GetRLCache()->Free(RES_ABCF_FONT, &object);
    }
}

TZRRowLayout CZRUIIconRow::Layout() const {
    return LayoutIconRow(m_Rect.right - m_Rect.left + 1, Count(), iconWidth, leastSpace, greatestSpace);
}

int32_t CZRUIIconRow::EntryAt(TPoint16 point) const {
    const int32_t n = Count();
    if (!(point.y > m_Rect.top + iconY && point.y < m_Rect.top + iconY + iconHeight)) return -1;
    const TZRRowLayout l = Layout();
    const int32_t d = point.x - m_Rect.left - l.space;
    int32_t index;
    if (d < iconWidth) index = 0;
    else if (n < 2) index = -1;
    else {
        // The distance from the first icon's left edge to the last one's. With five icons of 30,
        // space 5 and step 35 it is 140; a point 70 from the left has d = 65 and gives 35 * 4 /
        // 140 + 1 = 2, the entry drawn at 70. A point in a gap counts for the entry on its left.
        // The distance is 0 in a row just one icon wide, hence the test before dividing.
        const int32_t per = l.remainder + (n - 1) * l.step;
        index = per > 0 ? (d - iconWidth) * (n - 1) / per + 1 : -1;
    }
    // Points past the last entry end here, and so does an empty row, where index 0 is not below n.
    return index < 0 || index >= n ? -1 : index;
}

std::vector<CZRUIIconRow::TPlaced> CZRUIIconRow::Placement() const {
    std::vector<TPlaced> out;
    const int32_t n = Count();
    if (n == 0) return out;
    const TZRRowLayout l = Layout();
    int32_t x = m_Rect.left, accumulator = 0;
    out.push_back({x, x});
    for (int32_t k = 1; k < n; ++k) {
        const int32_t previous = x;
        x += l.step;
        // Spreads the remainder by carrying: with ten entries, step 18 and remainder 8, entry 1
        // stands at 18 and entry 2 at 37, because 16 exceeds 9, adds a pixel and leaves 7.
        accumulator += l.remainder;
        if (accumulator > n - 1) {
            ++x;
            accumulator -= n - 1;
        }
        // An overlapped entry shows from where the previous icon and the space end: drawn at 18
        // after an icon of 30 at 0 with space 1, it shows from 31.
        out.push_back({x, std::max(x, previous + iconWidth + l.space)});
    }
    return out;
}

void CZRUIIconRow::Remove(int32_t index) {
    if (index < 0 || index >= Count()) return;
    m_Entries.erase(m_Entries.begin() + index);
}

void CZRUIIconRow::Draw(CDC* dc, const TRect16& clip) {
    if (!dc || !TestShowFlags(showFlags) || m_Entries.empty()) return;
    const std::vector<TPlaced> placed = Placement();
    const TRect16 saved = dc->GetClipRect();
    for (size_t k = 0; k < placed.size(); ++k) {
        // Bar, frame and number are cut to this strip along with the icon. DrawEntry still gets
        // the full x, so the hidden part is clipped and not shifted.
        const TRect16 own{static_cast<int16_t>(std::max<int32_t>(placed[k].visibleLeft, clip.left)), clip.top,
                          static_cast<int16_t>(std::min<int32_t>(placed[k].x + iconWidth - 1, clip.right)), clip.bottom};
        if (own.left > own.right) continue;
        dc->SetClipRect(own);
        DrawEntry(dc, m_Entries[k], placed[k].x);
    }
    dc->SetClipRect(saved);
}

void CZRUIIconRow::DrawEntry(CDC* dc, const TZRRowEntry& e, int32_t x) {
    auto drawIcon = [&] {
        if (e.picture) {
            const int32_t w = e.picture->Width();
            DrawBitmapKeyed(dc, e.picture, x + (iconWidth - w) / 2, m_Rect.top + iconY,
                            static_cast<int32_t>(e.picture->GetPixel(0, 0)));
        }
        if (!e.icon) return;
        // Entries may share an image, so its frame is set right before drawing.
        e.icon->SetFrame(e.iconFrame, e.icon->GetRow());
        const int32_t w = e.icon->GetWidth();
        e.icon->Draw(dc, x + (iconWidth - w) / 2, m_Rect.top + iconY, w, e.icon->GetHeight(), 0, 0);
    };
    if (!reverseDraw) drawIcon();
    if (e.maximum != -1 && m_Gradient && e.maximum > 0) {
        const int32_t left = x + (iconWidth - barWidth) / 2, top = m_Rect.top + barY, h = m_Gradient->Height();
        // A value of 50 out of 200 in a bar of 30 fills 30 * 50 / 200 = 7 pixels; negative values
        // fill none. The two colours are the ends of the gradient's top row.
        const int32_t filled = e.value >= e.maximum ? barWidth : std::max(0, barWidth * e.value / e.maximum);
        const uint32_t full = m_Gradient->GetPixel(0, 0), empty = m_Gradient->GetPixel(m_Gradient->Width() - 1, 0);
        auto fill = [&](int32_t from, int32_t to, uint32_t pixel) {
            // Both ends are inclusive, so an empty part arrives with from one past to.
            if (from > to || h <= 0) return;
            dc->FillRect(TRect16{static_cast<int16_t>(from), static_cast<int16_t>(top), static_cast<int16_t>(to),
                                 static_cast<int16_t>(top + h - 1)},
                         pixel);
        };
        fill(left, left + filled - 1, full);
        fill(left + filled, left + barWidth - 1, empty);
    }
    if (e.frame) {
        // The colour key is taken from inside the frame; the size test keeps the read within the
        // bitmap.
        const int32_t key = e.frame->Width() > 20 && e.frame->Height() > 20 ? static_cast<int32_t>(e.frame->GetPixel(20, 20)) : -1;
        DrawBitmapKeyed(dc, e.frame, x + (iconWidth - e.frame->Width()) / 2, m_Rect.top, key);
    }
    if (reverseDraw) drawIcon();
    if (e.number != -1 && m_Font) {
        const std::string text = std::to_string(e.number);
        const int32_t w = GetTextWidth(m_Font, text.c_str(), static_cast<int32_t>(text.size()));
        uint32_t pixel = 0;
        dc->ColorToPixel(&textColour, &pixel);
        DrawFontText(dc, m_Font, x + (iconWidth - w) / 2, m_Rect.top + numberY, text.c_str(),
                     static_cast<int32_t>(text.size()), pixel);
    }
}

bool CZRUIIconRow::ShiftHeld() const {
    CZRUserInput* input = GetUserInputController();
    return input && input->GetHost() && input->GetHost()->Shift();
}

bool CZRUIIconRow::CtrlHeld() const {
    CZRUserInput* input = GetUserInputController();
    return input && input->GetHost() && input->GetHost()->Ctrl();
}

void CZRUIIconRow::OnMouse(uint32_t code, TPoint16 point) {
    if (TestShowFlags(showFlags)) {
        const int32_t index = EntryAt(point);
        if (index != hovered) {
            OnItemAction(index, kRowHover);
            // Set after the action, so a derived row handling the hover can still read the
            // previous entry here.
            hovered = index;
        }
        switch (code) {
        case MN_ENTER: OnItemAction(index, kRowHover); break;
        case MN_LEAVE: OnItemAction(-1, kRowHover); break;
        case EV_LBUTTONDOWN:
        case EV_RBUTTONDOWN:
            // Both buttons share this index. A click needs press and release on the same entry,
            // and the capture is there to bring the release back to this control.
            pressed = index;
            if (m_Desktop) m_Desktop->SetCapture(this);
            break;
        case EV_LBUTTONUP:
            if (index != -1 && index == pressed)
                OnItemAction(index, ShiftHeld() ? kRowShiftClick : CtrlHeld() ? kRowCtrlClick : AltHeld() ? kRowAltClick : kRowClick);
            ReleaseCapture();
            pressed = -1;
            break;
        case EV_LBUTTONDBL:
            if (index != -1) OnItemAction(index, kRowDoubleClick);
            break;
        case EV_RBUTTONUP:
            if (index != -1 && index == pressed) OnItemAction(index, kRowRightClick);
            ReleaseCapture();
            pressed = -1;
            break;
        default: break;
        }
    }
    CUIControl::OnMouse(code, point);
}

bool CZRUIIconRow::ReadKeys(CUITemplate* r) {
    showFlags = ReadShowFlags(r);
    auto need = [&](const char* key, int32_t* out) {
        if (r->GetSignedLong(key, out)) return true;
        LogControlFailure((std::string("'") + key + "' key not found while loading a 'QueueVisualization' control!").c_str());
        return false;
    };
    if (!need("IconWidth", &iconWidth) || !need("IconHeight", &iconHeight) || !need("MinIconSpace", &leastSpace) ||
        !need("MaxIconSpace", &greatestSpace) || !need("IconYPosition", &iconY) || !need("HealthBarYPosition", &barY) ||
        !need("NumberYPosition", &numberY))
        return false;
    TPoint16 key{-1, -1};
    CBitmap* gradient = nullptr;
    if (!r->GetImage("GradientImage", &gradient, &key)) {
        LogControlFailure("'GradientImage' key not found or has invalid value while loading a 'QueueVisualization' control!");
        return false;
    }
    // A repeated load gives the old gradient back to the cache. The member is set before the later
    // checks, so the destructor releases it even if they fail.
    if (m_Gradient && m_Gradient != gradient) {
        void* object = static_cast<CObject*>(m_Gradient);
        GetRLCache()->Free(RES_BITMAP, &object);
    }
    m_Gradient = gradient;
    if (!r->GetSignedLong("HealthWidth", &barWidth)) {
        LogControlFailure("'HealthWidth' key not found while loading a 'QueueVisualization' control!");
        return false;
    }
    if (!r->GetColor("TextColor", &textColour))
        LogControlFailure("'TextColor' key not found while loading a 'QueueVisualization' control!");
    std::string value;
    // The text itself is not used: finding the key clears the flag, and without the key the icon
    // is drawn after the bar and the frame.
    reverseDraw = !r->GetString("ReverseDraw", &value);
    void* font = nullptr;
    if (!r->GetResource("Font", RES_ABCF_FONT, &font) || !font) {
        LogControlFailure("'Font' key not found while loading a 'QueueVisualization' control!");
        return false;
    }
    m_Font = ZrCast<CGlyphFont>(static_cast<CObject*>(font));
    // An object of another class is not kept in the member, so the destructor could not release
    // it.
    if (!m_Font) GetRLCache()->Free(RES_ABCF_FONT, &font);
    return m_Font != nullptr;
}

ErrName LoadZRIconRow(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CZRUIIconRow>(*slot)) return ERR_INVALIDFORMAT;
    // On failure a control made here is deleted and the slot emptied, while one that the caller
    // passed in stays.
    const bool created = !*slot;
    if (created) *slot = new CZRUIIconRow(parent, kEmptyRect16, WS_VISIBLE);
    if (!ZrCast<CZRUIIconRow>(*slot)->ReadKeys(r)) {
        if (created) {
            delete *slot;
            *slot = nullptr;
        }
        return ERR_INVALIDFORMAT;
    }
    return LoadUIControl(slot, parent, r);
}
