// wait_list.h -- the go-talk wait list: conversations that wait for the player to send a unit.
//
// A scenario script asks for a meeting with WaitConvRequest(source, target, time-out): the source
// side is the unit (or a query of units) the player must send, the target side the object (or a
// query of objects) to talk to. While the request waits, a right click of the player with a
// matching unit selected on a matching target gives that unit the command "go_talk" towards the
// target (StartGoTalk). The command's behaviour walks there and calls EndConvSetup, which marks
// the meeting (MarkMet); the waiting request sees it, removes its entry and answers true.
//
// The right click reaches StartGoTalk as the player's default order, at its tick on every
// computer, with the player's selection as the candidates: the list is game state and changes
// only in step with the game.
//
// A side is a 16-bit handle: of a query (it matches the objects the query contains) or of a
// script object (it matches that object); a handle that resolves to neither matches nothing.
// Entries are matched in the order they were added. One list exists while a game exists
// (CreateWaitList at the game's start, DeleteWaitList at its end); it is saved with the game.
#pragma once

#include <cstdint>
#include <vector>

class CZRPersistStream;

constexpr uint16_t kWaitNoObject = 0xFFFF;

struct TWaitInfo {
    int32_t cango = 0;  // 1 once the sent unit has met its target
    uint16_t querysrc = kWaitNoObject;
    uint16_t querytarget = kWaitNoObject;
    uint16_t objsource = kWaitNoObject;  // the unit sent, once one is
    uint16_t objtarget = kWaitNoObject;  // the object it was sent to
};

class CZRWaitList {
public:
    virtual ~CZRWaitList() = default;

    // Whether an entry's target side matches the object and its source side some candidate.
    virtual bool CanTalk(uint16_t object, const std::vector<uint16_t>& candidates);
    // Sends the first usable candidate of the first usable matching entry to the object with the
    // command "go_talk" (replacing its queue): usable when the entry still waits, the candidate
    // exists, sees the object and is not on "go_talk" already. Only the first candidate an entry
    // matches is considered. True when a command was given.
    virtual bool StartGoTalk(uint16_t object, const std::vector<uint16_t>& candidates);
    virtual void Add(uint16_t source, uint16_t target);
    // Removes the first entry with these sides; whether there was one.
    virtual bool Remove(uint16_t source, uint16_t target);
    // 2 when no entry has these sides; else the first such entry's cango, and when it is 1 the
    // unit sent and its target.
    virtual int32_t GetState(uint16_t source, uint16_t target, uint16_t* objsource, uint16_t* objtarget);
    // 0 when an entry that has met holds exactly this unit and target, else 1.
    virtual int32_t HasNoMetEntry(uint16_t objsource, uint16_t objtarget);
    // When both objects exist and neither is dead: the first waiting entry sent with exactly
    // this unit and target has met. Whether one was marked.
    virtual bool MarkMet(uint16_t objsource, uint16_t objtarget);
    // Every source (the contents of source queries, the source objects), sorted and unique.
    virtual void GetAllSources(std::vector<uint16_t>* out);
    virtual void GetAllTargets(std::vector<uint16_t>* out);
    // The targets of every entry whose source side matches the object, sorted and unique.
    virtual void GetTargetsOf(uint16_t object, std::vector<uint16_t>* out);
    // Section "WaitList": "Length", then one "WaitInfo" per entry.
    virtual void Persist(CZRPersistStream& stream);

    const std::vector<TWaitInfo>& Entries() const { return m_Entries; }

private:
    // From entry `from` on, the first entry whose target side matches the object and whose source
    // side matches a candidate: its index (or the entry count) and the candidate.
    size_t FindMatch(size_t from, uint16_t object, const std::vector<uint16_t>& candidates, uint16_t* candidate);

    std::vector<TWaitInfo> m_Entries;
};

// Whether a side (query or object handle) matches the object.
bool WaitSideMatches(uint16_t side, uint16_t object);

// The game's list (null outside a game). CreateWaitList does nothing when it exists; both keep
// the conversation markers' view of the list (feedback.h) in step.
CZRWaitList* GetWaitList();
CZRWaitList* CreateWaitList();
void DeleteWaitList();
