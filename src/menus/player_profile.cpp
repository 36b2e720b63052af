/*
 * Keeps each player profile as an ini file in its own folder under "profiles/" and chooses the one
 * to start with. Read and Write carry the fields between the object and the ini, while
 * AddGameToHistory edits the ini itself and then renews the game count and check that Read
 * compares with the recomputed history. Startup tries the stored default, then the profiles found
 * on disk, then makes a new one. Lists own their profiles, so a caller takes one out and clears
 * the rest. The constants pointer is shared state handed to each history reading.
 */
#include "menus/player_profile.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "game/objects/sc_registry.h"
#include "platform/os_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace player_profile_detail {

// Owned here: setting another profile, or null, destroys the old one, and pointers got from
// GetCurrentPlayerProfile die with it.
std::unique_ptr<CZRPlayerProfile> g_Current;
// Borrowed and not freed here, so it has to outlive the profile reads and history updates that use
// it.
const CHashIni* g_Constants = nullptr;

// The rank's name is shown in the game's language.
CTextTable* Texts() { return GetLanguageList()->GetMainTable(); }

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Ignores case: "Annabel" starts with "ANNA", while "Ann" does not because it is shorter.
bool StartsFolded(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameFolded(text.substr(0, prefix.size()), prefix);
}

// Explicit ranges keep the answer independent of the locale; the bytes of accented UTF-8 letters
// fail, and so do '/' and '.'.
bool PlainChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

// A name that can be its own folder: ASCII letters, digits and spaces, and not blank.
bool PlainName(const std::string& name) {
    // Catches the empty name too, which all_of below would accept.
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    return std::all_of(name.begin(), name.end(), PlainChar);
}

std::string IniPath(const std::string& folder) { return folder + "/" + kPlayerIni; }

ErrName ReadInt(const CHashIni& ini, const char* key, int32_t* out) { return ini.GetInt("Player", key, out); }

// Keeps at most limit bytes of the value. A missing key is an error and leaves *out as it was.
ErrName ReadText(const CHashIni& ini, const char* key, std::string* out, size_t limit) {
    const char* v = ini.GetValue("Player", key);
    if (!v) return ERR_NOTFOUND;
    *out = std::string(v, std::min(std::strlen(v), limit));
    return nullptr;
}

// A row of eight digits.
ErrName ReadDigits(const CHashIni& ini, const char* key, uint8_t (&row)[kSetupSlots]) {
    const char* v = ini.GetValue("Player", key);
    if (!v) return ERR_NOTFOUND;
    // Shorter or longer rows are refused, so the loop below can index every slot. A bad digit
    // stops it with the earlier slots already stored.
    if (std::strlen(v) != kSetupSlots) return ERR_INVALIDFORMAT;
    for (int i = 0; i < kSetupSlots; ++i) {
        if (v[i] < '0' || v[i] > '9') return ERR_INVALIDFORMAT;
        row[i] = static_cast<uint8_t>(v[i] - '0');
    }
    return nullptr;
}

// The counterpart of ReadDigits. Values above 9 are written as 9, so each slot takes exactly one
// character and the row keeps the length ReadDigits demands.
std::string Digits(const uint8_t (&row)[kSetupSlots]) {
    std::string s(kSetupSlots, '0');
    for (int i = 0; i < kSetupSlots; ++i) s[i] = static_cast<char>('0' + std::min<uint8_t>(row[i], 9));
    return s;
}

