// edit_game.h -- the editor as a game mode.
//
// The game loop creates, starts, drives and ends a CZREditGame like any other game, but it runs
// no game clock and no command pump: every frame runs the three schedulers up to the real
// milliseconds since the first edit frame and draws the map. The edited pack ("<name>.BFHP") is
// mounted as "CurrentGame/" over a copy-on-write shadow: every change waits in a private
// temporary file (made with mkstemp in the user's runtime folder and unlinked at once) until
// SaveAs writes the whole pack to a file beside its target, syncs it and renames it into place.
// A failed save therefore leaves the pack on disk and the pack the editor works on as they were.
// The map being edited is mounted as "CurrentMap/".
//
// The editor keeps two sequence lists (the adventure's and the current map's) and sixteen player
// setups, and writes them with the rest of the adventure's documents (SaveGameFiles).
//
// Terrain brushes and the random map generator share one work area (a cell queue and three
// 1 MB buffers); the first game or generator made creates it, the last one destroyed frees it.
// A game made when the area cannot be had works without it (the terrain brushes paint nothing)
// and leaves the count alone.
#pragma once

#include "editor/tools/sequences_file.h"
#include "session/basic_game.h"
#include "platform/rect16.h"
#include "session/player_data.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class CABCFont;
class CBFHP;
class CFile;
class CFileService;
class CShadowFile;
class RndMap;
class TZRBasicGameSettings;
class CZRVisibleText;

// A temporary name for a pack being written ("<target>.BFHP.saving"), renamed into place once it
// is complete and synced.
extern const char kPackSavingSuffix[];  // ".saving"
extern const char kPackSuffixEdit[];    // ".BFHP"
// The packs every new document starts from: never written by the editor.
extern const char kEmptyScenarioPack[];   // "packs/emptyscn"
extern const char kEmptyAdventurePack[];  // "packs/emptyadv"
// The status line's left edge, from the view's left: 10 pixels in, or 10 pixels right of a window
// that lies over its spot (the map tools dialog stands over the view's bottom left), so that what
// the tools say there is seen. view: the view window on the screen; lineTop: the line's top from
// the view's top; cover: a shown window's screen rectangle (borders included), or null.
int32_t EditorStatusLineLeft(const TRect& view, int32_t lineTop, int32_t lineHeight, const TRect16* cover);

// The copy's chunk.
constexpr uint32_t kPackCopyChunk = 65536;
// Copies `from` (from its position to its size) to `to` in chunks of kPackCopyChunk bytes; a
// chunk written short answers "WRITEFAIL", a source that ends early its read error.
ErrName CopyFileInChunks(CFile* from, CFile* to);

// The work area the terrain brushes and the generator share: while it exists the map's edit
// workspace (GetEditWorkspace, game/map/heights.h) and the brushes' distance mask are held.
struct TZRTerrainWorkArea {};
// Every user adds itself once while it exists; the area lives while the count is above 0. False
// (nothing added, nothing to release) when the memory for a new area cannot be had.
bool AcquireTerrainWorkArea();
// Tests: the next acquisition that would create the area fails as if memory had run out.
void FailNextTerrainWorkAreaForTests();
void ReleaseTerrainWorkArea();
TZRTerrainWorkArea* GetTerrainWorkArea();
int32_t GetTerrainWorkAreaUsers();

class CZREditGame : public CZRBasicGame {
public:
    CZREditGame();
    ~CZREditGame() override;

    const char* GetClassName() const override { return "CZREditGame"; }
    bool IsKindOf(const char* className) const override;

    // The world is marked as edited, the modified flag cleared.
    ErrName InitGame() override;
    int32_t DoneGame() override;
    // The base start (pack, players, the map), then the player setups from the settings, the
    // adventure's sequences and notes, the settlement templates; the fog of war and the black of
    // unexplored ground off; the map tools dialog, and after a test run the window layout kept
    // before it.
    ErrName Start(TZRBasicGameSettings* settings) override;
    int32_t End() override;
    // The first call takes the time; each runs the real-time, interface and synchronised
    // schedulers up to the milliseconds since then, and draws. Always null.
    ErrName Play() override;
    void Pause(int32_t) override { SetPaused(1); }

    // The base map load (which reads the custom item types: each is marked new or customised),
    // then the map's sequences and notes; the fog of war and the black of unexplored ground off.
    ErrName LoadMap(const char* mapName, int32_t flag, bool fresh, int32_t season,
                    CZRRandomMapSettings* randomMap) override;
    // The map's notes, sequences and description, then its objects and grids.
    ErrName SaveMap() override;
    // The pack over its shadow (see the header note); a missing, damaged or non-"HPFS" pack is
    // refused with nothing mounted.
    ErrName MountGameFolder(const char* path) override;
    void UnmountGameFolder() override;
    // The map Start loads: the last edited map when the pack has it, else the start map, else
    // the pack's first map.
    std::string GetCurrentMapName() const override;

