/*
 * Builds windows and controls from the sections of an ini template. LoadControl matches a
 * section's Type against a table, notes the matching entry in the reader and runs that entry's
 * loader, and LoadTemplateTree does the same for a window and the children listed for it. A loader
 * creates the control when the slot is empty and otherwise refills the one it was given; control
 * loaders first run LoadUIControl, which runs LoadUIWindow for style and rectangle. Bitmaps and
 * fonts are borrowed from the resource cache, so the table pairs the loaders that fetch them with
 * a release function, which LoadUIControl installs as the control's destroy callback.
 */
#include "engine/ui/ui_template_loaders.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/resource_loader.h"
#include "engine/core/text.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/drawable_button_image.h"
#include "engine/graphics/drawable_image.h"
#include "engine/graphics/drawable_text_image.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_dialog.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_spin_button.h"
#include "engine/ui/ui_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace ui_loaders_detail {

// Both macros expand to bare initialiser items, so a table can list the shared words first and
// append its own after them.
#define ZR_UI_WINDOW_WORDS                                                                             \
    {"TRANSPARENT", 0x1}, {"HIDDEN", 0x2}, {"SETCURSOR", 0x4}, {"FORCECURSOR", 0x8}, {"COLORUPDATE", 0x10}, \
        {"COLORAWARE", 0x20}
#define ZR_UI_CONTROL_WORDS ZR_UI_WINDOW_WORDS, {"DISABLED", 0x200}, {"INACTIVE", 0x100}, {"TABSTOP", 0x400}

const TStyleWord kWindowWords[] = {ZR_UI_WINDOW_WORDS};
const TStyleWord kControlWords[] = {ZR_UI_CONTROL_WORDS};
// MODAL and TABSTOP name the same bit, 0x400, so in a dialog either word stands for the same
// thing.
const TStyleWord kDialogWords[] = {ZR_UI_CONTROL_WORDS, {"MODAL", 0x400}};
const TStyleWord kButtonWords[] = {ZR_UI_CONTROL_WORDS,          {"AUTOREPEAT", 0x1000000}, {"TOGGLE", 0x2000000},
                                   {"MOVETOHEAD", 0x4000000},    {"DBLCLICK", 0x8000000},   {"TRISTATE", 0x10000000},
                                   {"AUTOTEXTOFFSET", 0x20000000}};
const TStyleWord kComboboxWords[] = {ZR_UI_CONTROL_WORDS, {"EDIT", 0x400000}, {"NOLIST", 0x800000},
                                     {"NOFOCUS", 0x1000000}, {"AUTOSIZE", 0x2000000}};
// HSCROLL carries no bit: a horizontal bar is one without VSCROLL, and the word only lets a
// template say so.
const TStyleWord kScrollWords[] = {ZR_UI_CONTROL_WORDS,     {"AUTOMOVE", 0x10000}, {"AUTOREPEAT", 0x20000},
                                   {"AUTODISABLE", 0x40000}, {"AUTOHIDE", 0x100000}, {"VSCROLL", 0x80000},
                                   {"HSCROLL", 0}};
// TIGHTSCROLL is 0x200000 together with 0x80000, the bit of FIXED, so a tight-scrolling list is a
// fixed one as well.
const TStyleWord kListWords[] = {ZR_UI_CONTROL_WORDS,       {"SINGLE", 0x10000},       {"ROWS", 0x20000},
                                 {"MULTISEL", 0x40000},     {"FIXED", 0x80000},        {"TIGHTSCROLL", 0x280000},
                                 {"PARTIALITEM", 0x400000}, {"NOFOCUS", 0x800000},     {"ICONONLY", 0x1000000},
                                 {"TEXTONLY", 0x2000000},   {"AUTOCALC", 0x4000000},   {"SELIMAGE", 0x8000000},
                                 {"ICONSONTOP", 0x10000000}};
// Some words bundle others. EDIT, 0x580000, is 0x400000 plus the bits of CURSOR (0x100000) and
// SELECTION (0x80000). ALIGN_CENTER, 0x3000000, is ALIGN_LEFT and ALIGN_RIGHT together, so a test
// for centred text must compare both bits and not just look for a non-zero result.
const TStyleWord kTextWords[] = {ZR_UI_CONTROL_WORDS,         {"SECURE", 0x10000},       {"TIGHTHSCROLL", 0x20000},
                                 {"TIGHTVSCROLL", 0x40000},   {"SELECTION", 0x80000},    {"CURSOR", 0x100000},
                                 {"CURSORVISIBLE", 0x200000}, {"EDIT", 0x580000},        {"MULTILINE", 0x800000},
                                 {"NUMBER", 0x4000000},       {"ALIGN_LEFT", 0x1000000}, {"ALIGN_RIGHT", 0x2000000},
                                 {"ALIGN_CENTER", 0x3000000}, {"AUTOWIDTH", 0x8000000},  {"UNDO", 0x20000000},
                                 {"ALLOWTAB", 0x40000000}};

#undef ZR_UI_CONTROL_WORDS
#undef ZR_UI_WINDOW_WORDS

// The count comes from the array's type, so adding a word to a list needs no second edit. The
// table keeps a pointer to the words, which must therefore outlive it.
template <size_t N> constexpr TStyleTable TableOf(const TStyleWord (&words)[N]) {
    return TStyleTable{words, static_cast<uint32_t>(N)};
}

// The style words of the type being loaded; a reader without entry parses window words only.
const TStyleTable* StylesOf(const CUITemplate* r) {
    return r->typeEntry && r->typeEntry->styles ? r->typeEntry->styles : &kWindowStyles;
}

// "\r\n " then the line, as every load message is written.
void LogLoadFailure(const char* line) { LogMessage("%s", line); }

// Reads up to `count` shorts of a list; stops at the first item that is not a number. Answers
// how many were read.
int ReadShorts(CUITemplate* r, const char* key, int16_t* out, int count) {
    // A missing key counts as nothing read. The items 5, 6, x, 8 give 2: the 8 is not reached, so
    // callers either compare the count or fill the output with defaults beforehand.
    std::string value;
    if (r->GetString(key, &value)) return 0;
    std::string_view rest = value, item;
    int n = 0;
    while (n < count) {
        const bool more = NextToken(rest, &item, &rest);
        if (!ParseShort(item, &out[n])) break;
        ++n;
        if (!more) break;
    }
    return n;
}

