// map_files.h -- a map on disk: the six grid files, the object list "map.obj.xml", and the
// loading of a whole map folder.
//
// A map folder (mounted as "CurrentMap/" while a game or the editor has it) holds "map.xml" (the
// map's size and names), six grid files of one base name B and the object list:
//   B.terrain.grid  64/4 terrain types     B.height.grid 32/8 heights   B.light.grid 32/8 light
//   B.trans.grid    64/4 transitions       B.decor.grid  64/16 decors   B.pass.grid  16/1 passability
// written in that order. The game and the editor use B = "CurrentMap/terrain".
//
// Loading grids never leaves a map half-changed: every file is read into a grid of its own and
// checked against the map's size, and the map's grids change only when all five required files
// read. The light file alone may be missing or broken: the light is then computed from the
// heights and the load answers the light file's error (callers go on with the computed light).
//
// CZRMapFiles is the reader of "map.obj.xml" too (an XML element handler) and its writer; one
// instance lives for one load or save. Object numbers tie group members to objects: the writer
// numbers the objects it writes 0, 1, 2, ... and the reader looks members up by number.
//
// Map.Load builds a new map beside the current one and replaces the current map only when the
// map's size and its grids have loaded; a broken map folder leaves the running map as it was.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CFile;
class CZRGroupQuery;
class CZRMap;
class CZRMapObj;

// The base name of the current map's grids.
extern const char kCurrentMapGridBase[];   // "CurrentMap/terrain"
extern const char kCurrentMapObjList[];    // "CurrentMap/map.obj.xml"
extern const char kCurrentMapProperties[]; // "CurrentMap/map.xml"

// Says that an object of the class could not be made at that line of an object list or map
// source: a class that does not exist (with the closest name), or one whose built-in class
// makes no objects; `consequence` ends the line.
void ReportUnmadeObject(const std::string& file, uint32_t line, const std::string& className,
                        const char* consequence = "the object is skipped");

// Says an object's "player" value outside 1 to 16 (refused: the object goes to player 15, the
// index 14) at that line; answers whether the value was taken. An absent value (empty) is none.
bool CheckObjectPlayer(const std::string& file, uint32_t line, const std::string& value, const std::string& className);
// Whether an object's "player" value is taken (a whole number 1 to 16): a reader looks up the
// line of a value only when CheckObjectPlayer is to say it.
bool IsObjectPlayer(const char* value);

class CZRMapFiles : public CXMLElementHandler {
public:
    explicit CZRMapFiles(CZRMap& map) : m_Map(map) {}

    // Writes the six files of base name B (terrain, height, light, trans, decor, pass); the first
    // open or write error ends the save and is answered.
    ErrName Save(const char* base);
    // Reads the six files of base name B into the map; see the header comment. Null, the first
    // error of a required file (nothing changed), or the light file's error (all else loaded,
    // the light computed).
    ErrName Load(const char* base);
    // Whether the last Load computed the light (its file was missing or unreadable).
    bool IsLightComputed() const { return m_LightComputed; }
    // Writes the terrain-type grid alone to a file.
    ErrName ExportTerrainGrid(const char* fileName);

    // The object list: objects, settlements with their buildings, groups, named objects and the
    // party, every element on its own line, every attribute on a line of its own.
    ErrName WriteMapObjXML(CFile* file);
    // Reads an object list into the map (which must be current: objects place themselves on the
    // current map). The XML reader's error, or null; objects that cannot be made are logged and
    // skipped.
    ErrName ReadMapObjXML(const char* fileName);
    ErrName ReadMapObjXMLBuffer(const char* data, size_t size);

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

    // The number an object was written under, or -1.
    int32_t GetExportNumber(const CZRMapObj* obj) const;

private:
    ErrName WriteObject(CFile* file, CZRMapObj* obj, int depth);
    // An element `tag` with the export number of each live object of the list; an object that
    // was not exported is logged and left out.
    ErrName WriteObjectRefs(CFile* file, const std::vector<uint16_t>& handles, int depth, const char* tag);
    void ReadSettlement(const TXMLElement* e);
    void ReadScriptObj(const TXMLElement* e);
    void ReadGroup(const TXMLElement* e);
    void ReadGroupMember(const TXMLElement* e);
    void ReadPartyUnit(const TXMLElement* e);
    void ReadGrids(const TXMLElement* e);
    void ClearNumbers();

    CZRMap& m_Map;
    // Writing: object to export number. Looked up only, never walked (its order is by address).
    std::map<const CZRMapObj*, int32_t> m_Numbers;
    // Reading: export number to object handle (objects are found again through the handle
    // table, so one deleted meanwhile is not used).
    std::map<int32_t, uint16_t> m_Objects;
    CZRGroupQuery* m_Group = nullptr;
    bool m_GroupIsNamed = false;
    std::string m_GroupName;
    // The object list being read, for the reports of what it holds wrong (empty: a list in memory).
    std::string m_SourceName;
    int32_t m_Count = 0;
    bool m_LightComputed = false;
};

// The object list of the current map into a new file (created or emptied); the open, write or
// export error. Exported files belong in a user-writable folder: callers pass such a path.
ErrName WriteMapObjXMLFile(const char* fileName);
// The same into an open file.
ErrName WriteMapObjXML(CFile* file);

// Map.Import: deletes the current map's objects and reads the object list into it. The parse
// error, or null; ERR_NOTFOUND without a current map.
ErrName MapImport(const char* fileName);

// What Map.Load reads from the map properties into the game settings.
struct TMapLoadSettings {
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
};

// Reads the size element of a map properties file ("map.xml"): "INVALIDFORMAT" for a size that
// is zero, not square, or one the map cannot have; else the XML reader's error, or null.
ErrName ReadMapProperties(const char* path, TMapLoadSettings* settings);

// Map.Load: reads the properties `name` into the settings, makes a new map of that size, loads
// its grids from "CurrentMap/terrain", replaces the current map (the world owns the new one),
// then (as asked) loads the conversations, imports "CurrentMap/map.obj.xml" and loads the
// sequences. Answers the first error; see the header comment on what a failure leaves.
ErrName MapLoad(const char* name, TMapLoadSettings* settings, bool loadObjects, bool loadConversations);

// True for a path from data that stays inside its mount: relative, no drive letter, no ".."
// component, no backslash.
bool IsConfinedDataPath(const char* path);
