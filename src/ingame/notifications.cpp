/*
 * Turns game notices into sounds, map markers and console lines, and carries a few related notices
 * to the user interface. A notice enters through DeliverNotification or a script native, reaches
 * the registry's Raise while a map is loaded, and either prolongs a similar active notice or
 * starts a new one. Types are read from XML and must exist before a notice can name them. Markers
 * are raw pointers held both by their notice and by the shared Markers list, so whoever deletes
 * one must also clear or drop the notice's pointer. Times are unsigned game milliseconds, compared
 * so that wrap-around does no harm.
 */
#include "ingame/notifications.h"

#include "engine/core/isqrt.h"
#include "engine/core/log.h"
#include "engine/core/view_projection.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/files/xml_reader.h"
#include "game/map/map.h"
#include "game/objects/obj_script_types.h"
#include "game/objects/script_obj.h"
#include "game/world/ports/console.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/sound.h"
#include "game/world/selection.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "platform/system_info.h"
#include "game/objects/item.h"
#include "script/builtin_types.h"
#include "script/script_compiler.h"
#include "script/module_natives.h"
#include "script/game/script_modules.h"
#include "session/basic_game.h"
#include "session/game_desc.h"
#include "view/map_view.h"
#include "view/zrImage/image_load.h"
#include "view/zrImage/zr_image.h"

#include <algorithm>

const char kNotificationsFile[] = "data/zrNotifications.xml";

