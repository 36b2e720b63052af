/*
 * Places game objects on the map and keeps the grid cell, the checksums, the animation and the
 * saved form in step with their position. A move goes through SetPos, which normalises the point,
 * folds it into the sync checksum and relinks the object into its grid cell. Animation calls build
 * a short-lived host around the object, through which the state machine reads the time and moves,
 * turns or reschedules it. Loading from a saved game rebuilds the cell link and the class pointer,
 * while reading map properties sets the flags first, then the position, the facing and the
 * destination locks.
 */
#include "game/objects/map_obj.h"

#include "engine/core/det_math.h"
#include "engine/core/geometry.h"
#include "engine/core/view_projection.h"
#include "engine/files/file.h"
#include "game/entity/entity.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/screen_to_map.h"
#include "game/movement/dest_lock.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/sound.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

ZR_IMPLEMENT_CLASS(CZRMapObj, CZRScriptable, "CZRMapObj")
ZR_IMPLEMENT_CLASS(CZRDecorObj, CZRMapObj, "CZRDecorObj")

const TPoint kOffMapPoint{-1, -1};

// Every point outside the current map becomes the single value (-1, -1), so two off-map positions
// compare equal and SetPos sees no move between them. Without a current map there is nothing to
// test against and the point passes unchanged.
TPoint NormaliseMapPoint(TPoint p) {
    if (p == kOffMapPoint) return p;
    CZRMap* map = GetCurrentMap();
    if (map && !map->GetObjGrid().IsOnMap(p.x, p.y)) return kOffMapPoint;
    return p;
}

// The animation state machine's view of its object.
class CMapObjAnimHost : public IAnimHost {
public:
    explicit CMapObjAnimHost(CZRMapObj& o) : m_Obj(o) {}
    uint32_t AnimNow() override {
        CZRThreadManager* s = m_Obj.GetScheduler();
        return s ? s->GetTime() : 0;
    }
    const Entity* AnimEntity() override { return m_Obj.GetEntity(); }
    TPoint AnimPos() override { return m_Obj.GetPos(); }
    void AnimMoveTo(TPoint p, bool v) override { m_Obj.SetPos(p, v, v); }
    void AnimKillThread() override { m_Obj.KillThread(kThreadAnim); }
    void AnimSchedule(uint32_t delay) override { m_Obj.Schedule(kThreadAnim, delay); }
    // Only an animation thread that already exists is moved to the new time; AnimSchedule is the
    // call that takes a delay instead.
    void AnimRetime(uint32_t time) override {
        if (ThreadEntry* e = m_Obj.FindThread(kThreadAnim)) m_Obj.RescheduleAt(e, time);
    }
    void AnimUpdateVisual() override { m_Obj.UpdateVisual(); }
    void AnimVisualMove(TPoint, TPoint) override {}  // drawables come with the map view
    void AnimVisualStill() override {}
    void AnimFace(int32_t dx, int32_t dy) override {
        m_Obj.DirX = dx;
        m_Obj.DirY = dy;
    }
    TPoint AnimDir() override { return m_Obj.GetDir(); }
    void AnimSound() override { m_Obj.PlayAnimSound(); }
    void AnimFinished() override { m_Obj.OnAnimFinished(); }

private:
    CZRMapObj& m_Obj;
};

CZRMapObj::CZRMapObj() = default;

CZRMapObj::CZRMapObj(CZRScriptClass* scriptClass, int, CZRThreadManager* scheduler)
    : CZRScriptable(scheduler ? scheduler : GetGameScheduler(0), false, true, true), ScriptClass(scriptClass) {
    AllocThreadSlots();
}

// The local variant differs from the constructor above in two ways: it defaults to scheduler 1
// instead of 0, and it passes false as the last base argument. The tag parameter only selects the
// overload.
CZRMapObj::CZRMapObj(CZRScriptClass* scriptClass, CZRThreadManager* scheduler, TZRLocalMapObj)
    : CZRScriptable(scheduler ? scheduler : GetGameScheduler(1), false, true, false), ScriptClass(scriptClass) {
    AllocThreadSlots();
}

