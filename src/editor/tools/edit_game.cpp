#include "editor/tools/edit_game.h"

#include "editor/documents/explorer.h"
#include "editor/documents/integrity_driver.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/editor_layout.h"
#include "editor/tools/editor_port.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/map_tools_dlg.h"
#include "editor/tools/map_undo.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/pack_files.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/select_tool.h"
#include "editor/tools/tool_wnd.h"
#include "editor/tools/wall_tool.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/core/text.h"
#include "engine/files/bfhp.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/shadow_file.h"
#include "game/buildings/inn.h"
#include "game/entity/entity_data.h"
#include "game/map/decors.h"
#include "game/map/fog.h"
#include "game/map/terrain_type.h"
#include "game/objects/sc_registry.h"
#include "game/objects/seasons.h"
#include "game/map/footprints.h"
#include "game/map/heights.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "object/thread_manager.h"
#include "platform/os_file.h"
#include "platform/os_file_copy.h"
#include "randommap/rnd_map.h"
#include "game/objects/item_type.h"
#include "scenario/note_log.h"
#include "scenario/notes.h"
#include "script/environment.h"
#include "session/game_settings.h"
#include "session/game_loop.h"
#include "session/game_natives.h"
#include "session/game_setup.h"
#include "session/game_time.h"
#include "session/basic_game_map.h"
#include "session/presentation.h"
#include "view/map_view.h"
#include "view/visible_text.h"
#include "engine/graphics/font_glyph.h"
#include "view/palette_shader_cache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

const char kPackSavingSuffix[] = ".saving";
const char kPackSuffixEdit[] = ".BFHP";
const char kEmptyScenarioPack[] = "packs/emptyscn";
const char kEmptyAdventurePack[] = "packs/emptyadv";