namespace notifications_detail {

NotificationListener g_Listener = nullptr;
ItemNoticeListener g_ItemListener = nullptr;
std::unique_ptr<CZRNotificationRegistry> g_Registry;

// Holds the live markers without owning them: the constructor adds each one and the destructor
// takes it out.
std::vector<CZRNotificationMarker*>& Markers() {
    static std::vector<CZRNotificationMarker*> s_Markers;
    return s_Markers;
}

// The sound of a new notice: priority 2000, channel type 6, no map point, full volume.
constexpr int32_t kSoundPriority = 2000;
constexpr int32_t kSoundChannel = 6;

uint32_t WorldNow() { return GetWorld().GetGameTime(); }

bool WorldObjectPos(uint16_t handle, TPoint* at) {
    CZRMapObj* o = LookupLiveObject(handle);
    // On failure the output is left as the caller set it, which is why callers start from (-1,
    // -1).
    if (!o) return false;
    *at = o->GetPos();
    return true;
}

bool WorldMapRect(TRect* r) {
    CZRMap* map = GetWorld().GetMap();
    if (!map) return false;
    *r = map->GetBounds();
    return true;
}

// The two tests differ when just one coordinate is -1: (-1, 5) passes IsPoint but not IsRealPoint.
bool IsPoint(TPoint p) { return p.x != -1 || p.y != -1; }
bool IsRealPoint(TPoint p) { return p.x != -1 && p.y != -1; }

// Whether the later time has passed the earlier by more than `span` (times are unsigned game ms).
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// ISqrt of the squared distance, which saturates at 0xFFFFFFFF (points from scripts may lie
// anywhere in the 32-bit plane).
uint32_t Distance(TPoint a, TPoint b) {
    // The differences are taken in 64 bits because two 32-bit coordinates can lie further apart
    // than 32 bits hold.
    const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
    const uint64_t ax = static_cast<uint64_t>(dx < 0 ? -dx : dx), ay = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    // A difference of 65536 already squares to 2^32, one more than the limit, so larger ones skip
    // the multiplication and give the saturated result. Offsets of 3 and 4 take the normal path
    // and give 5.
    if (ax > 0xFFFF || ay > 0xFFFF) return ISqrt(0xFFFFFFFFu);
    return ISqrt(static_cast<uint32_t>(std::min<uint64_t>(ax * ax + ay * ay, 0xFFFFFFFFu)));
}

int32_t DecimalOrZero(const std::string& v) {
    char* end = nullptr;
    // Text without leading digits gives 0 and trailing text is ignored, so "12abc" gives 12. The
    // clamp matters where long is 64 bits wide.
    const long n = std::strtol(v.c_str(), &end, 10);
    return static_cast<int32_t>(std::clamp<long>(n, INT32_MIN, INT32_MAX));
}

// Fills the type table from "notification" elements. Attributes that are absent keep the type's
// defaults, and a negative priority turns into a very large unsigned one, so "-1" ranks above all
// others.
class CTypesReader : public CZRXMLHandler {
public:
    explicit CTypesReader(std::map<std::string, TZRNotificationType>* types) : m_Types(types) {}

protected:
    ErrName OnElement(TXMLElement* e) override {
        // Returning nullptr means no error, so other elements are passed over and the parse goes
        // on.
        if (!XMLNameIs(e->name, "notification")) return nullptr;
        TZRNotificationType t;
        for (uint32_t i = 0; i < e->attributeCount; ++i) {
            const char* n = e->attributes[i].name;
            const std::string v = UnescapeXMLText(e->attributes[i].value);
            if (XMLNameIs(n, "id")) t.id = v;
            else if (XMLNameIs(n, "anim")) t.anim = v;
            else if (XMLNameIs(n, "sound")) t.sound = v;
            else if (XMLNameIs(n, "text")) t.text = v;
            else if (XMLNameIs(n, "suspendradius")) t.suspendRadius = DecimalOrZero(v);
            else if (XMLNameIs(n, "activetime")) t.activeTime = DecimalOrZero(v);
            else if (XMLNameIs(n, "changepositiontime")) t.changePositionTime = DecimalOrZero(v);
            else if (XMLNameIs(n, "framechangetime")) t.frameChangeTime = DecimalOrZero(v);
            else if (XMLNameIs(n, "objnotifytime")) t.objNotifyTime = DecimalOrZero(v);
            else if (XMLNameIs(n, "priority")) t.priority = static_cast<uint32_t>(DecimalOrZero(v));
        }
        // Translated once, at load time; without a main text table the text stays as written.
        if (!t.text.empty())
            if (CTextTable* texts = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr)
                t.text = texts->Translate(t.text.c_str());
        if (!t.anim.empty()) {
            std::unique_ptr<CZRImage> image;
            // A picture that fails to load is only logged. The type is still stored, so its sound
            // and text keep working.
            if (LoadRLEImageFile(t.anim.c_str(), &image) || !image) {
                LogMessage("\nCouldn't load notification animation %s", t.anim.c_str());
            } else {
                // The frames fill a grid, so 4 columns by 2 rows make 8; the lower limit of 1
                // keeps the count usable as a divisor.
                t.frames = std::max(image->GetColumns() * image->GetRows(), 1);
                t.animation = std::shared_ptr<CZRImage>(image.release());
            }
        }
        // The key is copied out before the record is moved. A repeated id replaces the earlier
        // type.
        const std::string id = t.id;
        (*m_Types)[id] = std::move(t);
        return nullptr;
    }

private:
    std::map<std::string, TZRNotificationType>* m_Types;
};

}  // namespace notifications_detail

using namespace notifications_detail;

NotificationListener SetNotificationListener(NotificationListener listener) {
    // The previous listener is returned so the caller can put it back later.
    NotificationListener old = g_Listener;
    g_Listener = listener;
    return old;
}

namespace notifications_detail {

// Notices count while a game plays its loaded map, outside the editor.
void RaiseWhilePlaying(const char* type, const char* text, int32_t x, int32_t y, uint16_t handle) {
    CZRBasicGame* game = GetCurrentGame();
    if (!game || !game->mapLoaded) return;
    if (CZRNotificationRegistry* r = GetNotificationRegistry()) r->Raise(type, text, x, y, handle);
}

}  // namespace notifications_detail