CZRMapObj::~CZRMapObj() {
    // Taken off the map while still a map object: the grid must not keep a dangling member.
    CZRMapObj::RemoveFromMap();
}

// An object without a class, or whose class has m_desync_hash at 0 or below, leaves the position
// checksum alone. The slot hash in FoldSlotChange does not ask this.
bool CZRMapObj::CountsForSync() const { return ScriptClass && ScriptClass->m_desync_hash > 0; }

void CZRMapObj::FoldPosition() {
    // An object with a local handle exists on one computer only: it must not steer a checksum
    // that every computer compares.
    if (m_Handle >= kSyncHandleLimit) return;
    FoldSyncChecksum(static_cast<uint32_t>(x));
    FoldSyncChecksum(static_cast<uint32_t>(y));
    FoldSyncChecksum(static_cast<uint32_t>(m_Handle));
}

Entity* CZRMapObj::GetEntity() { return ScriptClass ? ScriptClass->GetEntity() : nullptr; }

// Moves within one cell stop at the comparison and cost neither a grid change nor a hash fold. On
// a real change the object leaves its old cell before it enters the new one, and the fold comes
// last because it reads Cell.
void CZRMapObj::Relink() {
    CZRMap* map = GetCurrentMap();
    TObjCell* cell = (map && IsOnMap()) ? map->GetObjGrid().CellAt(x, y) : nullptr;
    if (cell == Cell) return;
    CZRObjGrid::Unlink(this);
    if (cell) map->GetObjGrid().Link(cell, this);
    FoldSlotChange();
}

// A linked object stands in a cell of the current map's grid, whose row words take whatever
// raises the cell's flags. Without a current map the cell takes the flags alone.
void CZRMapObj::RaiseCellFlags(TObjCell* cell, uint32_t bits) {
    if (CZRMap* map = GetCurrentMap()) map->GetObjGrid().RaiseFlags(cell, bits);
    else if (cell) cell->flags |= bits;
}

// Rebuilds the cell's flags as the OR of all its members' flags. Clearing a bit needs this: if two
// objects in a cell both hold 0x4 and one drops it, the cell must still show 0x4.
void CZRMapObj::RecalcCellFlags(TObjCell* cell) {
    if (CZRMap* map = GetCurrentMap()) {
        map->GetObjGrid().RecalcFlags(cell);
    } else if (cell) {
        uint32_t f = 0;
        for (CZRGridObj* o = cell->first; o; o = o->NextInCell) f |= o->dwFlags;
        cell->flags = f;
    }
}

void CZRMapObj::FoldSlotChange() {
    // Objects with local handles (the interface's markers and effects) are no part of the game.
    if (m_Handle >= kSyncHandleLimit) return;
    // The slot is the row times the cells per row plus the column, with 0xFFFF for an object in no
    // cell. The handle fills the upper 16 bits, so handle 5 leaving the grid folds 0x0005FFFF.
    const uint32_t slot = Cell ? static_cast<uint32_t>(y / CZRObjGrid::kCellSize * CZRObjGrid::kCellsPerRow +
                                                       x / CZRObjGrid::kCellSize)
                               : 0xFFFFu;
    FoldStateHash(&CZRGameHashes::slots, (static_cast<uint32_t>(m_Handle) << 16) | slot);
}

// The new coordinates are stored before anything else runs, because FoldPosition, IsOnMap and
// Relink all read x and y. Setting the position the object already has returns early and folds
// nothing, so repeated calls do not alter the checksum.
void CZRMapObj::SetPos(TPoint p, bool invalidate, bool updateVisual) {
    (void)invalidate;
    p = NormaliseMapPoint(p);
    const TPoint old = GetPos();
    x = p.x;
    y = p.y;
    // An object with an entity gets its drawable here when it comes into the view; drawables
    // come with the view subsystem.
    if (old == p) return;
    if (CountsForSync()) FoldPosition();
    if (!IsOnMap()) Visible = nullptr;
    else if (updateVisual) UpdateVisual();
    Relink();
}

