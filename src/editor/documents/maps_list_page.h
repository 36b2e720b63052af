// maps_list_page.h -- the adventure's maps: the list of the folders below "CurrentGame/Maps/"
// (new, delete, import, make current) and the Current map page, which adds what the map being
// edited keeps in its "map.xml" (name, display name, description, explored-area art, fog and
// exploration switches, start point).
//
// The list's controls are numbered from the id base of the page kind (kind x 0x1000000); every
// page that shows the list is made with kind 2. The list announces "MapsList" after a rescan;
// the Current map page announces "MapProps" for its edits.
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <map>
#include <string>

class CBitmap;
class CUISList;

extern const char kCurMapLayout[];        // "EditorIni/AdvCurMap.ini"
extern const char kCurMapImage[];         // "EditorRes/curmap.bmp"
extern const char kNewMapTemplate[];      // "Packs/newmap/Maps/1"
extern const char kGameMapsFolder[];      // "CurrentGame/Maps/"
extern const char kMapsListSection[];     // "MapsList"
extern const char kMapPropsSection[];     // "MapProps"

constexpr int32_t kMapsListKind = 2;
constexpr uint32_t kMapsListIdBase = 0x2000000;
// The list's controls, offsets from the id base.
enum : uint32_t {
    kIdMapsList = 1,
    kIdMapsNew = 0x7001,
    kIdMapsMakeCurrent = 0x7003,
    kIdMapsDelete = 0x7004,
    kIdMapsImportAdventure = 0x7005,
    kIdMapsImportScenario = 0x7006,
};
// The new map search stops here (the number is then used as it is).
constexpr int32_t kMaxMapNumber = 10000;

// Current map page controls.
enum : uint32_t {
    kIdMapName = 0x1007002,
    kIdMapDisplayName = 0x1007032,
    kIdMapDescription = 0x1007005,
    kIdMapExplored = 0x1007008,
    kIdMapNoFog = 0x100700A,
    kIdMapNoExplore = 0x100700C,
    kIdMapStart = 0x100700F,
    kIdMapSetStart = 0x1007010,
    kIdMapGoToStart = 0x1007011,
};

// The smallest number from 1 whose decimal key is not a map of the table (kMaxMapNumber when
// every number below it is taken).
int32_t FirstFreeMapNumber(const std::map<std::string, std::string>& maps);

class CUIAdvMapsListPage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvMapsListPage(int32_t kind, CUIDialog* holder, CUIAdvBrowseable* item);
    ~CUIAdvMapsListPage() override;

    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;
    intptr_t OnEvent(TEvent* event) override;

    // Fills the list from the game's map table; the selected map stays selected.
    void FillMapsList();
    // Reads the maps of "CurrentGame/Maps/" into the game's table, fills the list and marks
    // "MapsList".
    void RescanMaps();
    // Makes the map of the row the current one and refills every explorer (the previous map is
    // saved first); the explorer of this page selects its item again.
    void SelectMap(int32_t row);

    // Copies the new-map template to the first free number; a copy that fails leaves nothing.
    void NewMap();
    // Deletes the map of the row with its inn records; the map being edited is kept.
    void DeleteMap(int32_t row);

    uint32_t IdBase() const { return m_IdBase; }
    CUISList* List() const;
    const std::map<std::string, std::string>& Maps() const { return m_Maps; }
    // The key of the row, or "" outside the list.
    std::string RowKey(int32_t row) const;
    // The row of the key, or -1.
    int32_t RowOf(const std::string& key) const;
    CBitmap* CurrentMapImage() const { return m_Image; }

protected:
    uint32_t m_IdBase;
    std::map<std::string, std::string> m_Maps;
    CBitmap* m_Image = nullptr;  // through the resource loader
};

class CUIAdvCurMapPage : public CUIAdvMapsListPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvCurMapPage(int32_t kind, CUIDialog* holder, CUIAdvBrowseable* item);

    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;
    intptr_t OnEvent(TEvent* event) override;

    int32_t StartX() const { return m_StartX; }
    int32_t StartY() const { return m_StartY; }

private:
    void ShowStart();

    int32_t m_StartX = 0;
    int32_t m_StartY = 0;
};

class CUIAdvCurMapBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvCurMapBrowseable();
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
};

// The adventure explorer's current map item.
CUIAdvBrowseable* MakeCurMapItem();
