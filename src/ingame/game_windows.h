// game_windows.h -- the entry points by which the in-game keys and buttons open the game's
// windows (save, load, diplomacy) and make the quick save and quick load requests.
//
// The windows themselves belong to the menus; until they install their openers, a request is
// written to the log and does nothing else, so that the interface's callers work the same either
// way. The quick save and quick load go straight to the game loop's requests.
#pragma once

#include <string>

struct TZRGameWindowOpeners {
    // The save or load dialog for the current game kind (adventure or single game).
    void (*openSaveDialog)(bool adventure) = nullptr;
    void (*openLoadDialog)(bool adventure) = nullptr;
    // The diplomacy window; it is asked only outside adventures and when not open already.
    void (*openDiplomacy)() = nullptr;
    bool (*diplomacyOpen)() = nullptr;
};

void SetGameWindowOpeners(const TZRGameWindowOpeners& openers);
void ResetGameWindowOpeners();

// What the entry points need of the game around them.
struct TZRGameWindowContext {
    bool adventure = false;
    std::string profileFolder;   // the current player profile's folder ("profiles/<name>"); "" none
    std::string quickSaveWord;   // the translation of "quicksave"
    std::string gameName;        // the adventure's name, translated through its own table
};

void OpenSaveGameDialog(const TZRGameWindowContext& context);
void OpenLoadGameDialog(const TZRGameWindowContext& context);
// Nothing in an adventure or while the window is open already.
void OpenDiplomacyWindow(const TZRGameWindowContext& context);

// The quick save file: the profile folder, "/", the word, then "-" and the game name with ".adv"
// in an adventure, else ".snr". Without a profile folder the file lies in the current folder.
// The word and the game name keep letters, digits, spaces, "-" and "_" (at most 64 of them); a
// name with none of these becomes its hash in eight hex digits.
std::string QuickSavePath(const TZRGameWindowContext& context);
// The game loop's save and load requests on the quick save file.
void QuickSave(const TZRGameWindowContext& context);
void QuickLoad(const TZRGameWindowContext& context);