void CZRMapObj::RemoveFromMap() {
    Visible = nullptr;
    // Remembered before the unlink, so that the slot change is folded only for an object that
    // really stood in a cell. The coordinates themselves stay as they were.
    const bool linked = Cell != nullptr;
    CZRObjGrid::Unlink(this);
    if (linked) FoldSlotChange();
    if (CountsForSync()) FoldPosition();
}

// Setting bits can only add to the cell's flags, so they are raised in place without a walk over
// the cell's other members, unlike in ClearObjFlags.
void CZRMapObj::SetMapFlags(uint32_t bits) {
    dwFlags |= bits;
    RaiseCellFlags(Cell, bits);
}

void CZRMapObj::ClearObjFlags(uint32_t bits) {
    dwFlags &= ~bits;
    RecalcCellFlags(Cell);
}

CZRVisible* CZRMapObj::CreateVisible() { return nullptr; }
void CZRMapObj::UpdateVisual() {}
void CZRMapObj::RefreshVisible() {}

// One script slot per behaviour of the class and one more: a class with 3 behaviours gives 4
// slots, an object without a class gets 1.
void CZRMapObj::StartScripts() {
    SetMaxScripts(ScriptClass ? static_cast<uint32_t>(ScriptClass->GetBehaviourCount()) + 1 : 1);
}

// The copy shares the class and the scheduler and gets its own script slots, but no running script
// or animation state is carried over; CopyTo transfers position, flags and facing alone.
CZRMapObj* CZRMapObj::Clone() {
    auto* o = new CZRMapObj(ScriptClass, 1, GetScheduler());
    o->StartScripts();
    CopyTo(o);
    return o;
}

// The position is set first because it decides which cell the other object stands in, and the
// flags are then raised on that cell. Flags are added to those the other object has, never
// replaced.
void CZRMapObj::CopyTo(CZRMapObj* other) {
    other->SetPos(GetPos(), true, true);
    other->dwFlags |= dwFlags;
    RaiseCellFlags(other->Cell, dwFlags);
    other->DirX = DirX;
    other->DirY = DirY;
}

// The animation thread is stepped here, the invalid id is only logged, and every other thread goes
// to the base class. A new thread id of this class needs its own branch before that last one.
void CZRMapObj::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadAnim) {
        CMapObjAnimHost host(*this);
        AnimThreadStep(Anim, host);
    } else if (entry->id == kThreadInvalid) {
        ObjectLog("Invalid thread ID: %d", static_cast<int>(entry->id));
    } else {
        CZRScriptable::OnThread(entry);
    }
}

uint32_t CZRMapObj::StartAnim(int32_t anim, TPoint animPoint, TPoint facePoint, int32_t delay, uint32_t duration) {
    CMapObjAnimHost host(*this);
    return AnimStart(Anim, host, anim, animPoint, facePoint, delay, duration);
}

uint32_t CZRMapObj::SetAnim(int32_t state, bool allowTransition) {
    CMapObjAnimHost host(*this);
    return AnimSetState(Anim, host, state, allowTransition);
}

void CZRMapObj::FinishAnim() {
    CMapObjAnimHost host(*this);
    AnimFinish(Anim, host);
}

void CZRMapObj::ScheduleAnimEnd(uint32_t delay) { Schedule(kThreadAnim, delay); }

TPoint CZRMapObj::GetCurrentPos() {
    CZRThreadManager* s = GetScheduler();
    return AnimCurrentPos(Anim, GetEntity(), GetPos(), s ? s->GetTime() : 0);
}

// A direction of (0, 0) has no angle, so it becomes (0, 1). FacePoint relies on this when the
// point is the object's own position.
void CZRMapObj::SetDir(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) dy = 1;
    DirX = dx;
    DirY = dy;
    RefreshVisible();
}

