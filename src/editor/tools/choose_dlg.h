// choose_dlg.h -- the chooser dialog: a list of text lines shown on the desktop until the user
// closes it (the game's scripts open it through the world's editor port, editor_port.h).
//
// The dialog itself is only its caption, its lines and its state; the desktop that draws it and
// tells it of the user's close is installed by the interface (SetChooseDlgDesktop). Without a
// desktop nobody could ever close a dialog, so a dialog made then counts as closed at once and a
// script waiting for it goes on.
#pragma once

#include "game/world/ports/editor.h"

#include <cstdint>
#include <string>

class CUIChooseDlg;

class IChooseDlgDesktop {
public:
    virtual ~IChooseDlgDesktop() = default;
    virtual void Show(CUIChooseDlg* dialog) = 0;
    virtual void Hide(CUIChooseDlg* dialog) = 0;
};

// The desktop that shows chooser dialogs, or null; the caller keeps ownership.
void SetChooseDlgDesktop(IChooseDlgDesktop* desktop);
IChooseDlgDesktop* GetChooseDlgDesktop();

class CUIChooseDlg : public IZRChooser {
public:
    // Shows the lines of `listText` (CR LF or LF separated) under the caption on `desktop`.
    CUIChooseDlg(IChooseDlgDesktop* desktop, const char* caption, const char* listText, uint32_t flags);
    // Takes the dialog off the desktop when it is still there.
    ~CUIChooseDlg() override;
    CUIChooseDlg(const CUIChooseDlg&) = delete;
    CUIChooseDlg& operator=(const CUIChooseDlg&) = delete;

    // The user has closed the dialog.
    bool IsClosed() const override { return m_Closed; }
    // The desktop's report of the user's close.
    void OnUserClose() { m_Closed = true; }
    // Takes the dialog off the desktop.
    void Close() override;

    const std::string& GetCaption() const { return m_Caption; }
    const std::string& GetListText() const { return m_List; }
    uint32_t GetFlags() const { return m_Flags; }

private:
    IChooseDlgDesktop* m_Desktop;
    std::string m_Caption;
    std::string m_List;
    uint32_t m_Flags;
    bool m_Closed = false;
    bool m_Shown = false;
};