// Unsigned decimal, the whole text.
bool ParseCount(const char* text, uint32_t* out) {
    if (!text || !*text) return false;
    // Summed in 64 bits and checked after each digit, so the sum cannot wrap: "4294967295" is
    // accepted, "4294967296" is refused. *out changes only on success.
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// The names of the entries of "profiles/" (folders and files alike: either blocks a new folder).
std::vector<std::string> ListProfilesFolder(bool foldersOnly) {
    std::vector<std::string> names;
    TFindData fd;
    ErrName err = FileFindFirst(&fd, "profiles/");
    // With no service there is no search to step or close. The caller gets an empty list, just as
    // for an empty folder.
    if (!fd.service) return names;
    for (; !err; err = FileFindNext(&fd)) {
        if (!fd.name || !std::strcmp(fd.name, ".") || !std::strcmp(fd.name, "..")) continue;
        if (foldersOnly && !(fd.attributes & FILE_ATTR_DIRECTORY)) continue;
        names.emplace_back(fd.name);
    }
    // Reached whichever error ended the loop; the names gathered up to then are kept.
    FileFindClose(&fd);
    return names;
}

// Makes "profiles" when it cannot be listed.
ErrName MakeProfilesFolder() {
    TFindData fd;
    const ErrName err = FileFindFirst(&fd, "profiles/");
    if (fd.service) FileFindClose(&fd);
    // Both answers prove that the folder can be listed: an entry was found, or the listing ended
    // at once because it is empty.
    if (err == nullptr || err == ERR_NOMOREFILES) return nullptr;
    const ErrName made = FileMkDir("", kProfilesFolder);
    return made == ERR_ALREADYEXISTS ? nullptr : made;
}

// The operating-system path of a mounted path (the leaf may be missing); "" when the mount
// cannot say.
std::string OSPath(const char* path) {
    char full[4096];
    if (FileQuery(path, QUERY_FULLPATH, full, sizeof full)) return {};
    return full;
}

}  // namespace player_profile_detail

using namespace player_profile_detail;

CZRPlayerProfile* GetCurrentPlayerProfile() { return g_Current.get(); }
void SetCurrentPlayerProfile(std::unique_ptr<CZRPlayerProfile> profile) { g_Current = std::move(profile); }
void SetProfileConstants(const CHashIni* constants) { g_Constants = constants; }

ErrName SaveIniReplacing(CHashIni& ini, const char* path) {
    return ini.SaveReplacing(path);
}

