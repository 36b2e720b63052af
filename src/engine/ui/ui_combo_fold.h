// ui_combo_fold.h -- folding up a dropped combo list from outside the combo box.
// A dropped list holds the desktop's modality only while the player chooses from it; a request
// that must not wait for a modal window (the system window's close button) folds it up first.
#pragma once

class CDesktop;

// When the desktop's modal window is the dropped list of a combo box, folds the list up as
// Escape does (the selection unchanged, modality and focus back to what they were) and answers
// true; otherwise changes nothing and answers false.
bool FoldDroppedComboList(CDesktop* desktop);
