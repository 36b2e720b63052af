/*
 * Keeps inn records as values in the script environment and lets scripts read and set an inn's
 * state. A record is identified by its path, such as "/Inns/3/", which most functions here take or
 * return; an empty path stands for no record, so reads through it give an empty string or 0 and
 * writes do nothing. A town hall points to its record through the slot number in its data. The
 * script functions first turn their arguments, either a map and inn name or an object, into a
 * path, then read or write the state there.
 */
#include "game/buildings/inn.h"

#include "game/buildings/settlement_natives.h"
#include "game/buildings/town_hall.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/obj_script_types.h"
#include "game/world/world.h"
#include "script/builtin_types.h"
#include "script/environment.h"
#include "script/script_engine.h"

#include <iterator>

namespace inn_detail {

// One prefix serves three kinds of key: bare it holds the slot count, with a number it is that
// slot's in-use flag, and with a further slash it leads to the fields. For slot 2 these are
// "/Inns/", "/Inns/2" and "/Inns/2/name".
const char kCountKey[] = "/Inns/";
// The fields DeleteInnRecord removes; a field added to CreateInnRecord belongs here too, or it
// outlives its record.
const char* const kFields[] = {"map_folder", "name", "display_name", "state", "x", "y"};
// The map names the game lends while its map is loaded, kept in the world.
struct TInnMapTable {
    // Borrowed, not owned: the lender must keep the map alive until it passes another table or
    // null. Keys are map folders, values the names shown for them.
    const std::map<std::string, std::string>* table = nullptr;
};

// Looks without creating the world's part, so the answer is null until SetInnMapTable has run in
// this world.
const std::map<std::string, std::string>* MapTable() {
    const std::unique_ptr<TInnMapTable>& kept = GetWorld().Part<TInnMapTable>();
    return kept ? kept->table : nullptr;
}

std::string SlotKey(int32_t slot) { return kCountKey + std::to_string(slot); }

std::string Read(const std::string& path, const char* field) {
    const CZREnvironment* env = GetEnvironment();
    return env && !path.empty() ? env->ReadString((path + field).c_str()) : std::string();
}

int32_t ReadInt(const std::string& path, const char* field) {
    const CZREnvironment* env = GetEnvironment();
    return env && !path.empty() ? env->ReadInt((path + field).c_str()) : 0;
}

// The empty-path test matters: without it the field would land under a bare key such as "name",
// outside any record.
void Write(const std::string& path, const char* field, const std::string& value) {
    if (CZREnvironment* env = GetEnvironment(); env && !path.empty()) env->WriteString((path + field).c_str(), value.c_str());
}

void WriteInt(const std::string& path, const char* field, int32_t value) {
    if (CZREnvironment* env = GetEnvironment(); env && !path.empty()) env->WriteInt((path + field).c_str(), value);
}

}  // namespace inn_detail

// The number of slots ever opened, not of live inns: deleting a record clears its flag but leaves
// the count, so a walk up to it must skip empty paths.
int32_t GetInnCount() {
    const CZREnvironment* env = GetEnvironment();
    return env ? env->ReadInt(inn_detail::kCountKey) : 0;
}

// The slot's flag decides, not the count; a deleted slot gives an empty path.
std::string GetInnPath(int32_t slot) {
    const CZREnvironment* env = GetEnvironment();
    if (!env || slot < 0) return std::string();
    const std::string key = inn_detail::SlotKey(slot);
    return env->ReadInt(key.c_str()) != 0 ? key + "/" : std::string();
}

std::string GetInnPathOfBuilding(const CZRTownHall* hall) {
    return hall && hall->data != -1 ? GetInnPath(hall->data) : std::string();
}

// Both names must match exactly; among equal records the lowest slot wins.
std::string FindInnPath(const std::string& mapFolder, const std::string& innName) {
    const int32_t n = GetInnCount();
    for (int32_t i = 0; i < n; ++i) {
        const std::string path = GetInnPath(i);
        if (!path.empty() && GetInnMapFolder(path) == mapFolder && GetInnName(path) == innName) return path;
    }
    return std::string();
}

