/*
 * Turns a settings object into a running game and drives it frame by frame, carrying out big steps
 * between frames. RunModeLoop gets settings from a runner or a file, CreateGameForSettings makes
 * the matching game object, and RunGameLoop starts it and alternates one pending request with one
 * Play. The Request functions only write flags and names into the shared shell, which the loop
 * polls, so a request takes effect on a later pass, not in the call. Restart, test run and the
 * return to the editor reuse the same steps: end the old game, choose settings, create, start. A
 * null ErrName means success throughout.
 */
#include "session/game_loop.h"

#include "session/replay_file.h"

#include "engine/core/failure_note.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "game/world/world.h"
#include "session/adventure_game.h"
#include "session/basic_game.h"
#include "session/basic_game_map.h"
#include "session/game.h"
#include "session/game_settings.h"
#include "session/presentation.h"
#include "scenario/conv_windows.h"
#include "session/saved_game_file.h"

#include <memory>
#include <string>

namespace game_loop_detail {

const char kEditorIni[] = "zrSettings.ini";
const char kEmptyScenario[] = "packs/emptyscn";

// A function-local static is built on first use, so code that runs during the initialisation of
// other globals can already reach the shell.
TZRShell& Shell() {
    static TZRShell shell;
    return shell;
}

void SetCursor(const char* name) {
    if (GetShell().host.setCursor) GetShell().host.setCursor(name);
    else GetPresentation().SetCursor(name);
}

// Without a main text table the key itself is the text, so messages and the autosave's file name
// still come out in a usable form.
const char* Translate(const char* key) {
    CTextTable* table = GetLanguageList()->GetMainTable();
    return table ? table->Translate(key) : key;
}

// The message dialog with the key's translation; the log has the key in every case.
void ShowMessage(const char* key) {
    // The key is passed as an argument, not as the format, so a percent sign in it is printed as
    // it is.
    LogMessage("%s", key);
    // The host gets the bare key and translates it itself; only the presentation's box is given
    // the translated text.
    if (GetShell().host.showMessage) GetShell().host.showMessage(key);
    else GetPresentation().ShowMessage(kMessageBoxLayout, Translate(key));
}

// The host's answer when it gives one, else whether the game's conversation windows exist.
bool ConversationOpen() {
    return GetShell().host.isConversationOpen ? GetShell().host.isConversationOpen() : IsConversationWindowOpen();
}

// One pass of the window system's message loop; false once the program must end.
bool HandleMessages() { return !GetShell().host.handleMessages || GetShell().host.handleMessages(); }

// The flag makes this idempotent: start, load, replay and restart each call it without knowing
// whether the hook is already in place. It is set even when the host has no hook function, so
// install and remove stay paired.
void InstallScrollHook() {
    TZRShell& shell = GetShell();
    if (shell.scrollHook) return;
    if (shell.host.scrollHook) shell.host.scrollHook(true);
    shell.scrollHook = true;
}

void RemoveScrollHook() {
    TZRShell& shell = GetShell();
    if (!shell.scrollHook) return;
    if (shell.host.scrollHook) shell.host.scrollHook(false);
    shell.scrollHook = false;
}

// Either sign is enough: the flag, which CreateGameForSettings sets on the adventures it makes, or
// the class. A null game answers false.
bool IsAdventure(const CZRBasicGame* game) { return game && (game->adventure || game->IsKindOf("CZRGameAdv")); }

// End and DoneGame of the running game, then the game deleted; the first error answered (the
// game then stays).
ErrName EndAndDeleteGame() {
    // The order matters: the scrolling hook goes first, KeepUnfinishedGame needs the map that End
    // is about to take down, and DoneGame undoes InitGame last. A nonzero answer from End or
    // DoneGame becomes ERR_UNKNOWN. Without a game this only drops the copy of the start settings
    // and succeeds.
    CZRBasicGame* game = GetCurrentGame();
    GetShell().startedSettings.reset();
    if (!game) return nullptr;
    RemoveScrollHook();
    if (game->mapLoaded) game->KeepUnfinishedGame();
    if (game->mapLoaded && game->End()) return ERR_UNKNOWN;
    if (game->DoneGame()) return ERR_UNKNOWN;
    SetBasicGame(nullptr);
    return nullptr;
}

// The clean-up of a game whose start failed: End when Start got as far as mounting or loading,
// DoneGame in every case. The game object stays for the caller.
void UndoFailedStart(CZRBasicGame& game, bool started) {
    // The results of End and DoneGame are dropped, because the caller reports the error that made
    // the start fail.
    if (started) game.End();
    game.DoneGame();
}

// Answers null in every case: a save that fails is shown to the player and the game goes on. In
// the editor the request writes the scenario or adventure itself instead of a saved game.
ErrName HandleSaveRequest(CZRBasicGame& game) {
    TZRShell& shell = GetShell();
    SetCursor("wait");
    if (game.IsEditor()) {
        if (game.Save(shell.requestName.c_str())) ShowMessage("Error saving scenario/adventure file");
    } else {
        ErrName err = shell.host.saveGame ? shell.host.saveGame(shell.requestName.c_str())
                                          : SaveGame(shell.requestName.c_str());
        if (err) {
            ShowMessage("Error saving game");
        } else {
            GetWorld().Console().Print("%s", Translate("Game saved."));
            // The extension is appended, not replaced: "slot1.svg" gets the picture
            // "slot1.svg.bmp".
            const std::string picture = shell.requestName + ".bmp";
            if (shell.host.saveThumbnail) shell.host.saveThumbnail(picture.c_str());
            else SaveThumbnail(picture.c_str());
        }
    }
    SetCursor("default");
    // Cleared after a failure too; otherwise the loop would try the same save again on each pass.
    shell.saveRequest = false;
    return nullptr;
}

// Answers true when the loop must end, with `*result` its error (null for the map-mismatch end).
bool HandleLoadRequest(ErrName* result) {
    TZRShell& shell = GetShell();
    TGameState& state = GetWorld().State();
    // Each way out of this function has to set this back to false, as well as restore the cursor.
    state.loading = true;
    SetCursor("wait");
    // Common exit for errors that use up the request. It answers true so that a caller can return
    // it directly and end the loop.
    auto fail = [&](ErrName err) {
        shell.loadRequest = false;
        state.loading = false;
        SetCursor("default");
        *result = err;
        return true;
    };
    CZRBasicGame* game = GetCurrentGame();
    if (shell.editorMode && game) {
        // The editor ends its running edit itself, once it knows that the pack opens.
        if (ErrName err = game->Load(shell.requestName.c_str())) {
            LogMessage("Error Loading Game");
            ShowMessage("Error loading scenario/adventure file");
            // A pack refused before the running edit ended: the editor goes on with its own.
            if (game->mapLoaded) {
                // Called only for its clean-up. The error it stores has no effect, since
                // RunGameLoop looks at the result only when this function answers true.
                fail(err);
                return false;
            }
            return fail(err);
        }
    } else {
        ErrName err = shell.host.loadGame ? shell.host.loadGame(shell.requestName.c_str())
                                          : LoadGame(shell.requestName.c_str());
        if (err == ERR_MAPNOTTHESAME) {
            // The next game loop loads the file into a fresh game; the request stays.
            SetBasicGame(nullptr);
            state.loading = false;
            SetCursor("default");
            *result = nullptr;
            return true;
        }
        // ERR_FILENOTFOUND is let through to the console message below. If no game was running
        // either, RunGameLoop then finds no current game and ends with ERR_UNKNOWN.
        if (err && err != ERR_FILENOTFOUND) {
            LogMessage("Error Loading Game");
            ShowMessage("Error loading game");
            return fail(err);
        }
        if (!err) GetWorld().Console().Print("%s", Translate("Game loaded."));
        // A missing file (a quick load before any quick save) keeps the game going, and says so.
        else GetWorld().Console().Print("%s", Translate("There is no saved game to load."));
    }
    // The game is fetched again because a load may have replaced the object that the pointer above
    // refers to.
    if (CZRBasicGame* loaded = GetCurrentGame()) loaded->Resume(0);
    InstallScrollHook();
    SetCursor("default");
    shell.loadRequest = false;
    state.loading = false;
    return false;
}

bool HandleReplayRequest(ErrName* result) {
    TZRShell& shell = GetShell();
    SetCursor("wait");
    ErrName err = shell.host.loadReplay ? shell.host.loadReplay(shell.requestName.c_str())
                                        : LoadReplay(shell.requestName.c_str());
    // Read after the load, which may have put another game in place of the one that ran before.
    CZRBasicGame* game = GetCurrentGame();
    if (!err) {
        if (game) game->Resume(0);
        InstallScrollHook();
    }
    SetCursor("default");
    shell.replayRequest = false;
    if (!err) return false;
    if (err == ERR_INVALIDFORMAT) {
        LogMessage("Error Loading demo, invalid format");
        ShowMessage("This replay is in invalid format and cannot be loaded. It has probably been saved with a "
                    "different version of the game!");
        // With a game running, an invalid replay costs only the message. Without one there is
        // nothing to go on with, so the error ends the loop, as other replay errors do in both
        // cases.
        if (game) return false;
    }
    *result = err;
    return true;
}

// The game is paused for the length of the change, and the dialog that goes with a pause is hidden
// because the player did not ask for it. After a failure the game is not resumed and the error
// ends the loop; the map name is cleared only on success.
bool HandleChangeMapRequest(CZRBasicGame& game, ErrName* result) {
    TZRShell& shell = GetShell();
    if (game.hooks.closeTravelWindow) game.hooks.closeTravelWindow();
    game.Pause(0);
    game.HidePausedDialog();
    SetCursor("wait");
    ErrName err = game.ChangeMap(shell.mapName.c_str());
    SetCursor("default");
    shell.changeMapRequest = false;
    if (err) {
        LogMessage("Error changing maps");
        *result = err;
        return true;
    }
    shell.mapName.clear();
    game.Resume(0);
    return false;
}

}  // namespace game_loop_detail