namespace edit_game_detail {

// The notes file as the editor edits it: every note in file order with its number; the notes by
// id are forgotten so that nothing writes them over the list.
void ReadEditorNotes(CZRNoteRegistry* notes, const char* file) {
    if (!notes) return;
    notes->ClearById();
    notes->Load(file, true, false);
}

const char kTemplateObjects[] = "data/random_map.obj.xml";
// The status line: the game's default font, 10 pixels from the view's left, 30 from its bottom.
const char* const kStatusFonts[] = {"CurrentLang/fonts/Tahoma16b.apf", "fonts/Tahoma16b.apf"};
constexpr int32_t kStatusTextX = 10;
constexpr int32_t kStatusTextFromBottom = 30;
// The brush size text: 75 pixels from the view's right, 40 from its bottom.
constexpr int32_t kBrushSizeFromRight = 75;
constexpr int32_t kBrushSizeFromBottom = 40;
const char kTemplateGrid[] = "data/random_map.terrain.grid";
// Writes into the shadow are widened to this unit, so the pool's block writes make few extents.
constexpr uint32_t kShadowUnit = 512;

std::unique_ptr<TZRTerrainWorkArea> g_WorkArea;
int32_t g_WorkAreaUsers = 0;
bool g_FailNextWorkArea = false;
bool g_Modified = false;
CZREditGame* g_Running = nullptr;

// The shadow's store: unlinked, so nothing in it outlives the process and a sync of it buys
// nothing. The pack's writers flush after every document, and each flush reaches this file:
// it answers at once instead of waiting for the disk. The saved copy is synced on its own.
class CShadowStoreFile : public COSFile {
public:
    using COSFile::COSFile;
    ErrName Flush() override { return nullptr; }
};

// A private, unlinked file in the user's runtime folder for the pack's changes.
std::unique_ptr<CFile> MakeShadowFile(ErrName* err) {
    int fd = -1;
    if (int e = os::MakePrivateTempFile("zr-pack", &fd)) {
        LogMessage("Can't create the pack's temporary file (errno %d)", e);
        *err = ERR_OPENFAIL;
        return nullptr;
    }
    os::TFileStat st;
    os::StatFd(fd, &st);
    return std::make_unique<CShadowStoreFile>(fd, FILE_READ | FILE_WRITE, st.device, st.inode);
}

// The operating system's path of a mounted file that exists, or "".
std::string OSPathOf(const std::string& path) {
    char buffer[4096] = {};
    if (FileQuery(path.c_str(), QUERY_FULLPATH, buffer, sizeof buffer)) return std::string();
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The editor shows the whole map: no sight fog and no black over unexplored ground.
void SwitchFogAndExploredAreaOff(CZRBasicGame& game) {
    game.SetFogOff();
    if (CZRFog* fog = game.GetFog()) {
        fog->DisableVisible();
        fog->DisableExplVisible();
    }
}

}  // namespace edit_game_detail

namespace edit_game_detail {

// The operating system's descriptor of a file that has one, or -1.
int OSHandleOf(CFile* file) {
    uint64_t value = 0;
    if (!file || file->GetProperty(PROP_OSHANDLE, &value) || value > static_cast<uint64_t>(INT_MAX)) return -1;
    return static_cast<int>(value);
}

// The copy hands what it wrote to the disk in steps of this size while it goes on, so that the
// sync at its end finds little left to write.
constexpr uint32_t kWriteBackStep = 8u << 20;
constexpr uint32_t kZeroBuffer = 1u << 16;

// Copies the pack as the shadow shows it into `out`, from its start, inside the kernel: the
// unchanged stretches straight from the pack's file, the changed ones from the shadow's own
// file. "NOTIMPL" (nothing written) when one of the files is no file of the system; the caller
// then copies through CopyFileInChunks.
ErrName CopyShadowInKernel(CShadowFile* shadow, CFile* out) {
    const int outFd = OSHandleOf(out);
    if (outFd < 0 || out->GetSize() != 0) return ERR_NOTIMPL;
    const std::vector<CShadowFile::TPiece> pieces = shadow->GetPieces();
    int baseFd = -1, storeFd = -1;
    for (const CShadowFile::TPiece& p : pieces) {
        if (p.source == CShadowFile::kPieceBase && baseFd < 0 && (baseFd = OSHandleOf(shadow->GetBaseFile())) < 0)
            return ERR_NOTIMPL;
        if (p.source == CShadowFile::kPieceShadow && storeFd < 0 &&
            (storeFd = OSHandleOf(shadow->GetShadowStore())) < 0)
            return ERR_NOTIMPL;
    }
    std::vector<uint8_t> zeros;
    for (const CShadowFile::TPiece& p : pieces) {
        for (uint32_t done = 0; done < p.length;) {
            const uint32_t n = std::min(p.length - done, kWriteBackStep);
            const uint64_t at = static_cast<uint64_t>(p.pos) + done;
            int e = 0;
            if (p.source == CShadowFile::kPieceZeros) {
                zeros.resize(std::min(n, kZeroBuffer));
                for (uint32_t z = 0; z < n && !e;) {
                    size_t put = 0;
                    e = os::WriteAt(outFd, zeros.data(), std::min<size_t>(n - z, zeros.size()), at + z, &put);
                    z += static_cast<uint32_t>(put);
                }
            } else {
                const int from = p.source == CShadowFile::kPieceBase ? baseFd : storeFd;
                e = os::CopyRange(from, static_cast<uint64_t>(p.from) + done, outFd, at, n);
            }
            if (e) {
                LogMessage("Can't copy the pack (errno %d)", e);
                return e == EIO ? ERR_READFAIL : MapOSError(e, ERR_WRITEFAIL);
            }
            os::StartWriteBack(outFd, at, n);
            done += n;
        }
    }
    // Both files stand at their ends, as after a copy through their own reads and writes.
    if (ErrName err = shadow->Seek(0, FILE_SEEK_END)) return err;
    if (ErrName err = out->Seek(0, FILE_SEEK_END)) return err;
    return out->GetSize() == shadow->GetSize() ? nullptr : ERR_WRITEFAIL;
}

}  // namespace edit_game_detail

ErrName CopyFileInChunks(CFile* from, CFile* to) {
    if (!from || !to) return ERR_BADPARAMS;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPackCopyChunk]);
    if (!buffer) return ERR_ALLOCFAIL;
    const uint32_t size = from->GetSize();
    uint32_t left = size > from->GetPos() ? size - from->GetPos() : 0;
    while (left > 0) {
        uint32_t got = 0;
        ErrName err = from->Read(buffer.get(), std::min(left, kPackCopyChunk), &got);
        // A source that ends before its size would give a short copy.
        if (got == 0) return err ? err : ERR_READFAIL;
        uint32_t put = 0;
        err = to->Write(buffer.get(), got, &put);
        if (put < got) return ERR_WRITEFAIL;
        if (err) return err;
        left -= got;
    }
    return nullptr;
}

// ---- shared work area