std::string CreateInnRecord(CZRTownHall* hall) {
    CZREnvironment* env = GetEnvironment();
    if (!env) return std::string();
    // Takes the lowest free slot before opening a new one. With a count of 3 and slot 1 deleted,
    // the record goes to slot 1 and the count stays 3; with all three in use it goes to slot 3 and
    // the count becomes 4.
    const int32_t n = GetInnCount();
    int32_t slot = 0;
    while (slot < n && env->ReadInt(inn_detail::SlotKey(slot).c_str()) != 0) ++slot;
    if (slot == n) env->WriteInt(inn_detail::kCountKey, n + 1);
    const std::string key = inn_detail::SlotKey(slot), path = key + "/";
    env->WriteInt(key.c_str(), 1);
    inn_detail::Write(path, "map_folder", GetInnGameMapName());
    inn_detail::Write(path, "name", "");
    inn_detail::Write(path, "display_name", "");
    inn_detail::WriteInt(path, "state", kInnHidden);
    inn_detail::WriteInt(path, "x", 0);
    inn_detail::WriteInt(path, "y", 0);
    // Ties the building to its record; with a null hall the record is made all the same and can be
    // found by its names.
    if (hall) hall->data = slot;
    return path;
}

void DeleteInnRecord(const std::string& path) {
    CZREnvironment* env = GetEnvironment();
    // Only a record path ("/Inns/<i>/") names a slot.
    if (!env || path.size() < 2 || path.compare(0, 6, inn_detail::kCountKey) != 0 || path.back() != '/') return;
    // Dropping the last slash turns the record path into its flag key: "/Inns/4/" becomes
    // "/Inns/4". The count stays as it is, since lowering it would hide higher slots from
    // FindInnPath.
    const std::string key = path.substr(0, path.size() - 1);
    env->WriteInt(key.c_str(), 0);
    for (const char* field : inn_detail::kFields) env->Remove((path + field).c_str());
}

std::string GetInnName(const std::string& path) { return inn_detail::Read(path, "name"); }

void SetInnName(const std::string& path, const std::string& name) {
    inn_detail::Write(path, "name", name);
    // The first name also becomes the display name; a later rename leaves the display name alone.
    if (GetInnDisplayName(path).empty()) SetInnDisplayName(path, name);
}

std::string GetInnDisplayName(const std::string& path) { return inn_detail::Read(path, "display_name"); }
void SetInnDisplayName(const std::string& path, const std::string& name) { inn_detail::Write(path, "display_name", name); }
std::string GetInnMapFolder(const std::string& path) { return inn_detail::Read(path, "map_folder"); }

std::string GetInnMapDisplayName(const std::string& path) {
    const std::map<std::string, std::string>* table = inn_detail::MapTable();
    if (!table || path.empty()) return std::string();
    auto it = table->find(GetInnMapFolder(path));
    return it == table->end() ? std::string() : it->second;
}

int32_t ReadInnState(const std::string& path) { return inn_detail::ReadInt(path, "state"); }
void WriteInnState(const std::string& path, int32_t state) { inn_detail::WriteInt(path, "state", state); }
TPoint GetInnPos(const std::string& path) { return {inn_detail::ReadInt(path, "x"), inn_detail::ReadInt(path, "y")}; }

void SetInnPos(const std::string& path, TPoint p) {
    inn_detail::WriteInt(path, "x", p.x);
    inn_detail::WriteInt(path, "y", p.y);
}

std::string GetInnGameMapName() { return GetWorld().State().mapName; }
void SetInnMapTable(const std::map<std::string, std::string>* table) {
    std::unique_ptr<inn_detail::TInnMapTable>& kept = GetWorld().Part<inn_detail::TInnMapTable>();
    if (!kept) kept = std::make_unique<inn_detail::TInnMapTable>();
    kept->table = table;
}