// The part after the last slash: "profiles/ANNA" gives "ANNA". A path without a slash comes back
// whole.
std::string CZRPlayerProfile::FolderName() const {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// out may be null when only the count is wanted.
int32_t CZRPlayerProfile::GetFavourite(std::string* out) const {
    if (out) *out = favourite;
    return favouriteCount;
}

// Stops at the first required key that is missing or malformed. The path and the fields read so
// far are already overwritten by then, so a failed object is a mixture; the callers here drop it.
ErrName CZRPlayerProfile::Read(const char* folder) {
    path = folder ? folder : "";
    CHashIni ini(1000, 100);
    if (ErrName err = ini.Load(IniPath(path).c_str())) return err;
    const char* n = ini.GetValue("Player", "name");
    const char* f = ini.GetValue("Player", "fav");
    if (!n || !f) return ERR_UNKNOWN;
    name = n;
    int32_t storedHash = 0, fval = 0;
    if (ErrName err = ReadInt(ini, "color", &color)) return err;
    if (ErrName err = ReadInt(ini, "race", &race)) return err;
    if (ErrName err = ReadInt(ini, "games", &games)) return err;
    if (ErrName err = ReadInt(ini, "hash", &storedHash)) return err;
    // The ini holds the check as a signed number. The cast brings back the unsigned 32-bit value,
    // and Write casts the other way.
    check = static_cast<uint32_t>(storedHash);
    favourite = f;
    if (ErrName err = ReadInt(ini, "fval", &fval)) return err;
    favouriteCount = fval;

    // Starts again from defaults, so nothing of an earlier read survives in keys that may be
    // absent.
    setup = TZRProfileSetup{};
    TZRProfileSetup& s = setup;
    const struct {
        const char* key;
        int32_t* value;
    } flags[] = {{"nobonus", &s.nobonus},           {"nofogofwar", &s.nofogofwar},
                 {"noexploration", &s.noexploration}, {"sharedcontrol", &s.sharedcontrol},
                 {"sharedsupport", &s.sharedsupport}, {"randommap", &s.randommap}};
    for (const auto& k : flags)
        if (ErrName err = ReadInt(ini, k.key, k.value)) return err;
    if (ErrName err = ReadText(ini, "mapname", &s.mapname, 91)) return err;
    const struct {
        const char* key;
        int32_t* value;
    } numbers[] = {{"randommapflags", &s.randommapflags}, {"mapsize", &s.mapsize},
                   {"startinggold", &s.startinggold},     {"worldpop", &s.worldpop},
                   {"maxplayers", &s.maxplayers}};
    for (const auto& k : numbers)
        if (ErrName err = ReadInt(ini, k.key, k.value)) return err;
    if (ErrName err = ReadText(ini, "victorycond", &s.victorycond, 31)) return err;
    if (ErrName err = ReadText(ini, "victorytreshold", &s.victorytreshold, 15)) return err;
    if (ErrName err = ReadInt(ini, "gamespeed", &s.gamespeed)) return err;
    if (ErrName err = ReadInt(ini, "season", &s.season)) return err;
    if (ErrName err = ReadDigits(ini, "control", s.control)) return err;
    // "lastrace" has two forms, a single number for a random map and a row of digits otherwise, so
    // randommap has to be read before it.
    if (s.randommap) {
        if (ErrName err = ReadInt(ini, "lastrace", &s.lastraceRandom)) return err;
    } else if (ErrName err = ReadDigits(ini, "lastrace", s.lastrace)) {
        return err;
    }
    // The one optional row: without the key, the default set above stays. A row that is present
    // but malformed still fails the read.
    if (ini.GetValue("Player", "indexmap")) {
        if (ErrName err = ReadDigits(ini, "indexmap", s.indexmap)) return err;
    }
    if (ErrName err = ReadDigits(ini, "difficulties", s.difficulties)) return err;
    if (ErrName err = ReadDigits(ini, "profile", s.profile)) return err;

    // Every slot exists before the loop so that it can index them; the resize after the loop trims
    // the list to the count.
    players.assign(kSetupSlots, TZRProfilePlayer{});
    int32_t count = 0;
    if (ErrName err = ini.GetInt("Players", "Count", &count)) return err;
    // Keeps the loop inside the slots allotted above: -3 becomes 0, and 20 becomes kSetupSlots.
    count = std::clamp(count, 0, kSetupSlots);
    for (int32_t i = 0; i < count; ++i) {
        char section[24];
        std::snprintf(section, sizeof section, "Player %d", i);
        TZRProfilePlayer& p = players[static_cast<size_t>(i)];
        const char* pn = ini.GetValue(section, "plrname");
        if (!pn) return ERR_NOTFOUND;
        p.name = pn;
        const struct {
            const char* key;
            int32_t* value;
        } fields[] = {{"plrteam", &p.team},     {"plrcolor", &p.color}, {"plrbonus", &p.bonus},
                      {"plrnation", &p.nation}, {"plrtype", &p.type}};
        for (const auto& k : fields)
            if (ErrName err = ini.GetInt(section, k.key, k.value)) return err;
    }
    players.resize(static_cast<size_t>(count));

    unitCounts.clear();
    for (TIniKey* k = ini.GetFirstKey("favmap"); k; k = CHashIni::GetNextKey(k)) {
        uint32_t n = 0;
        // An entry whose count is not a plain 32-bit number is passed over and does not fail the
        // read.
        if (ParseCount(CHashIni::GetKeyValue(k), &n)) unitCounts[CHashIni::GetKeyName(k)] = n;
    }

    if (ErrName err = stats.ReadHistory(ini, g_Constants, Texts())) return err;
    // The stored check and game count must equal those recomputed from the history in the same
    // file. Code that changes the history therefore has to renew both keys before saving, as
    // AddGameToHistory does.
    if (stats.check != check || static_cast<uint32_t>(games) != stats.Games()) return ERR_UNKNOWN;
    return nullptr;
}

// A null folder writes to the current path; any other becomes the new path. Only the setup, player
// and summary keys are set here, while the game history and "favmap" belong to AddGameToHistory.
ErrName CZRPlayerProfile::Write(const char* folder) {
    if (folder) path = folder;
    const std::string file = IniPath(path);
    CHashIni ini(1000, 100);
    // Loading first keeps the sections that are not set below, the history among them. The result
    // is ignored because a new profile has no file yet.
    ini.Load(file.c_str());
    const TZRProfileSetup& s = setup;
    const auto text = [&ini](const char* key, const std::string& value) { return ini.SetString("Player", key, value.c_str()); };
    const auto number = [&ini](const char* key, int32_t value) { return ini.SetInt("Player", key, value); };
    const std::pair<const char*, int32_t> flags[] = {
        {"nobonus", s.nobonus},           {"nofogofwar", s.nofogofwar},       {"noexploration", s.noexploration},
        {"sharedcontrol", s.sharedcontrol}, {"sharedsupport", s.sharedsupport}, {"randommap", s.randommap}};
    const std::pair<const char*, int32_t> numbers[] = {{"randommapflags", s.randommapflags}, {"mapsize", s.mapsize},
                                                       {"startinggold", s.startinggold},     {"worldpop", s.worldpop},
                                                       {"maxplayers", s.maxplayers}};
    // From here on the first error sticks: each later step is skipped while err is set, and the
    // return below comes before anything is saved.
    ErrName err = text("name", name);
    if (!err) err = number("color", color);
    if (!err) err = number("race", race);
    if (!err) err = number("games", games);
    if (!err) err = number("hash", static_cast<int32_t>(check));
    if (!err) err = text("fav", favourite);
    if (!err) err = number("fval", favouriteCount);
    for (const auto& k : flags)
        if (!err) err = number(k.first, k.second);
    // The same limit as in Read, so the file holds no more than a later read would keep.
    if (!err) err = text("mapname", s.mapname.substr(0, 91));
    for (const auto& k : numbers)
        if (!err) err = number(k.first, k.second);
    if (!err) err = text("victorycond", s.victorycond.substr(0, 31));
    if (!err) err = text("victorytreshold", s.victorytreshold.substr(0, 15));
    if (!err) err = number("gamespeed", s.gamespeed);
    if (!err) err = number("season", s.season);
    if (!err) err = text("control", Digits(s.control));
    // Must pick the form by randommap just as Read does, or the next read would take a row for a
    // number or the reverse.
    if (!err) err = s.randommap ? number("lastrace", s.lastraceRandom) : text("lastrace", Digits(s.lastrace));
    if (!err) err = text("indexmap", Digits(s.indexmap));
    if (!err) err = text("difficulties", Digits(s.difficulties));
    if (!err) err = text("profile", Digits(s.profile));
    // Count and the number of sections written agree. "Player n" sections left from a longer list
    // may stay in the file, but Read stops at Count.
    const size_t count = std::min<size_t>(players.size(), kSetupSlots);
    if (!err) err = ini.SetInt("Players", "Count", static_cast<int32_t>(count));
    for (size_t i = 0; i < count && !err; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "Player %zu", i);
        const TZRProfilePlayer& p = players[i];
        err = ini.SetString(section, "plrname", p.name.c_str());
        if (!err) err = ini.SetInt(section, "plrteam", p.team);
        if (!err) err = ini.SetInt(section, "plrcolor", p.color);
        if (!err) err = ini.SetInt(section, "plrbonus", p.bonus);
        if (!err) err = ini.SetInt(section, "plrnation", p.nation);
        if (!err) err = ini.SetInt(section, "plrtype", p.type);
    }
    if (err) return err;
    // A file made read-only by hand is written all the same.
    if (const std::string os = OSPath(file.c_str()); !os.empty() && FileExists(file.c_str()))
        os::SetOwnerWritable(os, true);
    return SaveIniReplacing(ini, file.c_str());
}