// Each of up to three items stored when it is a number; the others keep their values.
void ReadWeights(CUITemplate* r, const char* key, TAlign* align) {
    std::string value;
    if (r->GetString(key, &value)) return;
    int16_t* fields[3] = {&align->before, &align->size, &align->after};
    std::string_view rest = value, item;
    for (int i = 0; i < 3; ++i) {
        const bool more = NextToken(rest, &item, &rest);
        int16_t v = 0;
        if (ParseShort(item, &v)) *fields[i] = v;
        if (!more) break;
    }
    // Weights that add up to zero get one more in front, so a key that was read does not leave a
    // zero total: 0, 0, 0 becomes 1, 0, 0. The sum is taken in 32 bits because three shorts can
    // exceed 16. When the key is absent the function has already returned and the weights stay as
    // they were.
    if (int32_t{align->before} + align->size + align->after == 0) align->before = static_cast<int16_t>(align->before + 1);
}

// All or nothing: the output is written only when four numbers were read, which lets LoadUIWindow
// try RectWH and then fall back to Rect with the same array.
bool ReadFourShorts(CUITemplate* r, const char* key, int32_t out[4]) {
    int16_t v[4];
    if (ReadShorts(r, key, v, 4) != 4) return false;
    for (int i = 0; i < 4; ++i) out[i] = v[i];
    return true;
}

// Saturates where a plain cast would wrap: 40000 becomes 32767, not a negative coordinate.
int16_t Short(int32_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

// Images are requested as type 25 (a name with options) but given back as bitmaps (type 9):
// the cache keeps no type-25 entries, and the loader chain frees bitmaps by that type.
void GiveBackImage(CBitmap* bitmap) {
    if (!bitmap) return;
    // The cache passes objects as void pointers to CObject, so the pointer is converted to that
    // base first. Casting straight from the derived class could give a different address where the
    // base is not at its start.
    void* object = static_cast<CObject*>(bitmap);
    GetRLCache()->Free(RES_BITMAP, &object);
}

void GiveBackFont(CGlyphFont* font) {
    if (!font) return;
    void* object = static_cast<CObject*>(font);
    GetRLCache()->Free(RES_ABCF_FONT, &object);
}

// A glyph font from the cache, or null.
CGlyphFont* ReadFont(CUITemplate* r, const char* key) {
    // An object that turns out not to be a glyph font goes back to the cache here, because the
    // caller sees only null and has nothing left to return.
    void* object = nullptr;
    if (!r->GetResource(key, RES_ABCF_FONT, &object)) return nullptr;
    CGlyphFont* font = ZrCast<CGlyphFont>(static_cast<CObject*>(object));
    if (!font) GetRLCache()->Free(RES_ABCF_FONT, &object);
    return font;
}

// Deletes a control the current load made, and empties the slot. A control the caller handed
// in is the caller's: it stays.
void DropCreated(CWindow** slot, bool created) {
    // Callers work out the flag before they fill the slot; afterwards a control made here and one
    // handed in look the same.
    if (!created) return;
    delete *slot;
    *slot = nullptr;
}

ErrName ButtonImpl(CWindow** slot, CWindow* parent, CUITemplate* r, bool created, std::string* columnsOut);

// Gives back what the image button's drawable image holds (its text font, its bitmap) and
// deletes the image.
void ReleaseDrawnImage(CUIImgButton* b) {
    // The drawn image is either a picture or a text image wrapped round one. Font and bitmap are
    // fetched through the wrapper before the delete, since the wrapper owns the inner image and
    // takes it along. The button's own pointer is not cleared, so callers either set a new image
    // next or are tearing the button down.
    CImage* image = b->DrawnImage();
    if (!image) return;
    CImage* inner = image;
    if (CTextImage* text = ZrCast<CTextImage>(image)) {
        GiveBackFont(text->Font());
        inner = text->Inner();
    }
    if (CBitmapImage* bi = ZrCast<CBitmapImage>(inner)) GiveBackImage(bi->Bitmap());
    delete image;
}

}  // namespace ui_loaders_detail

namespace uld = ui_loaders_detail;

const TStyleTable kWindowStyles = uld::TableOf(uld::kWindowWords);
const TStyleTable kControlStyles = uld::TableOf(uld::kControlWords);
const TStyleTable kDialogStyles = uld::TableOf(uld::kDialogWords);
const TStyleTable kButtonStyles = uld::TableOf(uld::kButtonWords);
const TStyleTable kComboboxStyles = uld::TableOf(uld::kComboboxWords);
const TStyleTable kScrollStyles = uld::TableOf(uld::kScrollWords);
const TStyleTable kListStyles = uld::TableOf(uld::kListWords);
const TStyleTable kTextWStyles = uld::TableOf(uld::kTextWords);

// Columns are type name, loader, release function and style words. LoadControl takes the first
// name that matches without regard to case and stops at the null name, so that last row must stay.
// Two names may share a loader, as TextW and EditW do. A release function takes effect only if the
// loader goes through LoadUIControl, which the Window and Dialog loaders do not.
const TUITypeEntry kUITypeTable[] = {
    {"SpinButton", LoadUISpinButton, ReleaseUISpinButton, &kControlStyles},
    {"Spin", LoadUISpinButton, ReleaseUISpinButton, &kControlStyles},
    {"Window", LoadUIWindow, nullptr, &kWindowStyles},
    {"Control", LoadUIControl, nullptr, &kControlStyles},
    {"Dialog", LoadUIDialog, nullptr, &kDialogStyles},
    {"Button", LoadUIButton, ReleaseUIButton, &kButtonStyles},
    {"Combobox", LoadUICombobox, ReleaseUICombobox, &kComboboxStyles},
    {"Frame", LoadUIFrame, ReleaseUIFrame, &kControlStyles},
    {"Background", LoadUIBackground, nullptr, &kControlStyles},
    {"DarkFrame", LoadUIDarkFrame, nullptr, &kControlStyles},
    {"Scroll", LoadUIScroll, ReleaseUIScroll, &kScrollStyles},
    {"List", LoadUIList, ReleaseUIList, &kListStyles},
    {"TextW", LoadUITextW, ReleaseUITextW, &kTextWStyles},
    {"EditW", LoadUITextW, ReleaseUITextW, &kTextWStyles},
    {"ImageButton", LoadUIImageButton, ReleaseUIImageButton, &kControlStyles},
    {nullptr, nullptr, nullptr, nullptr},
};

