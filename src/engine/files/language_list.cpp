/*
 * Picks one folder under "local/" as the current language and points fixed prefixes at it, so
 * fonts and local texts are opened by the same paths in every language. Both the choice and the
 * saved state are an index into the folder list, so the methods that set or save it fill the list
 * first. MountLocalData works on a language chosen earlier, and the adventure table is read
 * through the mount it has just made, so mounting comes before loading.
 */
#include "engine/files/language_list.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/mounts.h"
#include "engine/files/trans_fs.h"

namespace {

const char kLocalFolder[] = "local/";
const char kFontsPrefix[] = "fonts/";
const char kGameDataPrefix[] = "LocalGameData/";
const char kMapDataPrefix[] = "LocalMapData/";
const char kMainExport[] = "logs/game.loc.xml";

AdventureNameFn g_AdventureName = nullptr;
CZRLanguageList* g_List = nullptr;

// Unmounts the mount that `prefix` names (when there is one) and destroys its service.
void DropMount(const char* prefix) { UnmountFileService(prefix); }

// Mounts `prefix` as another name for `folder`, replacing what was mounted there.
ErrName RemountTrans(const char* prefix, const std::string& folder) {
    // The result is not looked at, since often nothing is mounted there yet.
    DropMount(prefix);
    return MountTransFS(prefix, folder.c_str());
}

} // namespace

AdventureNameFn SetAdventureNameHook(AdventureNameFn hook) {
    AdventureNameFn old = g_AdventureName;
    g_AdventureName = hook;
    return old;
}

CZRLanguageList::~CZRLanguageList() = default;

void CZRLanguageList::ListLanguages() {
    // An empty list doubles as "not read yet", so while no language folder is found each call
    // looks again.
    if (!m_Languages.empty()) return;
    TFindData fd;
    for (ErrName err = FileFindFirst(&fd, kLocalFolder); !err; err = FileFindNext(&fd)) {
        if (!(fd.attributes & FILE_ATTR_DIRECTORY) || !fd.name) continue;
        std::string name = fd.name;
        for (char& c : name) c = FoldLower(c);
        m_Languages.push_back(std::move(name));
    }
    FileFindClose(&fd);
}

const std::vector<std::string>& CZRLanguageList::GetLanguages() {
    ListLanguages();
    return m_Languages;
}

const char* CZRLanguageList::Current() const {
    // Covers -1, the state before any choice.
    if (m_Current < 0 || static_cast<size_t>(m_Current) >= m_Languages.size()) return "";
    return m_Languages[static_cast<size_t>(m_Current)].c_str();
}

bool CZRLanguageList::SetLanguage(const char* name) {
    if (!name) return false;
    ListLanguages();
    int found = -1;
    for (size_t i = 0; i < m_Languages.size(); ++i) {
        if (StrCompareNoCase(m_Languages[i].c_str(), name) == 0) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (found < 0) return false;
    // Set before the mounts because Current() builds the folder from it. The choice therefore
    // stands even when the fonts fail below and the answer is false.
    m_Current = found;
    const std::string folder = std::string(kLocalFolder) + Current() + "/";

    RemountTrans(kFontsPrefix, folder + "fonts/");
    TFindData fd;
    // Mounting does not show whether the folder holds anything, so a search for a first entry
    // decides whether the common fonts are needed.
    const bool hasFonts = FileFindFirst(&fd, kFontsPrefix) == nullptr;
    FileFindClose(&fd);
    if (!hasFonts && RemountTrans(kFontsPrefix, std::string(kLocalFolder) + "fonts/")) {
        LogMessage("Language font directory not found!");
        return false;
    }

    // Its texts are in the previous language; MountLocalData has to run again to load them in the
    // new one.
    m_Adventure.reset();
    // The table object is emptied and reused, so pointers handed out by GetMainTable stay valid
    // across a change of language.
    if (m_Main) m_Main->Clear();
    else m_Main = CTextTable::CreateWithExport(kMainExport);
    const std::string table = folder + "game.loc.xml";
    if (ErrName err = m_Main->LoadFile(table.c_str())) LogMessage("Unable to load text table %s: %s", table.c_str(), err);
    return true;
}

bool CZRLanguageList::MountLocalData(const char* mapName) {
    // Cleared first, so a call that finds nothing also takes back an earlier success.
    m_LocalFound = false;
    if (!mapName || m_Current < 0) return false;
    const std::string language = Current();

    // Candidates: the running scenario's own texts, then the adventure's. The names are only
    // put together here; the mounted services decide whether they may be reached at all.
    std::string folder = std::string("CurrentGame/local/") + language + "/";
    // The presence of "notes.xml" alone decides. For the adventure "isles" in English the second
    // candidate is "Local/isles/english/".
    if (!FileExists((folder + "notes.xml").c_str())) {
        folder.clear();
        const char* adventure = g_AdventureName ? g_AdventureName() : nullptr;
        if (adventure && *adventure) {
            std::string candidate = std::string("Local/") + adventure + "/" + language + "/";
            if (FileExists((candidate + "notes.xml").c_str())) folder = std::move(candidate);
        }
    }
    if (folder.empty()) return false;
    m_LocalFound = true;

    if (RemountTrans(kGameDataPrefix, folder)) {
        LogMessage("Unable to mount local game folder");
        return false;
    }
    if (RemountTrans(kMapDataPrefix, folder + "maps/" + mapName + "/")) {
        LogMessage("Unable to mount local map folder");
        return false;
    }

    if (m_Adventure) m_Adventure->Clear();
    else m_Adventure = CTextTable::CreateWithExport("");
    m_Adventure->LoadFile("LocalGameData/adventure.loc.xml");  // a map may have notes and no table
    return true;
}

void CZRLanguageList::UnmountLocalData() {
    // From here on OpenTextTable answers null without trying the file.
    m_LocalFound = false;
    DropMount(kGameDataPrefix);
    DropMount(kMapDataPrefix);
    m_Adventure.reset();
}

std::unique_ptr<CTextTable> CZRLanguageList::OpenTextTable(const char* file) {
    if (!m_LocalFound) return nullptr;
    auto table = std::make_unique<CTextTable>();
    // LoadFile answers null on success; after an error the half-made table is freed here.
    if (table->LoadFile(file)) return nullptr;
    return table;
}

TLanguageState CZRLanguageList::GetPersistState() {
    ListLanguages();
    TLanguageState s;
    s.index = m_Current;
    s.found = m_LocalFound ? 1 : 0;
    return s;
}

ErrName CZRLanguageList::SetPersistState(const TLanguageState& state) {
    ListLanguages();
    // -1 is valid and means no choice. With four folders, -1 to 3 are accepted; the sign is tested
    // before the cast, which would turn a negative index into a huge one.
    if (state.index < -1 || (state.index >= 0 && static_cast<size_t>(state.index) >= m_Languages.size()))
        return ERR_INVALIDFORMAT;
    // Only the two fields are restored. Nothing is mounted and no table is loaded.
    m_Current = state.index;
    m_LocalFound = state.found != 0;
    return nullptr;
}

CZRLanguageList* GetLanguageList() {
    if (!g_List) g_List = new CZRLanguageList();
    return g_List;
}

void ResetLanguageList() {
    delete g_List;
    // Cleared so that the next GetLanguageList makes a new list instead of handing out the deleted
    // one.
    g_List = nullptr;
}
