// game_desc.h -- the descriptions of a game and of a map before they are loaded, and the XML
// plumbing of the game folder's small files.
//
// The game description (`TZRGameData`, "game.xml") names the game, its author, whether it is an
// adventure, its start map, its victory condition and season; a copy sits in every settings
// object and is saved with them. The map description (`CZRMapDesc`, "map.xml") gives the map's
// names, size, fog and exploration switches and start point. Both read their file as XML element
// handlers and write it back for the editor.
//
// Writers never overwrite a file in place: the text goes to "<name>.tmp" beside it and replaces
// the old file only when everything was written, so a failed write leaves the old file whole.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/mounts.h"  // WriteFileReplacing, which the game folder's writers use
#include "engine/files/xml_reader.h"
#include "object/persistent.h"

#include <cstdint>
#include <functional>
#include <string>

class CFile;

// An element handler that can fail: the first error stops the delivery of the document's later
// elements and is answered by ParseXMLFileWithHandler.
class CZRXMLHandler : public CXMLElementHandler {
public:
    void BeginElement(CXMLReader* reader, TXMLElement* element) final;
    void EndElement(CXMLReader*, TXMLElement*) override {}
    ErrName ElementError() const { return m_ElementError; }
    void ClearElementError() { m_ElementError = nullptr; }

protected:
    virtual ErrName OnElement(TXMLElement* element) = 0;

private:
    ErrName m_ElementError = nullptr;
};

// Parses the file (2048-byte chunks) with the handler; the reader's error, else the handler's.
ErrName ParseXMLFileWithHandler(CZRXMLHandler* handler, const char* path);
ErrName ParseXMLBufferWithHandler(CZRXMLHandler* handler, const char* data, size_t size);
ErrName ParseXMLStreamWithHandler(CZRXMLHandler* handler, CFile* file);

// Writes the text; a short write answers "WRITEFAIL".
ErrName WriteText(CFile* file, const std::string& text);

// An attribute value as the writers spell it: the engine's backslash escapes, then a tab and every
// byte above 0x7F (Windows-1252) as a character reference, so the text reads back unchanged;
// other control bytes and the unassigned Windows-1252 bytes become "?".
std::string XMLAttrText(const std::string& value);
// `name="value"` with the value spelled by XMLAttrText, and with a decimal number.
std::string XMLAttr(const char* name, const std::string& value);
std::string XMLAttr(const char* name, int32_t value);

// Case-insensitive name test of the game folder's files.
bool XMLNameIs(const char* name, const char* expected);
// A decimal attribute; text that is no number gives 0.
int32_t XMLIntOrZero(const char* text);

class TZRGameData : public CZRXMLHandler, public CZRPersistent {
public:
    // The reader of "game.xml" keeps only the element "properties".
    // Writes "game.xml" at `path` (through a temporary file).
    ErrName WriteGameXML(const char* path) const;
    // Section "gamedata". Loading a description that names a victory condition compiles its
    // script "data/GameScripts/<name>.zs" once (a name that is not a plain identifier is refused).
    void Persist(CZRPersistStream& stream) override;
    bool operator==(const TZRGameData& o) const;

    int32_t adventure = 0;
    std::string gamename, gameauthor, gamedescr, lastedited, startmap, victorycond, victorythresh;
    int32_t singleonly = 0;
    int32_t ui = 0;
    int32_t startplayer = -1;
    int32_t season = 0;  // 0 invalid, 1 spring, 2 autumn, 3 winter

protected:
    ErrName OnElement(TXMLElement* element) override;
};


class CZRMapDesc : public CZRXMLHandler {
public:
    // Writes "map.xml" at `path` (through a temporary file).
    ErrName WriteMapDescXML(const char* path) const;
    bool operator==(const CZRMapDesc& o) const;

    int32_t sizex = 0, sizey = 0;
    std::string name, displayname, descr;
    std::string explored;
    int32_t NoFog = 0, NoExplore = 0;
    int32_t startx = 0, starty = 0;

protected:
    // "size" must be square and non-zero, else "INVALIDFORMAT".
    ErrName OnElement(TXMLElement* element) override;
};