TZRShell& GetShell() { return game_loop_detail::Shell(); }

void ResetShell() {
    // The host table is copied aside because assigning a fresh shell wipes it too. All else
    // returns to its defaults, pending requests included.
    TZRShellHost host = GetShell().host;
    GetShell() = TZRShell{};
    GetShell().host = host;
}

void RequestSaveGame(const char* name) {
    // A null name becomes an empty one, since a std::string must not be built from a null pointer.
    // Save, load and replay share requestName, so the latest call decides the name that a pending
    // request uses.
    GetShell().requestName = name ? name : "";
    GetShell().saveRequest = true;
}

void RequestLoadGame(const char* name) {
    GetShell().requestName = name ? name : "";
    GetShell().loadRequest = true;
}

void RequestLoadReplay(const char* name) {
    GetShell().requestName = name ? name : "";
    GetShell().replayRequest = true;
}

void RequestChangeMap(const char* mapName) {
    GetShell().changeMapRequest = true;
    // The map name has a field of its own, so a change of map that waits for a conversation to
    // close keeps it while saves and loads come and go.
    GetShell().mapName = mapName ? mapName : "";
}

void RequestTestMap() { GetShell().testRequest = true; }

bool RunEditor(std::unique_ptr<TZRBasicGameSettings>* out) {
    using namespace game_loop_detail;
    CHashIni ini(32, 128);
    std::string lastMap;
    // Load and GetString answer zero or null on success, hence the negations. A missing file or
    // entry leaves lastMap empty, which leads to the empty scenario below.
    if (!ini.Load(kEditorIni)) {
        char buffer[512] = {};
        if (!ini.GetString("Editor", "LastMap", buffer, sizeof buffer)) lastMap = buffer;
    }
    if (!lastMap.empty()) {
        if (CreateGameSettings(lastMap.c_str(), out, kSettingsEdit, nullptr)) {
            out->reset();
            // The entry is blanked on disk as well, so the next editor start does not try the same
            // unusable map again.
            ini.SetString("Editor", "LastMap", "");
            ini.SaveReplacing(kEditorIni);
            lastMap.clear();
        }
    }
    if (lastMap.empty() && CreateGameSettings(kEmptyScenario, out, kSettingsEdit, nullptr)) {
        out->reset();
        LogMessage("Error loading editor : import game settings");
        return false;
    }
    return true;
}

