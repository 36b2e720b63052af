// zrdev map make [--root DIR] SRC OUTDIR -- make a map folder from its readable source: a text
// picture of the terrain (one character per 64-unit cell) and lines of settlements, buildings,
// units (tags group:NAME, named:NAME, for an adventure's party party, items:TYPE,TYPE... for the item
// types an object carries, and for an inn inn:SLOT, the slot of its record in the game's
// environment store) and named circular
// areas ("area NAME X Y RADIUS", of the class "Area"; an adventure's exits "exit NAME X Y RADIUS
// NEXTMAP TARGET", of the class "AdvArea"). Writes "map.xml", the six grid files and "map.obj.xml" (placed through the game's own
// object list reader, then written by the game's writer, so the file is in the form a saved map
// has).
// zrdev map info [--root DIR] PATH -- load a map folder the way a game does (Map.Load into a
// headless world with the script classes of DIR/data/classes) and print its size, a checksum of
// each grid and its objects, settlements and groups.
#include "commands.h"
#include "file_args.h"
#include "messages.h"
#include "tool_world.h"

#include "engine/core/failure_note.h"
#include "engine/files/content_report.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "game/buildings/building_links.h"
#include "game/buildings/settlement.h"
#include "game/buildings/settlement_queries.h"
#include "game/buildings/settlement_services.h"
#include "game/map/decors.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/terrain.h"
#include "game/map/victory.h"
#include "game/objects/map_obj.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_compiler.h"
#include "game/objects/item_type.h"
#include "game/objects/cmd_registry.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit_bonuses.h"
#include "game/units/unit_links.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/object_log.h"
#include "object/thread_manager.h"
#include "script/game/script_modules.h"
#include "script/script_engine.h"
#include "script/script_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace map_cmd_detail {

const char kMapUsage[] =
    "usage: zrdev map make [--root DIR] SRC OUTDIR | zrdev map info [--root DIR] PATH\n"
    "       zrdev map noise --size N --seed S --octaves FIRST,COUNT,PERSIST OUT.bmp\n"
    "       zrdev map random --template FILE --seed S --size 8192|16384|32768 [--players P] [--root DIR] OUT\n"
    "       zrdev map layers SCRIPT --size 8192|16384|32768 --seed S [--define SYM]... [--root DIR] OUTDIR\n"
    "       zrdev map stamp [--root DIR] --template NAME --at X,Y --player P MAPDIR\n"
    "       zrdev map picture [--root DIR] MAPDIR OUT.bmp [--minimap 256|512 | --zoom-image | --view] [--season S]\n"
    "       zrdev map template [--root DIR] FILE --size 8192|16384|32768 --seed S [--teams 1,2,...] OUT.bmp\n"
    "       zrdev map env SRC OUT\n"
    "  DIR (default: the current folder) is mounted as the root: its data/classes are the script\n"
    "  classes objects are made from. make turns the map source SRC into a map folder OUTDIR (made\n"
    "  when missing); info loads the map folder PATH and prints its size, grids and objects. noise\n"
    "  writes one fractal noise grid as a grey picture; random generates a map as a game does and\n"
    "  writes its folder OUT (which must not exist yet). layers runs a generator script over an empty\n"
    "  map and writes each named layer as a grey picture; stamp stamps a settlement template into a\n"
    "  map folder; picture writes the minimap, the zoom image or the view-made picture of a map folder;\n"
    "  template draws the map template FILE as the generator takes it, with each player slot's stronghold.\n";

// Map units covered by one picture character in each direction: a map of side 512 needs 8 rows of
// 8 characters.
constexpr int32_t kCell = 64;

// One cell character of the terrain picture.
struct TCellKind {
    char ch;
    uint32_t terrain;
    // Raw height of the cell; BuildGrids averages it with its neighbours before it reaches the
    // height grid.
    int32_t height;
    uint32_t decor;  // decor type, 0 none
};
// A character sets terrain, height and decor together: 'T' is terrain 0 at raw height 12 with
// decor type 1. BuildGrids refuses a picture with a character that is not in this table.
const TCellKind kLegend[] = {
    {'.', 0, 10, 0},  {',', 1, 10, 0}, {':', 2, 6, 0},   {'~', 12, 0, 0}, {'=', 13, 0, 0},
    {'n', 0, 40, 0},  {'^', 0, 80, 0}, {'T', 0, 12, 1}, {'B', 0, 10, 2}, {'R', 0, 14, 3},
    {'g', 0, 10, 4},  {'_', 15, 10, 0},  // '_': no terrain (a settlement template's surroundings)
};

