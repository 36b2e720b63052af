#include "editor/tools/choose_dlg.h"

namespace {
IChooseDlgDesktop* g_Desktop = nullptr;
}

void SetChooseDlgDesktop(IChooseDlgDesktop* desktop) { g_Desktop = desktop; }
IChooseDlgDesktop* GetChooseDlgDesktop() { return g_Desktop; }

CUIChooseDlg::CUIChooseDlg(IChooseDlgDesktop* desktop, const char* caption, const char* listText, uint32_t flags)
    : m_Desktop(desktop), m_Caption(caption ? caption : ""), m_List(listText ? listText : ""), m_Flags(flags) {
    if (!m_Desktop) {
        m_Closed = true;
        return;
    }
    m_Shown = true;
    m_Desktop->Show(this);
}

CUIChooseDlg::~CUIChooseDlg() { Close(); }

void CUIChooseDlg::Close() {
    if (m_Shown && m_Desktop) m_Desktop->Hide(this);
    m_Shown = false;
}
