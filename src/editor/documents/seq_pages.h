// seq_pages.h -- the "Sequences" branches of the explorer (one for the adventure, one for the
// current map) and the sequence page.
//
// The edit game keeps two sequence lists (sequences_file.h): scope 1 the adventure's, scope 0 the
// current map's. A branch shows one item per record of its scope's list, named by the record's
// script path, and a last item "New sequence". The page edits a record's name, prerequisites and
// autorun switch and the text of its script file; it writes at most once a second while edits are
// pending and when it closes. The first change on "New sequence" appends a record, gives it the
// script file "seqN.zs" (the first free N) and adds a new "New sequence" item in every explorer.
//
// Script files are written and deleted only when the record's path is "<scope folder>/<name>.zs"
// with a single plain name: a path from a pack that points elsewhere is shown but never written
// through. A script file is written to a temporary file and renamed over the old one, so a failed
// write keeps the old file and is shown on the page.
//
// Pages stay in step through the sections "seq" + script path (the record or script changed),
// "reidx_seq" (a record was removed: pages find theirs again) and "SortSeq" (a name changed).
#pragma once

#include "editor/documents/adv_pages.h"
#include "editor/tools/sequences_file.h"

#include <cstdint>
#include <string>

extern const char kSequenceLayout[];     // "EditorIni/AdvSequence.ini"
extern const char kSortSeqSection[];     // "SortSeq"
extern const char kReindexSeqSection[];  // "reidx_seq"

// Controls of the sequence page (the page is the id's top byte).
enum : uint32_t {
    kIdSeqName = 0x1000603,
    kIdSeqPrerequisitesCaption = 0x1000604,
    kIdSeqPrerequisitesFrame = 0x1000605,
    kIdSeqPrerequisites = 0x1000606,
    kIdSeqDelete = 0x1000607,
    kIdSeqAutorun = 0x1000611,
    kIdSeqScript = 0x2000609,
    kIdSeqCheck = 0x200060A,
    kIdSeqMessage = 0x200060C,
    kIdSeqPosition = 0x2000855,
};

constexpr uint32_t kNoSequenceIndex = 0xFFFF;

// Folders of the script files: "CurrentGame/sequences" (scope 1), "CurrentMap/sequences" (else).
const char* SequenceFolder(int32_t scope);
// Branch paths: "Sequences" (scope 1), "CurMap/Sequences" (else).
const char* SequenceBranchPath(int32_t scope);
// The edit game's list of the scope, or null without an edit game.
TZRSequenceList* SequenceList(int32_t scope);
// Whether the editor may write or delete the file: "<folder of the scope>/<name>.zs" (in any case)
// where the name is one plain component (no separators, not "." or "..", no control characters).
bool IsOwnSequenceScript(int32_t scope, const std::string& path);
// The first "<folder>/seqN.zs" that does not exist, N from 0 (one listing of the folder); empty
// when none is free.
std::string NextSequencePath(const char* folder);

// The outcome of checking a sequence script.
struct TZRSeqScriptCheck {
    bool passed = true;
    std::string message;  // translated
    int32_t line = -1;    // where compilation stopped, 0-based in the script text (-1: unknown)
    int32_t column = -1;
};
// Compiles the text as the game compiles a sequence: the prelude of the map's named objects and
// groups, the text, then a line break and "}".
TZRSeqScriptCheck CheckSequenceText(const std::string& text);

class CUIAdvSequenceBrowseable : public CUIAdvBrowseable {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    // A sequence item (its script path as name, its name as literal text); a null path makes the
    // "New sequence" item.
    CUIAdvSequenceBrowseable(const char* text, const char* path, int32_t scope);
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    int32_t Scope() const { return m_Scope; }

private:
    int32_t m_Scope;
};

class CUIAdvSequencePage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvSequencePage(CUIDialog* holder, CUIAdvBrowseable* item, const char* path, int32_t scope);

    ErrName OpenPanel() override;
    void Retire() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;

    // Checks the script field; the outcome goes to the message line, a failure moves the cursor.
    bool CheckSequenceScript();
    // Gives the page's new sequence its record and script file.
    void CreateSequence();
    // Deletes the page's sequence, its script file and its items.
    void DeleteSequence();

    const std::string& Path() const { return m_Path; }
    bool HasFile() const { return !m_Path.empty(); }
    int32_t Scope() const { return m_Scope; }
    uint32_t Index() const { return m_Index; }
    ErrName LastWriteError() const { return m_WriteError; }

private:
    // The page's record (found again when the list changed under it), or null.
    TZRSequenceRecord* Record();
    void FindRecord();
    void ShowPrerequisites();
    void SetMessage(const std::string& text);
    void ShowCursorPosition();
    void OnChange();
    void SortOwnBranch();

    std::string m_Path;
    int32_t m_Scope;
    uint32_t m_Index = kNoSequenceIndex;
    ErrName m_WriteError = nullptr;
    // The file's text did not come through the field whole: it is not written back.
    bool m_ScriptKept = false;
};

// The branch of a scope below `parent`.
void BuildSequencesBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent, int32_t scope);
// The branch's delete-all handler: every record of its scope and its script file goes, and every
// explorer keeps only "New sequence" in the branch.
void DeleteAllSequences(CUIAdvBrowseable* branch);
// Registers the adventure's and the map's branch builders.
void InstallSequencesPages();
