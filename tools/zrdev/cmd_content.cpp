// zrdev content check [DIR] -- reads a whole game data folder the way the game reads it and lists
// every mistake of its content, one line each ("FILE:LINE: what is wrong", see
// engine/files/content_report.h): the script classes (attributes, values, parents, methods,
// behaviour scripts, default orders, entities), every script under data/ with the signature its
// first line gives (the victory scripts with theirs), the game constants, the settings files of
// data/, and each game folder under games/ (its description, victory condition, maps with their
// objects, and an adventure's exits). Nothing printed and exit 0 when all is well; exit 1 when
// something was listed.
//
// zrdev content reference [DIR] -- prints the tables the game reads content by (the class
// properties, the orders, the script functions with their signatures, the game constants), in
// the form docs/modding.md holds them.
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "app/program.h"
#include "engine/core/failure_note.h"
#include "engine/core/text.h"
#include "engine/files/content_report.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"
#include "game/map/map_files.h"
#include "game/map/victory.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/world/world.h"
#include "script/script_compile.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "script/script_library.h"
#include "script/script_report.h"
#include "session/game_constants.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace cmd_content_detail {

namespace fs = std::filesystem;

const char kContentUsage[] =
    "usage: zrdev content check [DIR] | zrdev content reference [DIR]\n"
    "  DIR (default: \"content\" when the current folder has one, else the current folder) is the\n"
    "  game data folder. check reads all of it as the game does and prints each mistake of its\n"
    "  content on a line of its own, FILE:LINE: WHAT (nothing when all is well; exit 1 when\n"
    "  something was printed). reference prints the class properties, orders, script functions\n"
    "  and game constants the game knows, as docs/modding.md lists them.\n";

void ToStdout(const TContentReport& r) { std::printf("%s\n", r.Line().c_str()); }

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && StrCompareNoCase(s.c_str() + s.size() - n, tail) == 0;
}

// The names of a folder's entries through the mounts, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> out;
    TFindData fd;
    for (ErrName e = FileFindFirst(&fd, folder.c_str()); !e; e = FileFindNext(&fd))
        if (fd.name && std::strcmp(fd.name, ".") && std::strcmp(fd.name, "..")) out.push_back(fd.name);
    FileFindClose(&fd);
    std::sort(out.begin(), out.end());
    return out;
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// ---- XML files read for a few attributes ----

struct TElement {
    std::string name;
    uint32_t line = 0, column = 0;
    std::map<std::string, std::string> attrs;  // names folded to lower case
};

std::vector<TElement>* g_Collect = nullptr;

ErrName Collect(CXMLReader*, TXMLElement* e, int start) {
    if (!start || !g_Collect) return nullptr;
    TElement out;
    out.name = e->name;
    for (char& c : out.name) c = FoldLower(c);
    out.line = e->line;
    out.column = e->column;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        std::string n = e->attributes[i].name;
        for (char& c : n) c = FoldLower(c);
        out.attrs[n] = UnescapeXMLText(e->attributes[i].value);
    }
    g_Collect->push_back(std::move(out));
    return nullptr;
}

// Every element of an XML file; a file that is no XML is said where expat stopped.
bool ReadElements(const std::string& file, std::vector<TElement>* out) {
    std::unique_ptr<CXMLReader> reader(CXMLReader::CreateWithCallback(Collect));
    g_Collect = out;
    const ErrName err = reader->ParseFile(file.c_str());
    g_Collect = nullptr;
    if (!err) return true;
    if (reader->GetErrorLine())
        ReportContent(EContentIssue::Error, file, reader->GetErrorLine(), reader->GetErrorColumn(),
                      reader->GetErrorText() + " (no well-formed XML)");
    else
        ContentError(file, 0, "cannot be read (%s)", err);
    return false;
}

std::string Attr(const TElement& e, const char* name) {
    auto it = e.attrs.find(name);
    return it == e.attrs.end() ? std::string() : it->second;
}

// ---- the checks ----

// Whether the classes loaded: after a class file the game refuses, no class is known, and the
// objects of the maps are not judged by them.
bool g_ClassesLoaded = false;

void CheckClasses() {
    CZRSCRegistry* registry = GetSCRegistry();
    if (!registry) return;
    if (registry->LoadAll("data/classes")) return;  // said where it happened
    g_ClassesLoaded = true;
    std::set<CZRScriptClass*> seen;
    for (const auto& entry : registry->GetClassMap())
        if (seen.insert(entry.second).second) entry.second->CheckEntities();
}