ErrName CreateGameForSettings() {
    TZRShell& shell = GetShell();
    if (shell.editorMode) {
        // The editor's game comes with the editor, a layer above.
        if (!shell.host.createEditorGame) {
            LogMessage("The editor is not part of this build");
            return ERR_NOTIMPL;
        }
        // Editor mode accepts edit settings alone, while the branch for played games below refuses
        // them as unrecognized. The editorMode flag and the class of the settings must therefore
        // change together.
        if (!shell.settings || !dynamic_cast<TZREditSettings*>(shell.settings.get())) {
            LogMessage("Unrecognized type of game settings");
            return ERR_UNKNOWN;
        }
        std::unique_ptr<CZRBasicGame> editor = shell.host.createEditorGame();
        if (!editor) return ERR_ALLOCFAIL;
        // Ownership passes to the game global, which replaces the game it held.
        SetBasicGame(std::move(editor));
        return nullptr;
    }
    if (!shell.settings) {
        LogMessage("Invalid game settings");
        return ERR_UNKNOWN;
    }
    TZRBasicGameSettings* s = shell.settings.get();
    std::unique_ptr<CZRBasicGame> game;
    // dynamic_cast also succeeds for a base class, so a derived settings class has to be tested
    // before the class it derives from. A new settings class must be placed with that in mind.
    if (auto* multi = dynamic_cast<TZRGameMultiSettings*>(s)) {
        if (shell.host.createNetworkGame) game = shell.host.createNetworkGame(*multi);
        // Reached when the host has no factory and also when its factory declines by answering
        // null.
        if (!game) game = std::make_unique<CZRGameMultiplayer>();
    } else if (dynamic_cast<TZRGameSingleSettings*>(s)) {
        game = std::make_unique<CZRGameSingle>();
    } else if (dynamic_cast<TZRGameAdvSettings*>(s)) {
        game = std::make_unique<CZRGameAdv>();
        game->adventure = true;
    } else {
        LogMessage("Unrecognized type of game settings");
        return ERR_UNKNOWN;
    }
    // A played game's end goes into the current profile (a replay, made elsewhere, does not).
    game->hooks.addGameToProfile = shell.host.addGameToProfile;
    SetBasicGame(std::move(game));
    return nullptr;
}

