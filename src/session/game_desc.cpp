/*
 * Reads and writes the XML descriptions of a game and of a map, and carries the game's description
 * through the persist stream. The parse functions hand the document to a reader, which calls the
 * handler's BeginElement; that passes the element to OnElement, where the description takes its
 * attributes, and keeps an error for Finish to answer. Writing goes the other way: attributes are
 * escaped one by one, the complete text is built in memory, and only then is it handed to the
 * file. The names a writer uses are those its OnElement compares with, so the two must change
 * together.
 */
#include "session/game_desc.h"

#include "engine/core/cp1252.h"
#include "engine/core/errors.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "game/map/victory.h"
#include "game/objects/seasons.h"
#include "object/persist_stream.h"
#include "script/script_library.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace game_desc_detail {

constexpr size_t kChunk = 2048;

// The reader's own error comes first. The handler is asked as well because a refused element only
// detaches the handler, so the reader can finish such a document without an error.
ErrName Finish(CXMLReader& reader, ErrName parsed, const CZRXMLHandler* handler) {
    (void)reader;
    return parsed ? parsed : handler->ElementError();
}

// Lines of one element's attributes: each after `indent`, the last closed by `close`.
std::string AttributeLines(const std::vector<std::string>& attrs, const char* indent, const char* close) {
    std::string out;
    for (size_t i = 0; i < attrs.size(); ++i) {
        out += indent;
        out += attrs[i];
        // The closing mark comes only with a last attribute, so the list must hold at least one:
        // an empty list gives an empty text and leaves the element open.
        out += i + 1 == attrs.size() ? close : "";
        out += "\r\n";
    }
    return out;
}

}  // namespace game_desc_detail

// Only the value is escaped; the name goes out as given and must already be a valid XML name.
std::string XMLAttr(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + XMLAttrText(value) + "\"";
}

std::string XMLAttr(const char* name, int32_t value) {
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes hold
    // every int32_t. Digits and a minus sign need no escaping.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return std::string(name) + "=\"" + buf + "\"";
}

void CZRXMLHandler::BeginElement(CXMLReader* reader, TXMLElement* element) {
    // The first error is the one that stays. This test also stops the later elements when no
    // reader was given to detach from.
    if (m_ElementError) return;
    m_ElementError = OnElement(element);
    // Without a target the reader drops every later event of the document.
    if (m_ElementError && reader) reader->SetHandler(nullptr);
}

ErrName ParseXMLFileWithHandler(CZRXMLHandler* handler, const char* path) {
    // An error left from an earlier document would make BeginElement skip every element of this
    // one, so a handler can be used again only after this.
    handler->ClearElementError();
    CXMLReader reader(handler);
    return game_desc_detail::Finish(reader, reader.ParseFile(path, game_desc_detail::kChunk), handler);
}

ErrName ParseXMLBufferWithHandler(CZRXMLHandler* handler, const char* data, size_t size) {
    handler->ClearElementError();
    CXMLReader reader(handler);
    return game_desc_detail::Finish(reader, reader.ParseBuffer(data, size, game_desc_detail::kChunk), handler);
}

ErrName ParseXMLStreamWithHandler(CZRXMLHandler* handler, CFile* file) {
    handler->ClearElementError();
    CXMLReader reader(handler);
    return game_desc_detail::Finish(reader, reader.ParseStream(file, game_desc_detail::kChunk), handler);
}

ErrName WriteText(CFile* file, const std::string& text) {
    uint32_t written = 0;
    if (ErrName e = file->Write(text.data(), static_cast<uint32_t>(text.size()), &written)) return e;
    // A write that reports no error but takes fewer bytes than asked still counts as failed.
    return written == text.size() ? nullptr : ERR_WRITEFAIL;
}