// Every script of data/ that says its signature on its first line, compiled with it; the
// victory scripts with theirs.
void CheckScripts(const std::string& folder) {
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        if (IsFolder(path)) {
            CheckScripts(path);
            continue;
        }
        if (!EndsWith(name, ".zs")) continue;
        // A script the classes' check has said something about already is said once.
        const std::vector<TContentReport>& said = ContentReports();
        if (std::any_of(said.begin(), said.end(), [&](const TContentReport& r) { return r.file == path; })) continue;
        ErrName err = nullptr;
        std::unique_ptr<char[]> text = ReadWholeFile(path.c_str(), &err);
        if (!text) {
            ContentError(path, 0, "cannot be read (%s)", err);
            continue;
        }
        const bool victory = StrCompareNoCase(folder.c_str(), "data/GameScripts") == 0;
        std::string signature = victory ? kVictoryScriptSignature : ScriptSignatureLine(text.get());
        ScriptSignature parsed;
        CScriptCompiler* compiler = GetScriptEngine().Compiler();
        // A first comment that is no signature belongs to a script that another file binds to
        // its own signature (an item's use script): the file that names it is checked there.
        if (signature.empty() || !compiler || !compiler->ParseSignature(signature.c_str(), parsed)) continue;
        uint32_t size = 0;
        if (uint8_t* block = CompileScript(text.get(), signature.c_str(), &size)) {
            FreeCodeBlock(block);
            continue;
        }
        ReportScriptFailure(EContentIssue::Error, path,
                            victory ? "a victory condition script does not compile" : "does not compile");
    }
}

// The settings files of data/: the game each names must be there.
void CheckSettings() {
    for (const std::string& name : Entries("data")) {
        const std::string path = "data/" + name;
        if (!EndsWith(name, ".xml") || IsFolder(path)) continue;
        std::vector<TElement> elements;
        if (!ReadElements(path, &elements) || elements.empty() || elements.front().name != "settings") continue;
        for (const TElement& e : elements) {
            if (e.name != "game") continue;
            const std::string game = Attr(e, "name");
            if (!game.empty() && !FileExists((game + "/game.xml").c_str()) && !FileExists((game + ".bfhp").c_str()))
                ContentError(path, e.line, "the game %s does not exist (no %s/game.xml, no %s.bfhp)", QuoteValue(game).c_str(),
                             game.c_str(), game.c_str());
        }
    }
}

struct TMapInfo {
    std::set<std::string> named;  // named objects: the entries a party may arrive at
    struct TExit {
        std::string file, nextmap, target;
        uint32_t line = 0;
    };
    std::vector<TExit> exits;
};

void CheckMap(const std::string& folder, TMapInfo* info) {
    std::vector<TElement> elements;
    if (!FileExists((folder + "/map.xml").c_str())) {
        ContentError(folder, 0, "the map folder has no map.xml");
        return;
    }
    ReadElements(folder + "/map.xml", &elements);
    const std::string objects = folder + "/map.obj.xml";
    elements.clear();
    if (!FileExists(objects.c_str()) || !ReadElements(objects, &elements)) return;
    CZRSCRegistry* registry = GetSCRegistry();
    for (const TElement& e : elements) {
        if (e.name == "scriptobj") {
            const std::string cls = Attr(e, "class");
            if (g_ClassesLoaded && !registry->FindClass(cls.c_str()))
                ReportUnmadeObject(objects, FindAttributeLine(objects.c_str(), e.line, e.column, "class"), cls);
            // The list's text is read again for a line only when a value is to be said.
            if (e.attrs.count("player") && !IsObjectPlayer(Attr(e, "player").c_str()))
                CheckObjectPlayer(objects, FindAttributeLine(objects.c_str(), e.line, e.column, "player"), Attr(e, "player"), cls);
            if (!Attr(e, "nextmap").empty() || !Attr(e, "targetarea").empty())
                info->exits.push_back({objects, Attr(e, "nextmap"), Attr(e, "targetarea"), e.line});
        } else if (e.name == "settlement") {
            const std::string cls = Attr(e, "classoffirstbuilding");
            if (!cls.empty() && g_ClassesLoaded && !registry->FindClass(cls.c_str())) ReportUnmadeObject(objects, e.line, cls);
            int32_t player = 0, id = 0;
            if (!ParseContentInt(Attr(e, "player").c_str(), &player) || player < 1 || player > 16 ||
                !ParseContentInt(Attr(e, "id").c_str(), &id) || id < 0)
                ContentError(objects, e.line, "settlement id %s of player %s refused (players 1 to 16); its buildings are dropped",
                             QuoteValue(Attr(e, "id")).c_str(), QuoteValue(Attr(e, "player")).c_str());
        } else if (e.name == "group" && Attr(e, "type") != "1") {
            info->named.insert(Attr(e, "name"));
        }
    }
}

