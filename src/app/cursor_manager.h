// cursor_manager.h -- the program's named mouse cursors.
//
// "cursors/cursors.xml" declares them: each element "cursor" (name compared without regard to
// case; other elements are ignored) gives a "name" and the "id" of one of the program's cursor
// resources ("IDC_DEFAULT", ...); "file", "transpx", "transpy", "hotx" and "hoty" are read and
// not used. A second element of a name replaces the first one's cursor. Game code switches
// cursors by name through SetGameCursor; a name that is not in the table shows "default".
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CSystemWindow;
class CWinCursor;

class CZRCursorManager : public CXMLElementHandler {
public:
    // The cursor goes to this window and its window system (null: none, for tests).
    explicit CZRCursorManager(CSystemWindow* mainWindow);
    ~CZRCursorManager() override;

    // Reads the file, then sets "default": null when that succeeds, "INVALIDFORMAT" when the
    // table has no "default" (also after a file that could not be parsed).
    ErrName Load(const char* path);
    // Makes the named cursor current; an unknown name sets "default" and answers "NOTFOUND";
    // without "default" either, "NOTFOUND" and nothing changes.
    ErrName SetCursor(const char* name);

    CWinCursor* Find(const char* name) const;
    CWinCursor* Current() const { return m_Current; }
    size_t Count() const { return m_Table.size(); }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    CSystemWindow* m_Window;
    std::map<std::string, std::unique_ptr<CWinCursor>> m_Table;
    // Cursors replaced by a later element of their name; one may still be shown.
    std::vector<std::unique_ptr<CWinCursor>> m_Replaced;
    CWinCursor* m_Current = nullptr;
};

// The program's cursor manager (null before InitApplication and after shut-down).
CZRCursorManager* GetCursorManager();
void SetCursorManager(CZRCursorManager* manager);
// SetCursor on the program's cursor manager; the answer is dropped, nothing without a manager.
void SetGameCursor(const char* name);