void DeliverNotification(const TNotification& notice) {
    // The listener hears each notice, even with no game or map; the registry has the stricter
    // condition.
    if (g_Listener) g_Listener(notice);
    RaiseWhilePlaying(notice.type, notice.text, notice.x, notice.y, notice.handle);
}

ItemNoticeListener SetItemNoticeListener(ItemNoticeListener listener) {
    ItemNoticeListener old = g_ItemListener;
    g_ItemListener = listener;
    return old;
}

// With a controller the whole input state forgets the object; without one only the selection has
// to drop it.
void ObjectRemovedNotice(CZRMapObj* object) {
    if (!object) return;
    if (CZRUserInput* c = GetUserInputController())
        c->ForgetObject(object);
    else
        GetUserInput().Deselect(object);
}

void ItemNotice(bool added, CZRScriptObj* object, CZRItem* item) {
    CZRUserInput* c = GetUserInputController();
    if (!object || !c || !g_ItemListener) return;
    const auto h = static_cast<uint16_t>(object->GetHandle());
    // Only changes to an object the player has selected are reported; the rest are dropped here.
    if (!c->IsObjectSelected(h)) return;
    g_ItemListener(added ? kUIEvtItemAdded : kUIEvtItemRemoved, h,
                   item ? static_cast<uint16_t>(item->GetHandle()) : uint16_t{0xFFFF});
}

void FillLocalTime(uint16_t out[6]) {
    TPlatformDateTime t{};
    // If the clock cannot be read, all six fields are zero. Otherwise they run from year down to
    // second.
    if (!PlatformLocalDateTime(&t)) t = TPlatformDateTime{};
    const int fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (int i = 0; i < 6; ++i) out[i] = static_cast<uint16_t>(fields[i]);
}

// ---- markers ----

CZRNotificationMarker::CZRNotificationMarker(CZRNotificationRegistry* registry, TZRActiveNotification* note, TPoint at)
    : m_Registry(registry), m_Note(note), m_At(at), m_FrameTime(note && note->type ? note->type->frameChangeTime : 100),
      m_Priority(note && note->type ? note->type->priority : 0) {
    // Joins the shared list. Without a notice or type the frame time falls back to 100 and the
    // priority to 0.
    Markers().push_back(this);
}