void CheckGame(const std::string& game) {
    const std::string desc = game + "/game.xml";
    std::vector<TElement> elements;
    if (!ReadElements(desc, &elements)) return;
    std::string startMap, victory;
    uint32_t startLine = 0, victoryLine = 0;
    for (const TElement& e : elements)
        if (e.name == "properties") {
            startMap = Attr(e, "start_map");
            victory = Attr(e, "victory_condition");
            startLine = FindNameLine(desc.c_str(), "start_map");
            victoryLine = FindNameLine(desc.c_str(), "victory_condition");
        }
    std::vector<std::string> maps;
    for (const std::string& m : Entries(game + "/Maps"))
        if (IsFolder(game + "/Maps/" + m)) maps.push_back(m);
    if (!startMap.empty() && std::find(maps.begin(), maps.end(), startMap) == maps.end())
        ContentError(desc, startLine, "start_map %s is no map of the game (no %s/Maps/%s)%s", QuoteValue(startMap).c_str(),
                     game.c_str(), startMap.c_str(), DidYouMean(startMap, maps).c_str());
    if (!victory.empty() && !FileExists(VictoryScriptPath(victory).c_str())) {
        std::vector<std::string> scripts;
        for (const std::string& s : Entries("data/GameScripts"))
            if (EndsWith(s, ".zs")) scripts.push_back(s.substr(0, s.size() - 3));
        ContentError(desc, victoryLine, "victory_condition %s names no script (no data/GameScripts/%s.zs)%s; the game cannot start",
                     QuoteValue(victory).c_str(), victory.c_str(), DidYouMean(victory, scripts).c_str());
    }
    std::map<std::string, TMapInfo> infos;
    for (const std::string& m : maps) CheckMap(game + "/Maps/" + m, &infos[m]);
    // An adventure's exits lead to a map of the game and arrive at something named there.
    for (const auto& [map, info] : infos)
        for (const TMapInfo::TExit& x : info.exits) {
            auto target = infos.find(x.nextmap);
            if (target == infos.end()) {
                ContentWarning(x.file, x.line, "the exit leads to %s, no map of the game%s; the party stays", QuoteValue(x.nextmap).c_str(),
                               DidYouMean(x.nextmap, maps).c_str());
            } else if (!x.target.empty() && !target->second.named.count(x.target)) {
                const std::vector<std::string> named(target->second.named.begin(), target->second.named.end());
                ContentWarning(x.file, x.line, "the exit arrives at %s, which map %s does not name%s; the party enters at its start point",
                               QuoteValue(x.target).c_str(), x.nextmap.c_str(), DidYouMean(x.target, named).c_str());
            }
        }
}

void CheckGames() {
    for (const std::string& name : Entries("games")) {
        const std::string game = "games/" + name;
        if (IsFolder(game) && FileExists((game + "/game.xml").c_str())) CheckGame(game);
    }
}

// ---- the reference tables ----