void CZRMapObj::FacePoint(TPoint p) { SetDir(p.x - x, p.y - y); }

// DirY is negated before the sector lookup, and the result is turned by half a circle: with 8
// directions, sector 6 becomes (6 + 4) % 8 = 2. No entity, or an entity with a single direction,
// gives 0.
int32_t CZRMapObj::DirectionIndex() {
    const Entity* e = GetEntity();
    const int32_t n = e ? e->directions : 1;
    if (n <= 1) return 0;
    static CDirectionTables s_Tables;
    const int32_t s =
        DirectionToSector(&s_Tables, n, PackDirection(static_cast<int16_t>(DirX), static_cast<int16_t>(-DirY)));
    return (s + n / 2) % n;
}

// Only animation numbers from 0 up to just below kStillStateBase can have a sound; still states
// and objects without a class are silent.
void CZRMapObj::PlayAnimSound() {
    const int32_t anim = Anim.Anim;
    if (anim < 0 || anim >= kStillStateBase || !ScriptClass) return;
    const std::string& name = ScriptClass->GetAnimSound(anim);
    if (!name.empty()) PlaySoundNearView(name.c_str(), 4000, 4);
}

// The visible rectangle is widened by 1024 on every side, so an object slightly outside the view
// is still heard: a left edge of 500 becomes -524. The test uses view coordinates, while the sound
// is created at the map position. An object on ground the local player has not explored makes no
// sound.
void CZRMapObj::PlaySoundNearView(const char* name, int32_t priority, int32_t channelType) {
    TZRPorts& ports = GetWorld().Ports();
    TRect near;
    if (!ports.sound.IsInstalled() || !ports.view->GetVisibleRect(&near)) return;
    near.left -= 1024;
    near.top -= 1024;
    near.right += 1024;
    near.bottom += 1024;
    if (!PointInRect(MapToViewPoint(x, y), near) || !IsVisibleTo(GetWorld().State().localPlayer)) return;
    ports.sound->CreateSound(name, priority, channelType, x, y, 0, 100);
}

bool CZRMapObj::IsVisibleTo(int32_t player) {
    if (!IsOnMap()) return false;
    return IsExplored(GetPos(), player);
}

void CZRMapObj::DebugPrint(CFile* file) {
    CHandleObject::DebugPrint(file);
    char buffer[2048];
    const int n = std::snprintf(buffer, sizeof buffer, "ScriptClass = %s\nx = %d, y = %d\nSyncFlags = 0x%08x\nAnim = %d, x = %d, y = %d\n",
                                ScriptClass ? ScriptClass->GetName().c_str() : "", x, y, dwFlags & kMapObjSyncFlagsMask,
                                Anim.Anim, DirX, DirY);
    // snprintf returns the length the whole text would need, so a long class name can give more
    // than the buffer holds; the write is then capped at 2047 bytes, leaving out the terminator.
    if (file && n > 0) file->Write(buffer, static_cast<uint32_t>(n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1));
}

