// selection.h -- a player's selection of objects and the numbered groups stored from it.
//
// Every player has one selection and ten groups in the game's player record; the selection
// commands change them when they run, so the same commands give the same selections on every
// computer. The local interface keeps its own selections of the same kind. Objects are kept by
// handle in the order they were added; a handle is looked up when it is used, and one whose
// object is gone or dead is skipped.
//
// What may be selected together: units, or one building, or one item holder. Free units push
// out held units and buildings, held units push out buildings; an object its player does not
// control (relation bit "control" of its owner toward the selection's player) is taken only into
// an empty selection, and any controlled object pushes it out again.
#pragma once

#include <cstdint>
#include <vector>

class CZRMapObj;
class CZRPersistStream;
class CZRScriptClass;
class CZRScriptObj;

// What a selection holds.
enum : int32_t {
    kSelTypeEmpty = 0,
    kSelTypeBuilding = 1,  // a building or an item holder
    kSelTypeHeldUnit = 2,  // units inside a holder
    kSelTypeFreeUnit = 3,
};
enum : int32_t {
    kSelKindEmpty = 0,
    kSelKindUnit = 1,
    kSelKindHero = 2,
    kSelKindUnits = 3,
    kSelKindBuilding = 4,
    kSelKindItemHolder = 5,
};

class CZRSelection {
public:
    // Adds the handle under the rules above; nothing for an unknown, dead or unselectable object
    // or a handle already held.
    void Add(uint16_t handle);
    // Removes the handle. The last one gone: type, kind and control start over; the handle's
    // object gone: the rest is added again; else its class leaves the class list unless another
    // object of it is left.
    void Remove(uint16_t handle);
    void Clear();
    // Adds every held handle again (in order) into an emptied selection: drops the objects that
    // are gone, dead or no longer selectable and recomputes the summary.
    void Refresh();
    void Refilter() { Refresh(); }
    // The player whose control decides (-1: none, every object counts as controlled), then
    // Refresh.
    void SetPlayer(int32_t player);
    int32_t GetPlayer() const { return m_Player; }
    void Assign(const CZRSelection& other) { *this = other; }
    // Adds every object of the other, in order.
    void AddAll(const CZRSelection& other);
    void AddGroup(const CZRSelection& group) { AddAll(group); }
    bool Contains(uint16_t handle) const;
    // The first object, or null (empty, or that object is gone).
    CZRMapObj* First() const;
    uint32_t Count() const { return static_cast<uint32_t>(m_Handles.size()); }
    // The first live script object of exactly that class (0xFFFF: none, or no class).
    uint16_t FindByClass(const CZRScriptClass* cls) const;
    // The nearest common ancestor of the listed classes; null without classes.
    CZRScriptClass* CommonClass() const;
    // Control set, or a lone building of a class that derives from "Stonehenge".
    bool IsCommandable() const;
    // A group is valid while it holds at least one object.
    bool IsValid() const { return !m_Handles.empty(); }
    const std::vector<uint16_t>& GetHandles() const { return m_Handles; }
    const std::vector<CZRScriptClass*>& GetClasses() const { return m_Classes; }
    int32_t GetType() const { return m_Type; }
    int32_t GetKind() const { return m_Kind; }
    bool GetControl() const { return m_Control != 0; }

    // The "selection" section: handles, type, kind, control, player and class names. Loading
    // takes the handles as they were written; an unknown class name loads as a null class.
    void Persist(CZRPersistStream& stream);

private:
    bool Controls(CZRScriptObj* object) const;
    void AddClass(CZRScriptClass* cls);

    int32_t m_Type = kSelTypeEmpty;
    int32_t m_Kind = kSelKindEmpty;
    int32_t m_Control = 1;
    int32_t m_Player = -1;
    std::vector<uint16_t> m_Handles;
    std::vector<CZRScriptClass*> m_Classes;
};

// The live map object of a handle, or null (no object, a script block, a dead script object).
CZRMapObj* LookupLiveObject(uint16_t handle);
