// map_obj.h -- the base of every object that stands on the map.
//
// A map object has a position in map units ((-1, -1): off the map), a flags word whose bits say
// what it is (flags below), membership in the map's object grid (obj_grid.h: the grid part is
// the CZRGridObj base), a facing vector that is never (0, 0), a script class (kept for life;
// the class registry owns it), and an animation state driven by thread 27 (anim_state.h).
// It is a scriptable threadable: its scripts run in script slots on its scheduler.
//
// Positions: every move goes through SetPos. A point outside the current map's bounds (other
// than the off-map point) is treated as the off-map point, so no position ever indexes outside
// the grid; without a current map nothing is linked and positions are kept as given.
//
// The drawable (Visible) is made only by the map view, which this build does not have yet:
// Visible stays null and the visual steps do nothing.
#pragma once

#include "engine/core/geometry.h"
#include "engine/files/xml_reader.h"
#include "game/map/obj_grid.h"
#include "game/objects/anim_state.h"
#include "script/scriptable.h"

#include <cstdint>

class CZRScriptClass;
class CZRVisible;
class CFile;
class Entity;

// Flags word bits.
enum : uint32_t {
    kMapObjPlayerMask = 0xFFFFu,
    kMapObjSelected = 0x10000u,
    kMapObjPartyMember = 0x80000u,
    kMapObjHidden = 0x200000u,
    kMapObjUnit = 0x400000u,
    kMapObjBuilding = 0x800000u,
    kMapObjHero = 0x1000000u,
    kMapObjNoVisualUpdate = 0x2000000u,
    kMapObjInvulnerable = 0x4000000u,
    kMapObjTemplate = 0x8000000u,
    kMapObjAlliesMayAttack = 0x10000000u,
    kMapObjExploresNothing = 0x40000000u,
    kMapObjConstructed = 0x80000000u,
    // What the debug print shows: the flags without the local and view-only bits.
    kMapObjSyncFlagsMask = 0x8DE6FFFFu,
};

constexpr uint32_t kThreadAnim = 27;
constexpr uint32_t kThreadCapture = 63;
constexpr uint32_t kThreadInvalid = 0x12345678u;

extern const TPoint kOffMapPoint;

// Marks the constructor of an object that exists on this computer alone (a local handle).
enum TZRLocalMapObj { kLocalMapObj };

class CZRMapObj : public CZRScriptable, public CZRGridObj {
    ZR_DECLARE_CLASS()
public:
    // What factories make before Persist fills the object.
    CZRMapObj();
    // mostDerived is 1 when this constructor builds the most derived object. Without a
    // scheduler the object runs on the game's synchronised one. Objects take a handle of the
    // synchronised range.
    CZRMapObj(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    // An object of this computer alone: a handle of the local range, on the given scheduler.
    CZRMapObj(CZRScriptClass* scriptClass, CZRThreadManager* scheduler, TZRLocalMapObj);
    ~CZRMapObj() override;

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 1; }
    int OnScriptEnd(uint32_t, bool) override { return 0; }
    void BeforeScriptStep(uint32_t) override {}
    int AfterScriptStep(uint32_t, uint32_t) override { return 0; }

    virtual CZRVisible* CreateVisible();
    virtual void StartScripts();
    virtual CZRMapObj* Clone();
    virtual void CopyTo(CZRMapObj* other);
    virtual void SetPos(TPoint p, bool invalidate, bool updateVisual);
    virtual void RemoveFromMap();
    virtual void OnAnimFinished() {}
    virtual void PlayAnimSound();
    // Starts the sound at the object's position when there is sound, the object stands within
    // 1024 units of the part of the map on screen and the local player sees it.
    void PlaySoundNearView(const char* name, int32_t priority, int32_t channelType);
    virtual void UpdateVisual();
    virtual void ReadMapProps(const TXMLElement* element);
    virtual ErrName WriteMapProps(CFile* writer);
    virtual bool IsVisibleTo(int32_t player);

