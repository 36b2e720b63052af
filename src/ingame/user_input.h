// user_input.h -- the local player's selection of objects.
//
// Only the local player's selection exists on this machine; it is interface state, never part
// of the synchronised game, so the script functions that touch it are marked local. Objects are
// kept by handle in selection order; a handle whose object is gone is skipped when read.
#pragma once

#include <cstdint>
#include <vector>

class CZRMapObj;

class CZRUserInput {
public:
    // Appends the object unless it is selected.
    void AddToSelection(CZRMapObj* object);
    void Deselect(CZRMapObj* object);
    void ClearSelection();
    // The handles of the selected objects that still exist, in selection order.
    std::vector<uint16_t> GetSelection() const;

private:
    std::vector<uint16_t> m_Selection;
};

CZRUserInput& GetUserInput();
void ResetUserInput();