// Puts one game into the ini's history and works out the favourite, the game count and the check
// again. The file is saved only at the end, so a history that cannot be read back leaves the file
// on disk untouched, though the favourite and unit counts in memory have already moved on.
ErrName CZRPlayerProfile::AddGameToHistory(const CZRPlayerStats& record) {
    CZRPlayerStats copy = record;
    const std::string file = IniPath(path);
    CHashIni ini(1000, 100);
    ini.Load(file.c_str());

    // The section: the first of game0 .. game(games-1) with this id, else the next one.
    char section[32];
    // Starts as "not found". With games = 3, a matching id in game1 gives 1; with no match it
    // stays 3 and the record goes to game3.
    int32_t at = games;
    for (int32_t i = 0; i < games; ++i) {
        std::snprintf(section, sizeof section, "game%d", i);
        const char* id = ini.GetValue(section, "id");
        if (id && copy.id == id) {
            at = i;
            break;
        }
    }
    std::snprintf(section, sizeof section, "game%d", at);

    // The totals restart from the file, not from memory. Classes the registry does not know are
    // left out, and without a registry all the stored counts are.
    unitCounts.clear();
    const CZRSCRegistry* registry = GetSCRegistry();
    for (TIniKey* k = ini.GetFirstKey("favmap"); k; k = CHashIni::GetNextKey(k)) {
        uint32_t n = 0;
        const char* cls = CHashIni::GetKeyName(k);
        if (registry && registry->FindClass(cls) && ParseCount(CHashIni::GetKeyValue(k), &n)) unitCounts[cls] = n;
    }
    // A class not yet in the totals starts from zero.
    for (const auto& [cls, n] : copy.unitCounts) unitCounts[cls] += n;
    // Equal counts keep the class that comes first by name.
    bool any = false;
    // The any flag lets the first class win even with a count of 0. After that only a larger count
    // replaces it: 4, 7, 7 ends on the second class.
    uint32_t best = 0;
    for (const auto& [cls, n] : unitCounts) {
        if (!any || n > best) {
            favourite = cls;
            best = n;
            any = true;
        }
    }
    // With no classes at all, the favourite and its count keep their former values.
    if (any) favouriteCount = static_cast<int32_t>(best);
    // Emptied before it is refilled; otherwise the classes left out above would linger in the
    // file.
    ini.DeleteSection("favmap");
    for (const auto& [cls, n] : unitCounts) {
        // Room enough for the largest 32-bit count, ten digits and the terminator.
        char v[16];
        std::snprintf(v, sizeof v, "%u", n);
        ini.SetString("favmap", cls.c_str(), v);
    }

    copy.WriteIni(section, ini);
    TZRProfileSummary updated;
    // Reads the ini in memory, with the new record already in it, so the game count and check
    // describe exactly the history about to be saved.
    if (ErrName err = updated.ReadHistory(ini, g_Constants, Texts())) return err;
    games = static_cast<int32_t>(updated.Games());
    check = updated.check;
    stats = updated;
    // The file's own check follows its history, so the file reads back between here and the
    // next Write.
    ini.SetInt("Player", "games", games);
    ini.SetInt("Player", "hash", static_cast<int32_t>(check));
    return SaveIniReplacing(ini, file.c_str());
}

