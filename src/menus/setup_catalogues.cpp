/*
 * Turns data folders and the constants file into rows of shown text and stored value, puts those
 * rows into lists and combos, and maps a selection back to its row. The folder catalogues share
 * one path: list the folder, drop subfolders and other extensions, then build a row from what is
 * left. Scripts, options and scenarios are read afresh on each call, while templates are scanned
 * once into a static table. That table works together with one shared template reader, which holds
 * the player limits used to filter the table's rows by map size. A selection comes back as a row
 * index, so a menu must keep the rows it filled a control with.
 */
#include "menus/setup_catalogues.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "session/game_settings.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace setup_catalogues_detail {

// Indexed by size index, and also the keys under which limits are looked up. They must match the
// templates' map-size text exactly, case included.
const char* const kSizeNames[kMapSizeIndexCount] = {"small", "medium", "large"};

struct TTemplateRow {
    std::string name, path;
};
// The scan adds one entry to rows and one to paths for each template that loads, in the same
// order. Names in rows are translated after the scan; paths is what callers get through allPaths.
struct TTemplateTable {
    bool scanned = false;
    std::vector<TTemplateRow> rows;
    std::vector<std::string> paths;
};
TTemplateTable& CatalogueTemplates() {
    static TTemplateTable table;
    return table;
}

// Without a main text table the key itself is the answer, so labels still show something readable.
std::string CatalogueTranslated(const std::string& key, const char* context = nullptr) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key.c_str(), context) : key;
}

char CatalogueLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool CatalogueExtIs(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (CatalogueLower(a[i]) != CatalogueLower(b[i])) return false;
    return true;
}

// The text after the first "." (empty, and false, without one).
bool CatalogueExtension(const std::string& name, std::string* out) {
    // Cutting at the first dot lets the two-part "rm.xml" match: "isle.rm.xml" gives "rm.xml". A
    // further dot in the stem makes a file miss: "a.b.zs" gives "b.zs", not "zs".
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    *out = name.substr(dot + 1);
    return true;
}

// The files of a folder through the mounts, in listing order; folders flagged.
struct TListed {
    std::string name;
    bool folder;
};
std::vector<TListed> CatalogueListFolder(const char* folder) {
    std::vector<TListed> out;
    TFindData fd;
    ErrName e = FileFindFirst(&fd, folder);
    // An error from either find call ends the loop, so a folder that cannot be listed gives an
    // empty result rather than a failure.
    while (!e) {
        if (fd.name && std::strcmp(fd.name, ".") != 0 && std::strcmp(fd.name, "..") != 0)
            out.push_back({fd.name, (fd.attributes & FILE_ATTR_DIRECTORY) != 0});
        e = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    return out;
}

// The object is returned even when loading fails, so callers can query it without a null check and
// then meet missing keys.
std::unique_ptr<CHashIni> CatalogueConstants() {
    auto ini = std::make_unique<CHashIni>(32, 128);
    if (ini->Load(kSetupConstantsFile)) LogMessage("Can't open game Config file: %s", kSetupConstantsFile);
    return ini;
}

void CatalogueSpaces(std::string* s) { std::replace(s->begin(), s->end(), ' ', '_'); }

// "value, label": the value before the first comma, the label after the spaces that follow it.
bool CatalogueSplit(const char* text, std::string* value, std::string* label) {
    // Only the first comma splits: "3, Two, or more" gives the value "3" and the label "Two, or
    // more". Spaces before the comma stay in the value.
    const char* comma = std::strchr(text, ',');
    if (!comma) return false;
    value->assign(text, comma);
    const char* l = comma + 1;
    while (*l == ' ') ++l;
    *label = l;
    return true;
}

}  // namespace setup_catalogues_detail

using namespace setup_catalogues_detail;

std::string CleanListedName(const std::string& name) {
    std::string out = name;
    // For "01 Last Man.ZS" the scan stops at "L", and lowering starts one character later, giving
    // "01 Last man.zs". A name made of digits and spaces alone comes back unchanged.
    size_t i = 0;
    while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ' ')) ++i;
    for (size_t k = i + 1; k < out.size(); ++k) out[k] = CatalogueLower(out[k]);
    return out;
}