// Answers ERR_NOTFOUND both for a section without a Type and for a type the table does not know;
// otherwise the loader's own result is passed on.
ErrName LoadControl(CWindow** slot, CWindow* parent, CUITemplate* reader, const TUITypeEntry* table) {
    if (!reader || !reader->Ini() || reader->Section().empty() || !table) return ERR_BADPARAMS;
    std::string type;
    if (reader->GetString("Type", &type)) return ERR_NOTFOUND;
    for (const TUITypeEntry* e = table; e->name; ++e) {
        if (e->loader && StrCompareNoCase(e->name, type.c_str()) == 0) {
            // Must be set before the loader runs: StylesOf picks the style words from it, and
            // LoadUIControl the release function.
            reader->typeEntry = e;
            return e->loader(slot, parent, reader);
        }
    }
    return ERR_NOTFOUND;
}

// Fills an existing window from the reader's current section, then creates one child for each key
// in its object list. A failure of the window itself ends the load at once. A failing child does
// not stop the others, and the callback hears of it with its error and a child pointer that may be
// null. The callback is also the one place where the child pointers are handed out.
ErrName LoadTemplateTree(CWindow* window, CUITemplate* reader, TTemplateTreeCallback callback, void* context,
                         const TUITypeEntry* table) {
    if (!window) return ERR_BADPARAMS;
    // A dialog section may switch the debug flag on while it loads. Saving it here and restoring
    // it on each way out keeps the change inside this tree.
    const bool savedDebug = TemplateDebug();
    CWindow* self = window;
    // The loader gets a local copy of the pointer as its slot. As the slot is not empty, the
    // window counts as the caller's and is refilled, not created or deleted on failure.
    if (ErrName err = LoadControl(&self, window->Parent(), reader, table)) {
        SetTemplateDebug(savedDebug);
        return err;
    }
    // Cut as the template files expect: at most 55 characters of the own name.
    const std::string ownSection = reader->Section();
    // A name of 60 characters is cut to 55, and with the 8 characters of the suffix the list
    // section has 63. Sections whose first 55 characters agree share one object list.
    const std::string listSection = ownSection.substr(0, 55) + " Objects";
    CHashIni* ini = reader->Ini();
    ErrName result = nullptr;
    for (TIniKey* key = ini->GetFirstKey(listSection.c_str()); key; key = CHashIni::GetNextKey(key)) {
        const char* name = CHashIni::GetKeyName(key);
        if (!name || !*name) continue;
        // A listed name that the reader cannot switch to is passed over: neither the callback nor
        // the result learns of it.
        if (reader->SetSection(name)) continue;
        CWindow* child = nullptr;
        ErrName err = LoadControl(&child, window, reader, table);
        if (callback) callback(child, reader, err, context);
        // The last failure wins, and a later success does not clear it. The individual errors
        // reach only the callback.
        if (err) result = err;
    }
    // The loop has moved the reader through the child sections, so the saved name puts it back
    // where the caller had it.
    reader->SetSection(ownSection.c_str());
    SetTemplateDebug(savedDebug);
    return result;
}

ErrName LoadUIWindow(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (!r || !r->Ini() || r->Section().empty()) return ERR_BADPARAMS;
    if (!*slot) *slot = new CWindow(parent, nullptr, WS_VISIBLE);
    CWindow* w = *slot;
    std::string style;
    if (!r->GetString("Style", &style)) {
        // Templates name the visible bit inverted ("HIDDEN"), so parse against the inverse.
        uint32_t bits = w->GetStyle() ^ WS_VISIBLE;
        ParseStyle(style.c_str(), &bits, uld::StylesOf(r));
        // Flipping the bit back restores its real sense. A visible window enters the parse with
        // the bit at 0; HIDDEN makes it 1, and the flip stores 0, so the window is not visible.
        // Without HIDDEN it stays 0 and is stored as 1.
        w->SetStyle(bits ^ WS_VISIBLE, 0);
    }
    int32_t v[4];
    TRect16 rect = w->Rect();
    bool haveRect = false;
    if (uld::ReadFourShorts(r, "RectWH", v)) {
        // Right and bottom are inclusive, hence the minus one: 10, 20, 100, 30 gives left 10, top
        // 20, right 109, bottom 49. The sums are made in 32 bits and clamped afterwards. RectWH
        // wins when both keys are present.
        rect = TRect16{uld::Short(v[0]), uld::Short(v[1]), uld::Short(v[0] + v[2] - 1), uld::Short(v[1] + v[3] - 1)};
        haveRect = true;
        if (TemplateDebug()) {
            std::string ignored;
            r->GetString("Rect", &ignored);
        }
    } else if (uld::ReadFourShorts(r, "Rect", v)) {
        rect = TRect16{uld::Short(v[0]), uld::Short(v[1]), uld::Short(v[2]), uld::Short(v[3])};
        haveRect = true;
    }
    if (haveRect) {
        // Template positions are relative to the parent, while Rect holds them with the parent's
        // corner added in. With a parent at 50, 40 the rectangle 10, 20, 109, 49 becomes 60, 60,
        // 159, 89. Without a parent nothing is added. The step depends on a rectangle having been
        // read, otherwise refilling a window without one would shift it again by the parent's
        // corner.
        const TRect16 origin = parent ? parent->Rect() : TRect16{0, 0, -1, -1};
        rect = TRect16{uld::Short(int32_t{rect.left} + origin.left), uld::Short(int32_t{rect.top} + origin.top),
                       uld::Short(int32_t{rect.right} + origin.left), uld::Short(int32_t{rect.bottom} + origin.top)};
        w->SetRect(rect, 0, 0);
    }
    return nullptr;
}