// Fills *out only when the default was read in full; on an error the caller's pointer is
// unchanged.
ErrName LoadDefaultProfile(std::unique_ptr<CZRPlayerProfile>* out) {
    CHashIni ini(10, 10);
    if (ErrName err = ini.Load(kProfilesList)) return err;
    const char* value = ini.GetValue("", "default");
    if (!value) return ERR_UNKNOWN;
    // Only a direct child of "profiles" whose name could have been made here.
    const std::string path = value;
    const std::string prefix = std::string(kProfilesFolder) + "/";
    // "profiles/ANNA" passes. "profiles/a/b" fails because a slash is not a plain character, and a
    // path outside "profiles/" fails the prefix test.
    if (path.compare(0, prefix.size(), prefix) != 0 || !IsValidProfileFolder(path.substr(prefix.size()))) {
        LogMessage("%s: default \"%s\" is not a profile folder", kProfilesList, value);
        return ERR_UNKNOWN;
    }
    auto profile = std::make_unique<CZRPlayerProfile>();
    if (ErrName err = profile->Read(path.c_str())) return err;
    *out = std::move(profile);
    return nullptr;
}

ErrName SaveDefaultProfile(const CZRPlayerProfile* profile) {
    if (!profile) return ERR_UNKNOWN;
    CHashIni ini(10, 10);
    // A failed load is ignored, so a missing list simply starts empty; when there is one, its
    // other entries are kept.
    ini.Load(kProfilesList);
    if (ErrName err = ini.SetString("", "default", profile->path.c_str())) return err;
    return SaveIniReplacing(ini, kProfilesList);
}

ErrName LoadStartupProfile(std::unique_ptr<CZRPlayerProfile>* out, const char* playerName) {
    // A null ErrName is success, so this returns when the default loaded. Any failure falls
    // through to the search below.
    if (!LoadDefaultProfile(out)) return nullptr;
    if (ErrName err = MakeProfilesFolder()) return err;
    TZRProfileList list;
    // The result is ignored on purpose: one unreadable profile must not hide the others, and an
    // empty list is dealt with next.
    EnumerateProfiles(&list);
    if (list.empty()) {
        if (ErrName err = CreateProfile(&list, playerName)) return err;
    }
    if (list.empty()) return ERR_UNKNOWN;
    *out = std::move(list.front());
    // The first slot is null after the move; clearing the list destroys the remaining profiles.
    DeleteProfileList(&list);
    return nullptr;
}

