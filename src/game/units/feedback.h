// feedback.h -- markers that give the player visual feedback over the map: a marker that scripts
// put over a unit or at a point (CZRFeedback), and the exclamation marks over the conversation
// partners that the local player's selected units can see (CZRConvFeedback, kept by CZRCFBMan).
//
// Markers follow the object they belong to, end their animation and delete themselves; they
// never take part in the game's rules.
//
// Two kinds are kept apart. Markers made by synchronised scripts (CreateFeedback) are game
// objects like any other: every computer makes them alike. The exclamation marks come from the
// local selection and exist on this computer alone: they take local handles, run on the
// interface scheduler, never stand in the map's object grid (so no synchronised query finds
// them) and reach none of the game's hashes.
#pragma once

#include "game/objects/map_obj.h"

#include <cstdint>
#include <vector>

class CScriptEngine;
class CZRClassRegistry;
class CZRThreadManager;

// Game-time thread ids of the markers.
constexpr uint32_t kThreadFeedbackStart = 18;
constexpr uint32_t kThreadFeedbackFollow = 19;
constexpr uint32_t kThreadConvFollow = 22;
constexpr uint32_t kThreadConvRemove = 23;
constexpr uint32_t kThreadCFBUpdate = 24;
// The unit flag of a unit that carries a marker.
constexpr uint32_t kUnitFeedbackFlag = 0x1000000u;
constexpr uint32_t kFeedbackFollowInterval = 100;

class CZRFeedback : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRFeedback();
    // For a script class whose "cpp_class" is "CZRFeedback": nothing followed, offset (0, 0),
    // played once.
    CZRFeedback(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);

    void Persist(CZRPersistStream& stream) override;
    void StartScripts() override;
    void OnAnimFinished() override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRMapObj::GetMaxThreads() + 2; }

    // Follows the object: off the map it deletes itself at once (answers false).
    bool AttachTo(CZRMapObj* object);
    void SetOffset(int32_t dx, int32_t dy);
    // One follow step (thread 19); false when the marker deleted itself.
    bool Follow();
    // Ends the marker: releases its threads, clears the followed unit's flag and deletes itself.
    void End();

    uint16_t following_unit = 0xFFFF;
    TPoint Offset{0, 0};
    int32_t time_end = -1;
};

class CZRConvFeedback : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRConvFeedback();
    // An exclamation mark of the class on the given (interface) scheduler, with a local handle.
    CZRConvFeedback(CZRScriptClass* scriptClass, CZRThreadManager* scheduler);
    ~CZRConvFeedback() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRMapObj::GetMaxThreads() + 2; }
    // The mark stands where it is drawn and nowhere else: never in the object grid.
    void SetPos(TPoint p, bool invalidate, bool updateVisual) override;
    void RemoveFromMap() override;

    bool AttachTo(CZRMapObj* object);
    bool Follow();

    uint16_t following_unit = 0xFFFF;
};

// The exclamation marks that exist, oldest first: the map view draws them (they stand in no grid
// cell it could find them in).
const std::vector<CZRConvFeedback*>& GetExclamationMarks();

// The conversation wait list as the exclamation marks see it: the partners of an object that
// waits for a conversation (false when it does not wait). The scenario's wait list installs it;
// without one nothing waits.
using TZRWaitPartners = bool (*)(uint16_t waiting, std::vector<uint16_t>* partners);
TZRWaitPartners SetFeedbackWaitPartners(TZRWaitPartners partners);

class CZRCFBMan : public CZRThreadable {
    ZR_DECLARE_CLASS()
public:
    CZRCFBMan();
    // On the interface scheduler, without a handle (it takes none of the game's); reads the three
    // "CF..." constants.
    explicit CZRCFBMan(CZRThreadManager* scheduler);
    // Deletes every exclamation mark it keeps.
    ~CZRCFBMan() override;

    void Start();
    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return 1; }
    void OnThreadEnd(ThreadEntry*) override {}
    // One update (thread 24).
    void Update();
    const std::vector<uint16_t>& GetMarks() const { return m_Marks; }

private:
    std::vector<uint16_t> m_Marks;
};

// The three [GamePlay] constants, read when a manager is made ("CFStayLitIvl", "CFRefreshIvl",
// "CFUpdateIvl").
struct TZRFeedbackConstants {
    int32_t stayLit = 666;
    int32_t refresh = 666;
    int32_t update = 50;
};
const TZRFeedbackConstants& GetFeedbackConstants();
void SetFeedbackConstants(const TZRFeedbackConstants& constants);
// Reads them from the game's constants; a missing "CFStayLitIvl" keeps 666, a present one is
// taken whatever its sign; only positive "CFRefreshIvl" and "CFUpdateIvl" replace theirs.
void ReadFeedbackConstants();

// Class ids 37, 76 and 83.
void RegisterFeedbackClasses(CZRClassRegistry& registry);
// The CreateFeedback natives (the 28th module of the list, script_modules.cpp).
uint32_t RegisterFeedbackScriptFunctions(CScriptEngine& engine);
// A marker of the class over the unit (duration < 0: played once); nothing for a unit in a holder
// or one that carries a marker. The script error when the class makes no marker.
void CreateUnitFeedback(const char* className, CZRMapObj* unit, int32_t duration);
// An object of the class at the point; with a duration (>= 0) it must be a marker.
void CreatePointFeedback(const char* className, TPoint at, int32_t duration);