// One sequence serves both saving and loading, so its order is the file format. The class is
// stored by name because a pointer means nothing in another run.
void CZRMapObj::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "MapObj");
    CZRScriptable::Persist(stream);
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistInt(x, "x");
        stream.PersistInt(y, "y");
        stream.PersistDword(dwFlags, "dwFlags");
        stream.PersistInt(Anim.Anim, "Anim");
        stream.PersistInt(DirX, "DirX");
        stream.PersistInt(DirY, "DirY");
        stream.PersistInt(Anim.TargetAnim, "TargetAnim");
        // TargetAnim has just been read or written, so both directions agree on whether the
        // transition fields follow. Changing this condition changes which saved games can be read.
        if (Anim.TargetAnim != -1) {
            stream.PersistInt(Anim.TransAnim, "TransAnim");
            stream.PersistDword(Anim.AnimStart, "AnimStart");
            stream.PersistInt(Anim.AnimX, "AnimX");
            stream.PersistInt(Anim.AnimY, "AnimY");
            stream.PersistDword(Anim.AnimDuration, "AnimDuration");
        }
    }
    std::string name = ScriptClass ? ScriptClass->GetName() : std::string();
    {
        CZRPersistXMLSection cls(stream, "ScriptClass");
        stream.PersistString(name, "name");
    }
    // Saving ends here; the rest repairs and rebuilds what a loaded object cannot take from the
    // stream.
    if (!stream.IsLoading) return;
    // The cell links are cleared before the object is linked again, since they belong to a grid
    // list that the save does not hold.
    Cell = nullptr;
    NextInCell = PrevInCell = nullptr;
    Visible = nullptr;
    // A saved facing of (0, 0) or an animation number out of range would break later steps.
    if (DirX == 0 && DirY == 0) DirY = 1;
    if (Anim.Anim < 0) Anim.Anim = kStillStateBase;
    // A target animation outside the range refuses the whole load, while a bad transition
    // animation below is merely reset to -1, meaning none.
    if (Anim.TargetAnim < -1 || Anim.TargetAnim >= Entity::kAnimCount) throw CZRPersistException(ERR_INVALIDFORMAT);
    if (Anim.TransAnim < -1 || Anim.TransAnim >= Entity::kAnimCount) Anim.TransAnim = -1;
    const TPoint p = NormaliseMapPoint(GetPos());
    x = p.x;
    y = p.y;
    CZRMap* map = GetCurrentMap();
    // Links directly instead of through SetPos or Relink, so the checksum folds those make for a
    // move are not made for a load.
    if (map && IsOnMap()) map->GetObjGrid().Link(map->GetObjGrid().CellAt(x, y), this);
    CZRSCRegistry* reg = GetSCRegistry();
    ScriptClass = reg ? reg->FindClass(name.c_str()) : nullptr;
    // Without a target animation the start time was not in the stream, so it is set to kNoTime
    // here.
    if (Anim.TargetAnim < 0) Anim.AnimStart = kNoTime;
    RecalcAnimTimes();
}

