// help_window.h -- the help browser: one window showing one topic of the help document at a
// time, with a history (back and forward), buttons to the parent, previous, next and first
// topics, a scroll bar and the mouse wheel.
//
// At most one help window exists. ShowHelpTopic makes it when none is open and navigates in
// it otherwise. Its history, the current pair and its rectangle outlive it for the rest of the
// run, so the next window reopens where and as large as the last one closed, at the same place
// in the same topic.
//
// The entries are the rows of the layout's list, which sits in a viewport window with the list's
// laid-out rectangle: the list is as tall as all rows together and scrolls by moving inside the
// viewport, which clips it.
#pragma once

#include "engine/ui/ui_template_dialog.h"
#include "menus/help_doc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CDesktop;
class CUIScroll;
class CUISList;

enum : uint32_t {
    kHelpClose = 4113,
    kHelpList = 4114,
    kHelpScroll = 4116,
    kHelpBack = 4129,
    kHelpForward = 4130,
    kHelpParent = 4131,
    kHelpPrevious = 4132,
    kHelpNext = 4133,
    kHelpFirst = 4134,
    kHelpTitle = 0x1007F,
};
constexpr const char kHelpLayout[] = "gameini/Help/Help.ini";
constexpr const char kHelpFile[] = "CurrentLang/help.xml";
// Pixels of one scroll line, and scroll lines per wheel notch.
constexpr int32_t kHelpLinePixels = 20;
constexpr int32_t kHelpWheelLines = 4;
// Pixels between an entry's picture and its text.
constexpr int32_t kHelpImageGap = 10;

struct THelpHistoryPair {
    uint32_t topic = 0;
    int32_t scroll = 0;
};

// One row of the shown topic.
struct THelpRow {
    CBitmap* image = nullptr;  // owned
    std::string text;          // Windows-1252, as the document holds it
    std::u16string wide;       // the text as the list draws it
    std::string link;
    int32_t spacing = 0;
    uint32_t flags = 0;
    int32_t textHeight = 0;  // measured
};

class CZRUIHelpWnd : public CUITemplateDialog {
public:
    explicit CZRUIHelpWnd(CWindow* desktop);
    // Saves the rectangle, the scroll position and the history for the next window.
    ~CZRUIHelpWnd() override;

    // Reads the document, places the title ornaments, opens, takes over the saved history and
    // rectangle and builds the viewport. "Unknown error" when the document cannot be read.
    ErrName Init(const char* helpPath);
    // Shows the topic at the scroll position (rows only; Refresh rebuilds the list).
    bool ShowTopic(uint32_t topic, int32_t scroll);
    // null: the current history pair (the first topic when the history is empty).
    bool Navigate(const char* path);
    bool GoToTopic(uint32_t topic);
    void PushHistory();
    void Refresh();
    // The topic before the shown one on its level, or 0.
    uint32_t PreviousSibling() const;

    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;

    const CZRHelpDoc* Doc() const { return m_Doc.get(); }
    uint32_t ShownTopic() const { return m_Shown; }
    int32_t Scroll() const { return m_Scroll; }
    const std::vector<THelpRow>& Rows() const { return m_Rows; }
    const std::vector<THelpHistoryPair>& History() const { return m_History; }
    int32_t HistoryIndex() const { return m_HistoryIndex; }
    int32_t ContentHeight() const { return m_ContentHeight; }
    CUISList* List() const { return m_List; }
    CWindow* Viewport() const { return m_Viewport; }

private:
    void ClearRows();
    // Moves the list to the scroll position (held within the range) and the bar along.
    void ScrollTo(int32_t scroll);
    int32_t ScrollMaximum() const;
    void StoreScroll();
    void CloseWindow();
    // Shows the history pair at index + step; the index moves when it shows.
    void StepHistory(int32_t step);

    std::unique_ptr<CZRHelpDoc> m_Doc;
    uint32_t m_Shown = 0;
    int32_t m_Scroll = 0;
    THelpTopic m_Topic;
    std::vector<THelpRow> m_Rows;
    CUISList* m_List = nullptr;
    CUIScroll* m_Bar = nullptr;
    CWindow* m_Viewport = nullptr;
    std::vector<THelpHistoryPair> m_History;
    int32_t m_HistoryIndex = -1;
    int32_t m_ContentHeight = 0;
    bool m_Ready = false;
};

// Opens the help window on the desktop when none is open and shows the topic there (null: the
// current history pair again). A path that names nothing falls back to the empty path. Null or
// the error: the layout's, "Unknown error" for a document that cannot be read or a topic that
// cannot be shown; no window remains after an error of opening.
ErrName ShowHelpTopic(CDesktop* desktop, const char* path);
// The open help window, or null.
CZRUIHelpWnd* GetHelpWindow();
// Forgets the saved history and rectangle (tests).
void ResetHelpState();

// The list's row callbacks.
void MeasureHelpRow(CUISList* list, int32_t index, int32_t* width, int32_t* height);
void DrawHelpRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect);
