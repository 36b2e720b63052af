// selection.h -- a player's selection of objects and the numbered groups stored from it.
//
// Every player has one selection and ten groups in the game's player record; the selection
// commands change them when they run, so the same commands give the same selections on every
// computer. Objects are kept by handle in the order they were added; a handle is looked up when
// it is used, and one whose object is gone or dead is skipped.
#pragma once

#include <cstdint>
#include <vector>

class CZRMapObj;

class CZRSelection {
public:
    // Appends the handle when its object exists and is selectable and it is not there yet.
    void Add(uint16_t handle);
    void Remove(uint16_t handle);
    void Clear() { m_Handles.clear(); }
    // Rebuilds the selection by adding its objects again under the rules of Add, which drops
    // the objects that are gone, dead or no longer selectable.
    void Refilter();
    // Adds every object of the group.
    void AddGroup(const CZRSelection& group);
    // A group is valid while it holds at least one object.
    bool IsValid() const { return !m_Handles.empty(); }
    const std::vector<uint16_t>& GetHandles() const { return m_Handles; }

private:
    std::vector<uint16_t> m_Handles;
};

// The live map object of a handle, or null (no object, a script block, a dead script object).
CZRMapObj* LookupLiveObject(uint16_t handle);