CZRNotificationMarker::~CZRNotificationMarker() {
    auto& list = Markers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Advances the animation and follows the notice's position. A false result means the marker has
// deleted itself and left the shared list, so the caller must not touch it again and must allow
// for the list shrinking while it loops.
bool CZRNotificationMarker::OnTimer(uint32_t now) {
    if (!m_Note || Before(m_Note->endTime, now)) {
        // Cleared before the delete, so that neither Raise nor the registry's destructor deletes
        // the marker a second time.
        if (m_Note) m_Note->marker = nullptr;
        delete this;
        return false;
    }
    if (m_Registry) {
        const TPoint p = m_Registry->PositionOf(*m_Note, false, now);
        // When no object gives a position, the marker stays at its last known place instead of
        // jumping to (-1, -1).
        if (IsRealPoint(p)) m_At = p;
    }
    const int32_t frames = m_Note->type && m_Note->type->frames > 0 ? m_Note->type->frames : 1;
    // Wraps to the first frame: with 8 frames, 7 is followed by 0.
    m_Frame = (m_Frame + 1) % frames;
    return true;
}

bool CZRNotificationMarker::IsHiddenBy(const TRect& mine, const TRect& other, uint32_t otherPriority) const {
    // Only a strictly higher priority hides, so two markers of equal priority never hide each
    // other. The edges are inclusive: a right edge at 10 overlaps a left edge at 10.
    if (otherPriority <= m_Priority) return false;
    return mine.left <= other.right && other.left <= mine.right && mine.top <= other.bottom && other.top <= mine.bottom;
}

const std::vector<CZRNotificationMarker*>& GetNotificationMarkers() { return Markers(); }

// ---- the registry ----

CZRNotificationRegistry::~CZRNotificationRegistry() {
    // The notices free themselves through unique_ptr, but their markers are raw pointers and have
    // to be deleted by hand while the notices still exist.
    for (auto& [id, list] : m_Active)
        for (auto& note : list)
            if (note->marker) delete note->marker;
}

bool CZRNotificationRegistry::Load(const char* path) {
    m_Types.clear();
    CTypesReader reader(&m_Types);
    if (ParseXMLFileWithHandler(&reader, path)) {
        // Types read before the error are discarded too, so a failed load leaves an empty table
        // and later notices are ignored.
        m_Types.clear();
        LogMessage("Failed loading zrNotifications.xml");
        return false;
    }
    return true;
}

bool CZRNotificationRegistry::LoadText(const std::string& xml) { return Parse(xml); }

// Works like Load, but on text already in memory, and likewise replaces the whole table.
bool CZRNotificationRegistry::Parse(const std::string& xml) {
    m_Types.clear();
    CTypesReader reader(&m_Types);
    if (ParseXMLBufferWithHandler(&reader, xml.data(), xml.size())) {
        m_Types.clear();
        LogMessage("Failed loading zrNotifications.xml");
        return false;
    }
    return true;
}

// Gives the stored type itself, so a change also affects active notices, which point to the same
// record.
TZRNotificationType* CZRNotificationRegistry::EditType(const std::string& id) {
    auto it = m_Types.find(id);
    return it == m_Types.end() ? nullptr : &it->second;
}

const TZRNotificationType* CZRNotificationRegistry::FindType(const std::string& id) const {
    auto it = m_Types.find(id);
    return it == m_Types.end() ? nullptr : &it->second;
}

// Null if the type was never raised. The list may still hold notices whose time is over, because
// Raise clears them only when the same type comes again.
const std::vector<std::unique_ptr<TZRActiveNotification>>* CZRNotificationRegistry::Active(const std::string& id) const {
    auto it = m_Active.find(id);
    return it == m_Active.end() ? nullptr : &it->second;
}

// The clock, the map rectangle and the object positions can each be replaced through m_World; an
// unset one falls back to the real world.
uint32_t CZRNotificationRegistry::Now() const { return m_World.now ? m_World.now() : WorldNow(); }

bool CZRNotificationRegistry::MapRect(TRect* r) const { return m_World.mapRect ? m_World.mapRect(r) : WorldMapRect(r); }

void CZRNotificationRegistry::Attach(TZRActiveNotification& note, uint16_t handle, uint32_t now) {
    const uint32_t expiry = now + static_cast<uint32_t>(note.type->objNotifyTime);
    // An object already attached only has its expiry renewed: at time 20000 with an objNotifyTime
    // of 5000 it lasts until 25000. This keeps it from counting twice in the average position.
    for (TZRActiveNotification::TObject& o : note.objects)
        if (o.handle == handle) {
            o.expiry = expiry;
            return;
        }
    note.objects.push_back({handle, now, expiry});
}

// A fixed place is returned at once. Otherwise the result is the average of the attached objects,
// recomputed only when forced or when changePositionTime has run out.
TPoint CZRNotificationRegistry::PositionOf(TZRActiveNotification& note, bool force, uint32_t now) {
    if (IsRealPoint(note.fixed)) return note.fixed;
    if (!force) {
        const int32_t change = note.type->changePositionTime;
        // A change time of -1 means the position is not refreshed after the forced first
        // calculation. With a last calculation at 1000 and a change time of 500, the next happens
        // from 1501 on.
        if (change == -1 || !Before(note.positionTime + static_cast<uint32_t>(change), now)) return note.cached;
    }
    auto& objs = note.objects;
    objs.erase(std::remove_if(objs.begin(), objs.end(), [&](const auto& o) { return Before(o.expiry, now); }), objs.end());
    int64_t sx = 0, sy = 0, n = 0;
    for (const TZRActiveNotification::TObject& o : objs) {
        TPoint p{-1, -1};
        const bool live = m_World.objectPos ? m_World.objectPos(o.handle, &p) : WorldObjectPos(o.handle, &p);
        // An object that is gone or off the map is left out of the average but stays attached
        // until it expires, so it counts again if it comes back.
        if (!live || p.x == -1) continue;
        sx += p.x, sy += p.y, ++n;
    }
    // Objects at (100, 200) and (300, 400) give (200, 300). With none to count, the result is (-1,
    // -1).
    note.cached = n ? TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)} : TPoint{-1, -1};
    note.positionTime = now;
    return note.cached;
}

