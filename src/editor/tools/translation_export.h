// translation_export.h -- the translators' tables of the current game: one per conversation file,
// one for the notes and one for the custom items, and per map its conversations, its notes and
// "names.xml" with the display names of the map's objects. The game later mounts the language
// folder as "LocalGameData/" and reads the filled-in results.
//
// The export goes to "<game folder>/local/<language>/". The language is a plain folder name
// (letters, digits, "_" and "-", at most 32 characters); anything else is refused with
// "BADPARAMS" before a folder is touched. An earlier export for the language is not deleted but
// moved aside to "<language>.old" (replacing an older one there), so a translator's work
// survives one new export.
#pragma once

#include "engine/core/errors.h"

#include <string>
#include <vector>

constexpr size_t kMaxLanguageName = 32;

// A language name as the export accepts it.
bool IsPlainLanguageName(const std::string& language);

// The whole export for the game being played or edited; prints where it went on the game's
// console. "BADPARAMS" for a refused name or without a game (nothing printed but the refusal).
ErrName ExportGameTranslation(const std::string& language);

// Every table of the game folder `source` ("CurrentGame/") into `target` (both end with "/").
// Errors of the single tables are not answered: each writes what it can.
void ExportTranslationTables(const std::string& source, const std::string& target);
// One table per ".conv.xml" file of `source`, of the same name in `target`, naming the phrases'
// sound files after `soundPrefix`.
void ExportConversationTables(const std::string& source, const std::string& target, const std::string& soundPrefix);
// "Notes.xml" of the folder `source` to `target` + "Notes.xml"; nothing without a notes file.
void ExportNotesTable(const std::string& source, const std::string& target);
// The custom items file `source` to the table `target`; nothing when it cannot be read.
ErrName ExportItemsTable(const std::string& source, const std::string& target);
// "names.xml" in the map folder `target` from the display names of `source` + "map.obj.xml"
// (in file order, repeats kept); the write error or null.
ErrName ExportMapNames(const std::string& source, const std::string& target);
// The "names.xml" text for a list of display names.
std::string MapNamesTable(const std::vector<std::string>& names);
// Makes every folder of `path` below its first component (errors such as existing folders are
// ignored).
void MakeFolderPath(const std::string& path);