bool AcquireTerrainWorkArea() {
    using namespace edit_game_detail;
    if (g_WorkAreaUsers > 0) {
        ++g_WorkAreaUsers;
        return true;
    }
    if (g_FailNextWorkArea) {
        g_FailNextWorkArea = false;
        return false;
    }
    // Some megabytes: when they cannot be had the caller goes on without the area.
    try {
        auto area = std::make_unique<TZRTerrainWorkArea>();
        // The map's terrain operations work on the edit workspace, which the generator shares.
        AcquireEditWorkspace();
        g_WorkArea = std::move(area);
    } catch (const std::bad_alloc&) {
        LogMessage("No memory for the terrain work area");
        return false;
    }
    BuildDistanceMask();
    g_WorkAreaUsers = 1;
    return true;
}

void FailNextTerrainWorkAreaForTests() { edit_game_detail::g_FailNextWorkArea = true; }

void ReleaseTerrainWorkArea() {
    using namespace edit_game_detail;
    if (g_WorkAreaUsers <= 0) return;
    if (--g_WorkAreaUsers > 0) return;
    g_WorkArea.reset();
    ReleaseEditWorkspace();
}

TZRTerrainWorkArea* GetTerrainWorkArea() { return edit_game_detail::g_WorkArea.get(); }
int32_t GetTerrainWorkAreaUsers() { return edit_game_detail::g_WorkAreaUsers; }

bool IsEditorModified() { return edit_game_detail::g_Modified; }
void SetEditorModified(bool modified) { edit_game_detail::g_Modified = modified; }

CZREditGame* GetEditGame() { return edit_game_detail::g_Running; }

std::unique_ptr<CZRBasicGame> CreateEditGame() { return std::make_unique<CZREditGame>(); }

bool PrepareEditTestRun(CZRBasicGame& editor, TZRBasicGameSettings* settings) {
    auto* game = dynamic_cast<CZREditGame*>(&editor);
    if (!game || !settings) return false;
    if (IsEditorModified()) {
        const int32_t answer = AskYesNoCancel("Before testing, the map must be saved. Do you want to save the map?");
        if (answer == kAnswerCancel) return false;
        if (answer == kAnswerYes) {
            // A pack that takes no changes is saved under a new name first.
            if (game->NeedsNewName()) {
                OpenSaveDialog(game->adventure ? kAdventurePackFolder : kScenarioPackFolder, kPackExtension, false);
                return false;
            }
            if (ErrName err = game->SaveAs(game->GetPackName().c_str())) {
                LogMessage("Saving %s failed (%s)", game->GetPackName().c_str(), err);
                ShowEditorMessage("Error saving scenario/adventure file");
                return false;
            }
        }
    }
    if (ErrName err = game->SaveGameFiles()) LogMessage("The edited game was not written completely (%s)", err);
    game->FillTestSettings(settings);
    // The windows go with this edit game: the next one puts them back as they are now.
    SaveEditorLayout();
    MarkEditorLayoutForRestore();
    return true;
}

void InstallEditGameFactory() {
    GetShell().host.createEditorGame = CreateEditGame;
    GetShell().host.prepareTestRun = PrepareEditTestRun;
}

// ---- the game

CZREditGame::CZREditGame() {
    for (int32_t i = 0; i < 16; ++i) m_PlayerSetups[i].SetMissingDefaults(i);
    // The game holds a share of the work area only when it got one, and gives back only that:
    // without it the edit goes on and the terrain brushes find no buffers.
    m_Instance = AcquireTerrainWorkArea();
}

CZREditGame::~CZREditGame() {
    using namespace edit_game_detail;
    if (m_Instance) ReleaseTerrainWorkArea();
    m_Instance = false;
    if (m_StatusText && EditorStatusLine() == m_StatusText.get()) SetEditorStatusLine(nullptr);
    if (m_BrushSizeText && EditorBrushSizeLine() == m_BrushSizeText.get()) SetEditorBrushSizeLine(nullptr);
    m_MapSequences.clear();
    m_GameSequences.clear();
    if (g_Running == this) g_Running = nullptr;
    // A game deleted with its pack still mounted takes the pack down with it.
    if (m_PackService && FindMount(kGamePackMount) == m_PackService) UnmountFileService(kGamePackMount);
}

bool CZREditGame::IsKindOf(const char* className) const {
    return (className && StrCompareNoCase(className, "CZREditGame") == 0) || CZRBasicGame::IsKindOf(className);
}

