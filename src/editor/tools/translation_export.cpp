/*
 * Writes the translatable texts of the current game into table files below the game's own
 * "local/<language>/" folder. ExportGameTranslation checks the language name, moves an earlier
 * export aside, makes the target folder and hands over to ExportTranslationTables, which covers
 * the game folder first and then each map folder. The source is read through the "CurrentGame/"
 * mount, while the target is addressed through the game's folder name. Folders are made before the
 * tables that go into them. A table that fails does not stop the others; only a refused name or
 * path, or a failed move of the old export, ends the run.
 */
#include "editor/tools/translation_export.h"

#include "engine/core/text.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/files/xml_reader.h"
#include "game/world/world.h"
#include "scenario/conversation.h"
#include "game/objects/item_type.h"
#include "scenario/notes.h"
#include "session/basic_game.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace translation_export_detail {

const char kSourceGame[] = "CurrentGame/";
const char kConvEnding[] = ".conv.xml";
// Written into the tables as the start of each phrase's sound path. Conversations of the game and
// of a map get different prefixes, because they are looked up under different mounts.
const char kGameSoundPrefix[] = "LocalGameData/conversations/";
const char kMapSoundPrefix[] = "LocalMapData/conversations/";

// An empty path becomes "/", not an empty string.
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool EndsWithNoCase(const char* name, const char* ending) {
    const size_t n = std::strlen(name), e = std::strlen(ending);
    // The length check comes first; for a name shorter than the ending, the pointer would start
    // before the string.
    return n >= e && StrCompareNoCase(name + n - e, ending) == 0;
}

// The names of a folder's entries, files (`folders` false) or folders; empty when it cannot be
// listed. The listing ends at its first error.
std::vector<std::string> ListFolder(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    TFindData fd;
    // Running out of entries is reported as an error too, so the loop needs no separate end test.
    for (ErrName err = FileFindFirst(&fd, folder.c_str()); !err; err = FileFindNext(&fd)) {
        if (!fd.name) continue;
        const bool isDir = (fd.attributes & FILE_ATTR_DIRECTORY) != 0;
        if (isDir == folders) names.emplace_back(fd.name);
    }
    FileFindClose(&fd);
    return names;
}

// The operating-system path of a mounted path, or empty when no such path can be told (a path
// inside a pack, a missing parent).
std::string NativePath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    char buffer[4096];
    if (FileQuery(path.c_str(), QUERY_FULLPATH, buffer, sizeof buffer)) return {};
    // Guarantees a terminated string even if the result fills the buffer.
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

// True when `path`, resolved through links, lies strictly inside `folder` (also resolved).
// Paths that the mounts cannot resolve to the operating system are judged by their text alone,
// which the callers have built from a plain name.
bool ResolvesBelow(const std::string& path, const std::string& folder) {
    std::string p = NativePath(path), f = NativePath(folder);
    if (p.empty() || f.empty()) return true;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // The character after the folder's text must be a slash, and something must follow it. With
    // "/g/local" as the folder, "/g/local/en" passes, "/g/localx/en" fails on the 'x', and
    // "/g/local" itself is too short.
    return p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

bool FolderExists(const std::string& path) {
    // An empty folder lists no entry, but it can be listed.
    TFindData fd;
    const ErrName err = FileFindFirst(&fd, WithSlash(path).c_str());
    FileFindClose(&fd);
    // Null means that a first entry was found, and ERR_NOMOREFILES that the folder is there but
    // empty. The last test lets a plain file of that name count as well, since it would be in the
    // way just the same.
    return err == nullptr || err == ERR_NOMOREFILES || FileExists(path.c_str());
}

void SplitParent(const std::string& path, std::string* parent, std::string* name) {
    std::string p = path;
    while (!p.empty() && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    *parent = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    *name = slash == std::string::npos ? p : p.substr(slash + 1);
}

// Collects the display names of the scripted objects of a map object file.
class CNamesReader : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader*, TXMLElement* e) override {
        if (!e || !e->name || StrCompareNoCase(e->name, "scriptobj") != 0) return;
        const char* value = nullptr;
        // The loop does not stop at the first match, so the last of several repeated attributes
        // wins.
        for (uint32_t i = 0; i < e->attributeCount; ++i)
            if (StrCompareNoCase(e->attributes[i].name, "display_name") == 0) value = e->attributes[i].value;
        if (!value) return;
        std::string name = UnescapeXMLText(value);
        // Objects without a display name, or with an empty one, add no entry; repeated names are
        // kept, in file order.
        if (!name.empty()) names.push_back(std::move(name));
    }
    void EndElement(CXMLReader*, TXMLElement*) override {}

    std::vector<std::string> names;
};

}  // namespace translation_export_detail

using namespace translation_export_detail;

