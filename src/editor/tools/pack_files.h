// pack_files.h -- what the editor's dialogs do with packs: the check of a typed name, the
// remembered last pack, and the import of another pack's maps into the edited one.
#pragma once

#include "engine/core/errors.h"

#include <string>

// The folders of the two kinds of packs and their extension in the dialogs.
extern const char kScenarioPackFolder[];   // "scenarios/"
extern const char kAdventurePackFolder[];  // "adventures/"
extern const char kPackExtension[];        // "bfhp"
// Where the last pack saved or opened is remembered: key "LastMap" of section "Editor".
extern const char kEditorSettingsFile[];   // "zrSettings.ini"
// The mount of a pack whose maps are imported, while the import runs.
extern const char kImportMount[];          // "Temp2398/"

// A name typed into a dialog names one file of the dialog's folder: not empty, no "/", "\",
// ".." or control characters.
bool IsPlainPackName(const char* text);

// Stores `path` (a pack without extension) as the last pack: in the user settings of the open
// menu frame when there is one (the frame writes them when it goes), else straight into the file.
ErrName StoreLastMap(const char* path);

// Copies every map folder of "adventures/" or "scenarios/" + name + ".bfhp" into
// "CurrentGame/Maps/", numbered on from the highest number among the folders there (a name that
// is no number counts as 0). The first copy error ends the import; maps copied before it stay.
ErrName ImportMapsFromPack(const char* name, bool fromAdventure);