namespace inn_detail {

// The record of the inn named `inn` on the map shown as `map`; reported under `fn` when there is
// none.
std::string FindByNames(const char* fn, const char* map, const char* inn) {
    // The table is keyed by folder, so finding a shown name takes a walk; if two folders share a
    // name, the first in key order is used.
    const std::map<std::string, std::string>* table = MapTable();
    const std::string* folder = nullptr;
    if (table)
        for (const auto& [key, name] : *table)
            if (name == map) {
                folder = &key;
                break;
            }
    if (!folder) {
        ReportScriptErrorf("%s: Cannot find a map named %.200s", fn, map);
        return std::string();
    }
    std::string path = FindInnPath(*folder, inn);
    if (path.empty()) ReportScriptErrorf("%s called for nonexisting inn (%.200s, %.200s)", fn, map, inn);
    return path;
}

// The record of an inn object, made first when it has none; empty (reported) for anything else.
std::string PathOfObject(const char* fn, CZRMapObj* o) {
    if (!o) {
        ReportInvalidObject(fn);
        return std::string();
    }
    auto* hall = ZrCast<CZRTownHall>(o);
    if (!hall || !hall->IsInn()) {
        ReportScriptErrorf("%s called for object that is not an inn!", fn);
        return std::string();
    }
    std::string path = GetInnPathOfBuilding(hall);
    // Even a state query creates the missing record, which then reads as kInnHidden.
    return path.empty() ? CreateInnRecord(hall) : path;
}

int GetStateByNames(CScriptStack& st, const ScriptOperand&) {
    // Arguments come off the stack last first, so the inn is taken before the map; swapping these
    // two declarations would swap the names.
    const ScriptStrArg inn(st);
    const ScriptStrArg map(st);
    const std::string path = FindByNames("GetInnState", map.Text(), inn.Text());
    st.PushI32(path.empty() ? kInnHidden : ReadInnState(path));
    return kNativeDone;
}

int SetStateByNames(CScriptStack& st, const ScriptOperand&) {
    const int32_t state = st.PopI32();
    const ScriptStrArg inn(st);
    const ScriptStrArg map(st);
    const std::string path = FindByNames("SetInnState", map.Text(), inn.Text());
    if (!path.empty()) WriteInnState(path, state);
    return kNativeDone;
}

int GetStateOfObject(CScriptStack& st, const ScriptOperand&) {
    const std::string path = PathOfObject("GetInnState", PopMapObj(st));
    // A null object or one that is not an inn answers kInnClosed, unlike the lookup by names,
    // which falls back to kInnHidden.
    st.PushI32(path.empty() ? kInnClosed : ReadInnState(path));
    return kNativeDone;
}

int SetStateOfObject(CScriptStack& st, const ScriptOperand&) {
    const int32_t state = st.PopI32();
    const std::string path = PathOfObject("SetInnState", PopMapObj(st));
    if (!path.empty()) WriteInnState(path, state);
    return kNativeDone;
}

// Parameter types in the order a script writes them, the reverse of the order in which the
// functions above pop them.
const uint16_t kStrStr[] = {kTypeStr, kTypeStr};
const uint16_t kStrStrInt[] = {kTypeStr, kTypeStr, kTypeInt};
const uint16_t kObj[] = {kTypeObj};
const uint16_t kObjInt[] = {kTypeObj, kTypeInt};

// Registration order, frozen.
const TModuleNative kNatives[] = {
    {GetStateByNames, "GetInnState", kTypeInt, 2, kStrStr},
    {SetStateByNames, "SetInnState", 0, 3, kStrStrInt},
    {GetStateOfObject, "GetInnState", kTypeInt, 1, kObj},
    {SetStateOfObject, "SetInnState", 0, 2, kObjInt},
};

}  // namespace inn_detail

// Each script name is registered twice; the parameter lists tell the form by names from the form
// by object.
uint32_t RegisterInnScriptFunctions(CScriptEngine& engine) {
    RegisterModuleNatives(engine, "RegisterInnScriptFunctions", inn_detail::kNatives);
    return 0;
}