namespace {

// Returns false and leaves the output alone when the text has no leading number. Text after the
// number is ignored, so "12px" gives 12.
bool ParseDecimal(const char* s, int32_t* out) {
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (end == s) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Missing or unreadable attributes keep their defaults: off the map, facing (0, 1), and the flags
// the object already has. Unknown attribute names are skipped.
void CZRMapObj::ReadMapProps(const TXMLElement* e) {
    TPoint pos = kOffMapPoint;
    int32_t dx = 0, dy = 1;
    uint32_t flags = dwFlags;
    for (uint32_t i = 0; e && i < e->attributeCount; ++i) {
        const char* name = e->attributes[i].name;
        const char* value = e->attributes[i].value;
        int32_t v = 0;
        if (!std::strcmp(name, "x")) {
            if (ParseDecimal(value, &v)) pos.x = v;
        } else if (!std::strcmp(name, "y")) {
            if (ParseDecimal(value, &v)) pos.y = v;
        } else if (!std::strcmp(name, "flags")) {
            // Flags may be written in hexadecimal or decimal: "0x10" and "16" both give 16.
            // WriteMapProps writes the hexadecimal form.
            if (value[0] == '0' && value[1] == 'x') flags = static_cast<uint32_t>(std::strtoul(value + 2, nullptr, 16));
            else if (ParseDecimal(value, &v)) flags = static_cast<uint32_t>(v);
        } else if (!std::strcmp(name, "dir.x")) {
            if (ParseDecimal(value, &v)) dx = v;
        } else if (!std::strcmp(name, "dir.y")) {
            if (ParseDecimal(value, &v)) dy = v;
        }
    }
    dwFlags = flags;
    // Outside the editor a template must not count as a unit or a hero, so it loses those bits,
    // and the cell is recalculated in case it already stands in one.
    if (!GetWorld().State().editor && (dwFlags & kMapObjTemplate)) {
        dwFlags &= ~(kMapObjUnit | kMapObjHero);
        RecalcCellFlags(Cell);
    }
    SetPos(pos, true, true);
    SetDir(dx, dy);
    // Runs after SetPos because the locks are placed relative to the object's position, and an
    // object off the map gets none.
    if (!GetWorld().State().editor) CreateDestLocks();
}

// Writes each attribute on a line of its own, in the names ReadMapProps reads back. The selection
// bit is masked out so that it does not reach the file, and the first write error ends the loop
// and is returned.
ErrName CZRMapObj::WriteMapProps(CFile* writer) {
    char value[32];
    const std::pair<const char*, std::string> attrs[] = {
        {"x", std::to_string(x)},
        {"y", std::to_string(y)},
        {"flags", (std::snprintf(value, sizeof value, "0x%08X", dwFlags & ~kMapObjSelected), std::string(value))},
        {"dir.x", std::to_string(DirX)},
        {"dir.y", std::to_string(DirY)},
    };
    for (const auto& a : attrs) {
        const std::string line = std::string("\r\n\t") + a.first + "=\"" + EscapeXMLText(a.second.c_str()) + "\"";
        if (ErrName err = writer->Write(line.data(), static_cast<uint32_t>(line.size()))) return err;
    }
    return nullptr;
}

// Entity points are offsets in view space, so the object's position is converted to the view, the
// offset added and the sum converted back to the map. Only point types 9, 10 and 11 make locks; an
// object without an entity makes none.
void CZRMapObj::CreateDestLocks() {
    const Entity* e = GetEntity();
    CZRMap* map = GetCurrentMap();
    if (!e || !map || !IsOnMap()) return;
    CZRSCRegistry* reg = GetSCRegistry();
    CZRScriptClass* lockClass = reg ? reg->FindClass("DestLock") : nullptr;
    const TPoint view = MapToViewPoint(x, y);
    if (view.x < 0 || view.y < 0) return;
    for (const TEntityPoint& pt : e->points) {
        int32_t radius;
        switch (pt.type) {
        case 9: radius = 20; break;
        case 10: radius = 40; break;
        case 11: radius = 80; break;
        default: continue;
        }
        const TPoint m = ScreenToMap(view.x + pt.x, view.y + pt.y);
        if (!map->GetObjGrid().IsOnMap(m.x, m.y)) continue;
        // The two smaller radii get a single lock at the point. Radius 80 is covered by six locks
        // of radius 40 whose centres lie 40 away from the point, so together they reach out to
        // about 80.
        if (radius != 80) {
            CZRDestLock::Create(lockClass, m, radius);
            continue;
        }
        // The step is 1.0466666666666666 radians, a little more than pi / 3; kept as it is,
        // since lock positions are synchronised state.
        for (int i = 0; i < 6; ++i) {
            const double a = i * 1.0466666666666666;
            // The casts drop the fraction toward zero: for i = 1 the offsets are about 20.02 and
            // 34.63, which gives (20, 34).
            const TPoint p{m.x + static_cast<int32_t>(DetCos(a) * 40), m.y + static_cast<int32_t>(DetSin(a) * 40)};
            CZRDestLock::Create(lockClass, p, 40);
        }
    }
}

void CZRDecorObj::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "DecorObj");
    CZRMapObj::Persist(stream);
}

CZRVisible* CZRDecorObj::CreateVisible() { return nullptr; }

// The notification carries the handle and a copy of the position instead of the pointer, so it
// does not depend on the object staying alive. A null type or object sends nothing.
void ShowObjNotification(const char* type, CZRMapObj* object) {
    if (!type || !object) return;
    TNotification n;
    n.type = type;
    n.handle = static_cast<uint16_t>(object->GetHandle());
    n.x = object->GetPos().x;
    n.y = object->GetPos().y;
    GetWorld().Ports().ui->Notify(n);
}
