// conv_pages.h -- the "Conversations" branches of the explorer (one for the adventure, one for the
// current map) and the conversation page.
//
// A branch lists one item per "*.conv.xml" file of its scope's folder, sorted by name, and a last
// item "New conversation". The page edits one conversation on three sub-pages: the phrase list,
// the current phrase and the conversation itself. Every change goes into the document at once;
// the page's auto-apply writes the file. The first change on "New conversation" gives it a file
// ("cnvN.conv.xml", the first free N), turns the item into the conversation's item and adds a new
// "New conversation" below it in every explorer.
//
// Pages showing the same conversation stay in step through the section "conv" followed by the
// file path (the writer announces it, the others read the file again) and "SortConv" (a name
// changed: every conversation page sorts its branch).
#pragma once

#include "editor/documents/adv_pages.h"
#include "editor/documents/conv_document.h"

#include <cstdint>
#include <string>
#include <vector>

extern const char kConverseLayout[];  // "EditorIni/AdvConverse.ini"
extern const char kSortConvSection[]; // "SortConv"

// Controls of the conversation page (the page is the id's top byte).
enum : uint32_t {
    kIdConvPhraseList = 0x1000001,
    kIdConvMoveUp = 0x1005003,
    kIdConvMoveDown = 0x1005004,
    kIdConvNewPhrase = 0x1007001,
    kIdConvDeletePhrase = 0x1007002,
    kIdConvLabel = 0x2007004,
    kIdConvChoiceText = 0x2007007,
    kIdConvText = 0x200700C,
    kIdConvFollowups = 0x200700F,
    kIdConvCondition = 0x2007013,
    kIdConvAction = 0x2007016,
    kIdConvReturn = 0x2007455,
    kIdConvPhraseComments = 0x2007019,
    kIdConvFollowupMode = 0x200A000,
    kIdConvActor = 0x2006000,
    kIdConvMessage = 0x200701B,
    kIdConvCheck = 0x200701C,
    kIdConvPrevious = 0x2008000,
    kIdConvNext = 0x2008001,
    kIdConvInsert = 0x2008002,
    kIdConvName = 0x300701D,
    kIdConvStartupMode = 0x300A000,
    kIdConvStartupPhrases = 0x3007023,
    kIdConvActors = 0x3007024,
    kIdConvComments = 0x3007029,
    kIdConvRestoreView = 0x3000901,
    kIdConvDelete = 0x3007003,
    kIdConvCounter = 0x600,
    kIdConvPhraseTab = 0x30002,
};

// Scope 1 is the current map; every other scope is the adventure.
const char* ConversationFolder(int32_t scope);        // "CurrentGame/Conversations", "CurrentMap/Conversations"
const char* ConversationBranchPath(int32_t scope);    // "Conversations", "CurMap/Conversations"
// Whether a file name is a conversation's: longer than ".conv.xml" and ending with it, in any case.
bool IsConversationFileName(const char* name);
// The first "<folder>/cnvN.conv.xml" that does not exist, N counting from 0; empty when none is
// free.
std::string NextConversationPath(const char* folder);

class CUIAdvConverseBrowseable : public CUIAdvBrowseable {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // A conversation item (its file path as name, its name as literal text); a null path makes
    // the "New conversation" item.
    CUIAdvConverseBrowseable(const char* text, const char* path, int32_t scope);
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    int32_t Scope() const { return m_Scope; }

private:
    int32_t m_Scope;
};

class CUIAdvConversePage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvConversePage(CUIDialog* holder, CUIAdvBrowseable* item, const char* path, int32_t scope);

    ErrName OpenPanel() override;
    void Retire() override;
    intptr_t OnEvent(TEvent* event) override;
    // The script check shortcut checks the script field that has the focus, or puts the focus
    // on the condition field.
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnSectionChanged(const std::string& section) override;
    // Reads the file again and shows it.
    void ReadDocument() override;
    // Takes the controls into the document and writes the file; a failed write is shown on the
    // message line and the document is written again with the next change.
    void WriteDocument() override;

    // Copies the controls into the document.
    void CommitConversationPage();
    // Checks the current phrase's three scripts; the outcome goes to the message line and a
    // failure puts the cursor where compilation stopped.
    bool CheckAllScripts();
    // Gives the page's new conversation its file.
    void CreateConversationFile();

    const std::string& Path() const { return m_Path; }
    bool HasFile() const { return !m_Path.empty(); }
    CZRConvDocument& Document() { return m_Doc; }
    ErrName LastWriteError() const { return m_WriteError; }

private:
    void OnChange(uint32_t id, bool textChange);
    void ShowPhrase();
    void ShowConversation();
    void FillPhraseList();
    void UpdateCounter();
    void UpdateNavigation();
    void SelectCurrentRow();
    void ShowPhraseTab(bool shown);
    void SetMessage(const std::string& text);
    void ShowScriptFailure(const TZRConvScriptCheck& check);
    void SortOwnBranch();

    std::string m_Path;
    CZRConvDocument m_Doc;
    int32_t m_Scope;
    ErrName m_WriteError = nullptr;
    bool m_Showing = false;
    std::vector<std::string> m_ShownActors;
    std::vector<std::string> m_Rows;  // the phrase list's texts (the list keeps pointers)  // the actor list's rows as last filled
};

// The branch of a scope below `parent`.
void BuildConversationsBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent, int32_t scope);
// The branch's delete-all handler: every conversation file of its scope goes, and every explorer
// keeps only "New conversation" in the branch.
void DeleteAllConversations(CUIAdvBrowseable* branch);
// Registers the adventure's and the map's branch builders.
void InstallConversationPages();