ErrName CZREditGame::InitGame() {
    using namespace edit_game_detail;
    CScopeEntry scope("Edit::Init");
    GetWorld().State().editor = true;
    GetEditorPort().SetEditMode(true);
    g_Running = this;
    SetIntegrityHost(EditGameIntegrityHost());
    ErrName err = CZRBasicGame::InitGame();
    InstallEditorKeyHook();
    g_Modified = false;
    return err;
}

int32_t CZREditGame::DoneGame() {
    using namespace edit_game_detail;
    CScopeEntry scope("Edit::Done");
    m_Templates.reset();
    const int32_t result = CZRBasicGame::DoneGame();
    RemoveEditorKeyHook();
    GetEditorPort().SetEditMode(false);
    GetWorld().State().editor = false;
    if (g_Running == this) g_Running = nullptr;
    if (GetIntegrityHost() == EditGameIntegrityHost()) SetIntegrityHost(nullptr);
    return result;
}

ErrName CZREditGame::Start(TZRBasicGameSettings* settings) {
    using namespace edit_game_detail;
    CScopeEntry scope("Edit::Start");
    m_FirstFrame = -1;
    // The game's start draws a people for every "Random" slot and names the unnamed ones; the
    // editor edits the slots as the pack has them, so that a save without an edit writes them
    // back unchanged.
    CZRPlayerData asStored[16];
    if (settings)
        for (int32_t i = 0; i < 16; ++i) asStored[i] = settings->playerdata[i];
    if (ErrName err = CZRBasicGame::Start(settings)) return err;
    LoadPlayerColors();
    for (int32_t i = 0; i < 16; ++i) m_PlayerSetups[i] = settings->playerdata[i] = asStored[i];

    // The notes came with the base start and map load, read by id; the editor edits them as
    // the list of the file. A pack without sequences has none.
    ReadEditorNotes(GetGameNoteRegistry(), kGameNotesFile);
    if (ErrName err = ReadSequencesFile(&m_GameSequences, kSequencesOfGame); err && FileExists(SequencesFilePath(kSequencesOfGame)))
        LogMessage("The adventure's sequences are damaged (%s)", err);

    SwitchFogAndExploredAreaOff(*this);
    m_Templates = std::make_unique<RndMap>();
    if (ErrName err = m_Templates->ImportSettlements(kTemplateObjects, kTemplateGrid))
        LogMessage("No settlement templates (%s)", err);
    SetMapUndo(std::make_unique<CZRMapUndo>(kMapUndoBudget));
    // The panels' settings live for this edit; the dialog reads them from its first item on.
    ResetMapToolSettings();
    SetDragPreviewMaker(MakePlacementDragPreview);
    CreateMapToolsDialog();
    // Back from a test run: the windows as they were before it.
    RestorePendingEditorLayout();
    return nullptr;
}

int32_t CZREditGame::End() {
    CScopeEntry scope("Edit::End");
    m_Templates.reset();
    // The current tool and the undo stack belong to this edit.
    ResetToolState();
    SetMapUndo(nullptr);
    SetDragPreviewMaker(nullptr);
    // The map tools dialog goes with the tool it made.
    CloseMapToolsDialog();
    const int32_t result = CZRBasicGame::End();
    // The explorers write their open pages, close, and the tree items go with the edit.
    CloseAllAdvExplorers();
    DeleteAllTreeItems();
    m_MapSequences.clear();
    m_GameSequences.clear();
    return result;
}

ErrName CZREditGame::Play() {
    CScopeEntry scope("Edit::Play");
    const uint32_t now = GameMsNow();
    if (m_FirstFrame < 0) m_FirstFrame = now;
    // Pages and panels closed by their own handlers during the last frame.
    FlushDeferredDeletes();
    const uint32_t elapsed = now - static_cast<uint32_t>(m_FirstFrame);
    for (int number : {2, 1, 0})
        if (CZRThreadManager* s = GetScheduler(number)) s->RunUntil(elapsed);
    PlaceStatusLine();
    GetPresentation().PaintView();
    return nullptr;
}