ErrName StartCurrentGame() {
    using namespace game_loop_detail;
    TZRShell& shell = GetShell();
    CZRBasicGame* game = GetCurrentGame();
    if (!shell.settings || !game) return ERR_UNKNOWN;
    // Cloned before Start is handed the settings. RestartGame later takes this copy out of the
    // shell.
    shell.startedSettings.reset(shell.settings->Clone());
    if (ErrName err = game->InitGame()) {
        UndoFailedStart(*game, false);
        return err;
    }
    while (shell.host.splashPlaying && shell.host.splashPlaying()) {
        // The end of the program reported here only cuts the wait short: the start still goes
        // through, and RunGameLoop asks again after the first frame.
        if (!HandleMessages()) break;
    }
    if (ErrName err = game->Start(shell.settings.get())) {
        UndoFailedStart(*game, true);
        return err;
    }
    game->Resume(0);
    InstallScrollHook();
    return nullptr;
}

ErrName RunGameLoop() {
    using namespace game_loop_detail;
    TZRShell& shell = GetShell();
    GetWorld().State().teardown = 0;
    // A pending load or replay brings its own game, so nothing is started here and the first pass
    // below handles the request.
    if (!shell.loadRequest && !shell.replayRequest) {
        SetCursor("wait");
        ErrName err = StartCurrentGame();
        SetCursor("default");
        if (err) return err;
    }
    if (shell.editorMode && shell.host.stopGameSounds) shell.host.stopGameSounds();

    for (;;) {
        CZRBasicGame* game = GetCurrentGame();
        ErrName result = nullptr;
        // A save held back by a conversation does not block the chain: the test fails and the
        // later branches are still looked at. With save, change map and leave all set and no
        // conversation open, pass 1 saves and plays a frame, pass 2 changes the map and plays a
        // frame, and pass 3 leaves before a frame.
        if (shell.saveRequest && game && !ConversationOpen()) {
            HandleSaveRequest(*game);
        } else if (shell.loadRequest) {
            if (HandleLoadRequest(&result)) return result;
        } else if (shell.replayRequest) {
            if (HandleReplayRequest(&result)) return result;
        } else if (shell.changeMapRequest && game && !ConversationOpen()) {
            if (HandleChangeMapRequest(*game, &result)) return result;
        } else if (shell.testRequest) {
            // Cleared before the work, here and in the branches below, so that a request set again
            // meanwhile is kept for a later pass. Outside the editor and a test run the request is
            // simply dropped.
            shell.testRequest = false;
            if (shell.editorMode) {
                SetCursor("wait");
                result = StartTestGame();
                SetCursor("default");
            } else if (shell.testRun) {
                result = ReturnToEditor();
            }
            if (result) return result;
        } else if (shell.restartRequest) {
            shell.restartRequest = false;
            SetCursor("wait");
            result = RestartGame();
            SetCursor("default");
            if (result) return result;
        } else if (shell.leaveRequest) {
            shell.leaveRequest = false;
            // Skips this pass's frame and goes to the normal end below.
            break;
        } else if (shell.transportRequest) {
            shell.transportRequest = false;
            if (shell.host.transportRequest) shell.host.transportRequest();
        }

        // A request may have deleted or replaced the game, so the pointer from the top of the pass
        // is no longer valid here.
        game = GetCurrentGame();
        if (!game) return ERR_UNKNOWN;
        // A failed frame returns without EndAndDeleteGame; the game object is left for
        // RunModeLoop, which deletes the map and then the game.
        if (ErrName err = game->Play()) {
            LogMessage("An error occured during play");
            return err;
        }
        if (!HandleMessages()) break;
    }

    SetCursor("wait");
    ErrName err = EndAndDeleteGame();
    SetCursor("default");
    return err;
}

