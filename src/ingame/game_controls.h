// game_controls.h -- the game's own control types of the interface templates: icons and value
// entries of the selection's class, the selection's thumbnail, the editor's brush size picker, a
// scrolling picture strip, the combiner that shares one row between two icon rows, and the menu
// frame composite. kZRUITypeTable (interface_wnd.h) names them with the engine's types.
#pragma once

#include "engine/ui/ui_control.h"
#include "engine/ui/ui_text.h"
#include "ingame/interface_wnd.h"

#include <cstdint>
#include <memory>
#include <string>

class CBitmap;
class CZRImage;
class CZRScriptClass;
struct TClassInfoValue;
struct TSharedBitmap;

// The scroll strip's own timer event.
constexpr uint32_t kBmpScrollEvent = 0x1304857;
// The most frames a brush size picker holds; longer "Frames" values are cut.
constexpr int kBrushSizeMaxFrames = 7;

// The bitmap behind a class's or a command's shared picture (null for none).
CBitmap* SharedBitmapOf(TSharedBitmap* shared);
// Makes the script classes' and commands' pictures load through the view's shared bitmaps.
void InstallInterfaceBitmapHooks();
void RemoveInterfaceBitmapHooks();

// The value entry a value control shows, searched from the selection's interface class: the
// first class up the tree whose entry is a watch (state 2) with a script, else the class's own.
const TClassInfoValue* FindInfoValue(CZRScriptClass* cls, int32_t index, bool forText);
// The text an entry's script gives for the object (0xFFFF: none); empty without a script.
std::string RunInfoValueScript(const TClassInfoValue& value, uint16_t objectHandle);

// Draws the bitmap at (x, y) leaving out the key pixel (-1: none).
void DrawBitmapKeyed(CDC* dc, CBitmap* bitmap, int32_t x, int32_t y, int32_t key);

class CZRUIIcon : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUIIcon(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIIcon() override;
    void Draw(CDC* dc, const TRect16& clip) override;
    bool ContainsPoint(TPoint16 point) override;
    intptr_t OnEvent(TEvent* event) override;

    // The bitmap is the cache's: the icon gives it back when it goes.
    void SetImage(CBitmap* bitmap, int32_t transparent);
    CBitmap* Image() const { return m_Image; }
    int32_t Transparent() const { return m_Transparent; }
    TZRShowCondition condition;
    bool unconditional = false;

private:
    CBitmap* m_Image = nullptr;
    int32_t m_Transparent = -1;
};

class CZRUIInfobarIcon : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUIInfobarIcon(CWindow* parent, const TRect16& rect, uint32_t style);
    void Draw(CDC* dc, const TRect16& clip) override;
    bool ContainsPoint(TPoint16 point) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    TZRShowCondition condition;
};

class CZRUIInfobarText : public CUITextW {
    ZR_DECLARE_CLASS()
public:
    CZRUIInfobarText(CWindow* parent, const TRect16& rect, uint32_t style);
    void Draw(CDC* dc, const TRect16& clip) override;
    bool ContainsPoint(TPoint16 point) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    // The text the value entry gives now.
    std::string CurrentText() const;
    TZRShowCondition condition;
};

class CZRUIThumbnail : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUIThumbnail(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIThumbnail() override;
    void Draw(CDC* dc, const TRect16& clip) override;
    bool ContainsPoint(TPoint16 point) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // What the paint would show: whether anything, the player colour and the picture.
    bool Visible() const;
    int32_t PlayerColour() const;
    CBitmap* Picture() const;
    void SetBackImage(std::unique_ptr<CZRImage> image);
    TZRShowCondition condition;

private:
    std::unique_ptr<CZRImage> m_Back;
};

class CZRUIBrushSize : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUIBrushSize(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIBrushSize() override;
    void Draw(CDC* dc, const TRect16& clip) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    void SetImage(CBitmap* bitmap);
    // Frame i is digit i - '1'; at most kBrushSizeMaxFrames are kept.
    void SetFrames(const std::string& digits);
    int32_t FrameCount() const { return m_Count; }
    int32_t Frame(int32_t i) const { return m_Frames[i]; }
    int32_t Selected() const { return m_Selected; }
    int16_t itemWidth = 0, itemHeight = 0;

private:
    CBitmap* m_Image = nullptr;
    int32_t m_Frames[kBrushSizeMaxFrames] = {};
    int32_t m_Count = 0;
    int32_t m_Selected = 0;
};

class CZRUIBmpScrollCtl : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUIBmpScrollCtl(CWindow* parent, const TRect16& rect, uint32_t style);
    ~CZRUIBmpScrollCtl() override;
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;

    void Setup(CBitmap* image, int32_t speed, int32_t updateTime);
    // The offset at the time (the scroll event's work).
    void Advance(uint32_t time);
    int32_t Offset() const { return m_Offset; }
    int32_t StartOffset() const { return m_StartOffset; }
    uint32_t StartTime() const { return m_StartTime; }
    void SetStart(uint32_t time, int32_t offset) {
        m_StartTime = time;
        m_StartOffset = offset;
    }

private:
    uint32_t Now() const;
    CBitmap* m_Image = nullptr;
    int32_t m_Speed = 0;
    int32_t m_UpdateTime = 10;
    uint32_t m_StartTime = 0;
    int32_t m_StartOffset = 0;
    int32_t m_Offset = 0;
};

class CZRUICombiner : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUICombiner(CWindow* parent, const TRect16& rect, uint32_t style);
    intptr_t OnEvent(TEvent* event) override;
    TZRShowCondition condition;
    uint32_t id1 = 0, id2 = 0;

private:
    void Arrange();
    CWindow* m_First = nullptr;
    CWindow* m_Second = nullptr;
};

// The menu frame composite: a dark frame, a frame, a centred text and two bullet icons.
class CZRUIMenuBack : public CUIControl {
    ZR_DECLARE_CLASS()
public:
    CZRUIMenuBack(CWindow* parent, const TRect16& rect, uint32_t style);
    // Puts the bullets beside the text as it is drawn: each BulletTextDist pixels from the first
    // or past the last character, BulletYPos below the text control's top, at its image's size.
    // The loader calls it once both images are loaded; a menu that changes the title calls it.
    void PlaceBullets();
    void Layout();
    CWindow* frame = nullptr;
    CUITextW* text = nullptr;
    CZRUIIcon* left = nullptr;
    CZRUIIcon* right = nullptr;
    int32_t bulletYPos = 0, bulletTextDist = 0;
};

// Loaders of the game's rows.
ErrName LoadZRTranslatedButton(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRTranslatedText(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRTranslatedImageButton(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRIcon(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRInfobarIcon(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRInfobarText(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRThumbnail(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRBrushSize(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRBmpScroll(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRCombiner(CWindow** slot, CWindow* parent, CUITemplate* reader);
ErrName LoadZRMenuBack(CWindow** slot, CWindow* parent, CUITemplate* reader);
// Translates the key's value in the context "<params section>:<section>" and writes it back.
void TranslateTemplateKey(CUITemplate* reader, const char* key);