    TPoint GetPos() const { return TPoint{x, y}; }
    // The drawable the view made for the object (null: none); the view sets it.
    CZRVisible* GetDrawable() const { return Visible; }
    void SetDrawable(CZRVisible* visible) { Visible = visible; }
    bool IsOnMap() const { return !(GetPos() == kOffMapPoint); }
    CZRScriptClass* GetScriptClass() const { return ScriptClass; }
    static CZRMapObj* AsUnitObj(CZRMapObj* o) { return o && (o->dwFlags & kMapObjUnit) ? o : nullptr; }
    static CZRMapObj* AsBuildingObj(CZRMapObj* o) { return o && (o->dwFlags & kMapObjBuilding) ? o : nullptr; }
    // A map object seen from its grid part.
    static CZRMapObj* FromGrid(CZRGridObj* g) { return static_cast<CZRMapObj*>(g); }

    void SetMapFlags(uint32_t bits);
    void ClearObjFlags(uint32_t bits);
    // The cell's flags, recomputed or raised through the grid of the map it belongs to.
    static void RecalcCellFlags(TObjCell* cell);
    static void RaiseCellFlags(TObjCell* cell, uint32_t bits);

    Entity* GetEntity();
    uint32_t StartAnim(int32_t anim, TPoint animPoint, TPoint facePoint, int32_t delay, uint32_t duration);
    uint32_t SetAnim(int32_t state, bool allowTransition);
    void FinishAnim();
    void ScheduleAnimEnd(uint32_t delay);
    bool IsAnimIdle() { return FindThread(kThreadAnim) == nullptr; }
    int32_t GetAnim() const { return Anim.Anim >= kStillStateBase ? Anim.Anim - kStillStateBase : -1; }
    int32_t GetPlayingAnim() const { return Anim.Anim < kStillStateBase ? Anim.Anim : -1; }
    void GetAnimTiming(uint32_t out[4]) const { ::GetAnimTiming(Anim, out); }
    void RecalcAnimTimes() { ::RecalcAnimTimes(Anim, GetEntity()); }
    TPoint GetCurrentPos();
    const TAnimState& GetAnimState() const { return Anim; }

    void SetDir(int32_t dx, int32_t dy);
    void FacePoint(TPoint p);
    TPoint GetDir() const { return TPoint{DirX, DirY}; }
    // The drawable's direction index for the entity's number of directions.
    int32_t DirectionIndex();
    void RefreshVisible();
    // Creates the destination locks of the entity's points of types 9 to 11.
    void CreateDestLocks();

    // Whether the class folds this object's moves into the sync checksum.
    bool CountsForSync() const;

protected:
    friend class CMapObjAnimHost;

    // Links or unlinks the object for a new position (already normalised).
    void Relink();
    void FoldPosition();
    // Folds the handle and the map cell the object now stands in (0xFFFF off the map) into the
    // "slots" state hash.
    void FoldSlotChange();

    CZRScriptClass* ScriptClass = nullptr;
    CZRVisible* Visible = nullptr;
    TAnimState Anim;
    int32_t DirX = 0, DirY = 1;
};

// The decoration object: a map object with no behaviour of its own.
class CZRDecorObj : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRDecorObj() = default;
    CZRDecorObj(CZRScriptClass* scriptClass, int mostDerived) : CZRMapObj(scriptClass, mostDerived) {}
    void Persist(CZRPersistStream& stream) override;
    CZRVisible* CreateVisible() override;
    // Nothing in the game asks decorations this; it answers 0.
    virtual int32_t DecorQuery() { return 0; }
};

// A point off the map or outside the current map's bounds becomes the off-map point.
TPoint NormaliseMapPoint(TPoint p);

// A notice of the type at the object's position, through the installed interface; nothing for a
// null type or object.
void ShowObjNotification(const char* type, CZRMapObj* object);