void PrintReference() {
    std::printf("### Class properties\n\n");
    std::printf("Attributes of the `<properties>` element of a class file. A property the file does not give is "
                "taken from the parent class.\n\n");
    std::printf("| Attribute | Kind | Lowest sensible value | Meaning |\n|---|---|---|---|\n");
    for (int i = 0; i < CZRScriptClass::GetIntPropertyCount(); ++i) {
        const int32_t lowest = CZRScriptClass::GetIntPropertyLowest(i);
        std::printf("| `%s` | whole number | %s | %s |\n", CZRScriptClass::GetIntPropertyName(i),
                    lowest == INT32_MIN ? "any" : std::to_string(lowest).c_str(), CZRScriptClass::GetIntPropertyMeaning(i));
    }
    for (int i = 0; i < CZRScriptClass::GetTextPropertyCount(); ++i)
        std::printf("| `%s` | text | | %s |\n", CZRScriptClass::GetTextPropertyName(i), CZRScriptClass::GetTextPropertyMeaning(i));
    std::printf("| `icon` | file | | the class icon (a bitmap file) |\n");
    auto list = [](const std::vector<std::string>& words) {
        std::string out;
        for (const std::string& w : words) out += (out.empty() ? "" : ", ") + std::string("\"") + w + "\"";
        return out;
    };
    std::printf("\n`damage_type`: %s. `speciality`: %s. `interface`: %s.\n\n",
                list(CZRScriptClass::GetDamageTypeNames()).c_str(), list(CZRScriptClass::GetSpecialityNames()).c_str(),
                list(CZRScriptClass::GetInterfaceWords()).c_str());

    std::printf("### Orders\n\nThe names of `data/commands.xml`, which `<cmd name=...>` and the command bar use:\n\n");
    std::string orders;
    if (CCmdRegistry* r = GetWorld().GetCmdRegistry())
        for (int32_t i = 0; i < r->GetCmdCount(); ++i)
            if (CCmdDesc* d = r->GetCmd(i)) orders += (orders.empty() ? "`" : ", `") + d->GetName() + "`";
    std::printf("%s.\n\n", orders.c_str());

    std::printf("### Script functions\n\nEvery function scripts may call, by name, as `NAME(PARAMETERS) -> RETURN`; a "
                "`*` marks a parameter passed by reference (a variable the function may change). `TYPE::NAME(...)` is "
                "a method, called on a value of the type (or of a type derived from it) as `value.NAME(...)`. "
                "Operators and conversions are left out.\n\n```\n");
    CScriptEngine& engine = GetScriptEngine();
    // By name, then by parameters; a method's first parameter is the value it is called on.
    std::set<std::pair<std::string, std::string>> lines;
    if (CScriptCompiler* c = engine.Compiler())
        for (const ScriptFunctionRecord& f : c->functions) {
            const char first = f.name[0];
            if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) continue;
            if (std::strchr(f.name, '~')) continue;
            const bool method = std::strstr(f.name, "::") != nullptr;
            std::string params;
            for (uint16_t i = method ? 1 : 0; i < f.paramCount && i < kMaxScriptParams; ++i)
                params += (params.empty() ? "" : ", ") + ScriptTypeWordName(engine, f.paramTypes[i]);
            std::string line = std::string(f.name) + "(" + params + ")";
            if ((f.returnType & 0xFF) != 0) line += " -> " + ScriptTypeWordName(engine, f.returnType);
            lines.emplace(f.name, line);
        }
    for (const auto& l : lines) std::printf("%s\n", l.second.c_str());
    std::printf("```\n\n");

    std::printf("### Game constants\n\nThe keys of `data/zrConst.ini` the game judges (`*` stands for any "
                "ending); keys not listed are not judged (scripts may read constants of their own).\n\n");
    std::printf("| Section | Key | Range | Out of range | Meaning |\n|---|---|---|---|---|\n");
    for (const TGameConstantRule& r : GameConstantRules()) {
        std::string range = r.text ? "text" : r.lowest == INT32_MIN ? "any" : std::to_string(r.lowest);
        if (!r.text && r.lowest != INT32_MIN) range += r.highest == INT32_MAX ? " or more" : " to " + std::to_string(r.highest);
        std::printf("| %s | `%s` | %s | %s | %s |\n", r.section, r.key, range.c_str(),
                    r.text ? "" : r.refused ? "refused" : "warned", r.meaning);
    }
}

}  // namespace cmd_content_detail

int CmdContent(int argc, char** argv) {
    using namespace cmd_content_detail;
    namespace fs = std::filesystem;
    if (argc < 2 || argc > 3 || (std::strcmp(argv[1], "check") && std::strcmp(argv[1], "reference"))) {
        std::fputs(kContentUsage, stderr);
        return 2;
    }
    const bool check = std::strcmp(argv[1], "check") == 0;
    std::error_code ec;
    std::string root = argc == 3 ? argv[2] : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(root, ec))
        return ReportFailure("content", root, ERR_PATHNOTFOUND, "no such data folder");
    // The data folder is the working folder, as the game has it.
    if (chdir(root.c_str()) != 0) return ReportFailure("content", root, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("content", ".")) return 1;
    ClearContentReports();
    ClearDataProblems();
    ContentReportSink old = SetContentReportSink(check ? ToStdout : nullptr);
    // The game module with every layer's script functions and the game's orders and entities.
    ErrName err = StartProgram();
    if (err) {
        const std::string note = FailureNote();
        StopProgram();
        SetContentReportSink(old);
        FreeMounts();
        // A mistake that stops the module (data/commands.xml) was said where it is.
        if (check && !ContentReports().empty()) return 1;
        return ReportFailure("content", root, err, ("cannot start the game module" + (note.empty() ? "" : ": " + note)).c_str());
    }
    int rc = 0;
    if (check) {
        CheckClasses();
        CheckGameConstants();
        CheckScripts("data");
        CheckSettings();
        CheckGames();
        for (const std::string& problem : DataProblems()) std::printf("%s\n", problem.c_str());
        rc = ContentReports().empty() && DataProblems().empty() ? 0 : 1;
    } else {
        PrintReference();
    }
    std::fflush(stdout);
    StopProgram();
    SetContentReportSink(old);
    FreeMounts();
    return rc;
}
