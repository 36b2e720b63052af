// player_profile.h -- player profiles: one folder per player below "profiles/", each with its
// "player.ini", and "profiles/profiles.ini" naming the profile used last ("default" in the
// unnamed section).
//
// "player.ini" holds the [Player] keys (name, colour, race, the number of games and the check
// value of the history, the favourite unit class and the last game set-up), [Players] with the
// player entries of that set-up in "Player %d" sections, [favmap] with the units trained per
// class, and the history, one "game%u" section per game (session/player_stats.h reads and
// checks it). A profile whose stored "games" or "hash" disagrees with its history has been
// changed outside the program and is refused.
//
// Folder names come from player names: a name of ASCII letters, digits and spaces is its own
// folder (at most 32 characters), other names start with "A"; a clash, decided without regard
// to case against the real listing, appends the least used letter A to Z until the name is
// unique. No two folders ever differ only in case.
//
// Every file is written under a temporary name and renamed over the old one, so a failed save
// leaves the old file whole. Deleting a profile removes only a direct child of "profiles" and
// never follows a symbolic link.
#pragma once

#include "engine/core/errors.h"
#include "session/player_stats.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CHashIni;

constexpr const char kProfilesFolder[] = "profiles";
constexpr const char kProfilesList[] = "profiles/profiles.ini";
constexpr const char kPlayerIni[] = "player.ini";
constexpr size_t kProfileFolderMax = 32;
constexpr size_t kProfileFolderShort = 16;
constexpr int kSetupSlots = 8;

// The last game set-up: what the game set-up menu exchanges with its game description.
struct TZRProfileSetup {
    int32_t nobonus = 0, nofogofwar = 0, noexploration = 0, sharedcontrol = 0, sharedsupport = 0, randommap = 0;
    std::string mapname;  // at most 91 characters
    int32_t randommapflags = 0, mapsize = 0, startinggold = 0, worldpop = 0, maxplayers = 8;
    std::string victorycond;      // at most 31 characters
    std::string victorytreshold;  // at most 15 characters
    int32_t gamespeed = 0, season = 0;
    // Rows of one digit 0..9 per player slot.
    uint8_t control[kSetupSlots] = {1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t lastrace[kSetupSlots] = {};
    int32_t lastraceRandom = 0;  // "lastrace" while randommap is set: one number
    uint8_t indexmap[kSetupSlots] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t difficulties[kSetupSlots] = {};
    uint8_t profile[kSetupSlots] = {};

    bool operator==(const TZRProfileSetup&) const = default;
};

struct TZRProfilePlayer {
    std::string name;
    int32_t type = 0, color = 0, nation = 0, team = 0, bonus = 0;
    bool operator==(const TZRProfilePlayer&) const = default;
};

class CZRPlayerProfile {
public:
    std::string name = "----";
    TZRProfileSummary stats;
    int32_t race = 2;
    int32_t color = 0;
    int32_t games = 0;   // as stored
    uint32_t check = TZRProfileSummary::kCheckStart;  // as stored (an empty history's)
    TZRProfileSetup setup;
    std::string path;  // "profiles/<folder>"
    std::map<std::string, uint32_t> unitCounts;
    std::string favourite;
    int32_t favouriteCount = 0;
    std::vector<TZRProfilePlayer> players;

    // Fills the profile from "<folder>/player.ini"; the INI's error name, "Unknown error" for a
    // missing name or fav, or for a history that disagrees with "games" or "hash".
    ErrName Read(const char* folder);
    // Writes "player.ini" in the folder (null: the profile's path), keeping the history, the rank
    // table and [favmap] of the file that is there.
    ErrName Write(const char* folder = nullptr);
    // Adds the game (replacing the section of the same id, the first one), counts its units,
    // chooses the favourite and saves the file.
    ErrName AddGameToHistory(const CZRPlayerStats& record);
    // The favourite class's name into *out; answers its count.
    int32_t GetFavourite(std::string* out) const;
    // The folder name: the part of the path after its last "/".
    std::string FolderName() const;
};

using TZRProfileList = std::vector<std::unique_ptr<CZRPlayerProfile>>;

// The current profile, held from start-up to shut-down (null: none).
CZRPlayerProfile* GetCurrentPlayerProfile();
void SetCurrentPlayerProfile(std::unique_ptr<CZRPlayerProfile> profile);

// The game constants used for the rank of a history (null: no rank); set by the program.
void SetProfileConstants(const CHashIni* constants);

ErrName LoadDefaultProfile(std::unique_ptr<CZRPlayerProfile>* out);
ErrName SaveDefaultProfile(const CZRPlayerProfile* profile);
ErrName LoadStartupProfile(std::unique_ptr<CZRPlayerProfile>* out, const char* playerName);
ErrName LoadProfileByName(std::unique_ptr<CZRPlayerProfile>* out, const char* playerName);
// Appends every readable profile under "profiles/" in listing order; "Unknown error" when one
// failed to read (the others are still appended).
ErrName EnumerateProfiles(TZRProfileList* list);
ErrName CreateProfile(TZRProfileList* list, const char* playerName);
ErrName DeleteProfileAt(TZRProfileList* list, int32_t index);
ErrName RenameProfileAt(TZRProfileList* list, int32_t index, const char* newName);
int32_t FindProfileIndex(const TZRProfileList& list, const char* playerName);
CZRPlayerProfile* GetProfileAt(const TZRProfileList& list, int32_t index);
std::unique_ptr<CZRPlayerProfile> TakeProfileAt(TZRProfileList* list, int32_t index);
void DeleteProfileList(TZRProfileList* list);

// The folder name for a player name among the existing folder names.
std::string ProfileFolderName(const std::string& playerName, const std::vector<std::string>& existing);
// Whether a folder name is one that ProfileFolderName can give (a direct child of "profiles").
bool IsValidProfileFolder(const std::string& folder);

// Saves the INI under a temporary name, then renames it over `path` in one step
// (FileCommitReplacing); the old file stays whole when anything fails.
ErrName SaveIniReplacing(CHashIni& ini, const char* path);