ErrName LoadUIControl(CWindow** slot, CWindow* parent, CUITemplate* r) {
    // A slot holding another kind of window is refused before anything is changed. Each typed
    // loader begins with such a test, and the casts further down rely on it.
    if (*slot && !ZrCast<CUIControl>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CUIControl(parent, kEmptyRect16, WS_VISIBLE, 0, 0, nullptr);
    if (ErrName err = LoadUIWindow(slot, parent, r)) return err;
    CUIControl* c = ZrCast<CUIControl>(*slot);
    // Installed before a derived loader fetches its resources, so a control destroyed later gives
    // them back. Loaders that drop a new control before it has taken anything clear this callback
    // first.
    c->SetDestroyCallback(r->typeEntry ? r->typeEntry->release : nullptr);
    std::string value;
    r->GetString("Break", &value);
    // Starts from the current weights, so a key that is absent or names fewer than three numbers
    // leaves the rest as they are.
    TAlign h = c->HAlign(), v = c->VAlign();
    uld::ReadWeights(r, "HAlign", &h);
    uld::ReadWeights(r, "VAlign", &v);
    c->SetAlign(h, v);
    if (!r->GetString("HelpText", &value)) c->SetHelpText(value.c_str());
    // The readers answer in two ways: GetString returns an error, null meaning success, while
    // GetLong, GetId, GetShort, GetColor and GetImage return non-zero on success. That is why the
    // tests here are not negated and the one above is.
    uint32_t n = 0;
    if (r->GetLong("Id", &n)) c->SetId(n);
    if (r->GetId("TargetId", &n)) c->SetTargetId(n);
    // The number is unsigned, so where pointers have 64 bits it is extended with zeros: 0xFFFFFFFF
    // arrives as 4294967295, not as -1.
    if (r->GetLong("UserData", &n)) c->SetUserData(static_cast<intptr_t>(n));
    return nullptr;
}

ErrName LoadUIDialog(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIDialog>(*slot)) return ERR_INVALIDFORMAT;
    // A dialog made here starts hidden: its owner shows it when it opens.
    if (!*slot) *slot = new CUIDialog(parent, kEmptyRect16, 0);
    // Goes straight to the window loader, so the keys of LoadUIControl, such as HAlign, Id or
    // HelpText, are not read for a dialog and no destroy callback is set.
    if (ErrName err = LoadUIWindow(slot, parent, r)) return err;
    CUIDialog* d = ZrCast<CUIDialog>(*slot);
    int16_t size[2];
    int16_t minW = d->MinWidth(), minH = d->MinHeight(), maxW = d->MaxWidth(), maxH = d->MaxHeight();
    // Each limit can be given in part: a MinSize with a single number changes the minimum width
    // and keeps the height.
    int n = uld::ReadShorts(r, "MinSize", size, 2);
    if (n >= 1) minW = size[0];
    if (n >= 2) minH = size[1];
    n = uld::ReadShorts(r, "MaxSize", size, 2);
    if (n >= 1) maxW = size[0];
    if (n >= 2) maxH = size[1];
    d->SetSizeLimits(minW, minH, maxW, maxH);
    uint32_t id = 0;
    if (r->GetId("Focus", &id)) d->SetFocusId(id);
    if (r->GetId("Esc", &id)) d->SetEscId(id);
    if (r->GetId("Enter", &id)) d->SetEnterId(id);
    std::string value;
    // The presence of the key is enough and its value is not looked at. The flag stays on after
    // this loader returns, so the dialog's children load under it until LoadTemplateTree restores
    // the old state.
    if (r->GetString("Debug", &value) != ERR_NOTFOUND) SetTemplateDebug(true);
    return nullptr;
}

namespace ui_loaders_detail {

// Shared by plain and image buttons; the slot must already hold a button. When columnsOut is given
// it receives the ImageType text, which the image button needs again for its drawable images. An
// error from the control keys is kept and returned at the end, after the image has been set.
ErrName ButtonImpl(CWindow** slot, CWindow* parent, CUITemplate* r, bool created, std::string* columnsOut) {
    const ErrName controlErr = LoadUIControl(slot, parent, r);
    CUIButton* b = ZrCast<CUIButton>(*slot);
    CBitmap* bitmap = nullptr;
    TPoint16 key{-1, -1};
    // The result is not checked because a button may do without a bitmap: it stays null, and the
    // image button then draws its frames from colours.
    r->GetImage("Image", &bitmap, &key);
    int16_t rows = 1;
    if (!r->GetShort("Rows", &rows)) rows = 1;
    std::string columns;
    if (r->GetString("ImageType", &columns) || columns.size() <= 3) {
        // The new bitmap is not on the button yet, so it has to go back from here; no release
        // function would find it. An ImageType of three characters or fewer ends up here just like
        // a missing one.
        GiveBackImage(bitmap);
        if (b) b->SetDestroyCallback(nullptr);
        DropCreated(slot, created);
        LogLoadFailure("No ImageType specified");
        return ERR_INVALIDFORMAT;
    }
    if (b->Image() && b->Image() != bitmap) GiveBackImage(b->Image());
    b->SetImage(bitmap, key.x, key.y, columns.c_str(), rows);
    int16_t row = 0;
    if (r->GetShort("InitialRow", &row)) b->SetToggleState(row, 0);
    if (columnsOut) *columnsOut = columns;
    return controlErr;
}

}  // namespace ui_loaders_detail