const char* MapSizeName(int32_t sizeIndex) {
    // Out of range gives an empty string rather than null, because Limit takes the result as a
    // std::string.
    return sizeIndex >= 0 && sizeIndex < kMapSizeIndexCount ? kSizeNames[sizeIndex] : "";
}

TCatalogueRows ListGameScripts() {
    TCatalogueRows rows;
    for (const TListed& f : CatalogueListFolder(kGameScriptsFolder)) {
        const std::string name = CleanListedName(f.name);
        std::string ext;
        if (f.folder || !CatalogueExtension(name, &ext) || !CatalogueExtIs(ext, "zs")) continue;
        const std::string stem = name.substr(0, name.find('.'));
        const size_t space = stem.find(' ');
        // The stem "01 Last man" is translated by the key "Last man"; the number serves the sort
        // below. Being a byte sort, it puts "10 x" before "2 x".
        const std::string key = space == std::string::npos ? stem : stem.substr(space + 1);
        rows.push_back({CatalogueTranslated(key), stem});
    }
    // std::string compares its characters as unsigned bytes.
    std::stable_sort(rows.begin(), rows.end(), [](const TCatalogueRow& a, const TCatalogueRow& b) { return a.data < b.data; });
    return rows;
}

TCatalogueRows ListGamePlayOptions(std::string listName, bool* hasFirst) {
    TCatalogueRows rows;
    std::unique_ptr<CHashIni> ini = CatalogueConstants();
    CatalogueSpaces(&listName);
    bool first = false;
    for (int32_t n = 0;; ++n) {
        const std::string key = listName + std::to_string(n);
        const char* text = ini->GetValue("GamePlay", key.c_str());
        if (!text) break;
        // Set before the split, so an entry without a comma still counts as the first key even
        // though it yields no row.
        if (n == 0) first = true;
        std::string value, label;
        if (CatalogueSplit(text, &value, &label)) rows.push_back({CatalogueTranslated(label), value});
    }
    if (hasFirst) *hasFirst = first;
    return rows;
}

std::string GetGamePlayOptionLabel(std::string listName, const std::string& value) {
    std::unique_ptr<CHashIni> ini = CatalogueConstants();
    const size_t space = listName.find(' ');
    // The cut must come before spaces become "_", since it looks for a space: "01 Last man"
    // becomes "Last man", then "Last_man", and the keys start at "Last_man0". ListGamePlayOptions
    // makes no such cut.
    if (space != std::string::npos) listName.erase(0, space + 1);
    CatalogueSpaces(&listName);
    for (int32_t n = 0;; ++n) {
        const std::string key = listName + std::to_string(n);
        const char* text = ini->GetValue("GamePlay", key.c_str());
        if (!text) break;
        std::string v, label;
        if (CatalogueSplit(text, &v, &label) && v == value) return CatalogueTranslated(label);
    }
    return {};
}

// Template reader.

ErrName CZRRandomMapTemplateInfo::Load(const std::string& path) {
    // The name must be emptied because OnElement appends to it, and the path set before parsing
    // because OnElement files limits under it. Limits of other paths are left in place.
    m_Name.clear();
    m_Path = path;
    ClearElementError();
    return Finish(ParseXMLFileWithHandler(this, path.c_str()));
}

ErrName CZRRandomMapTemplateInfo::LoadText(const std::string& path, const char* data, size_t size) {
    m_Name.clear();
    m_Path = path;
    ClearElementError();
    return Finish(ParseXMLBufferWithHandler(this, data, size));
}

// Shared end of both load methods. A parse error takes precedence; a parse that succeeds without
// finding a name is turned into ERR_INVALIDFORMAT.
ErrName CZRRandomMapTemplateInfo::Finish(ErrName parseError) {
    if (parseError || m_Name.empty()) {
        LogMessage("Could not parse random map xml %s", m_Path.c_str());
        return parseError ? parseError : ERR_INVALIDFORMAT;
    }
    return nullptr;
}