int32_t EditorStatusLineLeft(const TRect& view, int32_t lineTop, int32_t lineHeight, const TRect16* cover) {
    using edit_game_detail::kStatusTextX;
    if (!cover) return kStatusTextX;
    const int32_t left = view.left + kStatusTextX;
    const int32_t top = view.top + lineTop, bottom = top + std::max(lineHeight, 1) - 1;
    // A window over the line's rows that starts in the view's left half and reaches past the
    // line's start hides the line's beginning.
    const bool rows = cover->top <= bottom && cover->bottom >= top;
    const bool columns = cover->left <= (view.left + view.right) / 2 && cover->right >= left;
    if (!rows || !columns) return kStatusTextX;
    return cover->right + 1 - view.left + kStatusTextX;
}

void CZREditGame::PlaceStatusLine() {
    using namespace edit_game_detail;
    if (!m_StatusText) return;
    const TRect view = GetPresentation().GetViewWindowRect();
    const int32_t top = view.bottom - view.top - kStatusTextFromBottom;
    CWindow* dialog = GetMapToolsDialog();
    const TRect16 cover = dialog ? dialog->Rect() : TRect16{};
    const bool shown = dialog && dialog->HasStyle(WS_VISIBLE);
    const int32_t x = EditorStatusLineLeft(view, top, m_StatusText->GetLineHeight(), shown ? &cover : nullptr);
    if (x != m_StatusX) {
        m_StatusX = x;
        m_StatusText->SetPosition(x, top, CZRVisibleText::kAlignLeft);
    }
}

ErrName CZREditGame::LoadMap(const char* name, int32_t flag, bool fresh, int32_t season,
                             CZRRandomMapSettings* randomMap) {
    using namespace edit_game_detail;
    const ErrName err = CZRBasicGame::LoadMap(name, flag, fresh, season, randomMap);
    ReadEditorNotes(GetMapNoteRegistry(), kMapNotesFile);
    // The custom item types came with the map: those that customise a standard type are told
    // from the adventure's own new ones.
    MarkNewItemTypes(GetCustomItemRegistry(), GetStandardItemRegistry());
    if (ErrName e = ReadSequencesFile(&m_MapSequences, kSequencesOfMap); e && FileExists(SequencesFilePath(kSequencesOfMap)))
        LogMessage("The map's sequences are damaged (%s)", e);
    SwitchFogAndExploredAreaOff(*this);
    // The view opens on the map's start point, where its maker put the beginning.
    if (!err) {
        CenterViewOn(TPoint{mapDesc.startx, mapDesc.starty}, false);
        LogMessage("Editing %.200s, map %.200s", m_PackName.c_str(), mapName.c_str());
    }
    return err;
}

ErrName CZREditGame::SaveMap() {
    // Edits still waiting in open pages go into the documents first.
    ApplyAllPages();
    ErrName first = nullptr;
    auto keep = [&first](ErrName err, const char* what) {
        if (!err) return;
        LogMessage("Can't write %s (%s)", what, err);
        if (!first) first = err;
    };
    // The editor keeps the notes as a list; a map whose last note went gets its emptied file.
    if (const CZRNoteRegistry* notes = GetMapNoteRegistry();
        notes && (!notes->List().empty() || FileExists(kMapNotesFile)))
        keep(notes->Save(kMapNotesFile, true), kMapNotesFile);
    keep(WriteSequencesFile(m_MapSequences, kSequencesOfMap), SequencesFilePath(kSequencesOfMap));
    keep(mapDesc.WriteMapDescXML("CurrentMap/map.xml"), "CurrentMap/map.xml");
    // The preview objects of the placement and wall tools stand on the map like placed ones: not
    // in the file.
    auto* placer = ZrCast<CZRObjPlaceTool>(GetCurrentTool());
    auto* walls = ZrCast<CZRWallPlaceTool>(GetCurrentTool());
    if (placer) placer->HidePreviews();
    if (walls) walls->HidePreviews(false);
    keep(CZRBasicGame::SaveMap(), "the map's objects and grids");
    if (placer) placer->ShowPreviews();
    if (walls) walls->ShowPreviews();
    return first;
}

