/*
 * Turns each player's bonus index into a running script. ListBonusScripts builds the ordered list,
 * ApplyBonuses looks the indices up in it, and RunBonusScript compiles the chosen path and starts
 * it in the player's slot. The paths in m_Compiled link play and saving: they stop a second forced
 * compilation, and Persist writes them so that a load can compile the same scripts before the base
 * class restores its part.
 */
#include "game/buildings/player_bonus.h"

#include "engine/core/le.h"
#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "script/script_library.h"

#include <algorithm>
#include <cstring>

ZR_IMPLEMENT_CLASS(CZRPlayerBonus, CZRScriptable, "CZRPlayerBonus")

const char kBonusScriptFolder[] = "Data/BonusScripts";
const char kBonusScriptSignature[] = "void, Settlement set, int playerid";

namespace player_bonus_detail {

// Far more scripts than a bonus folder holds: a saved count beyond it is no bonus list.
constexpr int32_t kMaxSavedScripts = 4096;

// These errors mean that there is nothing more to list; ListBonusScripts logs any other.
bool EndsListing(ErrName err) { return err == ERR_NOTFOUND || err == ERR_FILENOTFOUND || err == ERR_NOMOREFILES; }

// The file name up to its first dot, upper-case letters after the first character lowered unless
// they follow a space.
std::string DisplayName(const std::string& file) {
    // "02 FOOD.zs" is cut to "02 FOOD"; the F follows a space and stays, the rest is lowered,
    // giving "02 Food". A name without a dot is kept whole.
    std::string name = file.substr(0, file.find('.'));
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z' && name[i - 1] != ' ') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

bool HasScriptExtension(const std::string& file) {
    // The extension starts at the first dot, so "old.zs.bak" has the extension "zs.bak" and is
    // refused.
    const size_t dot = file.find('.');
    return dot != std::string::npos && StrCompareNoCase(file.c_str() + dot + 1, "zs") == 0;
}

std::string Translate(const std::string& text) {
    CZRLanguageList* languages = GetLanguageList();
    CTextTable* table = languages ? languages->GetMainTable() : nullptr;
    return table ? std::string(table->Translate(text.c_str())) : text;
}

// Scans the folder again on each call and compares paths exactly, including case.
bool IsListed(const std::string& path) {
    std::vector<TBonusScriptEntry> list;
    CZRPlayerBonus::ListBonusScripts(&list);
    for (const TBonusScriptEntry& e : list)
        if (e.path == path) return true;
    return false;
}

}  // namespace player_bonus_detail

CZRPlayerBonus::CZRPlayerBonus(CZRThreadManager* scheduler) : CZRScriptable(scheduler, false, true, true) {
    // The player index doubles as the script slot, so there must be a slot for each index that
    // RunBonusScript accepts.
    SetMaxScripts(kBonusScriptSlots);
}

void CZRPlayerBonus::ListBonusScripts(std::vector<TBonusScriptEntry>* list) {
    using namespace player_bonus_detail;
    list->clear();
    TFindData fd;
    ErrName err = FileFindFirst(&fd, kBonusScriptFolder);
    while (!err) {
        if (fd.name && !(fd.attributes & FILE_ATTR_DIRECTORY) && HasScriptExtension(fd.name))
            list->push_back(TBonusScriptEntry{DisplayName(fd.name), std::string(kBonusScriptFolder) + "/" + fd.name});
        err = FileFindNext(&fd);
    }
    // Entries found before a failure are kept, sorted and returned.
    if (!EndsListing(err)) LogMessage("Bonus scripts: listing %s failed: %s", kBonusScriptFolder, err);
    FileFindClose(&fd);
    // Peers index this list: the order must not depend on the listing's or the sort's whims.
    std::stable_sort(list->begin(), list->end(), [](const TBonusScriptEntry& a, const TBonusScriptEntry& b) {
        // Names are compared as text, so "10 Gold Rush" would come before "2 Food"; leading
        // numbers need equal width.
        return a.name != b.name ? a.name < b.name : a.path < b.path;
    });
    // Shortening and translating wait until after the sort, so a peer's language cannot change the
    // indices. Only the first word goes: "10 Gold Rush" becomes "Gold Rush", but a file named
    // "Gold Rush.zs" would show as "Rush".
    for (TBonusScriptEntry& e : *list) {
        const size_t space = e.name.find(' ');
        if (space != std::string::npos) e.name.erase(0, space + 1);
        e.name = Translate(e.name);
    }
}

void CZRPlayerBonus::RunBonusScript(int32_t player, const std::string& path, CZRSettlement* settlement) {
    if (player < 0 || player >= static_cast<int32_t>(kBonusScriptSlots)) return;
    // A script compiled already in this game is not compiled again: a forced compilation would
    // free the code that another player's bonus thread is running.
    const bool known = std::find(m_Compiled.begin(), m_Compiled.end(), path) != m_Compiled.end();
    if (ErrName err = GetScriptLibrary().LoadFile(path.c_str(), path.c_str(), kBonusScriptSignature, !known)) {
        (void)err;
        CLog* log = GetLog();
        if (log && log->IsEnabled()) log->Print("\r\n Error compiling bonus script %s", path.c_str());
        return;
    }
    // Only a successful compilation is recorded. A broken script chosen by two players is
    // therefore tried and logged twice, and is never written to a saved game.
    if (!known) m_Compiled.push_back(path);
    // The settlement argument is six bytes: a 16-bit little-endian handle, then four zero bytes.
    // Handle 0x0012 is stored as 12 00 00 00 00 00; 0xFFFF stands for no settlement, and the
    // script then sees set.IsValid as false.
    uint8_t value[6];
    StoreLE16(value, settlement ? static_cast<uint16_t>(settlement->GetHandle()) : 0xFFFF);
    StoreLE32(value + 2, 0);
    // Scripts count players from 1, so player 0 is passed as 1.
    const int32_t number = player + 1;
    const ScriptArg args[2] = {ScriptArg::Value(value, 6), ScriptArg::Value(&number, 4)};
    if (ErrName err = RunScript(static_cast<uint32_t>(player), path.c_str(), 0, 100, args, 2))
        LogMessage("Bonus script %s not started: %s", path.c_str(), err);
}

void CZRPlayerBonus::ApplyBonuses(const TZRBonusSettings& settings) {
    std::vector<TBonusScriptEntry> list;
    ListBonusScripts(&list);
    // Yields null for an index outside the list: with four entries 0 to 3 are valid, while -1 and
    // 4 choose nothing.
    auto choice = [&](int32_t i) -> const TBonusScriptEntry* {
        const int32_t k = settings.playerdata[i].bonus;
        return k >= 0 && k < static_cast<int32_t>(list.size()) ? &list[static_cast<size_t>(k)] : nullptr;
    };
    bool served[kBonusScriptSlots] = {};
    if (CZRMap* map = GetCurrentMap())
        for (int32_t n = 0; n < map->GetSettlementCount(); ++n) {
            auto* s = ZrCast<CZRSettlement>(map->GetSettlement(n));
            if (!s) continue;
            const int32_t i = s->GetPlayer();
            // Skips owners without a bonus slot and players whose first town hall was found
            // already.
            if (i < 0 || i >= static_cast<int32_t>(kBonusScriptSlots) || served[i]) continue;
            const CZRBuilding* central = s->GetCentralBuilding();
            const CZRScriptClass* cls = central ? central->GetScriptClass() : nullptr;
            if (!cls || !cls->IsHeirOf("BaseTownhall")) continue;
            // Set even if the player chose no bonus, so neither a later town hall nor the second
            // pass considers this player again.
            served[i] = true;
            if (const TBonusScriptEntry* e = choice(i)) RunBonusScript(i, e->path, s);
        }
    for (int32_t i = 0; i < static_cast<int32_t>(kBonusScriptSlots); ++i) {
        if (served[i] || settings.playerdata[i].control == 4) continue;  // 4: the slot is disabled
        // Reached by players without a town hall, such as one holding only a village; the script
        // still runs, but with no settlement to give anything to.
        if (const TBonusScriptEntry* e = choice(i)) RunBonusScript(i, e->path, nullptr);
    }
}

void CZRPlayerBonus::Persist(CZRPersistStream& stream) {
    using namespace player_bonus_detail;
    {
        CZRPersistSection section(stream, "compiledscripts");
        // Holds the real count when saving; when loading, PersistInt overwrites it.
        int32_t count = static_cast<int32_t>(m_Compiled.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistInt(count, "count");
        }
        if (stream.IsLoading) {
            // Checked before the resize, since a negative count would become a huge size_t.
            if (count < 0 || count > kMaxSavedScripts) throw CZRPersistException(ERR_INVALIDFORMAT);
            // Creates empty strings for the shared loop below to fill when loading.
            m_Compiled.assign(static_cast<size_t>(count), std::string());
        }
        for (std::string& path : m_Compiled) {
            CZRPersistXMLSection object(stream, "object");
            stream.PersistString(path, "bonusscript");
        }
        if (stream.IsLoading)
            for (const std::string& path : m_Compiled) {
                // Only a bonus of this game's folder may be compiled and run from a saved game.
                if (!IsListed(path)) throw CZRPersistException(ERR_INVALIDFORMAT);
                // Forcing the compilation is possible here because no bonus thread of this object
                // has been restored yet.
                if (GetScriptLibrary().LoadFile(path.c_str(), path.c_str(), kBonusScriptSignature, true))
                    throw CZRPersistException(ERR_INVALIDFORMAT);
            }
    }
    // Must stay last: a restored thread goes on in the middle of its script, for example after a
    // Sleep, and needs the compiled code to be there.
    CZRScriptable::Persist(stream);
}