ErrName LoadProfileByName(std::unique_ptr<CZRPlayerProfile>* out, const char* playerName) {
    if (ErrName err = MakeProfilesFolder()) return err;
    TZRProfileList list;
    EnumerateProfiles(&list);
    int32_t index = FindProfileIndex(list, playerName);
    if (index < 0) {
        if (ErrName err = CreateProfile(&list, playerName)) return err;
        // CreateProfile appends, so the new profile is the last entry.
        index = static_cast<int32_t>(list.size()) - 1;
    }
    *out = TakeProfileAt(&list, index);
    DeleteProfileList(&list);
    return *out ? nullptr : ERR_UNKNOWN;
}

// Appends to the list without clearing it. A profile that fails to read is logged and skipped; the
// error returned then means "some were skipped", and the list still holds the good ones.
ErrName EnumerateProfiles(TZRProfileList* list) {
    ErrName result = nullptr;
    for (const std::string& folder : ListProfilesFolder(true)) {
        auto profile = std::make_unique<CZRPlayerProfile>();
        const std::string path = std::string(kProfilesFolder) + "/" + folder;
        if (ErrName err = profile->Read(path.c_str())) {
            LogMessage("Profile %s skipped: %s", path.c_str(), err);
            result = ERR_UNKNOWN;
            continue;
        }
        list->push_back(std::move(profile));
    }
    return result;
}

// Uses a plain name as it is, cut to kProfileFolderMax, when no existing entry equals it.
// Otherwise it adds letters one at a time, each the letter that the fewest competing names have at
// that position, until a letter is unused or the length limit is reached. Case is ignored
// throughout.
std::string ProfileFolderName(const std::string& playerName, const std::vector<std::string>& existing) {
    std::string folder;
    std::vector<std::string> candidates;
    if (PlainName(playerName)) {
        folder = playerName.substr(0, kProfileFolderMax);
        const bool taken =
            std::any_of(existing.begin(), existing.end(), [&](const std::string& e) { return SameFolded(e, folder); });
        if (!taken) return folder;
        // Cut back before letters are added. Only names that begin with this stem can clash, so
        // only they become candidates.
        folder.resize(std::min(folder.size(), kProfileFolderShort));
        for (const std::string& e : existing)
            if (StartsFolded(e, folder)) candidates.push_back(e);
    } else {
        // A name that cannot be a folder is replaced by the stem "A". With nothing existing the
        // result is "A"; with "ANNA" and "BOB" the second letters N and O are counted, A is free,
        // and the result is "AA".
        folder = "A";
        candidates = existing;
    }
    while (!candidates.empty() && folder.size() < kProfileFolderMax) {
        const size_t at = folder.size();
        uint32_t counts[26] = {};
        for (const std::string& c : candidates) {
            // A name that ends before this position cannot equal the longer folder being built.
            if (c.size() <= at) continue;
            const char u = Upper(c[at]);
            if (u >= 'A' && u <= 'Z') ++counts[u - 'A'];
        }
        int best = 0;
        // The strict comparison gives ties to the earliest letter. With the stem "ANNA" and "ANNA"
        // and "ANNAA" taken, A counts one and B none, so the result is "ANNAB".
        for (int i = 1; i < 26; ++i)
            if (counts[i] < counts[best]) best = i;
        const char letter = static_cast<char>('A' + best);
        folder += letter;
        // No candidate has this letter here, so the folder already differs from them all.
        if (counts[best] == 0) break;
        std::vector<std::string> next;
        // Only names that share the chosen letter can still clash at the next position.
        for (const std::string& c : candidates)
            if (c.size() > at && Upper(c[at]) == letter) next.push_back(c);
        candidates.swap(next);
    }
    return folder;
}

// Used before a stored path is read or a folder is deleted. Separators and dots are not plain
// characters, so ".." or a nested path cannot pass.
bool IsValidProfileFolder(const std::string& folder) {
    return !folder.empty() && folder.size() <= kProfileFolderMax && PlainName(folder);
}