ErrName CZREditGame::SetSeason(int32_t season) {
    if (season == 0 || season == gameDesc.season) return nullptr;
    // The drawables go before the entities they show.
    CZRView* view = GetMapView();
    if (view) view->DeleteEntityVisibles();
    if (auto* cache = dynamic_cast<CZRPaletteShaderCache*>(MapScope().shaderCache.get())) cache->Clear();
    ResetEntityCache();
    if (CZRSCRegistry* classes = GetSCRegistry()) {
        classes->ResetEntityCache();
        classes->SetEntitySeason(season);
    }
    gameDesc.season = season;
    SetGameSeason(season);
    if (ErrName err = ReadTerrainLayers(kTerrainLayersFile, season, terrainLayers, kTerrainLayerCount, &terrainLayerCount))
        return err;
    if (ErrName err = GetDecorTable().Load(kDecorsFile, season)) return err;
    if (CZRMap* map = GetCurrentMap()) RebuildVisibleDecors(*map);
    if (view) {
        view->RedrawAll();
        view->Draw(view->GetVisibleRect());  // the objects make their drawables anew
    }
    GetPresentation().PaintView();
    return nullptr;
}

ErrName CZREditGame::CreateInterface() {
    using namespace edit_game_detail;
    ErrName err = CZRBasicGame::CreateInterface();
    // The status line stands at the view's bottom left, over the map.
    const TRect view = GetPresentation().GetViewWindowRect();
    if (view.right > view.left && view.bottom > view.top) {
        for (const char* path : kStatusFonts)
            if (!m_StatusFont) m_StatusFont.reset(LoadABCFont(path));
        if (!m_StatusFont) LogMessage("Can't load the editor's status font %s", kStatusFonts[1]);
        m_StatusText = std::make_unique<CZRVisibleText>(kStatusTextX, view.bottom - view.top - kStatusTextFromBottom,
                                                        m_StatusFont.get(), CZRVisibleText::kAlignLeft);
        m_StatusX = kStatusTextX;
        SetEditorStatusLine(m_StatusText.get());
        PlaceStatusLine();
        m_BrushSizeText = std::make_unique<CZRVisibleText>(view.right - view.left - kBrushSizeFromRight,
                                                           view.bottom - view.top - kBrushSizeFromBottom, m_StatusFont.get(),
                                                           CZRVisibleText::kAlignLeft);
        SetEditorBrushSizeLine(m_BrushSizeText.get());
    }
    CreateEditorBars(GetEditorUI().desktop);
    return err;
}

void CZREditGame::DestroyInterface() {
    DestroyEditorBars();
    if (EditorStatusLine() == m_StatusText.get()) SetEditorStatusLine(nullptr);
    m_StatusText.reset();
    if (EditorBrushSizeLine() == m_BrushSizeText.get()) SetEditorBrushSizeLine(nullptr);
    m_BrushSizeText.reset();
    CZRBasicGame::DestroyInterface();
}

ErrName CZREditGame::MountGameFolder(const char* path) {
    using namespace edit_game_detail;
    if (FindMount(kGamePackMount)) {
        size_t length = 0;
        if (FindMount(kGamePackMount, nullptr, &length) && length == std::strlen(kGamePackMount)) {
            LogMessage("Game folder not unmounted cleanly. This is a warning.");
            UnmountGameFolder();
        }
    }
    const std::string name = path ? path : "";
    const std::string file = name + kPackSuffixEdit;
    ErrName err = nullptr;
    bool readOnly = false;
    std::unique_ptr<CFile> base = FileOpen(file.c_str(), FILE_READ | FILE_WRITE | FILE_SHARE_READ, &err);
    if (!base) {
        base = FileOpen(file.c_str(), FILE_READ | FILE_SHARE_READ, &err);
        if (!base) return ERR_FILENOTFOUND;
        readOnly = true;
    }
    char magic[4] = {};
    if (base->ReadAt(magic, 0, sizeof magic) || std::memcmp(magic, "HPFS", sizeof magic) != 0) {
        LogMessage("Not a pack: %.200s", file.c_str());
        return ERR_INVALIDFORMAT;
    }
    std::unique_ptr<CFile> shadowStore = MakeShadowFile(&err);
    if (!shadowStore) return err;
    auto shadow = std::make_unique<CShadowFile>(std::move(shadowStore), base.release(), kShadowUnit, true);
    CShadowFile* shadowPtr = shadow.get();
    auto pool = std::make_unique<CBFHP>();
    if ((err = pool->Open(std::move(shadow)))) return err;
    CBFHP* poolPtr = pool.get();
    auto fs = std::make_unique<CHPFS>(std::move(pool));
    if ((err = fs->GetInitError())) return err;
    CFileService* service = fs.get();
    if ((err = MountFileService(kGamePackMount, std::move(fs)))) return err;
    m_PackService = service;
    m_PackPool = poolPtr;
    m_Shadow = shadowPtr;
    m_PackReadOnly = readOnly;
    m_PackName = name;
    gameName = name;
    mapTable.clear();
    if ((err = EnumerateMaps("CurrentGame/Maps", &mapTable))) {
        UnmountGameFolder();
        return err;
    }
    SetInnMapTable(&mapTable);
    return nullptr;
}