const TCellKind* FindKind(char ch) {
    for (const TCellKind& k : kLegend)
        if (k.ch == ch) return &k;
    return nullptr;
}

// Holds what ParseSource takes from the source text. Object lines are turned into XML at once and
// not kept as records, so the class and item names are stored beside that text for Make to check
// before any object is made.
struct TMapSource {
    std::string name, display, description;
    int32_t size = 0;
    int32_t startX = 0, startY = 0;
    std::vector<std::string> picture;
    std::string objects;  // the object list made from the object lines
    std::vector<std::string> itemTypes;  // the item types objects carry (standard types)
    // The class each object line names, with the line, for the check against the classes.
    std::vector<std::pair<std::string, int>> classes;
};

// Texts from the source end up inside quoted XML attributes, where a bare quote or angle bracket
// would break the document.
std::string Escape(const std::string& s) { return EscapeXMLText(s.c_str()); }

// The words of a line; a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Blanks at the end of the line stop here, so they add no empty word.
        if (i >= line.size()) break;
        // A quote counts only at the start of a word. The text named:"a b" therefore splits at the
        // blank into two words, with the quotes kept as ordinary characters.
        if (line[i] == '"') {
            const size_t end = line.find('"', i + 1);
            // Without a closing quote the rest of the line becomes one word.
            out.push_back(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// XMLAttrToInt answers null on success, so the source accepts the same number forms as the map's
// XML attributes.
bool ToInt(const std::string& s, int32_t* out) { return XMLAttrToInt(s.c_str(), out) == nullptr; }

// Parses the source; on failure answers the line's problem.
std::string ParseSource(const std::string& text, TMapSource* src) {
    // Works line by line and builds the object list in pieces that are joined at the end. An empty
    // answer means success; otherwise the text names the first line that could not be taken.
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool inPicture = false;
    // Objects by settlement so that buildings land inside their settlement's element.
    std::string freeObjects;
    // Both are keyed by settlement id: the head is the opening tag, the body its buildings so far.
    // Keeping them apart lets building lines stand anywhere after their settlement's line, and the
    // ordered map writes settlements by ascending id.
    std::map<int32_t, std::string> settlementHead, settlementBody;
    std::map<std::string, std::vector<int32_t>> groups, named;
    std::vector<int32_t> party;
    // Running number shared by units, buildings, areas and exits. Groups, names and the party
    // refer to objects by it, so each branch that writes an object must use it and then raise it
    // once.
    int32_t num = 0;
    auto fail = [&](const std::string& why) { return "line " + std::to_string(lineNo) + ": " + why; };
    while (std::getline(in, line)) {
        ++lineNo;
        // A source with Windows line ends would otherwise make each picture row one character too
        // wide.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Picture rows are taken whole, before comments are cut and words are split, because their
        // width must match the map exactly. A '#' in a row is therefore a picture character, and
        // only a line that is exactly "end" leaves the picture.
        if (inPicture) {
            if (line == "end") {
                inPicture = false;
                continue;
            }
            src->picture.push_back(line);
            continue;
        }
        // Comments are cut before quotes are looked at, so a quoted name cannot contain '#'.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        const std::string& key = w[0];
        // The word count is part of each test: a known key with too few or too many words falls
        // through to the last branch and is reported as unreadable.
        if (key == "name" && w.size() == 2) src->name = w[1];
        else if (key == "display" && w.size() == 2) src->display = w[1];
        else if (key == "description" && w.size() == 2) src->description = w[1];
        else if (key == "size" && w.size() == 2) {
            if (!ToInt(w[1], &src->size)) return fail("size is no number");
        } else if (key == "start" && w.size() == 3) {
            if (!ToInt(w[1], &src->startX) || !ToInt(w[2], &src->startY)) return fail("start is no point");
        } else if (key == "terrain" && w.size() == 1) {
            inPicture = true;
        } else if (key == "settlement" && w.size() == 11) {
            // settlement ID PLAYER CLASS MAXPOP MAXGOLD MAXFOOD POP GOLD FOOD "NAME"
            int32_t v[8];
            // Positions of the numbers among the words; 3 and 10 are left out because they are the
            // class and the name. So v[2] comes from word 4, the largest population, and v[7] from
            // word 9, the food.
            const int idx[] = {1, 2, 4, 5, 6, 7, 8, 9};
            for (int i = 0; i < 8; ++i)
                if (!ToInt(w[static_cast<size_t>(idx[i])], &v[i])) return fail("settlement value is no number");
            std::string head = "\n <settlement id='" + std::to_string(v[0]) + "' player='" + std::to_string(v[1]) +
                               "' classoffirstbuilding='" + Escape(w[3]) + "' maxpopulation='" + std::to_string(v[2]) +
                               "' maxgold='" + std::to_string(v[3]) + "' maxfood='" + std::to_string(v[4]) +
                               "' population='" + std::to_string(v[5]) + "' gold='" + std::to_string(v[6]) +
                               "' food='" + std::to_string(v[7]) + "' icon='' name='" + Escape(w[10]) + "'>";
            // A later line with the same id replaces this head, while the buildings already
            // collected under the id stay.
            settlementHead[v[0]] = head;
            src->classes.emplace_back(w[3], lineNo);
        } else if ((key == "unit" || key == "building") && w.size() >= 5) {
            // unit PLAYER CLASS X Y [group:NAME] [named:NAME] | building SETTLEMENT CLASS X Y [...]
            int32_t owner = 0, x = 0, y = 0;
            // The first number means different things: for a unit it is the player, for a building
            // the id of its settlement.
            if (!ToInt(w[1], &owner) || !ToInt(w[3], &x) || !ToInt(w[4], &y)) return fail("bad numbers");
            int32_t player = owner;
            if (key == "building") {
                // A settlement has to be declared above its buildings, because the owner's player
                // is taken from the head stored for it.
                if (!settlementHead.count(owner)) return fail("building of an unknown settlement");
                const std::string& head = settlementHead[owner];
                // The building inherits the player from the settlement's opening tag. The 8 skips
                // the characters of player=' and atoi stops at the closing quote, so a head with
                // player='3' gives 3. The attribute name and spacing here must stay in step with
                // the head built above.
                const size_t p = head.find("player='") + 8;
                player = std::atoi(head.c_str() + p);
            }
            // An inn's record slot in the game's environment store (town halls keep it as "data").
            std::string data;
            for (size_t i = 5; i < w.size(); ++i)
                if (key == "building" && w[i].rfind("inn:", 0) == 0) {
                    int32_t slot = 0;
                    if (!ToInt(w[i].substr(4), &slot) || slot < 0) return fail("inn needs a slot number");
                    // The piece first closes the quote of the attribute before it and leaves its
                    // own open for the end of the element to close: for player 3, inn:7 gives
                    // player='3' data='7'/>.
                    data = "' data='" + std::to_string(slot);
                } else if (w[i].rfind("items:", 0) == 0) {
                    // The item types it carries, in slot order, separated by commas.
                    const std::string list = w[i].substr(6);
                    size_t slot = 0, at = 0;
                    // The comparison includes the end of the list so that an empty last entry is
                    // seen. "items:A,B" gives slot0='A' and slot1='B', then at is 4, past the
                    // length 3, and the loop ends. "items:" and "items:A," both reach comma == at
                    // and are refused.
                    while (at <= list.size()) {
                        const size_t comma = std::min(list.find(',', at), list.size());
                        if (comma == at) return fail("items needs item type ids");
                        src->itemTypes.push_back(list.substr(at, comma - at));
                        data += "' slot" + std::to_string(slot++) + "='" + Escape(src->itemTypes.back());
                        at = comma + 1;
                    }
                }
            // Stored for the class check in Make. Areas and exits store nothing, since their class
            // names are fixed here and not typed in the source.
            src->classes.emplace_back(w[2], lineNo);
            const std::string obj = std::string(key == "building" ? "\n  " : "\n ") + "<scriptobj class='" +
                                    Escape(w[2]) + "' num='" + std::to_string(num) + "' x='" + std::to_string(x) +
                                    "' y='" + std::to_string(y) + "' player='" + std::to_string(player) + data + "'/>";
            (key == "building" ? settlementBody[owner] : freeObjects) += obj;
            // Second pass over the tags, now for memberships and unknown words. Tags handled in
            // the first pass are skipped; an inn tag on a unit or a party tag on a building ends
            // in the error.
            for (size_t i = 5; i < w.size(); ++i) {
                if (w[i].rfind("group:", 0) == 0) groups[w[i].substr(6)].push_back(num);
                else if (w[i].rfind("named:", 0) == 0) named[w[i].substr(6)].push_back(num);
                else if (w[i] == "party" && key == "unit") party.push_back(num);
                else if (w[i].rfind("inn:", 0) == 0 && key == "building") continue;
                else if (w[i].rfind("items:", 0) == 0) continue;
                else return fail("unknown tag " + w[i]);
            }
            ++num;
        } else if (key == "area" && w.size() == 5) {
            // area NAME X Y RADIUS: a circular area of the class "Area" found by its name
            int32_t x = 0, y = 0, r = 0;
            if (!ToInt(w[2], &x) || !ToInt(w[3], &y) || !ToInt(w[4], &r) || r < 0) return fail("area needs a point and a radius");
            freeObjects += "\n <scriptobj class='Area' num='" + std::to_string(num) + "' x='" + std::to_string(x) + "' y='" +
                           std::to_string(y) + "' player='16' type='1' ptx='" + std::to_string(x) + "' pty='" +
                           std::to_string(y) + "' r='" + std::to_string(r) + "'/>";
            // Areas share the table of named units and buildings, so one name used for both yields
            // one entry holding both objects.
            named[w[1]].push_back(num);
            ++num;
        } else if (key == "exit" && w.size() == 7) {
            // exit NAME X Y RADIUS NEXTMAP TARGET: a circular adventure area ("AdvArea") that
            // takes the party on to the map NEXTMAP, arriving at TARGET there
            int32_t x = 0, y = 0, r = 0;
            if (!ToInt(w[2], &x) || !ToInt(w[3], &y) || !ToInt(w[4], &r) || r < 0) return fail("exit needs a point and a radius");
            // The exit differs from a plain area in its class and in the two added attributes,
            // which carry the next map and the arrival target.
            freeObjects += "\n <scriptobj class='AdvArea' num='" + std::to_string(num) + "' x='" + std::to_string(x) + "' y='" +
                           std::to_string(y) + "' player='16' type='1' ptx='" + std::to_string(x) + "' pty='" +
                           std::to_string(y) + "' r='" + std::to_string(r) + "' nextmap='" + Escape(w[5]) +
                           "' targetarea='" + Escape(w[6]) + "'/>";
            named[w[1]].push_back(num);
            ++num;
        } else {
            return fail("cannot read: " + line);
        }
    }
    if (inPicture) return "the terrain picture has no end";
    // The objects come first, free ones and then those inside settlements, and the groups and
    // party entries that refer to them by number follow.
    std::string list = "<mapobjects>" + freeObjects;
    for (const auto& [id, head] : settlementHead) list += head + settlementBody[id] + "\n </settlement>";
    // Both tables are written in the same form and differ only in the type: '1' for group: tags,
    // '0' for named: tags and for areas and exits.
    for (const auto& [kind, table] : {std::make_pair("1", &groups), std::make_pair("0", &named)})
        for (const auto& [name, members] : *table) {
            list += "\n <group name='" + Escape(name) + "' type='" + kind + "'>";
            for (int32_t m : members) list += "<obj num='" + std::to_string(m) + "'/>";
            list += "</group>";
        }
    for (int32_t m : party) list += "\n <partyunit num='" + std::to_string(m) + "'/>";
    src->objects = list + "\n</mapobjects>\n";
    return std::string();
}

// Lines the object code logs while a command runs. The sink is a plain function with no context
// argument, so the list has to be global; CmdMap installs the sink, and Make and Info read the
// list.
std::vector<std::string> g_ToolLog;
void CollectLog(const char* line) { g_ToolLog.emplace_back(line); }

// Fills the map's grids from the picture.
std::string BuildGrids(const TMapSource& src, CZRMap& map) {
    // The size was checked by Make before this call; a side of 8192 gives 128 rows of 128
    // characters.
    const int32_t cells = src.size / kCell;
    if (static_cast<int32_t>(src.picture.size()) != cells) return "the terrain picture needs " + std::to_string(cells) + " rows";
    CZRTerrain* terrain = map.GetTerrain();
    ZRGridNibble& types = terrain->GetTerrainGrid();
    ZRGridHeight& heights = terrain->GetHeightGrid();
    ZRGridDecor& decor = map.GetDecorGrid();
    // Raw heights per 64-unit cell, then smoothed over the 32-unit height cells.
    std::vector<int32_t> raw(static_cast<size_t>(cells * cells));
    for (int32_t cy = 0; cy < cells; ++cy) {
        const std::string& row = src.picture[static_cast<size_t>(cy)];
        // The number counts rows of the picture from 1, not lines of the source file.
        if (static_cast<int32_t>(row.size()) != cells) return "terrain row " + std::to_string(cy + 1) + " is not " + std::to_string(cells) + " wide";
        for (int32_t cx = 0; cx < cells; ++cx) {
            const TCellKind* k = FindKind(row[static_cast<size_t>(cx)]);
            if (!k) return std::string("unknown terrain character '") + row[static_cast<size_t>(cx)] + "'";
            // The grids are addressed in map units, not in cells, so picture column 3 is set at x
            // 192.
            types.Set(static_cast<uint32_t>(cx * kCell), static_cast<uint32_t>(cy * kCell), k->terrain);
            raw[static_cast<size_t>(cy * cells + cx)] = k->height;
            if (k->decor) {
                // A sub-position of the cell that varies from cell to cell.
                const uint32_t sub = static_cast<uint32_t>((cx * 5 + cy * 3) % 12 + 2 + 16 * ((cx * 3 + cy * 7) % 10 + 3));
                // The low byte is the decor type and the next byte the sub-position, whose low
                // half runs from 2 to 13 and high half from 3 to 12. At cell (1, 2) these are 13
                // and 10, so sub is 173 and a decor of type 1 is stored as 0xAD01.
                decor.Set(static_cast<uint32_t>(cx * kCell), static_cast<uint32_t>(cy * kCell), k->decor | (sub << 8));
            }
        }
    }
    // Height cells are half as wide as picture cells, so there are twice as many in each
    // direction.
    const int32_t hc = src.size / 32;
    for (int32_t hy = 0; hy < hc; ++hy)
        for (int32_t hx = 0; hx < hc; ++hx) {
            // Mean of the 3 x 3 height cells around this one, each taking the raw height of the
            // picture cell it lies in. For height cell (1, 1), picture cell (0, 0) counts four
            // times and its neighbours five times together: with 10 there and 40 around it, 240 /
            // 9 gives 26.
            int32_t sum = 0, n = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t cx = (hx + dx) / 2, cy = (hy + dy) / 2;
                    // The lower edge is tested on the height cell, not on cx and cy, because -1 /
                    // 2 is 0 in C++ and an outside neighbour would count as cell 0.
                    if (hx + dx < 0 || hy + dy < 0 || cx >= cells || cy >= cells) continue;
                    sum += raw[static_cast<size_t>(cy * cells + cx)];
                    ++n;
                }
            // Neighbours off the map are left out of n as well, so edges are not pulled down. Even
            // a corner has four cells to average, so n is not zero.
            heights.Set(static_cast<uint32_t>(hx * 32), static_cast<uint32_t>(hy * 32), static_cast<uint32_t>(sum / n));
        }
    const TRect& b = map.GetBounds();
    // The light is computed from the smoothed heights, so this has to follow the loop above.
    ComputeLightGrid(heights, terrain->GetLightGrid(), b.left, b.top, b.right, b.bottom);
    // Shallow water can be waded; deep water only sailed.
    SetTerrainPassInfo(kTerrainShallowWater, TTerrainPassInfo{true, false});
    SetTerrainPassInfo(kTerrainDeepWater, TTerrainPassInfo{false, true});
    ClearPassBitsInRect(map, b.left, b.top, b.right, b.bottom);
    // The water settings are not local to this function; they are reset once the pass bits are
    // done so that they do not stay in force for the rest of the run.
    ResetTerrainPassInfo();
    return std::string();
}

// Builds the text of map.xml. The map is square, so the one size is written for both sides, and
// both fog settings are written as 0 because the source has no key for them.
std::string MapXml(const TMapSource& s) {
    std::string t = "\t<map\r\n";
    t += "\t\tname=\"" + Escape(s.name) + "\"\r\n";
    t += "\t\tdisplayname=\"" + Escape(s.display) + "\"\r\n";
    t += "\t\tdescr=\"" + Escape(s.description) + "\">\r\n";
    t += "\t\t<size\r\n\t\t\tx=\"" + std::to_string(s.size) + "\"\r\n\t\t\ty=\"" + std::to_string(s.size) + "\"/>\r\n";
    t += "\t\t<expl\r\n\t\t\tNoFog=\"0\"\r\n\t\t\tNoExplore=\"0\"/>\r\n";
    t += "\t\t<start_pt\r\n\t\t\tx=\"" + std::to_string(s.startX) + "\"\r\n\t\t\ty=\"" + std::to_string(s.startY) + "\"/>\r\n";
    return t + "\t</map>\r\n";
}

ErrName WriteMounted(const char* path, const std::string& bytes) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(path, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    // A failed open must not answer null, which the callers take as success, so a missing error
    // name is replaced by a general one.
    if (!f) return err ? err : ERR_OPENFAIL;
    return f->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Goes from source text to map folder in stages: parse, start a world, fill and save the grids,
// check the names, make the objects, write them back. The source is read by its plain path, while
// the results go through the mount "MapOut/".
int Make(const char* srcPath, const char* outDir) {
    std::ifstream in(srcPath, std::ios::binary);
    if (!in) return ReportFailure("map make", srcPath, ERR_FILENOTFOUND);
    std::stringstream text;
    text << in.rdbuf();
    TMapSource src;
    std::string problem = ParseSource(text.str(), &src);
    // This must come before BuildGrids, which divides the size into cells and allocates its grids'
    // working heights from it.
    if (problem.empty() && CZRMap::CheckSize(static_cast<uint32_t>(src.size), static_cast<uint32_t>(src.size)))
        problem = "a map side must be a multiple of 512 up to 32768";
    if (!problem.empty()) return ReportFailure("map make", srcPath, ERR_INVALIDFORMAT, problem.c_str());
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ErrName err = MountOSFolder("MapOut/", outDir)) return ReportFailure("map make", outDir, err);

    // Objects can only be made from the script classes, which the world loads from the mounted
    // root. It lives until Make returns.
    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("map make", "data/classes", err);
    auto owned = std::make_unique<CZRMap>(static_cast<uint32_t>(src.size), static_cast<uint32_t>(src.size));
    // The reference stays valid after the move below, which passes on ownership but leaves the map
    // object where it is.
    CZRMap& map = *owned;
    GetWorld().SetMap(std::move(owned));
    problem = BuildGrids(src, map);
    if (!problem.empty()) return ReportFailure("map make", srcPath, ERR_INVALIDFORMAT, problem.c_str());
    CZRMapFiles files(map);
    // Party members are listed only in an adventure's maps.
    GetWorld().State().adventure = src.objects.find("<partyunit") != std::string::npos;
    // The grids are saved from the picture alone, before any object is placed. If a later step
    // fails, these files and map.xml remain in the output folder.
    if (ErrName err = files.Save("MapOut/terrain")) return ReportFailure("map make", outDir, err);
    if (ErrName err = WriteMounted("MapOut/map.xml", MapXml(src))) return ReportFailure("map make", "map.xml", err);
    // The item file is loaded only when the source names item types, so a source without them also
    // works under a root that lacks that file.
    if (!src.itemTypes.empty()) {
        // Carried items are made from the game's standard item types.
        if (ErrName err = GetStandardItemRegistry().Load(kStandardItemsFile))
            return ReportFailure("map make", kStandardItemsFile, err);
        for (const std::string& id : src.itemTypes)
            if (GetStandardItemRegistry().FindType(id.c_str()) < 0)
                return ReportFailure("map make", srcPath, ERR_INVALIDFORMAT, ("no item type " + id).c_str());
    }
    // A class the game does not have is said at the line of the source that names it.
    bool unknown = false;
    // All unknown classes are reported before the command gives up, so one run shows every line to
    // be corrected; the item check above stops at the first.
    for (const auto& [cls, line] : src.classes)
        if (!GetSCRegistry()->FindClass(cls.c_str())) {
            ReportUnmadeObject(srcPath, static_cast<uint32_t>(line), cls, "the map is not made");
            unknown = true;
        }
    if (unknown) return ReportFailure("map make", srcPath, ERR_INVALIDFORMAT, "objects of classes the game does not have");
    // This makes the objects in the world. A zero result is not enough to know that each object
    // was made, which is why the collected log is searched next.
    if (ErrName err = files.ReadMapObjXMLBuffer(src.objects.data(), src.objects.size()))
        return ReportFailure("map make", "objects", err);
    bool refused = false;
    for (const std::string& l : g_ToolLog) {
        std::fprintf(stderr, "zrdev map make: %s\n", l.c_str());
        // Refusals are recognised by the wording of the log lines. If those messages change, this
        // test has to change with them, or a map with missing objects would be written as a
        // success.
        refused |= l.find("Can't create object") != std::string::npos || l.find("refused") != std::string::npos;
    }
    if (refused) return ReportFailure("map make", srcPath, ERR_INVALIDFORMAT, "objects were refused");
    // The file is written from the objects now in the world, not from the list built by
    // ParseSource.
    if (ErrName err = WriteMapObjXMLFile("MapOut/map.obj.xml")) return ReportFailure("map make", "map.obj.xml", err);
    std::printf("map %s: %d x %d written to %s\n", src.name.c_str(), src.size, src.size, outDir);
    return 0;
}

// 32-bit FNV-1a over the grid's stored bytes: each byte is XORed in before the multiplication.
// Equal sums suggest equal grids, and the result depends on how the cells are packed.
uint32_t Fnv(const ZRGridBase& g) {
    uint32_t h = 2166136261u;
    const auto* p = reinterpret_cast<const uint8_t*>(g.GetData());
    for (uint32_t i = 0; i < g.GetCellBytes(); ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Loads the map into a world and prints what is there after loading, so the counts describe the
// made objects and not the text of the files.
int Info(const char* path) {
    if (ErrName err = MountOSFolder("CurrentMap/", path)) return ReportFailure("map info", path, err);
    CToolWorld world;
    if (ErrName err = world.Start()) return ReportFailure("map info", "data/classes", err);
    TMapLoadSettings settings;
    // Lets messages show the folder as typed in place of the mount name. The alias needs a closing
    // slash: "maps/a" becomes "maps/a/" and "maps/a/" stays. The test of path[0] keeps an empty
    // path from being indexed at -1.
    SetContentPathAlias("CurrentMap/", std::string(path) + (path[0] && path[std::strlen(path) - 1] == '/' ? "" : "/"));
    // A note left from starting the world would otherwise be blamed on the map.
    ClearFailureNote();
    if (ErrName err = MapLoad(kCurrentMapProperties, &settings, true, false)) {
        // The note names the map's file at fault (map.xml, map.obj.xml, a grid) where there is one.
        const std::string note = ShownContentPaths(FailureNote());
        // The note has already been translated with the alias, which can now be removed; doing
        // this earlier would leave the mount name in the message.
        SetContentPathAlias("CurrentMap/", "");
        return note.empty() ? ReportFailure("map info", path, err) : ReportFailure("map info", "", err, note.c_str());
    }
    SetContentPathAlias("CurrentMap/", "");
    CZRMap* map = GetCurrentMap();
    // Logged lines are only passed on here and do not change the exit code, unlike in Make. They
    // go to the error stream, so the listing on standard output stays unmixed.
    for (const std::string& l : g_ToolLog) std::fprintf(stderr, "zrdev map info: %s\n", l.c_str());
    std::printf("size %d x %d\n", settings.mapWidth, settings.mapHeight);
    CZRTerrain* t = map->GetTerrain();
    const std::pair<const char*, const ZRGridBase*> grids[] = {
        {"terrain", &t->GetTerrainGrid()}, {"height", &t->GetHeightGrid()},       {"light", &t->GetLightGrid()},
        {"trans", &t->GetTransitionGrid()}, {"decor", &map->GetDecorGrid()},     {"pass", &map->GetPassGrid()},
    };
    for (const auto& [name, g] : grids)
        std::printf("grid %s %u/%u %ux%u fnv %08x\n", name, g->GetCellSize(), g->GetBits(), g->GetWidth(), g->GetHeight(),
                    Fnv(*g));
    // Sorted by name, so the class lines come in the same order whatever order the objects are met
    // in.
    std::map<std::string, int> classes;
    int units = 0, buildings = 0, total = 0;
    CZRObjGrid& og = map->GetObjGrid();
    // Walks the chain of objects in each grid cell. The total counts objects without regard to
    // their flags, so areas, for example, can make it larger than units and buildings together.
    for (int32_t row = 0; row < og.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = og.GetCell(col, row)->first; g; g = g->NextInCell) {
                CZRMapObj* o = CZRMapObj::FromGrid(g);
                ++total;
                if (o->dwFlags & kMapObjUnit) ++units;
                if (o->dwFlags & kMapObjBuilding) ++buildings;
                if (o->GetScriptClass()) ++classes[o->GetScriptClass()->GetName()];
            }
    std::printf("objects %d (units %d, buildings %d)\n", total, units, buildings);
    for (const auto& [name, n] : classes) std::printf("class %s %d\n", name.c_str(), n);
    // An entry that is not a CZRSettlement is skipped while the index goes on, so the printed
    // numbers can have gaps. Players are stored from 0 and printed from 1.
    for (int32_t i = 0; i < map->GetSettlementCount(); ++i)
        if (auto* s = ZrCast<CZRSettlement>(map->GetSettlement(i)))
            std::printf("settlement %d player %d %s \"%s\" buildings %zu\n", i, s->GetPlayer() + 1,
                        s->classoffirstbuilding.c_str(), s->name.c_str(), s->GetBuildings().size());
    // Both registries hold named queries, so one loop prints them; the last number is the count of
    // objects in the query's list.
    for (const auto& entry : {std::make_pair("group", &GetGroupRegistry()), std::make_pair("named", &GetNamedObjRegistry())}) {
        const char* label = entry.first;
        entry.second->ForEachEntry([&](const std::string& name, CZRAQuery* q) {
            std::printf("%s %s %zu\n", label, name.c_str(), q->GetList().size());
        });
    }
    return 0;
}

}  // namespace map_cmd_detail

// Runs make and info itself and hands the other commands on before mounting anything or looking at
// --root, so each of them reads its own arguments.
int CmdMap(int argc, char** argv) {
    using namespace map_cmd_detail;
    // The arguments are shifted by one, so the called function finds its own command word at index
    // 0.
    if (argc > 1 && !std::strcmp(argv[1], "noise")) return CmdMapNoise(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "random")) return CmdMapRandom(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "layers")) return CmdMapLayers(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "stamp")) return CmdMapStamp(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "picture")) return CmdMapPicture(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "template")) return CmdMapTemplate(argc - 1, argv + 1);
    if (argc > 1 && !std::strcmp(argv[1], "env")) return CmdMapEnv(argc - 1, argv + 1);
    const char* root = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
        else args.push_back(argv[i]);
    }
    const bool make = args.size() == 3 && !std::strcmp(args[0], "make");
    const bool info = args.size() == 2 && !std::strcmp(args[0], "info");
    if (!make && !info) {
        std::fputs(kMapUsage, stderr);
        return 2;
    }
    if (!MountToolRoot(make ? "map make" : "map info", root)) return 1;
    // Installed before the world starts, so messages from loading the classes are collected too.
    ObjectLogSink old = SetObjectLogSink(CollectLog);
    const int rc = make ? Make(args[1], args[2]) : Info(args[1]);
    // The world is local to Make and Info and is gone by now, so what its teardown logs still
    // reaches the collector, and the mounts outlive it.
    SetObjectLogSink(old);
    FreeMounts();
    return rc;
}