ErrName CZRRandomMapTemplateInfo::OnElement(TXMLElement* element) {
    if (XMLNameIs(element->name, "map-template")) {
        for (uint32_t i = 0; i < element->attributeCount; ++i)
            if (XMLNameIs(element->attributes[i].name, "name")) m_Name += element->attributes[i].value;
        return nullptr;
    }
    // A limit counts only directly under map-template; one nested elsewhere is ignored.
    if (XMLNameIs(element->name, "limit") && element->parent && XMLNameIs(element->parent->name, "map-template")) {
        const char* size = nullptr;
        const char* players = nullptr;
        for (uint32_t i = 0; i < element->attributeCount; ++i) {
            if (XMLNameIs(element->attributes[i].name, "map-size")) size = element->attributes[i].value;
            if (XMLNameIs(element->attributes[i].name, "max-players")) players = element->attributes[i].value;
        }
        // Limits need the name to have been read already, so a nameless template stops at its
        // first limit. Otherwise map-size "small" with max-players "4" stores 4 under this path
        // and "small"; a repeated size overwrites the earlier number.
        if (m_Name.empty()) return ERR_INVALIDFORMAT;
        // A limit without its size names nothing; one without max-players allows nobody.
        if (size) m_Limits[m_Path][size] = players ? XMLIntOrZero(players) : 0;
    }
    return nullptr;
}

int32_t CZRRandomMapTemplateInfo::Limit(const std::string& path, const std::string& sizeName) const {
    // Looks up with find, not operator[], so asking about an unknown path adds no entry and Knows
    // keeps its meaning.
    auto p = m_Limits.find(path);
    if (p == m_Limits.end()) return 0;
    auto s = p->second.find(sizeName);
    return s == p->second.end() ? 0 : s->second;
}

void CZRRandomMapTemplateInfo::Clear() {
    m_Name.clear();
    m_Path.clear();
    m_Limits.clear();
}

// One reader serves the scan and the single-template queries. Its limits accumulate across paths,
// but Name() belongs to the latest parse, so read it before the next Load.
CZRRandomMapTemplateInfo& GetRandomMapTemplateInfo() {
    static CZRRandomMapTemplateInfo info;
    return info;
}

TCatalogueRows LoadRandomMapTemplates(int32_t sizeIndex, std::vector<std::string>* allPaths) {
    TTemplateTable& table = CatalogueTemplates();
    if (!table.scanned) {
        std::string folder = kRandomMapFolder;
        {
            std::unique_ptr<CHashIni> ini = CatalogueConstants();
            if (const char* f = ini->GetValue("RandomMap", "TemplatesFolder")) folder = f;
        }
        CZRRandomMapTemplateInfo& info = GetRandomMapTemplateInfo();
        for (const TListed& f : CatalogueListFolder(kRandomMapFolder)) {
            const std::string name = CleanListedName(f.name);
            std::string ext;
            if (f.folder || !CatalogueExtension(name, &ext) || !CatalogueExtIs(ext, "rm.xml")) continue;
            const std::string path = folder + "/" + name;
            if (info.Load(path)) continue;
            // The name is copied here because the next Load on the shared reader replaces it.
            table.rows.push_back({info.Name(), path});
            table.paths.push_back(path);
        }
        // Set even when nothing was found, so an empty folder is not scanned again until
        // ResetSetupCatalogues.
        table.scanned = true;
        // The names are translated into 32-byte buffers: a translation that does not fit
        // leaves the name untranslated.
        for (TTemplateRow& row : table.rows) {
            const std::string t = CatalogueTranslated(row.name);
            // The size counts bytes and leaves room for a terminator: 31 bytes fit, 32 do not.
            if (t.size() < 32) row.name = t;
        }
    }
    TCatalogueRows rows;
    const CZRRandomMapTemplateInfo& info = GetRandomMapTemplateInfo();
    // The filter runs on each call over the stored rows. A template with limits small 4 and medium
    // 0 is listed for index 0, left out for index 1 and listed for -1.
    for (const TTemplateRow& row : table.rows)
        if (sizeIndex < 0 || info.Limit(row.path, MapSizeName(sizeIndex)) > 0) rows.push_back({row.name, row.path});
    if (allPaths) *allPaths = table.paths;
    return rows;
}