// Writes a fresh profile and reads it back, so the list receives what the file holds. Nothing is
// appended if a step fails.
ErrName CreateProfile(TZRProfileList* list, const char* playerName) {
    const std::string name = playerName ? playerName : "";
    // Plain files are counted as well as folders, since either would block the new name; the
    // folders of profiles already in the list are added next.
    std::vector<std::string> existing = ListProfilesFolder(false);
    for (const auto& p : *list) existing.push_back(p->FolderName());
    const std::string folder = ProfileFolderName(name, existing);
    if (ErrName err = FileMkDir("profiles/", folder.c_str()); err && err != ERR_ALREADYEXISTS) return err;
    auto profile = std::make_unique<CZRPlayerProfile>();
    profile->name = name;
    const std::string path = std::string(kProfilesFolder) + "/" + folder;
    if (ErrName err = profile->Write(path.c_str())) return err;
    if (ErrName err = profile->Read(path.c_str())) return err;
    list->push_back(std::move(profile));
    return nullptr;
}

// A valid index always loses its list entry, even when the folder is refused or cannot be removed;
// the result tells the caller about the disk.
ErrName DeleteProfileAt(TZRProfileList* list, int32_t index) {
    CZRPlayerProfile* profile = GetProfileAt(*list, index);
    if (!profile) return ERR_BADPARAMS;
    ErrName result = nullptr;
    const std::string folder = profile->FolderName();
    const std::string prefix = std::string(kProfilesFolder) + "/";
    // Only a direct child of "profiles"; the tree removal unlinks symbolic links without
    // following them.
    const std::string root = OSPath("profiles/");
    // The whole path is compared because FolderName keeps only the last part: "profiles/x/ANNA"
    // would otherwise pass as "ANNA". An empty root is refused, as the path built from it would
    // start at the file system's root.
    if (profile->path != prefix + folder || !IsValidProfileFolder(folder) || root.empty()) {
        LogMessage("Profile %s not deleted: not a profile folder", profile->path.c_str());
        result = ERR_UNKNOWN;
    } else {
        std::string base = root;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // The listing's own spelling of the folder.
        std::string actual = folder;
        // Matches without regard to case, so a path with "Anna" finds an entry "ANNA" where the
        // file system tells them apart.
        for (const std::string& e : ListProfilesFolder(false))
            if (SameFolded(e, folder)) actual = e;
        if (os::RemoveTree(base + "/" + actual)) result = ERR_UNKNOWN;
    }
    // Destroys the profile, so neither the local pointer nor one a caller got from GetProfileAt
    // may be used after this.
    list->erase(list->begin() + index);
    return result;
}

// Changes only the name inside the ini. The folder keeps its old name, so a stored default path
// still leads to it.
ErrName RenameProfileAt(TZRProfileList* list, int32_t index, const char* newName) {
    CZRPlayerProfile* profile = GetProfileAt(*list, index);
    if (!profile || !newName) return ERR_BADPARAMS;
    profile->name = newName;
    return profile->Write();
}

// Exact and case-sensitive, unlike the folder comparisons. The first match wins, and a null name
// gives -1.
int32_t FindProfileIndex(const TZRProfileList& list, const char* playerName) {
    for (size_t i = 0; i < list.size(); ++i)
        if (playerName && list[i]->name == playerName) return static_cast<int32_t>(i);
    return -1;
}

// The sign is tested before the cast, which would turn -1 into a huge index. The list keeps
// ownership of what is returned.
CZRPlayerProfile* GetProfileAt(const TZRProfileList& list, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].get() : nullptr;
}

// Ownership passes to the caller and the emptied slot is erased, so later entries move down by
// one. A bad index gives null and leaves the list alone.
std::unique_ptr<CZRPlayerProfile> TakeProfileAt(TZRProfileList* list, int32_t index) {
    if (!GetProfileAt(*list, index)) return nullptr;
    std::unique_ptr<CZRPlayerProfile> p = std::move((*list)[static_cast<size_t>(index)]);
    list->erase(list->begin() + index);
    return p;
}

void DeleteProfileList(TZRProfileList* list) { list->clear(); }