void CZREditGame::UnmountGameFolder() {
    CZRBasicGame::UnmountGameFolder();
    if (m_PackService && FindMount(kGamePackMount) == m_PackService) UnmountFileService(kGamePackMount);
    m_PackService = nullptr;
    m_PackPool = nullptr;
    m_Shadow = nullptr;
    m_PackReadOnly = false;
}

std::string CZREditGame::GetCurrentMapName() const {
    if (mapTable.count(gameDesc.lastedited)) return gameDesc.lastedited;
    if (mapTable.count(gameDesc.startmap) || mapTable.empty()) return gameDesc.startmap;
    return mapTable.begin()->first;
}

ErrName CZREditGame::ChangeMap(const char* mapKey) {
    const std::string next = mapKey ? mapKey : "";
    // Only a map of the pack: anything else would unload the current map for nothing.
    if (!mapTable.count(next)) return ERR_NOTFOUND;
    const std::string previous = mapName;
    if (ErrName err = SaveMap()) LogMessage("The map %.200s was not saved completely (%s)", previous.c_str(), err);
    // The tools' previews are objects of the map that goes: the placement tool's come back on the
    // next; the wall tool's wall ends with that map.
    auto* placer = ZrCast<CZRObjPlaceTool>(GetCurrentTool());
    auto* walls = ZrCast<CZRWallPlaceTool>(GetCurrentTool());
    if (placer) placer->HidePreviews();
    if (walls) walls->HidePreviews(true);
    UnloadMap();
    ErrName err = LoadMap(next.c_str(), 0, true, gameDesc.season, nullptr);
    if (err) {
        UnloadMap();
        if (!previous.empty()) LoadMap(previous.c_str(), 0, true, gameDesc.season, nullptr);
    } else {
        gameDesc.lastedited = next;
    }
    if (placer && mapLoaded) placer->ShowPreviews();
    if (walls && mapLoaded) walls->ShowPreviews();
    return err;
}

ErrName CZREditGame::SaveGameFiles() {
    ErrName first = nullptr;
    auto keep = [&first](ErrName err, const char* what) {
        if (!err) return;
        LogMessage("Can't write %s (%s)", what, err);
        if (!first) first = err;
    };
    if (mapLoaded) keep(SaveMap(), "the map");
    keep(gameDesc.WriteGameXML("CurrentGame/game.xml"), "CurrentGame/game.xml");
    if (const CZRNoteRegistry* notes = GetGameNoteRegistry()) keep(notes->Save(kGameNotesFile, true), kGameNotesFile);
    keep(GetCustomItemRegistry().Save(kCustomItemsFile), kCustomItemsFile);
    keep(WriteSequencesFile(m_GameSequences, kSequencesOfGame), SequencesFilePath(kSequencesOfGame));
    keep(WritePlayerFiles(m_PlayerSetups), "the player files");
    const CZREnvironment* env = GetEnvironment();
    CZREnvironment empty;
    keep(SaveEnvironmentFile(env ? *env : empty, kMapEnvironmentFile), kMapEnvironmentFile);
    return first;
}

bool CZREditGame::NeedsNewName() const {
    return m_PackReadOnly || StrCompareNoCase(m_PackName.c_str(), kEmptyScenarioPack) == 0 ||
           StrCompareNoCase(m_PackName.c_str(), kEmptyAdventurePack) == 0;
}