ErrName RestartGame() {
    using namespace game_loop_detail;
    TZRShell& shell = GetShell();
    // Asked now, because the game is gone after EndAndDeleteGame.
    const bool adventure = IsAdventure(GetCurrentGame());
    // Moved out first, because EndAndDeleteGame resets the shell's copy.
    std::unique_ptr<TZRBasicGameSettings> started = std::move(shell.startedSettings);
    if (ErrName err = EndAndDeleteGame()) return err;

    const std::string profile = shell.host.profileFolder ? shell.host.profileFolder() : "profiles/default";
    // Without a host folder and a text table this gives "profiles/default/autosave.adv". The file
    // name is translated, so it depends on the language in use.
    const std::string autosave = profile + "/" + Translate("autosave") + ".adv";
    const auto savedGamePath = [&shell](const char* path) {
        return shell.host.readSavedGamePath ? shell.host.readSavedGamePath(path) : ReadSavedGamePath(path);
    };
    // The profile has one autosave path for all adventures, so the game path stored in the file
    // must equal the current one; otherwise the restart would land in another adventure.
    if (adventure && shell.settings && FileExists(autosave.c_str()) &&
        savedGamePath(autosave.c_str()) == shell.settings->gamepath) {
        ErrName err = shell.host.loadGame ? shell.host.loadGame(autosave.c_str()) : LoadGame(autosave.c_str());
        if (CZRBasicGame* game = GetCurrentGame()) game->Resume(0);
        InstallScrollHook();
        return err;
    }
    // When no copy was kept, the current settings serve as they are.
    if (started) shell.settings = std::move(started);
    if (ErrName err = CreateGameForSettings()) return err;
    return StartCurrentGame();
}

// Back from a test run to the editor with the settings it kept.
ErrName ReturnToEditor() {
    using namespace game_loop_detail;
    TZRShell& shell = GetShell();
    SetCursor("wait");
    ErrName err = EndAndDeleteGame();
    if (!err) {
        // Both the flag and the kept settings must be back before CreateGameForSettings, which
        // chooses the editor's game by editorMode and checks the settings' class.
        shell.editorMode = true;
        shell.testRun = false;
        shell.settings = std::move(shell.keptEditorSettings);
        err = CreateGameForSettings();
        if (!err) err = StartCurrentGame();
    }
    SetCursor("default");
    return err;
}

