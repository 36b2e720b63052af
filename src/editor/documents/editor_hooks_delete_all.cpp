// The delete-all key's operations: the registered branch handler, after a question.
#include "editor/documents/adv_pages.h"
#include "editor/documents/editor_hooks.h"
#include "editor/tools/save_dialogs.h"

namespace {

// The table ends at GameSequences, so a branch value numbered after it has no slot and cannot be
// registered.
constexpr size_t kBranches = static_cast<size_t>(TExplorerBranch::GameSequences) + 1;
TBranchDeleteAll g_DeleteAll[kBranches] = {};

// Reads without a range check, so pass only branch constants up to GameSequences, as the callers
// below do.
TBranchDeleteAll HandlerOf(TExplorerBranch branch) { return g_DeleteAll[static_cast<size_t>(branch)]; }

// The handler is checked before the question, so the user is never asked to confirm a deletion
// that nothing would carry out.
void AskAndRun(TBranchDeleteAll handler, CUIAdvBrowseable* branch, const char* question) {
    if (!handler || !branch) return;
    if (AskYesNo(question) == kAnswerYes) handler(branch);
}

}  // namespace

void SetBranchDeleteAll(TExplorerBranch branch, TBranchDeleteAll handler) {
    const size_t i = static_cast<size_t>(branch);
    if (i < kBranches) g_DeleteAll[i] = handler;
}

void IZREditorHooks::DeleteAllNotes(CUIAdvBrowseable* branch) {
    auto* parent = branch ? ZrCast<CUIAdvBrowseable>(static_cast<CObject*>(branch->GetParent())) : nullptr;
    // Both note branches share this operation, and the parent's name tells them apart: notes under
    // "CurMap" are the map's, while any other parent, or none, means the game's.
    const bool map = parent && parent->GetName() == "CurMap";
    AskAndRun(HandlerOf(map ? TExplorerBranch::MapNotes : TExplorerBranch::GameNotes), branch,
              "Do you really want to delete all notes?");
}

void IZREditorHooks::DeleteAllGroups(CUIAdvBrowseable* branch) {
    AskAndRun(HandlerOf(TExplorerBranch::Groups), branch, "Do you really want to delete all groups?");
}