ErrName CZREditGame::CopyPackTo(const std::string& target, bool ownPack) {
    using namespace edit_game_detail;
    const std::string temporary = target + kPackSavingSuffix;
    ErrName err = nullptr;
    std::unique_ptr<CFile> out =
        FileOpen(temporary.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE | FILE_SHARE_READ, &err);
    if (!out) return err ? err : ERR_OPENFAIL;

    auto fail = [&](ErrName e) {
        out.reset();
        FileDelete(temporary.c_str());
        return e;
    };
    if ((err = m_Shadow->Seek(0, FILE_SEEK_BEGIN))) return fail(err);
    err = CopyShadowInKernel(m_Shadow, out.get());
    if (err == ERR_NOTIMPL) err = CopyFileInChunks(m_Shadow, out.get());
    if (err) return fail(err);
    if ((err = out->Flush())) return fail(err);

    // The complete copy goes into place in one step; the old file stays whole until then.
    const std::string from = OSPathOf(temporary);
    std::string to = FileExists(target.c_str()) ? OSPathOf(target) : std::string();
    if (to.empty() && !from.empty()) to = from.substr(0, from.find_last_of('/') + 1) + BaseName(target);
    if (from.empty() || to.empty()) return fail(ERR_NOTIMPL);
    if (int e = os::RenamePath(from, to)) {
        LogMessage("Can't rename %.200s (errno %d)", temporary.c_str(), e);
        return fail(ERR_WRITEFAIL);
    }
    // The new entry reaches the disk too, or a crash could bring the old pack back.
    const size_t slash = to.find_last_of('/');
    if (int e = os::SyncFolder(slash == std::string::npos ? std::string(".") : to.substr(0, slash)))
        LogMessage("Can't sync the folder of %.200s (errno %d)", target.c_str(), e);
    (void)ownPack;
    // The new file holds every change: the shadow forgets them and works on it from now on.
    m_Shadow->Discard();
    if ((err = m_Shadow->SetBase(out.release(), true))) return err;
    return nullptr;
}

ErrName CZREditGame::SaveAs(const char* name) {
    if (!name || !*name || !m_Shadow || !m_PackPool) return ERR_BADPARAMS;
    const bool own = StrCompareNoCase(name, m_PackName.c_str()) == 0;
    // The empty packs start every new document, and a read-only pack cannot take the changes.
    if (own && NeedsNewName()) return ERR_ACCESSDENIED;
    if (ErrName err = SaveGameFiles()) return err;
    if (ErrName err = m_PackPool->Commit()) return err;
    const std::string target = (own ? m_PackName : std::string(name)) + kPackSuffixEdit;
    if (ErrName err = CopyPackTo(target, own)) return err;
    // Said once the whole file is in place: whoever waits on a save (a scripted run) reads it.
    LogMessage("Saved %.200s", target.c_str());
    if (!own) {
        m_PackName = name;
        gameName = name;
        if (TZRBasicGameSettings* s = GetSettings()) s->gamepath = name;
    }
    m_PackReadOnly = false;
    SetEditorModified(false);
    return nullptr;
}

ErrName CZREditGame::LoadGame(const char* packName) {
    if (!packName || !*packName) return ERR_BADPARAMS;
    TZRBasicGameSettings* current = GetSettings();
    if (!current) return ERR_BADPARAMS;
    // The pack must open before the running edit ends.
    std::unique_ptr<TZRBasicGameSettings> built;
    {
        ErrName err = nullptr;
        std::unique_ptr<CFile> file = FileOpen((std::string(packName) + kPackSuffixEdit).c_str(),
                                              FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
        char magic[4] = {};
        if (!file) return ERR_FILENOTFOUND;
        if (file->ReadAt(magic, 0, sizeof magic) || std::memcmp(magic, "HPFS", sizeof magic) != 0) return ERR_INVALIDFORMAT;
    }
    // Its settings are read (the pack mounted for the look and the running one put back) before
    // anything ends, so a damaged pack leaves the running edit as it is.
    if (ErrName err = CreateGameSettings(packName, &built, kSettingsEdit, nullptr)) return err;
    if (mapLoaded && End()) return ERR_UNKNOWN;
    current->gamedata = built->gamedata;
    for (int32_t i = 0; i < 16; ++i) current->playerdata[i] = built->playerdata[i];
    current->gamepath = built->gamepath.empty() ? packName : built->gamepath;
    return Start(current);
}

void CZREditGame::FillTestSettings(TZRBasicGameSettings* settings) const {
    if (!settings) return;
    settings->gamepath = m_PackName;
    settings->animatedecors = animatedDecors;
    settings->gamedata = gameDesc;
    settings->gamedata.startmap = mapName;
    settings->gamedata.lastedited = mapName;
    for (int32_t i = 0; i < 16; ++i) settings->playerdata[i] = m_PlayerSetups[i];
}

CZRPlayerData* CZREditGame::GetPlayerSetup(int32_t index) {
    return index >= 0 && index < 16 ? &m_PlayerSetups[index] : nullptr;
}