ErrName StartTestGame() {
    using namespace game_loop_detail;
    TZRShell& shell = GetShell();
    CZRBasicGame* editor = GetCurrentGame();
    if (!shell.editorMode || !editor || !shell.settings) return ERR_UNKNOWN;
    if (!shell.host.prepareTestRun) return ERR_NOTIMPL;
    // The editor's documents go into its pack and its state into the settings it keeps; the
    // test plays the pack as it is on disk.
    SetCursor("default");
    const bool go = shell.host.prepareTestRun(*editor, shell.settings.get());
    SetCursor("wait");
    // A cancelled test is no error: null lets the loop go on with the editor's game, which has not
    // been touched yet.
    if (!go) return nullptr;
    // Read before the move below leaves shell.settings null.
    const std::string folder = shell.settings->gamepath;
    const std::string map = shell.settings->gamedata.lastedited;
    shell.keptEditorSettings = std::move(shell.settings);
    if (ErrName err = EndAndDeleteGame()) {
        // The editor's game did not end, so its settings go back to where the loop expects them.
        shell.settings = std::move(shell.keptEditorSettings);
        return err;
    }
    // Switched before the factory runs, which would otherwise make an editor game again.
    shell.editorMode = false;
    shell.testRun = true;
    std::unique_ptr<TZRBasicGameSettings> test;
    if (ErrName err = CreateGameSettings(folder.c_str(), &test, kSettingsSingle, nullptr)) return err;
    test->gamepath = folder;
    // The test begins on the map last edited, whatever start map the pack itself names.
    test->gamedata.startmap = map;
    shell.settings = std::move(test);
    if (ErrName err = CreateGameForSettings()) return err;
    // Set between creation and start, so the mark is already there when InitGame and Start run.
    if (CZRBasicGame* game = GetCurrentGame()) game->localIsTestRun = 1;
    return StartCurrentGame();
}

// With the main menu, the way out is a runner that answers false, and err was cleared at the top
// of that pass, so the answer is then null. An error reaches the caller only from the single pass
// without the menu.
ErrName RunModeLoop(bool mainMenu, int32_t startupMode) {
    TZRShell& shell = GetShell();
    ErrName err = nullptr;
    for (;;) {
        err = nullptr;
        if (mainMenu) {
            shell.editorMode = startupMode == kStartupEditor;
            bool go = false;
            switch (startupMode) {
            case kStartupEditor: go = RunEditor(&shell.settings); break;
            case kStartupMultiplayer:
                go = shell.host.runCommandLineMultiplayer && shell.host.runCommandLineMultiplayer(&shell.settings);
                break;
            default: go = shell.host.runFrontEnd && shell.host.runFrontEnd(&shell.settings); break;
            }
            if (!go) break;
            // The command line's mode counts for the first pass only: a program started in the
            // editor comes to the front end next, with editorMode false again.
            startupMode = kStartupFrontEnd;
        } else {
            err = LoadSettingsFile(shell.settingsFile.c_str(), &shell.settings);
            if (!err && shell.settings && shell.adjustSettings) shell.adjustSettings(*shell.settings);
            // A saved game brings its own settings: settings that cannot be read (their game folder
            // gone, say) leave the load to say what is wrong with the saved game.
            if (err && shell.loadRequest) {
                LogMessage("Settings %s not read (%s); the saved game brings its own", shell.settingsFile.c_str(), err);
                err = nullptr;
            }
        }
        if (!err) {
            // Emptied before each game, so that a note found after an error belongs to this pass.
            ClearFailureNote();
            shell.startFailed = false;
            if (!shell.loadRequest && !shell.replayRequest) err = CreateGameForSettings();
            if (!err) err = RunGameLoop();
        }
        if (err) {
            LogMessage("The game ended with %s", err);
            shell.startFailed = true;
            // From the menus the player is back at the main menu; a file the start refused (a
            // random map template, say) is named, and the program ends with a failure.
            if (mainMenu && !FailureNote().empty())
                NoteDataProblem(std::string("the game cannot start: ") + FailureNote() + " (" + err + ")");
            // The game whose start or play failed: nothing of it survives into the next pass.
            // The map goes first: its objects still reach the game's schedulers as they go.
            GetWorld().DeleteMap();
            SetBasicGame(nullptr);
        }
        // Each pass starts without settings; the runner or the file has to supply them anew.
        shell.settings.reset();
        if (!mainMenu) break;
    }
    return err;
}
