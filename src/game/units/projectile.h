// projectile.h -- the shots that carry ranged attacks: arrows and catapult balls.
//
// An arrow (CZRArrowShot, class id 36) settles its damage when it is loosed, flies one
// animation of its class's entity to a point on the target and, when that animation ends,
// applies the damage, credits statistics and experience and deletes itself. A target that moved
// away is still hit; one that died or is gone takes nothing.
//
// A ball (CZRCatapultShot, class id 86, script class "Gule") flies a parabola over the terrain:
// its height after a ground distance X is h(X) = (A X + B) X + C in 32-bit floats, starting at
// the launch height with slope 2 and meeting the ground height at the end point. Thread 51 moves
// it 10 map units of ground every 100 ms (the first step 1 ms after launch) and leaves a fire
// trail object each step; past the end it lands exactly on the end point, explodes (an explosion
// object, its sound, splash damage of the catapult's class) and deletes itself and its shadow.
// A ball whose start and end coincide has no curve: it lands at its first step.
//
// Both are map objects without behaviour scripts, saved with the game (sections "ArrowShot"
// and "CatapultShot"). The square root of the ball is the engine's own (det_math.h), so every
// computer flies it alike.
#pragma once

#include "game/objects/map_obj.h"

#include <cstddef>
#include <cstdint>
#include <new>

class CZRScriptObj;

constexpr uint32_t kThreadArrowHeight = 255;
constexpr uint32_t kThreadBallFlight = 51;

class CZRArrowShot : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRArrowShot() { AllocThreadSlots(); }
    // The archer shoots from (srcx, srcy) at (destx, desty) on the target; the caller starts
    // the arrow with StartScripts.
    CZRArrowShot(CZRScriptClass* scriptClass, CZRScriptObj* archer, CZRScriptObj* target, int32_t srcx, int32_t srcy,
                 int32_t destx, int32_t desty);
    ~CZRArrowShot() override;

    // Archers shoot many arrows a second, each living for a flight: their memory is kept for
    // the next ones.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, size_t size);
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 2; }
    void StartScripts() override;
    void OnAnimFinished() override;
    void UpdateVisual() override;
    virtual int32_t ShotQuery() { return 0; }

    uint16_t GetTargetHandle() const { return TargetHandle; }
    uint16_t GetArcherHandle() const { return ArcherHandle; }
    int32_t GetDamage() const { return Damage; }
    bool IsDrawn() const { return DrawIt != 0; }
    bool IsTraining() const { return Train != 0; }
    int32_t GetShooterPlayer() const { return Player; }
    TPoint GetSource() const { return TPoint{SrcX, SrcY}; }
    TPoint GetDest() const { return TPoint{DestX, DestY}; }
    int32_t GetTargetZ() const { return TargetZ; }

private:
    void Arrive();

    uint16_t TargetHandle = 0xFFFF;
    uint16_t ArcherHandle = 0xFFFF;
    int32_t DrawIt = 0;
    int32_t Damage = 0;
    int32_t Train = 0;
    int32_t Player = -1;
    int32_t SrcX = 0, SrcY = 0, DestX = 0, DestY = 0;
    int32_t TargetZ = -1;
};

class CZRCatapultShot : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRCatapultShot() { AllocThreadSlots(); }
    // From (x0, y0) launched at height h toward (x1, y1); the catapult's class gives the splash.
    CZRCatapultShot(int32_t x0, int32_t y0, int32_t h, int32_t x1, int32_t y1, CZRScriptClass* catapultClass);
    // Deletes its shadow (OwnedShadow).
    ~CZRCatapultShot() override;

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 2; }
    void StartScripts() override;
    void SetPos(TPoint p, bool invalidate, bool updateVisual) override;
    void OnAnimFinished() override;
    void UpdateVisual() override;
    virtual int32_t ShotQuery() { return 0; }
    // One step of the flight (thread 51); answers false when the ball has landed and is deleted.
    virtual bool FlightStep(ThreadEntry* entry);

    // Height of the curve after the ground distance x, truncated toward zero.
    int32_t HeightAt(float x) const;
    float GetA() const { return A; }
    float GetB() const { return B; }
    float GetC() const { return C; }
    float GetD() const { return D; }
    float GetX() const { return X; }
    TPoint GetSrc() const { return Src; }
    TPoint GetDest() const { return Dest; }
    uint16_t GetShadow() const { return Shadow; }
    // The shadow this ball owns: the object its handle names when that is a "Gule_shadow" object
    // (never the ball itself, another ball or a unit) claimed by this ball alone; else null. A
    // shadow belongs to one ball: loading refuses a ball that names itself or a shadow another
    // live ball holds ("INVALIDFORMAT").
    CZRMapObj* OwnedShadow() const;
    CZRScriptClass* GetCatapultClass() const { return CatapultClass; }

private:
    TPoint PointAt(float x) const;
    void Explode();
    void LoopAnim();
    void ClaimShadow(uint16_t handle);
    void ReleaseShadow();

    float A = 0, B = 2.0f, C = 0, D = 0, X = 0;
    TPoint Src{0, 0}, Dest{0, 0};
    uint8_t FireSteps = 0;
    uint16_t Shadow = 0xFFFF;
    CZRScriptClass* CatapultClass = nullptr;
};

// "ArrowsInvisibleDist" of the GamePlay constants: an arrow flying a shorter way is not drawn
// (0 without the key: every arrow is drawn). Read once per game; Reset forgets it, so that the
// next arrow reads the file again.
int32_t GetArrowsInvisibleDist();
void ResetProjectileConstants();

// The projectiles' registration: class ids 36 and 86.
class CZRClassRegistry;
void RegisterProjectileClasses(CZRClassRegistry& registry);