// Dots and slashes are not in the allowed set, so the name stays a single folder below "local/"
// and can never equal the "<language>.old" folder. Explicit ranges keep the answer independent of
// the locale. 32 characters pass, 33 do not.
bool IsPlainLanguageName(const std::string& language) {
    if (language.empty() || language.size() > kMaxLanguageName) return false;
    return std::all_of(language.begin(), language.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

void MakeFolderPath(const std::string& path) {
    const std::string p = WithSlash(path);
    size_t start = p.find('/');
    if (start == std::string::npos) return;
    // Each round makes the component between two slashes inside the path before it. For
    // "games/a/b", completed to "games/a/b/", the slashes at 5 and 7 give "a" in "games/", then 7
    // and 9 give "b" in "games/a/". "games" itself is never made.
    for (size_t end = p.find('/', start + 1); end != std::string::npos; start = end, end = p.find('/', start + 1)) {
        const std::string name = p.substr(start + 1, end - start - 1);
        // A doubled slash yields an empty component, which is skipped.
        if (name.empty()) continue;
        (void)FileMkDir(p.substr(0, start + 1).c_str(), name.c_str());
    }
}

// An empty `result` is left for the translator to fill in. An empty list still gives a complete
// table without entries, and lines end in CR LF.
std::string MapNamesTable(const std::vector<std::string>& names) {
    std::string out = "\t<translationtable>\r\n";
    for (const std::string& name : names) {
        out += "\t\t<translationtableentry\r\n";
        out += "\t\t\ttext=\"" + ExportAttributeText(name.c_str()) + "\"\r\n";
        out += "\t\t\tresult=\"\"/>\r\n";
    }
    out += "\t</translationtable>\r\n";
    return out;
}

ErrName ExportMapNames(const std::string& source, const std::string& target) {
    CNamesReader names;
    {
        // A missing or broken file leaves the names read so far.
        CXMLReader reader(&names);
        (void)reader.ParseFile((source + "map.obj.xml").c_str(), 2048);
    }
    const std::string text = MapNamesTable(names.names);
    // Write takes a 32-bit length, so the cast below would cut a larger size short.
    if (text.size() > UINT32_MAX) return ERR_WRITEFAIL;
    // The old table or the new one at every moment, never a cut one.
    return WriteFileReplacing((target + "names.xml").c_str(),
                              [&](CFile* file) { return file->Write(text.data(), static_cast<uint32_t>(text.size())); });
}

void ExportConversationTables(const std::string& source, const std::string& target, const std::string& soundPrefix) {
    for (const std::string& name : ListFolder(source, false)) {
        // The name must be longer than the ending: a file called just ".conv.xml" is passed over.
        // The case of the ending does not matter.
        if (name.size() <= std::strlen(kConvEnding) || !EndsWithNoCase(name.c_str(), kConvEnding)) continue;
        CZRConversation conversation;
        // Load returns null on success. A conversation that cannot be read is skipped and the next
        // one still gets its table.
        if (conversation.Load((source + name).c_str(), 0)) continue;
        (void)conversation.ExportTranslationTable((target + name).c_str(), soundPrefix.c_str());
    }
}

void ExportNotesTable(const std::string& source, const std::string& target) {
    CZRNoteRegistry notes;
    // Without readable notes the function returns before touching the target, so no empty table
    // appears.
    if (notes.Load((source + "Notes.xml").c_str(), false, false)) return;
    (void)notes.ExportTranslations((target + "Notes.xml").c_str(), false);
}

ErrName ExportItemsTable(const std::string& source, const std::string& target) {
    CZRItemRegistry items;
    // A load error is returned before anything is written, which leaves an existing table at
    // `target` as it was.
    if (ErrName err = items.Load(source.c_str())) return err;
    return items.ExportTranslations(target.c_str());
}

void ExportTranslationTables(const std::string& source, const std::string& target) {
    (void)FileMkDir(target.c_str(), "conversations");
    (void)FileMkDir(target.c_str(), "maps");
    ExportConversationTables(source + "conversations/", target + "conversations/", kGameSoundPrefix);
    ExportNotesTable(source, target);
    (void)ExportItemsTable(source + "ItemsCustom.xml", target + "ItemsCustom.xml");
    // Only folders count as maps, so loose files are ignored. A game without maps simply makes no
    // rounds.
    for (const std::string& map : ListFolder(source + "maps/", true)) {
        const std::string folder = "maps/" + map + "/";
        (void)FileMkDir((target + "maps/").c_str(), map.c_str());
        (void)FileMkDir((target + folder).c_str(), "conversations");
        ExportConversationTables(source + folder + "conversations/", target + folder + "conversations/", kMapSoundPrefix);
        ExportNotesTable(source + folder, target + folder);
        (void)ExportMapNames(source + folder, target + folder);
    }
}

ErrName ExportGameTranslation(const std::string& language) {
    CZRBasicGame* game = GetCurrentGame();
    // The name is checked before it becomes part of any path; the same refusal covers a missing
    // game and one without a folder name.
    if (!IsPlainLanguageName(language) || !game || game->gameName.empty()) {
        GetWorld().Console().Print("GenTransGame: BADPARAMS ('%s' is no language folder name)", language.c_str());
        return ERR_BADPARAMS;
    }
    const std::string local = WithSlash(game->gameName) + "local/";
    const std::string target = local + language + "/";
    // No other export can own this folder, because a language name cannot contain a dot.
    const std::string aside = local + language + ".old";

    // An earlier export is moved aside, never deleted: it may hold a translator's results.
    if (FolderExists(local + language)) {
        // Both folders are resolved before either is changed. The older copy is about to be
        // removed with everything in it, and through a link that would reach files outside the
        // language folders.
        if (!ResolvesBelow(local + language, local) || (FolderExists(aside) && !ResolvesBelow(aside, local))) {
            GetWorld().Console().Print("GenTransGame: BADPARAMS ('%s' leads out of the language folders)",
                                       language.c_str());
            return ERR_BADPARAMS;
        }
        // Clears the name for the rename below. Only the older of the two generations is lost.
        if (FolderExists(aside)) (void)RemoveDirectoryTree(aside.c_str(), true, true);
        // A failed move ends the export here, with the translator's folder still in place and
        // nothing written over it.
        if (ErrName err = FileRename((local + language).c_str(), aside.c_str())) {
            GetWorld().Console().Print("GenTransGame: cannot move the earlier export aside (%s)", err);
            return err;
        }
    }
    // Comes after the move, which has taken the old language folder away.
    MakeFolderPath(target);
    // Errors of single tables are not reported back, so the null returned below says that the
    // export ran, not that each table was written.
    ExportTranslationTables(kSourceGame, target);
    GetWorld().Console().Print("Game translation tables are written to '%s'", target.c_str());
    return nullptr;
}