ErrName LoadUIButton(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIButton>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CUIButton(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    return uld::ButtonImpl(slot, parent, r, created, nullptr);
}

// Works in layers. ButtonImpl first puts the bitmap on the button, then that bitmap, or a set of
// coloured frames if there is none, becomes a drawable image, and a Text key wraps this in a text
// image. Font is required even when there is no Text.
ErrName LoadUIImageButton(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIImgButton>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CUIImgButton(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    std::string columns;
    if (ErrName err = uld::ButtonImpl(slot, parent, r, created, &columns)) return err;
    CUIImgButton* b = ZrCast<CUIImgButton>(*slot);
    int32_t xFrames = 1, yFrames = 1;
    if (!r->GetSignedLong("XFrames", &xFrames) || xFrames < 1) xFrames = 1;
    if (!r->GetSignedLong("YFrames", &yFrames) || yFrames < 1) yFrames = 1;
    // Frame grids larger than a cell per pixel draw nothing sensible; keep them in 16 bits.
    if (xFrames > INT16_MAX) xFrames = INT16_MAX;
    // A missing count or one below 1 is already 1, which keeps the division by xFrames further
    // down from meeting zero. With both at 32767 the product xFrames * yFrames is 1073676289 and
    // still fits in 32 bits.
    if (yFrames > INT16_MAX) yFrames = INT16_MAX;

    // The image from here on belongs to the button, so a later failure's release frees it. The
    // bitmap stays the cache's: the drawable image only borrows it and the release gives it back.
    // A control filled a second time gives back what its earlier image held.
    if (b->DrawnImage()) uld::ReleaseDrawnImage(b);
    std::unique_ptr<CImage> image;
    if (CBitmap* bitmap = b->Image()) {
        auto bi = std::make_unique<CBitmapImage>();
        bi->SetBitmap(bitmap, xFrames, yFrames, false);
        bi->SetProperty(IMAGE_PROP_KEY, b->KeyColor());
        bi->SetFrame(0, 0);
        // The drawable image now refers to the bitmap. If the button kept its own pointer too,
        // ReleaseUIImageButton would give the same bitmap back twice, once for each.
        b->ForgetImage();
        image = std::move(bi);
    } else {
        auto bi = std::make_unique<CButtonImage>();
        const TRect16& rc = b->Rect();
        bi->Init(int32_t{rc.right} - rc.left + 1, int32_t{rc.bottom} - rc.top + 1, xFrames, yFrames);
        TColor light[kButtonImageFrames], dark[kButtonImageFrames], fill[kButtonImageFrames];
        TColor c;
        // The common key fills all frames first, and the numbered keys then override single ones.
        // The other way round the common colour would wipe them out.
        if (r->GetColor("ColorLeft", &c)) std::fill(std::begin(light), std::end(light), c);
        if (r->GetColor("ColorRight", &c)) std::fill(std::begin(dark), std::end(dark), c);
        if (r->GetColor("ColorFill", &c)) std::fill(std::begin(fill), std::end(fill), c);
        for (int n = 0; n < kButtonImageFrames; ++n) {
            char key[24];
            std::snprintf(key, sizeof key, "ColorLeft%d", n);
            if (r->GetColor(key, &c)) light[n] = c;
            std::snprintf(key, sizeof key, "ColorRight%d", n);
            if (r->GetColor(key, &c)) dark[n] = c;
            std::snprintf(key, sizeof key, "ColorFill%d", n);
            if (r->GetColor(key, &c)) fill[n] = c;
        }
        // Frames are numbered row by row: with three columns, frame 4 is column 1 of row 1.
        // Colours for frames outside the grid are skipped, so a 2 by 1 grid uses only frames 0 and
        // 1.
        for (int n = 0; n < kButtonImageFrames && n < xFrames * yFrames; ++n) {
            bi->SetFrame(n % xFrames, n / xFrames);
            bi->SetFrameColors(light[n], dark[n], fill[n]);
        }
        bi->SetFrame(0, 0);
        image = std::move(bi);
    }
    // Release hands ownership to the button; this plain pointer stays behind so that the image can
    // still be wrapped below.
    CImage* shown = image.get();
    b->SetImage(image.release(), columns.c_str());

    CGlyphFont* font = uld::ReadFont(r, "Font");
    if (!font) {
        // Here the destroy callback stays in place, unlike in ButtonImpl: the drawable image
        // already hangs on the button, and the release function has to free it.
        uld::DropCreated(slot, created);
        return ERR_INVALIDFORMAT;
    }
    std::string text;
    if (!r->GetString("Text", &text)) {
        auto ti = std::make_unique<CTextImage>();
        // Ownership of the picture moves into the text image. The button still points at the bare
        // picture until the wrapper replaces it below.
        ti->Init(text.c_str(), font, std::unique_ptr<CImage>(shown));
        // The font belongs to the cache. ReleaseDrawnImage gives it back through the text image,
        // which must not free it as well.
        ti->SetOwnsFont(false);
        TPoint16 positions[kTextImageFrames] = {};
        TColor colors[kTextImageFrames];
        TColor c;
        if (r->GetColor("FontColor", &c)) std::fill(std::begin(colors), std::end(colors), c);
        if (r->GetColor("DisabledFontColor", &c)) colors[b->ColumnMap()[BUTTON_PRESSED] % kTextImageFrames] = c;
        std::string offset;
        if (!r->GetString("TextOffset", &offset)) {
            TPoint16 p{0, 0};
            ParsePoint(offset, &p.x, &p.y);
            std::fill(std::begin(positions), std::end(positions), p);
        } else {
            // Only the common TextOffset decides this; numbered offsets read below do not prevent
            // the automatic style.
            b->ModifyStyle(BS_AUTOTEXTOFFSET, 0, 0);
        }
        for (int n = 0; n < kTextImageFrames; ++n) {
            char key[24];
            std::snprintf(key, sizeof key, "FontColor%d", n);
            if (r->GetColor(key, &c)) colors[n] = c;
            std::snprintf(key, sizeof key, "TextOffset%d", n);
            if (!r->GetString(key, &offset)) {
                TPoint16 p{0, 0};
                ParsePoint(offset, &p.x, &p.y);
                positions[n] = p;
            }
        }
        ti->SetText(nullptr, nullptr, kTextImageFrames, positions, colors);
        shown = ti.get();
        b->SetImage(ti.release(), columns.c_str());
    } else {
        // Without a text the font is not kept.
        uld::GiveBackFont(font);
    }
    b->SetImage(shown, columns.c_str());
    return nullptr;
}

ErrName LoadUISpinButton(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !dynamic_cast<CUISpinButton*>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CUISpinButton(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    LoadUIControl(slot, parent, r);
    auto* s = dynamic_cast<CUISpinButton*>(*slot);
    // A later image without a key point keeps the one before it.
    TPoint16 key{-1, -1};
    CBitmap* buttons = nullptr;
    CBitmap* up = nullptr;
    CBitmap* down = nullptr;
    r->GetImage("Buttons", &buttons, &key);
    const TPoint16 buttonsKey = key;
    r->GetImage("UpButtonPressed", &up, &key);
    const TPoint16 upKey = key;
    r->GetImage("DownButtonPressed", &down, &key);
    // One key colour serves all three pictures: the pixel at the key point of Buttons, then of the
    // pressed up picture, then of the pressed down one, until one yields a colour. The key points
    // are copied between the reads because the next GetImage may overwrite the variable.
    uint32_t keyColor = buttons ? buttons->GetPixel(buttonsKey.x, buttonsKey.y) : kNoPixel;
    if (keyColor == kNoPixel && up) keyColor = up->GetPixel(upKey.x, upKey.y);
    if (keyColor == kNoPixel && down) keyColor = down->GetPixel(key.x, key.y);
    // Images of an earlier load of the same control go back first.
    uld::GiveBackImage(s->ButtonsImage());
    uld::GiveBackImage(s->UpPressedImage());
    uld::GiveBackImage(s->DownPressedImage());
    s->SetImages(buttons, up, down, keyColor);
    return nullptr;
}

ErrName LoadUIFrame(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIFrame>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CUIFrame(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    const ErrName controlErr = LoadUIControl(slot, parent, r);
    CUIFrame* f = ZrCast<CUIFrame>(*slot);
    CBitmap* bitmap = nullptr;
    TPoint16 key{-1, -1};
    if (!r->GetImage("Image", &bitmap, &key)) {
        if (created) {
            // A frame without a picture is an error. A new frame has taken nothing from the cache
            // yet, so its release is switched off before it is deleted.
            f->SetDestroyCallback(nullptr);
            uld::DropCreated(slot, created);
        }
        return ERR_INVALIDFORMAT;
    }
    int16_t d[4] = {0, 0, 0, 0};
    // A short list leaves the remaining dividers at zero: 3 and 5 give 3, 5, 0, 0.
    uld::ReadShorts(r, "Dividers", d, 4);
    int16_t rows = 1;
    if (!r->GetShort("Rows", &rows)) rows = 1;
    // The earlier picture goes back only once the new one has been read, so a refill that fails
    // above leaves the frame with what it had.
    uld::GiveBackImage(f->Bitmap());
    f->SetImage(bitmap, key.x, key.y, rows, d[0], d[1], d[2], d[3]);
    int16_t row = 0;
    if (r->GetShort("InitialRow", &row)) f->SetRow(row, 0);
    return controlErr;
}

ErrName LoadUIBackground(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIBkgnd>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CUIBkgnd(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    if (ErrName err = LoadUIControl(slot, parent, r)) return err;
    CUIBkgnd* b = ZrCast<CUIBkgnd>(*slot);
    // Added after the Style key has been parsed, so a template cannot leave these two bits out.
    b->SetStyle(b->GetStyle() | WS_COLORUPDATE | WS_COLORAWARE, 0);
    static const char* const kKeys[5] = {"BkColor", "FrameColor1", "FrameColor2", "FrameColor3", "FrameColor4"};
    TColor colors[5];
    const TColor* given[5] = {};
    for (int i = 0; i < 5; ++i) {
        // An absent colour is passed as null, which keeps it apart from a colour given as black.
        // The pointers refer to local storage and are good only until this function returns.
        if (r->GetColor(kKeys[i], &colors[i])) given[i] = &colors[i];
    }
    b->SetTemplateColors(given[0], given[1], given[2], given[3], given[4]);
    return nullptr;
}

// Reads no keys of its own; only the type of the control it creates differs from LoadUIControl.
ErrName LoadUIDarkFrame(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIDarkFrame>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CUIDarkFrame(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    return LoadUIControl(slot, parent, r);
}

ErrName LoadUIScroll(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIScroll>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CUIScroll(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    if (ErrName err = LoadUIControl(slot, parent, r)) return err;
    CUIScroll* s = ZrCast<CUIScroll>(*slot);
    s->ModifyStyle(WS_TRANSPARENT, 0, 1);
    CBitmap* thumb = nullptr;
    TPoint16 key{-1, -1};
    r->GetImage("Thumb", &thumb, &key);
    uint32_t back = 0, forward = 0;
    r->GetId("BackID", &back);
    r->GetId("ForwardID", &forward);
    std::string columns;
    // A scroll bar without ImageType fails, but a bar created here stays in the slot, so the
    // caller gets an error together with a control.
    if (ErrName err = r->GetString("ImageType", &columns)) {
        // The thumb is not the bar's yet, so its release would not give it back.
        uld::GiveBackImage(thumb);
        return err;
    }
    uld::GiveBackImage(s->Thumb());
    if (ErrName err = s->SetParts(back, forward, thumb, key.x, key.y, columns.c_str())) return err;
    uint32_t background = 0;
    if (r->GetId("BackgroundID", &background)) s->SetBackgroundId(background);
    return nullptr;
}

ErrName LoadUIList(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUISList>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) {
        auto* made = new CUISList(parent, kEmptyRect16, WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE, 0, 0, 12, 12);
        made->SetRenderer(ListDrawIconOnTop, ListMeasureIconOnTop);
        *slot = made;
    }
    const ErrName controlErr = LoadUIControl(slot, parent, r);
    CUISList* l = ZrCast<CUISList>(*slot);
    uint32_t style = l->GetStyle() | WS_TRANSPARENT;
    // Both bits together mean icon and text are both shown, which is also the default when the
    // template names neither.
    if (!(style & (LS_ICONONLY | LS_TEXTONLY))) style |= LS_ICONONLY | LS_TEXTONLY;
    // The qualified call goes to the base class directly and bypasses any SetStyle of the list's
    // own.
    l->CWindow::SetStyle(style, 0);
    if (style & LS_SINGLE) {
        const TRect16& rc = l->Rect();
        // In a single-column list an item spans the width of the list less the horizontal gap:
        // from 10 to 109 with a gap of 4 gives 100 - 4 = 96.
        l->SetItemSize(uld::Short(int32_t{rc.right} - rc.left + 1 - l->HGap()), l->ItemHeight());
    }
    if (style & LS_ICONSONTOP) l->ModifyStyle(0, LS_ICONSONTOP, 1);
    else l->SetRenderer(ListDrawIconLeft, ListMeasureIconLeft);
    l->SetFreeItem(nullptr);

    static const TColor kWhite{255, 255, 255, 0};
    static const TColor kBlack{0, 0, 0, 0};
    // The four selected states start as white text on black each time a list is loaded, so a
    // refill drops their earlier colours, while states 0 to 3 keep theirs.
    for (int i = 4; i < 8; ++i) l->SetColors(i, kWhite, kBlack);
    // The state number is a set of bits that spells the key: 4 is Selected, 2 Rollover, 1 Focus.
    // State 5 reads SelectedFocusFontColor and SelectedFocusBkColor, state 0 plain FontColor and
    // BkColor.
    for (int i = 0; i < 8; ++i) {
        std::string prefix;
        if (i & 4) prefix += "Selected";
        if (i & 2) prefix += "Rollover";
        if (i & 1) prefix += "Focus";
        TColor text = l->TextColor(i), back = l->BackColor(i);
        r->GetColor((prefix + "FontColor").c_str(), &text);
        r->GetColor((prefix + "BkColor").c_str(), &back);
        l->SetColors(i, text, back);
    }
    int16_t textGap = l->TextGap(), iconGap = l->IconGap();
    r->GetShort("TextOffs", &textGap);
    r->GetShort("IconOffs", &iconGap);
    l->SetOffsets(iconGap, textGap);

    CGlyphFont* font = uld::ReadFont(r, "Font");
    if (!font) {
        if (created) {
            l->SetDestroyCallback(nullptr);
            uld::DropCreated(slot, created);
        }
        uld::LogLoadFailure("List load Font field missing");
        return ERR_INVALIDFORMAT;
    }
    CGlyphFont* bold = uld::ReadFont(r, "BoldFont");
    // The old fonts go back only after the new main font is in hand, so a refill with a missing
    // Font leaves the list with its earlier ones. The bold font is optional and may be null.
    uld::GiveBackFont(l->Font());
    uld::GiveBackFont(l->BoldFont());
    l->SetFonts(nullptr, font, bold);
    uint32_t scrollId = 0;
    if (r->GetId("ScrollID", &scrollId)) l->SetScrollId(scrollId);
    if (style & LS_FIXED) {
        float metrics[kGlyphFontMetrics] = {};
        font->GetMetrics(metrics);
        const float h = metrics[0];
        // The limits are tested while the value is still a float, because converting one that does
        // not fit the integer type is undefined. A height of 14.7 becomes 14, and 40000 becomes
        // 32767.
        l->SetItemSize(l->ItemWidth(), uld::Short(h > 32767.0f ? 32767 : h < -32768.0f ? -32768 : static_cast<int32_t>(h)));
    }
    return controlErr;
}

// Limits on the text control's buffers: the file names their sizes, so they are held to what a
// control can use.
constexpr int32_t kTextBufSizeMax = 65536;
constexpr int32_t kTextUndoSizeMax = 1 << 20;

ErrName LoadUITextW(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUITextW>(*slot)) return ERR_INVALIDFORMAT;
    const bool created = !*slot;
    if (created) *slot = new CUITextW(parent, kEmptyRect16, WS_TRANSPARENT | WS_VISIBLE | WS_COLORUPDATE | WS_COLORAWARE, 0, 0);
    const ErrName controlErr = LoadUIControl(slot, parent, r);
    CUITextW* t = ZrCast<CUITextW>(*slot);
    uint32_t style = t->GetStyle() | WS_TRANSPARENT | WS_COLORUPDATE | WS_COLORAWARE;
    int32_t width = 0;
    // Without a width a text of several lines wraps at its own width, unless it is centred,
    // which follows its widest line.
    const bool centred = (style & TS_ALIGN_CENTER) == TS_ALIGN_CENTER;
    // An explicit Width comes first. Otherwise the wrap width is taken from the inclusive
    // rectangle, so 10 to 209 gives 200; an empty one, 0 to -1, would give 0 and is raised to 1.
    if (r->GetSignedLong("Width", &width)) t->SetWrapWidth(width);
    else if ((style & TS_MULTILINE) && !centred) t->SetWrapWidth(std::max<int32_t>(1, int32_t{t->Rect().right} - t->Rect().left + 1));
    else if (style & TS_ALIGN_CENTER) style |= TS_AUTOWIDTH;
    std::string type;
    r->GetString("Type", &type);
    // TextW and EditW share this loader, so the type name is read again to tell them apart; an
    // EditW can be edited even if its Style does not say so.
    if (StrCompareNoCase(type.c_str(), "EditW") == 0) style |= TS_EDIT;
    t->CWindow::SetStyle(style, 0);

    CGlyphFont* font = uld::ReadFont(r, "Font");
    if (!font) {
        if (created) {
            t->SetDestroyCallback(nullptr);
            uld::DropCreated(slot, created);
        }
        return ERR_INVALIDFORMAT;
    }
    int32_t bufSize = 128, undoSize = 4096;
    r->GetSignedLong("BufSize", &bufSize);
    r->GetSignedLong("UndoBufSize", &undoSize);
    if (bufSize < 2) bufSize = 2;
    if (bufSize > kTextBufSizeMax) bufSize = kTextBufSizeMax;
    if (undoSize < 0) undoSize = 0;
    if (undoSize > kTextUndoSizeMax) undoSize = kTextUndoSizeMax;
    // The size counts characters and the allocation bytes: the default of 128 takes 256 bytes, the
    // upper limit of 65536 takes 131072. The block comes from the memory manager, so
    // ReleaseUITextW has to free it there.
    auto* buffer = static_cast<char16_t*>(GetMemoryManager()->Alloc(static_cast<size_t>(bufSize) * 2));
    if (!buffer) {
        // The font has not reached the control yet, so nothing else would give it back. The
        // control itself stays in the slot.
        uld::GiveBackFont(font);
        return ERR_ALLOCFAIL;
    }
    // What an earlier load of the same control took goes back first.
    if (t->Text()) GetMemoryManager()->Free(const_cast<char16_t*>(t->Text()));
    uld::GiveBackFont(t->Font());
    if (ErrName err = t->Create(buffer, bufSize, font, nullptr, undoSize)) return err;
    int32_t n = 0;
    int32_t minimum = t->NumberMin(), maximum = t->NumberMax();
    if (r->GetSignedLong("MinNumber", &n)) minimum = n;
    if (r->GetSignedLong("MaxNumber", &n)) maximum = n;
    t->SetNumberRange(minimum, maximum);
    TColor text, selText, sel;
    const bool hasText = r->GetColor("TextColor", &text) != 0;
    const bool hasSelText = r->GetColor("SelTextColor", &selText) != 0;
    const bool hasSel = r->GetColor("SelBkColor", &sel) != 0;
    t->SetColors(hasText ? &text : nullptr, hasSelText ? &selText : nullptr, hasSel ? &sel : nullptr);
    uint32_t h = 0, v = 0;
    r->GetId("HScrollID", &h);
    r->GetId("VScrollID", &v);
    t->SetScrollIds(h, v);
    std::string value;
    // Comes after Create, which is what supplies the control with its buffer and font.
    if (!r->GetString("Text", &value)) t->SetText(value.c_str(), 1);
    return controlErr;
}

void ReleaseUIButton(CUIControl* control) {
    if (CUIButton* b = ZrCast<CUIButton>(control)) {
        uld::GiveBackImage(b->Image());
        b->ForgetImage();
    }
}

void ReleaseUIImageButton(CUIControl* control) {
    CUIImgButton* b = ZrCast<CUIImgButton>(control);
    if (!b) return;
    // Covers a button whose load ended before its bitmap moved into a drawable image. After a full
    // load this pointer is empty and the bitmap goes back through ReleaseDrawnImage, so it is
    // returned once either way.
    uld::GiveBackImage(b->Image());
    b->ForgetImage();
    uld::ReleaseDrawnImage(b);
}

// Pictures the template did not name are null, and GiveBackImage passes over those.
void ReleaseUISpinButton(CUIControl* control) {
    if (auto* s = dynamic_cast<CUISpinButton*>(control)) {
        uld::GiveBackImage(s->ButtonsImage());
        uld::GiveBackImage(s->UpPressedImage());
        uld::GiveBackImage(s->DownPressedImage());
    }
}

void ReleaseUIFrame(CUIControl* control) {
    if (CUIFrame* f = ZrCast<CUIFrame>(control)) uld::GiveBackImage(f->Bitmap());
}

void ReleaseUIScroll(CUIControl* control) {
    if (CUIScroll* s = ZrCast<CUIScroll>(control)) uld::GiveBackImage(s->Thumb());
}

void ReleaseUIList(CUIControl* control) {
    if (CUISList* l = ZrCast<CUISList>(control)) {
        uld::GiveBackFont(l->Font());
        uld::GiveBackFont(l->BoldFont());
        // The bitmap font is kept as it is: the loader does not take one from the cache, so there
        // is nothing to give back for it.
        l->SetFonts(l->BitmapFont(), nullptr, nullptr);
    }
}

void ReleaseUITextW(CUIControl* control) {
    if (CUITextW* t = ZrCast<CUITextW>(control)) {
        // Two owners are involved: the buffer goes to the memory manager and the font to the
        // resource cache.
        if (t->Text()) GetMemoryManager()->Free(const_cast<char16_t*>(t->Text()));
        uld::GiveBackFont(t->Font());
    }
}

ErrName LoadUICombobox(CWindow** slot, CWindow* parent, CUITemplate* r) {
    if (*slot && !ZrCast<CUIComboBox>(*slot)) return ERR_INVALIDFORMAT;
    if (!*slot) *slot = new CUIComboBox(parent, kEmptyRect16, WS_VISIBLE, 0, 0);
    LoadUIControl(slot, parent, r);
    CUIComboBox* c = ZrCast<CUIComboBox>(*slot);
    // A combo box keeps the parts it was built with; loading it again changes its control keys.
    if (c->Dialog()) return nullptr;
    TComboParts p;
    TColor v;
    // A colour is copied only when its key was read, so the defaults of TComboParts hold for the
    // others.
    if (r->GetColor("BkColor", &v)) p.back = v;
    if (r->GetColor("TextColor", &v)) p.text = v;
    if (r->GetColor("SelColor", &v)) p.selText = v;
    if (r->GetColor("SelBgColor", &v)) p.selBack = v;
    // The order matters, as later entries fall back on earlier ones: sides 1 and 2 on the
    // background, side 3 on side 1, side 4 on side 2. With only FrameColor1 set to red the result
    // is red, background, red, background.
    p.frame[0] = r->GetColor("FrameColor1", &v) ? v : p.back;
    p.frame[1] = r->GetColor("FrameColor2", &v) ? v : p.back;
    p.frame[2] = r->GetColor("FrameColor3", &v) ? v : p.frame[0];
    p.frame[3] = r->GetColor("FrameColor4", &v) ? v : p.frame[1];
    // Whatever was read before a missing key stays with the combo box, whose release gives it
    // back.
    auto missing = [&](const char* line) {
        // The parts are captured by reference, so this stores what had been read up to the failing
        // key, not the state at the point where the lambda was written.
        c->KeepResources(p);
        uld::LogLoadFailure(line);
        return ERR_INVALIDFORMAT;
    };
    p.font = uld::ReadFont(r, "Font");
    if (!p.font) return missing("Font not found");
    if (!r->GetImage("ButtonImage", &p.button, &p.buttonKey)) return missing("ButtonImage not found");
    if (!r->GetImage("ScrollUpImage", &p.scrollUp, &p.scrollUpKey)) return missing("ScrollUpImage not found");
    if (!r->GetImage("ScrollDownImage", &p.scrollDown, &p.scrollDownKey)) return missing("ScrollDownImage not found");
    if (!r->GetImage("ScrollBack", &p.track, &p.trackKey)) return missing("ScrollBack not found");
    int32_t tile = 0;
    // A negative tile row is ignored and the default stays.
    if (r->GetSignedLong("TileY1", &tile) && tile >= 0) p.tileY1 = tile;
    if (r->GetSignedLong("TileY2", &tile) && tile >= 0) p.tileY2 = tile;
    if (!r->GetImage("ThumbImage", &p.thumb, &p.thumbKey)) return missing("ThumbImage not found");
    // Reached only with the font and all five images in hand, since each of them returns early
    // when missing.
    c->BuildParts(p);
    return nullptr;
}

void ReleaseUICombobox(CUIControl* control) {
    CUIComboBox* c = ZrCast<CUIComboBox>(control);
    if (!c) return;
    const TComboParts& p = c->Resources();
    uld::GiveBackFont(p.font);
    for (CBitmap* b : {p.button, p.scrollUp, p.scrollDown, p.track, p.thumb}) uld::GiveBackImage(b);
    // Must come last: it replaces the stored parts, and the pointers given back above would be
    // lost if it ran first. The empty set also leaves nothing to be given back a second time.
    c->KeepResources(TComboParts{});
}