// Gives plain ASCII whatever the code page 1252 input holds. The markup is escaped first and the
// references are added afterwards, so their own ampersands are not escaped a second time. The
// value ends at its first zero byte.
std::string XMLAttrText(const std::string& value) {
    const std::string escaped = EscapeXMLText(value.c_str());
    std::string out;
    out.reserve(escaped.size());
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fall into
    // the control character branch.
    for (unsigned char c : escaped) {
        // A parser turns a bare tab inside an attribute value into a space; as a reference it
        // survives. The other control characters that get here are lost and read back as question
        // marks.
        if (c == '\t') {
            out += "&#9;";
        } else if (c < 0x20) {
            out += '?';
        } else if (c >= 0x80) {
            // The reference needs the Unicode number, not the byte: the euro sign is byte 0x80 but
            // code point 8364, so it becomes "&#8364;". A byte with no code point becomes a
            // question mark.
            const uint32_t code = Cp1252ToCodePoint(c);
            if (!code) {
                out += '?';
                continue;
            }
            char ref[16];
            std::snprintf(ref, sizeof ref, "&#%u;", code);
            out += ref;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A null name matches nothing; case is ignored.
bool XMLNameIs(const char* name, const char* expected) { return name && strcasecmp(name, expected) == 0; }

// A text that does not convert gives 0, whatever the conversion left in v, so callers cannot tell
// it from a written zero. For the flags read this way that means false.
int32_t XMLIntOrZero(const char* text) {
    int32_t v = 0;
    return XMLAttrToInt(text, &v) ? 0 : v;
}

// Game description.

ErrName TZRGameData::OnElement(TXMLElement* e) {
    if (!XMLNameIs(e->name, "properties")) return nullptr;
    // Season is the one value that starts afresh: a properties element without it means spring,
    // while any other missing attribute leaves its member as it was.
    std::string seasonText = "spring";
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* n = e->attributes[i].name;
        const std::string v = UnescapeXMLText(e->attributes[i].value);
        if (XMLNameIs(n, "adventure")) adventure = XMLIntOrZero(v.c_str()) != 0;
        else if (XMLNameIs(n, "single_only")) singleonly = XMLIntOrZero(v.c_str()) != 0;
        else if (XMLNameIs(n, "start_player")) startplayer = XMLIntOrZero(v.c_str());
        else if (XMLNameIs(n, "user_interface")) ui = XMLIntOrZero(v.c_str());
        else if (XMLNameIs(n, "name")) gamename = v;
        else if (XMLNameIs(n, "author")) gameauthor = v;
        else if (XMLNameIs(n, "description")) gamedescr = v;
        else if (XMLNameIs(n, "last_edited_map")) lastedited = v;
        else if (XMLNameIs(n, "start_map")) startmap = v;
        else if (XMLNameIs(n, "victory_condition")) victorycond = v;
        else if (XMLNameIs(n, "victory_threshold")) victorythresh = v;
        else if (XMLNameIs(n, "season")) seasonText = v;
    }
    season = ParseSeasonName(seasonText.c_str());
    return nullptr;
}

ErrName TZRGameData::WriteGameXML(const char* path) const {
    std::string text = "\t<game>\r\n\t\t<properties\r\n";
    text += game_desc_detail::AttributeLines(
        {XMLAttr("adventure", adventure), XMLAttr("name", gamename), XMLAttr("author", gameauthor),
         XMLAttr("description", gamedescr), XMLAttr("last_edited_map", lastedited), XMLAttr("start_map", startmap),
         XMLAttr("victory_condition", victorycond), XMLAttr("victory_threshold", victorythresh),
         XMLAttr("single_only", singleonly), XMLAttr("start_player", startplayer),
         XMLAttr("season", std::string(GetSeasonName(season))), XMLAttr("user_interface", ui)},
        "\t\t\t", "/>");
    text += "\t</game>\r\n";
    return WriteFileReplacing(path, [&](CFile* f) { return WriteText(f, text); });
}

// The same calls serve saving and loading, so both meet the fields in one order.
void TZRGameData::Persist(CZRPersistStream& s) {
    CZRPersistSection section(s, "gamedata");
    s.PersistInt(adventure, "adventure");
    s.PersistString(gamename, "gamename");
    s.PersistString(gameauthor, "gameauthor");
    s.PersistString(gamedescr, "gamedescr");
    s.PersistString(lastedited, "lastedited");
    s.PersistString(startmap, "startmap");
    s.PersistString(victorycond, "victorycond");
    if (s.IsLoading && !victorycond.empty()) {
        // The saved game chooses the script: only a plain name under "data/GameScripts/" is
        // taken, so a crafted save cannot compile a file from anywhere else.
        const std::string path = VictoryScriptPath(victorycond);
        // Persist has no result to answer with, so the refusal is thrown. The fields read before
        // this point have already been replaced.
        if (path.empty()) throw CZRPersistException(ERR_INVALIDFORMAT);
        // The path is also the name the script is looked up by, so one already in the library is
        // not loaded again.
        if (!GetScriptLibrary().Find(path.c_str()))
            GetScriptLibrary().LoadFile(path.c_str(), path.c_str(), "void, int player, str param", false);
    }
    s.PersistString(victorythresh, "victorythresh");
    s.PersistInt(singleonly, "singleonly");
    s.PersistInt(ui, "ui");
    s.PersistInt(startplayer, "startplayer");
    // Stored as a number here, whereas the XML holds the season's name.
    s.PersistInt(season, "season");
}

// Covers the twelve values that Persist and WriteGameXML carry. A new member has to be added in
// all three and in OnElement.
bool TZRGameData::operator==(const TZRGameData& o) const {
    return adventure == o.adventure && gamename == o.gamename && gameauthor == o.gameauthor && gamedescr == o.gamedescr &&
           lastedited == o.lastedited && startmap == o.startmap && victorycond == o.victorycond &&
           victorythresh == o.victorythresh && singleonly == o.singleonly && ui == o.ui &&
           startplayer == o.startplayer && season == o.season;
}

// Map description.

ErrName CZRMapDesc::OnElement(TXMLElement* e) {
    const char* el = e->name;
    const bool isMap = XMLNameIs(el, "map"), isSize = XMLNameIs(el, "size"), isArt = XMLNameIs(el, "user_art");
    const bool isExpl = XMLNameIs(el, "expl"), isStart = XMLNameIs(el, "start_pt");
    // Cleared so that an axis missing from this element cannot keep an older value: x="64" alone
    // leaves 64 and 0, which the check at the end refuses. The start point is not cleared and
    // keeps an axis that is not given.
    if (isSize) sizex = sizey = 0;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* n = e->attributes[i].name;
        const std::string v = UnescapeXMLText(e->attributes[i].value);
        if (isMap) {
            if (XMLNameIs(n, "name")) name = v;
            else if (XMLNameIs(n, "displayname")) displayname = v;
            else if (XMLNameIs(n, "descr")) descr = v;
        } else if (isSize || isStart) {
            // Size and start point share the attribute names x and y, so the element decides which
            // pair the references write to.
            int32_t& x = isSize ? sizex : startx;
            int32_t& y = isSize ? sizey : starty;
            if (XMLNameIs(n, "x")) x = XMLIntOrZero(v.c_str());
            else if (XMLNameIs(n, "y")) y = XMLIntOrZero(v.c_str());
        } else if (isArt) {
            if (XMLNameIs(n, "explored")) explored = v;
        } else if (isExpl) {
            if (XMLNameIs(n, "NoFog")) NoFog = XMLIntOrZero(v.c_str()) != 0;
            else if (XMLNameIs(n, "NoExplore")) NoExplore = XMLIntOrZero(v.c_str()) != 0;
        }
    }
    // Maps are square.
    if (isSize && (sizex == 0 || sizey == 0 || sizex != sizey)) return ERR_INVALIDFORMAT;
    return nullptr;
}

ErrName CZRMapDesc::WriteMapDescXML(const char* path) const {
    using game_desc_detail::AttributeLines;
    std::string text = "\t<map\r\n";
    // The map element stays open with ">" because the elements below are its children; those close
    // themselves with "/>".
    text += AttributeLines(
        {XMLAttr("name", name), XMLAttr("displayname", displayname), XMLAttr("descr", descr)}, "\t\t", ">");
    auto child = [&](const char* element, std::vector<std::string> attrs) {
        text += std::string("\t\t<") + element + "\r\n";
        text += AttributeLines(attrs, "\t\t\t", "/>");
    };
    child("size", {XMLAttr("x", sizex), XMLAttr("y", sizey)});
    child("user_art", {XMLAttr("explored", explored)});
    child("expl", {XMLAttr("NoFog", NoFog), XMLAttr("NoExplore", NoExplore)});
    child("start_pt", {XMLAttr("x", startx), XMLAttr("y", starty)});
    text += "\t</map>\r\n";
    return WriteFileReplacing(path, [&](CFile* f) { return WriteText(f, text); });
}

// Compares the ten values WriteMapDescXML writes. A text in which escaping put a question mark no
// longer equals its original after being read back.
bool CZRMapDesc::operator==(const CZRMapDesc& o) const {
    return sizex == o.sizex && sizey == o.sizey && name == o.name && displayname == o.displayname && descr == o.descr &&
           explored == o.explored && NoFog == o.NoFog && NoExplore == o.NoExplore && startx == o.startx &&
           starty == o.starty;
}
