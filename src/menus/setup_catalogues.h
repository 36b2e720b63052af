// setup_catalogues.h -- what the game set-up menus offer, read from data each time they fill a
// control: the victory-condition scripts of "data/GameScripts", the option lists of section
// "GamePlay" of "data/zrConst.ini", the random-map templates of "data/RandomMap" with their player
// limits per map size, and the scenario packs of "Scenarios" (adventures left out).
//
// Every catalogue answers rows of a shown text and a data text (the value the menus store: a
// script stem, an option value, a template path, a game folder path). The controls keep only the
// shown text and the row's index; the menu that fills a control keeps the rows.
//
// Listed file names are cleaned before use: the leading digits and spaces stay as they are, the
// first other character keeps its case and everything after it, extension included, is turned to
// lower case. Victory scripts are sorted by stem in byte order; templates and scenarios keep the
// order of the (sorted) folder listing.
//
// The templates are scanned once per run (ResetSetupCatalogues starts again, for tests); their
// limits stay known for every path ever parsed. A template that does not parse, or has no name,
// is logged ("Could not parse random map xml %s") and left out.
#pragma once

#include "engine/core/errors.h"
#include "session/game_desc.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CUIComboBox;
class CUISList;

constexpr const char kGameScriptsFolder[] = "data/GameScripts";
constexpr const char kRandomMapFolder[] = "data/RandomMap";
constexpr const char kScenariosFolder[] = "Scenarios";
constexpr const char kSetupConstantsFile[] = "data/zrConst.ini";
constexpr int32_t kMapSizeIndexCount = 3;

struct TCatalogueRow {
    std::string label;  // shown (translated)
    std::string data;   // stored
    bool operator==(const TCatalogueRow&) const = default;
};
using TCatalogueRows = std::vector<TCatalogueRow>;

// The cleaned form of a listed file name.
std::string CleanListedName(const std::string& name);
// The template limit's size name of a size index ("small", "medium", "large"); empty otherwise.
const char* MapSizeName(int32_t sizeIndex);

// The victory-condition scripts: label = the stem's text after its first space, translated;
// data = the stem. Sorted by stem, bytes compared unsigned.
TCatalogueRows ListGameScripts();
// The option list `listName` (spaces written "_"): keys listName0, listName1, ... of [GamePlay]
// up to the first missing one. A value "V, label" gives the row (label translated, V); a value
// without a comma gives no row. *hasFirst: whether key 0 exists (the combo's enabled state).
// Without the constants file ("Can't open game Config file: data/zrConst.ini" logged) the list
// is empty and *hasFirst false.
TCatalogueRows ListGamePlayOptions(std::string listName, bool* hasFirst = nullptr);
// The translated label of the entry of the list whose value equals `value` (case matters); the
// list name loses everything up to its first space first. Empty when none.
std::string GetGamePlayOptionLabel(std::string listName, const std::string& value);

// The template reader: the name (all `name` attributes of map-template, joined) and the limits
// of the template at each path parsed.
class CZRRandomMapTemplateInfo : public CZRXMLHandler {
public:
    // Parses the file; the parse error, or "INVALIDFORMAT" when it has no name (both logged).
    ErrName Load(const std::string& path);
    // The same over text in memory (the fuzz entry); `path` keys the limits.
    ErrName LoadText(const std::string& path, const char* data, size_t size);
    const std::string& Name() const { return m_Name; }
    // The limit of a path at a size name; 0 when there is none.
    int32_t Limit(const std::string& path, const std::string& sizeName) const;
    bool Knows(const std::string& path) const { return m_Limits.count(path) != 0; }
    void Clear();

protected:
    ErrName OnElement(TXMLElement* element) override;

private:
    ErrName Finish(ErrName parseError);
    std::string m_Name;
    std::string m_Path;
    std::map<std::string, std::map<std::string, int32_t>> m_Limits;
};
CZRRandomMapTemplateInfo& GetRandomMapTemplateInfo();

// The templates allowing at least one player at the size, every template for a size index
// below 0 (label = translated name, data = path); *allPaths (when given) receives every template path found, shown or not, in scan order.
TCatalogueRows LoadRandomMapTemplates(int32_t sizeIndex, std::vector<std::string>* allPaths = nullptr);
// The limit of a template at a size index, parsing a path not met before; 0 when none.
int32_t GetRandomMapMaxPlayers(const std::string& path, int32_t sizeIndex);
// The template's name, untranslated (the file is parsed again).
std::string GetRandomMapTemplateName(const std::string& path);

// The scenario packs "Scenarios/*.bfhp" whose settings of `settingsType` can be made, that are
// no adventure and, unless `mapSize` is -1, whose start map has that size: label = the game's
// name, data = "Scenarios/<stem>".
TCatalogueRows ListScenarios(int32_t settingsType, int32_t mapSize);

// Forgets the template scan and every limit (tests).
void ResetSetupCatalogues();

// Replaces the rows of a combo's or list's list by the labels, the row index as the item's data.
void FillCatalogueCombo(CUIComboBox* combo, const TCatalogueRows& rows, bool notify);
void FillCatalogueList(CUISList* list, const TCatalogueRows& rows);
// The row index of the combo's or list's selected item; -1 when none.
int32_t SelectedCatalogueRow(CUIComboBox* combo);
int32_t SelectedCatalogueRow(CUISList* list);
