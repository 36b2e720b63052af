// notifications.h -- what the in-game interface hears of the game: the notices it shows the
// local player ("unit attacked", "hero level up"), objects leaving the game, items changing
// hands.
//
// Notices of a named type come from "data/zrNotifications.xml", read at every map load into the
// notification registry. A notice may play the type's sound, print its text into the console and
// put the type's animated marker at its place on the zoom map; notices of one type that come while
// an earlier one near the same place is active join it instead (one sound, one line, one marker).
// Everything here is local: sounds, console lines and markers never reach the game's state.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/interface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CScriptEngine;
class CZRImage;

using NotificationListener = void (*)(const TNotification& notice);
// Installs the listener (null: none) and answers the previous one.
NotificationListener SetNotificationListener(NotificationListener listener);
// Hands the notice to the listener, if there is one, then raises it in the registry.
void DeliverNotification(const TNotification& notice);

// Events the upper interface bar receives about items of a selected object; they carry the
// object's and the item's handles.
enum : uint32_t {
    kUIEvtItemAdded = 0x17050003,
    kUIEvtItemRemoved = 0x17050004,
};
using ItemNoticeListener = void (*)(uint32_t code, uint16_t object, uint16_t item);
ItemNoticeListener SetItemNoticeListener(ItemNoticeListener listener);

// A selected object leaves the game: the controller (or the scripts' list) lets it go.
void ObjectRemovedNotice(CZRMapObj* object);
// An item went to (added) or left an object: heard only when the object is selected.
void ItemNotice(bool added, CZRScriptObj* object, CZRItem* item);

// The operating system's local time as year, month, day, hour, minute, second.
void FillLocalTime(uint16_t out[6]);

// ---- the notification registry ----

extern const char kNotificationsFile[];  // "data/zrNotifications.xml"
// The timer event a marker posts itself to turn its animation.
constexpr uint32_t kNotificationMarkerTimer = 0x29007600;

struct TZRNotificationType {
    std::string id;
    std::string anim;                       // the marker's animation file, "" for none
    std::shared_ptr<CZRImage> animation;    // loaded
    int32_t frames = 0;                     // the animation's frame count; 0: no marker
    std::string sound;
    std::string text;                       // translated at load
    int32_t suspendRadius = 500;
    int32_t activeTime = 2500;
    int32_t changePositionTime = -1;
    int32_t frameChangeTime = 100;
    int32_t objNotifyTime = 2000;
    uint32_t priority = 0;
};

class CZRNotificationMarker;
class CZRNotificationRegistry;

struct TZRActiveNotification {
    struct TObject {
        uint16_t handle;
        uint32_t first;   // game time first reported
        uint32_t expiry;  // game time after which it no longer counts
    };
    TPoint cached{-1, -1};
    std::vector<TObject> objects;
    TPoint fixed{-1, -1};
    const TZRNotificationType* type = nullptr;
    uint32_t positionTime = 0;
    uint32_t endTime = 0;
    CZRNotificationMarker* marker = nullptr;
};

// Where the registry reads the world. The defaults read the current game: its game time, the
// live objects' positions and the current map's rectangle.
struct TZRNotificationWorld {
    uint32_t (*now)() = nullptr;
    // The object's position; false when it no longer exists.
    bool (*objectPos)(uint16_t handle, TPoint* at) = nullptr;
    // The map's rectangle; false without a map.
    bool (*mapRect)(TRect* rect) = nullptr;
};

// A marker on the zoom map at a notification's place. It is kept in the markers' list while it
// lives; the map-anchored control that shows it on the zoom map places and draws it.
class CZRNotificationMarker {
public:
    CZRNotificationMarker(CZRNotificationRegistry* registry, TZRActiveNotification* note, TPoint at);
    ~CZRNotificationMarker();
    CZRNotificationMarker(const CZRNotificationMarker&) = delete;
    CZRNotificationMarker& operator=(const CZRNotificationMarker&) = delete;

    // The timer event: past its notification's end the marker unlinks and deletes itself
    // (answers false); otherwise it follows the notification, turns a frame and answers true.
    bool OnTimer(uint32_t now);
    // The screen rectangle's owner hides this marker where it overlaps one of strictly higher
    // priority.
    bool IsHiddenBy(const TRect& mine, const TRect& other, uint32_t otherPriority) const;

    TPoint GetPoint() const { return m_At; }
    int32_t GetFrame() const { return m_Frame; }
    uint32_t GetPriority() const { return m_Priority; }
    int32_t GetFrameChangeTime() const { return m_FrameTime; }
    TZRActiveNotification* GetNotification() const { return m_Note; }

private:
    CZRNotificationRegistry* m_Registry;
    TZRActiveNotification* m_Note;
    TPoint m_At;
    int32_t m_FrameTime;
    uint32_t m_Priority;
    int32_t m_Frame = 0;
};

// The markers that exist, oldest first.
const std::vector<CZRNotificationMarker*>& GetNotificationMarkers();

class CZRNotificationRegistry {
public:
    CZRNotificationRegistry() = default;
    ~CZRNotificationRegistry();
    CZRNotificationRegistry(const CZRNotificationRegistry&) = delete;
    CZRNotificationRegistry& operator=(const CZRNotificationRegistry&) = delete;

    // Reads the types; a file that cannot be read logs "Failed loading zrNotifications.xml" and
    // leaves the registry empty (answers false).
    bool Load(const char* path = kNotificationsFile);
    // The same from a text (tests, tools).
    bool LoadText(const std::string& xml);

    // Raises a notice of the type at a point (-1, -1: none) or about an object (handle not
    // 0xFFFF). Unknown types do nothing.
    void Raise(const char* type, const char* text, int32_t x, int32_t y, uint16_t handle);

    const TZRNotificationType* FindType(const std::string& id) const;
    // The type to change in place (tools and tests give a type its animation).
    TZRNotificationType* EditType(const std::string& id);
    const std::vector<std::unique_ptr<TZRActiveNotification>>* Active(const std::string& id) const;
    TPoint GetLastPos() const { return m_Last; }
    size_t TypeCount() const { return m_Types.size(); }
    // The notification's position; `force` recomputes it from its objects now.
    TPoint PositionOf(TZRActiveNotification& note, bool force, uint32_t now);

    void SetWorld(const TZRNotificationWorld& world) { m_World = world; }
    // The game time the notifications follow (the markers' steps use it too).
    uint32_t Now() const;

private:
    bool Parse(const std::string& xml);
    bool MapRect(TRect* r) const;
    static void Attach(TZRActiveNotification& note, uint16_t handle, uint32_t now);

    std::map<std::string, TZRNotificationType> m_Types;
    std::map<std::string, std::vector<std::unique_ptr<TZRActiveNotification>>> m_Active;
    TPoint m_Last{-1, -1};
    TZRNotificationWorld m_World;
};

// The registry of the loaded map, or null.
CZRNotificationRegistry* GetNotificationRegistry();
// A map was loaded (a new registry reads the file) or is unloaded (the registry and its markers go).
void CreateNotificationRegistry();
void DestroyNotificationRegistry();

// The view goes to the last notification's place, if there is one.
void ShowLastNotificationPos();
// Script natives of the notifications: ShowLastNotificationPos and UserNotification.
uint32_t RegisterNotificationScriptFunctions(CScriptEngine& engine);
// The module list's slot of the notification natives (0-based).
constexpr size_t kNotificationModuleIndex = 38;
void FillNotificationScriptModuleSlot();