int32_t GetRandomMapMaxPlayers(const std::string& path, int32_t sizeIndex) {
    CZRRandomMapTemplateInfo& info = GetRandomMapTemplateInfo();
    // The load error is not passed on; if no limit was recorded for the path and size, the answer
    // is 0.
    if (!info.Knows(path)) info.Load(path);
    return info.Limit(path, MapSizeName(sizeIndex));
}

std::string GetRandomMapTemplateName(const std::string& path) {
    CZRRandomMapTemplateInfo& info = GetRandomMapTemplateInfo();
    // Parsed even for a known path, because the reader keeps limits per path but just one name.
    info.Load(path);
    return info.Name();
}

TCatalogueRows ListScenarios(int32_t settingsType, int32_t mapSize) {
    TCatalogueRows rows;
    for (const TListed& f : CatalogueListFolder(kScenariosFolder)) {
        std::string ext;
        if (f.folder || !CatalogueExtension(f.name, &ext) || !CatalogueExtIs(ext, "bfhp")) continue;
        // The stem comes from the name as listed, without CleanListedName, so the stored path
        // keeps the file's own letter case.
        const std::string path = std::string(kScenariosFolder) + "/" + f.name.substr(0, f.name.find('.'));
        std::unique_ptr<TZRBasicGameSettings> settings;
        CZRMapDesc map;
        if (CreateGameSettings(path.c_str(), &settings, settingsType, &map) || !settings) continue;
        if (settings->gamedata.adventure) continue;
        // The size is compared with the start map's sizex alone; -1 turns the test off.
        if (mapSize != -1 && mapSize != map.sizex) continue;
        rows.push_back({settings->gamedata.gamename, path});
    }
    return rows;
}

// Both parts are reset together: the new table has its scanned flag down, so the next
// LoadRandomMapTemplates refills the rows and the reader's limits.
void ResetSetupCatalogues() {
    CatalogueTemplates() = TTemplateTable{};
    GetRandomMapTemplateInfo().Clear();
}

void FillCatalogueList(CUISList* list, const TCatalogueRows& rows) {
    if (!list) return;
    list->RemoveItems(0, list->ItemCount(), 0);
    // Item texts are made with StrDuplicate and released through FreeItemText. The old items go
    // first, before the free function is set for the new ones.
    list->SetFreeItem(FreeItemText);
    for (size_t i = 0; i < rows.size(); ++i)
        list->AddItem(StrDuplicate(rows[i].label.c_str()), nullptr, static_cast<uint32_t>(i), 0, list->ItemCount(), 1);
    list->SetItemCount(list->ItemCount(), 1);
}

void FillCatalogueCombo(CUIComboBox* combo, const TCatalogueRows& rows, bool notify) {
    if (!combo) return;
    FillCatalogueList(combo->List(), rows);
    // The list is filled first so that the selection refers to the new rows: the first row, or -1
    // when there are none.
    combo->SetSelection(rows.empty() ? -1 : 0, notify ? 1 : 0);
}

int32_t SelectedCatalogueRow(CUISList* list) {
    if (!list) return -1;
    const int32_t i = list->GetFirstSelected();
    const TListItem* item = list->Item(i);
    // Answers the catalogue index stored with the item, not its position in the list, so it can
    // index the rows the menu kept.
    return item ? static_cast<int32_t>(item->user1) : -1;
}

int32_t SelectedCatalogueRow(CUIComboBox* combo) {
    if (!combo || !combo->List()) return -1;
    const TListItem* item = combo->List()->Item(combo->GetSelection());
    return item ? static_cast<int32_t>(item->user1) : -1;
}