// Ignores unknown types, then looks for an active notice of the same type close enough to absorb
// this one; only if there is none does it start a new notice with sound, marker and console line.
void CZRNotificationRegistry::Raise(const char* typeId, const char* text, int32_t x, int32_t y, uint16_t handle) {
    if (!typeId) return;
    const TZRNotificationType* type = FindType(typeId);
    if (!type) return;
    // The handle 0xFFFF means that no object is involved and that x and y count instead.
    const bool isObject = handle != 0xFFFF;
    TPoint place{x, y};
    if (isObject) {
        TPoint p{-1, -1};
        const bool live = m_World.objectPos ? m_World.objectPos(handle, &p) : WorldObjectPos(handle, &p);
        // A notice about an object that no longer exists is dropped before it can change the last
        // position.
        if (!live) return;
        place = p;
    }
    // A point notice's place when both coordinates are given; an object's while it stands on the map.
    if (isObject ? IsPoint(place) : IsRealPoint(place)) m_Last = place;

    const uint32_t now = Now();
    auto& list = m_Active[type->id];
    // The index moves on only when nothing was erased, because erasing shifts the next notice into
    // the current slot.
    for (size_t i = 0; i < list.size();) {
        TZRActiveNotification& note = *list[i];
        if (Before(note.endTime, now)) {
            if (note.marker) delete note.marker;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const TPoint at = PositionOf(note, false, now);
        const bool oneWithout = IsPoint(at) != IsPoint(place);
        const uint32_t dist = Distance(at, place);
        // Two notices merge when exactly one has a place, or when they are closer than
        // suspendRadius. With a radius of 500, places at (100, 100) and (400, 500) are exactly 500
        // apart and stay separate.
        if (oneWithout || static_cast<int64_t>(dist) < type->suspendRadius) {
            // Merging restarts the active time and returns below, so repeated events stay quiet:
            // no second sound, marker or line.
            note.endTime = now + static_cast<uint32_t>(type->activeTime);
            if (isObject) {
                Attach(note, handle, now);
            } else if (type->changePositionTime != -1 &&
                       Before(note.positionTime + static_cast<uint32_t>(type->changePositionTime), now) && note.marker) {
                TRect map;
                if (MapRect(&map) && PointInRect(note.fixed, map)) {
                    note.fixed = place;
                    note.positionTime = now;
                }
            }
            return;
        }
        ++i;
    }

    // Held by unique_ptr so its address stays the same when the list grows or shrinks; the marker
    // keeps a pointer to it, and the reference here stays valid after the move.
    auto fresh = std::make_unique<TZRActiveNotification>();
    TZRActiveNotification& note = *fresh;
    note.type = type;
    note.positionTime = now;
    note.endTime = now + static_cast<uint32_t>(type->activeTime);
    // Left at (-1, -1) for an object, since a real fixed place would stop PositionOf from
    // following it.
    note.fixed = isObject ? TPoint{-1, -1} : place;
    list.push_back(std::move(fresh));
    if (isObject) {
        Attach(note, handle, now);
        // Forced because positionTime was just set to now; an unforced call would return the still
        // empty cached position.
        PositionOf(note, true, now);
    }

    if (!type->sound.empty())
        GetWorld().Ports().sound->CreateSound(type->sound.c_str(), kSoundPriority, kSoundChannel, -1, -1, 0, 100);

    if (type->frames > 0) {
        const TPoint at = PositionOf(note, false, now);
        TRect map;
        // A notice without a place, or with one outside the map, gets no marker but still sounds
        // and prints.
        if (IsRealPoint(at) && MapRect(&map) && PointInRect(at, map)) note.marker = new CZRNotificationMarker(this, &note, at);
    }

    // Text given with the notice takes precedence over the type's own.
    const std::string line = text && *text ? std::string(text) : type->text;
    if (!line.empty()) {
        IZRConsole& console = GetWorld().Ports().console.Get();
        // A line equal to the console's last one is not printed again.
        if (console.LastLine() != line) console.Print(line.c_str());
    }
}

CZRNotificationRegistry* GetNotificationRegistry() {
    CZRNotificationRegistry* r = g_Registry.get();
    // Null in the editor even if a registry exists, so callers need one check for both cases.
    if (!r || GetWorld().State().editor) return nullptr;
    return r;
}

void CreateNotificationRegistry() {
    // An existing registry is destroyed by the assignment, along with its active notices and
    // markers.
    g_Registry = std::make_unique<CZRNotificationRegistry>();
    g_Registry->Load();
}

void DestroyNotificationRegistry() { g_Registry.reset(); }

void ShowLastNotificationPos() {
    CZRNotificationRegistry* r = GetNotificationRegistry();
    if (!r) return;
    const TPoint last = r->GetLastPos();
    // No notice has set a position yet, or one coordinate is missing, so the view stays where it
    // is.
    if (last.x == -1 || last.y == -1) return;
    CZRView* view = GetMapView();
    if (!view) return;
    // The stored position is in map coordinates, while the view is centred in its own.
    const TPoint v = MapToViewPoint(last.x, last.y);
    view->CenterAt(v.x, v.y);
}

// ---- script natives (module 38) ----

namespace notifications_detail {

int ShowLastPosNative(CScriptStack&, const ScriptOperand&) {
    ShowLastNotificationPos();
    return kNativeDone;
}

int UserNotificationNative(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack in reverse, the player first and the type last. All four are
    // taken before the player test, so the stack ends the same on each computer.
    const int32_t player = st.PopI32();
    const TPoint at = PopScriptPoint(st);
    const ScriptStrArg text(st);
    const ScriptStrArg type(st);
    // Scripts number players from 1 and localPlayer counts from 0, so player 1 matches a
    // localPlayer of 0.
    if (player - 1 != GetWorld().State().localPlayer) return kNativeDone;
    RaiseWhilePlaying(type.Text(), text.Text(), at.x, at.y, 0xFFFF);
    return kNativeDone;
}

// Listed in the order a script passes them: type, text, point, player. It must agree with the pops
// in UserNotificationNative.
const uint16_t kStrStrPointInt[] = {kTypeStr, kTypeStr, kTypePoint, kTypeInt};

// Registration order, frozen. ShowLastNotificationPos moves this computer's view (key-bound
// scripts): it is local. UserNotification is for the game's own scripts: every computer runs it
// and only the named player's shows the notice, which changes nothing of the game.
const TModuleNative kNatives[] = {
    {ShowLastPosNative, "ShowLastNotificationPos", 0, 0, nullptr, false, 0, nullptr, kNativeLocal},
    {UserNotificationNative, "UserNotification", 0, 4, kStrStrPointInt},
};

}  // namespace notifications_detail

uint32_t RegisterNotificationScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterNotificationScriptFunctions", notifications_detail::kNatives);
    return 0;
}

// Only ties the registration function to the module's index; the natives are registered when that
// function is called with an engine.
void FillNotificationScriptModuleSlot() {
    FillScriptModuleSlot(kNotificationModuleIndex, RegisterNotificationScriptFunctions);
}
