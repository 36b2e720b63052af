// adventure_game.h -- the adventure: a game of several maps of one game folder that the player
// travels between with a party of units. The maps left behind keep their state in the adventure
// pack "currentadv.bfhp" (a handle-pool pack of block size 4096 mounted at "AdvSave/" while the
// game folder is mounted), one state file "AdvSave/<map key>.svg" per map left, so that coming
// back finds a map as it was left.
//
// The pack lives in the user's data folder: the program mounts the name "currentadv.bfhp" there
// (MountAdventurePackFolder); without that mount it is a file of the working folder. A new
// adventure starts it empty; loading a saved adventure restores it before the game is read.
//
// The party: units with the party flag (0x80000), listed in the game's party list in the order
// they joined. A change of map stores the party (each member leaves the map, a stand-in copy with
// the member's handle stays in the map's store bin), saves the map being left, loads the next
// map (fresh the first time, else from its state file), places the party at the entry object
// named with the request (an area, or an inn's town hall) and selects it. A member coming back
// to a map where it stood before takes back its old handle from its stand-in.
//
// Main thread only; runs between frames. Placement draws from the synchronised generator, so
// every computer places alike.
#pragma once

#include "session/game.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CBFHP;
class CZRArea;
class CZRUnit;

// The party while it travels: the units taken off the map with the points they stood at, their
// names (flag 1 a group name, 0 an object name), the local player's ten groups as far as they
// hold members, and the members attached to a hero that is itself a member.
class CZRPartyList {
public:
    struct TStored {
        TPoint point;
        CZRUnit* unit = nullptr;
    };
    struct TName {
        std::string name;
        int32_t group = 0;
    };
    CZRPartyList() = default;
    // Deletes the units still held (a party that was never placed).
    ~CZRPartyList();
    CZRPartyList(const CZRPartyList&) = delete;
    CZRPartyList& operator=(const CZRPartyList&) = delete;
    const char* GetClassName() const { return "CZRPartyList"; }
    bool IsKindOf(const char* name) const;

    std::vector<TStored> stored;
    // The names of each stored unit (same order as stored) and its object name.
    std::vector<std::vector<TName>> names;
    std::vector<std::string> objectNames;
    // The local player's ten groups, as far as they hold members.
    std::vector<CZRUnit*> groups[10];
    // Members attached to a hero that is itself a member: (unit, hero).
    std::vector<std::pair<CZRUnit*, CZRUnit*>> attachments;
};

// The mount prefix of the adventure pack and of a saved adventure while it is written or read.
extern const char kAdventureStoreMount[];     // "AdvSave/"
extern const char kAdventureSaveGameMount[];  // "AdvSaveGame/"
// The distance within which the members are placed around the first one placed.
constexpr int32_t kPartySpread = 500;

// Makes the name "currentadv.bfhp" (and the names that begin with it, the temporary copies among
// them) resolve to that operating-system folder. An empty folder mounts nothing.
ErrName MountAdventurePackFolder(const std::string& folder);
void UnmountAdventurePackFolder();

// Copies a file through the mounted file functions in chunks of 4096 bytes; the open error,
// "WRITEFAIL" for a short write, "READFAIL" when the source ends before its size was copied.
ErrName CopyAdventureFile(const char* destination, const char* source);

class CZRGameAdv : public CZRGame {
public:
    CZRGameAdv();
    ~CZRGameAdv() override;

    const char* GetClassName() const override { return "CZRGameAdv"; }
    bool IsKindOf(const char* className) const override;

    // The base mount, then the adventure pack: opened while a saved game is loaded, else made
    // anew (block size 4096, user value -1). A pack that cannot be made or opened fails the
    // mount ("ALLOCFAIL" when no pack object could be made) and leaves no "AdvSave/" mount.
    ErrName MountGameFolder(const char* path) override;
    void UnmountGameFolder() override;

    void Pause(int32_t) override { SetPaused(1); }
    void Resume(int32_t) override { SetPaused(0); }
    void TogglePause(int32_t) override { SetPaused(IsPaused() ? 0 : 1); }

    // The start player's people follows the adventure's user interface value; then the played
    // game's start; a fresh start looks at the map's start point.
    ErrName Start(TZRBasicGameSettings* settings) override;
    // A party still travelling goes with the game.
    int32_t End() override;
    // CZRGame's frame; then the clock, a 150 ms tick and one pump tick whenever due, paused or
    // not; a change of map asked for goes to the game loop once a tick has begun; the local
    // player's play time; the rate line (without a profiler value).
    ErrName Play() override;

    // The whole adventure as a handle-pool pack: the game's section under "AdvSaveGame/<file>"
    // and a copy of the adventure pack as "AdvSaveGame/currentadv.bfhp". "ALLOCFAIL" when the
    // pack cannot be made or opened; no mount stays behind on any path. Load ends the running
    // game (unmounting its store) before the pack is replaced, copying through a temporary name.
    ErrName Save(const char* fileName) override;
    ErrName Load(const char* fileName) override;
    // "maps": the visited maps; then the played game's section.
    void Persist(CZRPersistStream& stream) override;

    // ---- the party and the change of map (adventure_party.cpp) ----
    // Asks the game loop to change to the map of that key, entering at `entry`: once a tick has
    // begun after the request (see Play), so that the change happens at a tick's boundary.
    void RequestMapChange(const char* mapKey, const char* entry);
    bool IsMapChangePending() const { return m_MapChangePending; }
    const std::string& PendingMap() const { return m_PendingMap; }
    // A key not in the map table is refused ("Unknown error") before anything changes, and the
    // game goes on. Otherwise the party is stored, the map left is saved, the next one loaded
    // and the party placed and selected. Errors of the unload and of the load are passed on.
    ErrName ChangeMap(const char* mapKey) override;
    // Stores the party and places it at another entry of the current map.
    void MovePartyToEntry(const char* entry);

    void StoreParty(CZRPartyList& party);
    // The entry object of the entry name: an area, or a town hall (members inside the "sight"
    // of its class and at least its "radius" away). An entry that names nothing places the party
    // around the map's start point and logs the name. The party list is then deleted.
    void PlaceAtEntry();
    void PlaceParty(CZRArea* area, int32_t minDistance);
    void SelectParty(bool centre);

    const std::string& GetEntryName() const { return m_EntryName; }
    void SetEntryName(const std::string& entry) { m_EntryName = entry; }
    const std::vector<std::string>& GetVisitedMaps() const { return m_Visited; }
    CZRPartyList* GetPartyList() const { return m_PartyList.get(); }
    // The adventure store's flush: its blocks written out, so that the pack is complete on disk.
    ErrName FlushStore();
    bool HasStore() const { return m_StorePool != nullptr; }
    // The last rate line written (empty while the frame rate is not shown).
    std::string rateLine;

private:
    ErrName SaveMapState();
    ErrName LoadVisitedMap(const char* mapKey, int32_t season);
    void UpdateRateLine(uint32_t now);

    std::string m_EntryName;
    std::string m_PendingMap;  // a change of map asked for and not yet handed to the game loop
    uint32_t m_PendingSinceTick = 0;
    bool m_MapChangePending = false;
    std::unique_ptr<CZRPartyList> m_PartyList;
    CBFHP* m_StorePool = nullptr;  // owned by the mounted store
    std::vector<std::string> m_Visited;
};