    // Saves the current map, then loads `mapKey`; a map that does not load answers its error
    // and the previous map is loaded again.
    ErrName ChangeMap(const char* mapKey) override;
    // The game loop's save and load requests: SaveAs and LoadGame.
    ErrName Save(const char* fileName) override { return SaveAs(fileName); }
    ErrName Load(const char* fileName) override { return LoadGame(fileName); }

    // Writes every document of the adventure into the mounted pack: the map, "game.xml", the
    // notes, the custom items, the sequences, the sixteen player files and the script store.
    // The first writer's error (the others still write), or null.
    ErrName SaveGameFiles();
    // Saves the pack under `name` (no extension): SaveGameFiles, then the whole pack as edited
    // into "<name>.BFHP" through a synced temporary file and a rename. Under the pack's own name
    // (case ignored) the pack's own file is replaced. On success the pack works on the new file
    // and the modified flag is cleared; on failure nothing on disk or in the editor changed.
    ErrName SaveAs(const char* name);
    // Ends the running edit (after checking that the pack opens), then starts on `packName`.
    ErrName LoadGame(const char* packName);
    // The test run's settings: the pack, the map, the player count and the sixteen setups.
    void FillTestSettings(TZRBasicGameSettings* settings) const;
    // "CurrentMap/" on the map folder `folder` (below "CurrentGame/Maps/"), which becomes the
    // current map's name, or nothing on it; the map the editor has loaded stays as it is. False
    // when the folder cannot be mounted.
    bool MountCurrentMap(const std::string& folder) { return MountMap(folder.c_str()) == nullptr; }
    bool UnmountCurrentMap() {
        UnmountMap();
        return true;
    }

    // Player setup of slot 0..15, else null.
    CZRPlayerData* GetPlayerSetup(int32_t index);
    TZRSequenceList& MapSequences() { return m_MapSequences; }
    TZRSequenceList& GameSequences() { return m_GameSequences; }
    const std::string& GetPackName() const { return m_PackName; }
    bool IsPackReadOnly() const { return m_PackReadOnly; }
    // The empty packs and read-only packs are saved only under a new name.
    bool NeedsNewName() const;
    CShadowFile* GetShadowFile() const { return m_Shadow; }
    RndMap* GetSettlementTemplates() const { return m_Templates.get(); }

    // Switches the map to another season (1 spring .. 3 winter): the entity caches emptied, the
    // season stored, the terrain set and the decorations of the season read, the view redrawn.
    // 0 or the current season changes nothing; a file that does not load answers its error.
    ErrName SetSeason(int32_t season);

    // The editor's windows: the status line over the map view (the status text of the editor's
    // tools) and the bars after the base interface, gone before it.
    ErrName CreateInterface() override;
    void DestroyInterface() override;

    CZRVisibleText* GetStatusText() const { return m_StatusText.get(); }
    // Moves the status line clear of the map tools dialog while it covers the line's spot, and
    // back when it is closed, folded or elsewhere (every frame).
    void PlaceStatusLine();
    CZRVisibleText* GetBrushSizeText() const { return m_BrushSizeText.get(); }

    // The first Play's time, -1 before.
    int64_t GetFirstFrameTime() const { return m_FirstFrame; }

private:
    ErrName CopyPackTo(const std::string& target, bool ownPack);

    CZRPlayerData m_PlayerSetups[16];
    std::unique_ptr<RndMap> m_Templates;
    std::unique_ptr<CABCFont> m_StatusFont;
    std::unique_ptr<CZRVisibleText> m_StatusText;
    std::unique_ptr<CZRVisibleText> m_BrushSizeText;
    bool m_Instance = false;  // holds a share of the terrain work area
    TZRSequenceList m_MapSequences;
    TZRSequenceList m_GameSequences;
    bool m_PackReadOnly = false;
    std::string m_PackName;
    int64_t m_FirstFrame = -1;
    int32_t m_StatusX = 0;  // the status line's left edge as last placed
    // The mounted pack: the service owns the pool, which owns the shadow, which owns the base.
    CFileService* m_PackService = nullptr;
    CBFHP* m_PackPool = nullptr;
    CShadowFile* m_Shadow = nullptr;
};

// The running edit game, or null.
CZREditGame* GetEditGame();

// The editor's modified flag: set by every edit, cleared by a successful save and at InitGame.
bool IsEditorModified();
void SetEditorModified(bool modified);

// Makes the edit game for the game loop's factory (installed by the program).
std::unique_ptr<CZRBasicGame> CreateEditGame();
// Before a test run: with unsaved changes "Before testing, the map must be saved. Do you want to
// save the map?" (Yes saves under the pack's name, No goes on, Cancel answers false); then the
// edit game's documents into its pack and its state into `settings` (the editor's, kept for the
// return), and the editor's window layout kept for the edit game that follows the test
// (editor_layout.h). False for another game, for Cancel and for a save that fails.
bool PrepareEditTestRun(CZRBasicGame& editor, TZRBasicGameSettings* settings);
// The program's shell gets both.
void InstallEditGameFactory();
