/*
 * Gives the adventure and scenario root items their property pages and moves values between the
 * controls and the open edit game. InstallGamePages registers the item makers, and each item
 * creates its page. On a page, OpenPanel fills the fixed combos, ReadDocument copies the game's
 * data into the controls and WriteDocument copies it back, while OnEvent mostly just marks the
 * section as modified. The rows kept in members must match the rows in their combos, because a
 * selected row is looked up there by index. The picture helpers serve the adventure's global map,
 * which is imported into one bitmap file and previewed from it.
 */
#include "editor/documents/game_pages.h"

#include "editor/documents/page_controls.h"
#include "editor/documents/editor_hooks.h"
#include "editor/tools/edit_game.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "ingame/player_combo.h"
#include "view/bitmap_helpers.h"

#include <cstring>
#include <memory>
#include <strings.h>

const char kAdventureLayout[] = "EditorIni/AdvAdventure.ini";
const char kScenarioLayout[] = "EditorIni/AdvScenario.ini";
// ImportGlobalMap writes this file and BuildPreview reads it, so the preview shows what was saved.
const char kGlobalMapFile[] = "CurrentGame/global_map.bmp";
const char kGamePropsSection[] = "GameProps";
const char kGlobalMapSection[] = "global map image";

namespace game_pages_detail {

// A typed picture path outside the mounts is read through this mount, made for the read only.
constexpr char kImportMount[] = "ImportImage/";
constexpr int32_t kStartPlayerChoices = 8;

// Without a language list or main table the key itself is returned, so the result may be the
// caller's own pointer.
const char* TranslatePlain(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, nullptr) : key;
}




std::string ComboEditText(CUIComboBox* combo, size_t limit) {
    if (!combo || !combo->Edit()) return {};
    std::string buffer(limit + 1, '\0');
    combo->Edit()->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()));
    // Cuts the zero bytes left behind the text; with them the string would not compare equal to a
    // row's label.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

void SetComboEditText(CUIComboBox* combo, const std::string& value) {
    if (combo && combo->Edit()) combo->Edit()->SetText(value.c_str(), 1);
}



// The picture at a mounted path, or at an absolute path of the machine (its folder mounted for
// the read).
CBitmap* LoadPicture(const std::string& path, ErrName* err) {
    *err = nullptr;
    if (path.empty()) {
        *err = ERR_BADPARAMS;
        return nullptr;
    }
    CObject* loaded = nullptr;
    // "/art/world.bmp" is split into the folder "/art" and the name "world.bmp", and "/world.bmp"
    // into "/" and "world.bmp". "/art/" leaves no name and is refused.
    if (path[0] == '/') {
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        const std::string name = path.substr(slash + 1);
        if (name.empty()) {
            *err = ERR_BADPARAMS;
            return nullptr;
        }
        // The mount point has one fixed name, so a mount already there is removed first.
        UnmountFileService(kImportMount);
        if ((*err = MountOSFolder(kImportMount, folder))) return nullptr;
        loaded = LoadBitmapFile((std::string(kImportMount) + name).c_str(), err, 0);
        // Unmounted whether or not the load succeeded; the bitmap no longer needs the folder.
        UnmountFileService(kImportMount);
    } else {
        loaded = LoadBitmapFile(path.c_str(), err, 0);
    }
    auto* bitmap = ZrCast<CBitmap>(loaded);
    if (!bitmap) {
        // The file may have loaded as some other kind of object, which is freed here; deleting
        // null does nothing.
        delete loaded;
        // A null result must come with an error, because ImportGlobalMap returns this error and
        // its own null means success.
        if (!*err) *err = ERR_BADPARAMS;
        return nullptr;
    }
    return bitmap;
}

// A 15-bit copy of a 15-bit or 24-bit picture (the caller's); null for other depths.
CBitmap* To16(CBitmap* picture) {
    // A picture that is already 15-bit gives null as well, so callers test the type first and use
    // such a picture directly.
    if (picture->Type() == PIXEL_555) return nullptr;
    CBitmap* converted = nullptr;
    if (picture->Type() != PIXEL_RGB24 || ConvertBitmapTo16(picture, &converted, true)) return nullptr;
    return converted;
}

// The picture stretched over a new 15-bit bitmap of the size.
CBitmap* Stretched(CBitmap* source, int32_t width, int32_t height) {
    auto out = std::make_unique<CBitmap>();
    if (out->Create(width, height, PIXEL_555, nullptr, 1)) return nullptr;
    // The corners are inclusive: a width of 200 gives a right edge of 199.
    const TRect16 dest{0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)};
    const TRect16 from{0, 0, static_cast<int16_t>(source->Width() - 1), static_cast<int16_t>(source->Height() - 1)};
    StretchBlit16(out.get(), dest, source, from, dest);
    return out.release();
}

}  // namespace game_pages_detail

using namespace game_pages_detail;
using namespace page_controls;

// ---- items ----

CUIAdvAdventureBrowseable::CUIAdvAdventureBrowseable() : CUIAdvBrowseable("Adventure", kAdventureLayout, "Adventure") {}

CUIAdvPropertyPage* CUIAdvAdventureBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvAdventurePage(holder, this);
}

CUIAdvScenarioBrowseable::CUIAdvScenarioBrowseable() : CUIAdvBrowseable("Scenario", kScenarioLayout, "Scenario") {}

CUIAdvPropertyPage* CUIAdvScenarioBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvScenarioPage(holder, this);
}

CUIAdvBrowseable* MakeGameRootItem(int32_t kind) {
    // Every kind other than the adventure gets the scenario item.
    if (kind == CUIAdvPropertyDlg::kRootAdventure) return new CUIAdvAdventureBrowseable();
    return new CUIAdvScenarioBrowseable();
}

void InstallGamePages() {
    SetRootItemMaker(&MakeGameRootItem);
    SetCurrentMapItemMaker(&MakeCurMapItem);
}

// ---- the adventure page ----

CUIAdvAdventurePage::CUIAdvAdventurePage(CUIDialog* holder, CUIAdvBrowseable* item)
    : CUIAdvMapsListPage(kMapsListKind, holder, item) {}

CUIAdvAdventurePage::~CUIAdvAdventurePage() { DropPreview(); }

// Both pointers are set to null, so a second call does nothing. An import relies on this: it drops
// the preview, and BuildPreview drops it again.
void CUIAdvAdventurePage::DropPreview() {
    // The button only points at the preview: it goes first.
    if (m_PreviewButton) {
        delete m_PreviewButton;
        m_PreviewButton = nullptr;
    }
    delete m_Preview;
    m_Preview = nullptr;
}

ErrName CUIAdvAdventurePage::OpenPanel() {
    if (auto* players = GetControlAs<CZRUIPlayerComboBox>(kIdAdvStartPlayer)) {
        players->SetPlayers(kStartPlayerChoices);
        players->Fill(false);
    }
    // The row order matters: ReadDocument selects row 1 for any nonzero ui, and WriteDocument
    // stores 1 for a row above 0.
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdAdvInterface),
                       {{TranslatePlain("Gaul"), "0"}, {TranslatePlain("Roman"), "1"}}, false);
    return CUIAdvPropertyPage::OpenPanel();
}

void CUIAdvAdventurePage::OnSectionChanged(const std::string& section) {
    if (section == "MapsList" || section == kGamePropsSection || section == "Players" || section == kGlobalMapSection)
        ReadDocument();
}

void CUIAdvAdventurePage::ReadDocument() {
    CZREditGame* game = GetEditGame();
    if (game) {
        const TZRGameData& desc = game->gameDesc;
        WriteText(this, kIdAdvName, desc.gamename);
        WriteText(this, kIdAdvAuthor, desc.gameauthor);
        WriteText(this, kIdAdvDescription, desc.gamedescr);
        if (auto* maps = GetControlAs<CUIComboBox>(kIdAdvStartMap)) {
            TCatalogueRows rows;
            for (const auto& [key, name] : game->mapTable) rows.push_back({name, key});
            FillCatalogueCombo(maps, rows, false);
            m_StartMapKeys.clear();
            // Entry i is the key of combo row i, which lets WriteDocument turn the selected row
            // back into a map.
            for (const auto& row : rows) m_StartMapKeys.push_back(row.data);
            int32_t selected = -1;
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].data == desc.startmap) selected = static_cast<int32_t>(i);
            // If the start map is the second row's key, selected is 1. A key that is not in the
            // table leaves -1, no selection, and WriteDocument then keeps the stored start map.
            maps->SetSelection(selected, 0);
        }
        if (auto* ui = GetControlAs<CUIComboBox>(kIdAdvInterface)) ui->SetSelection(desc.ui != 0 ? 1 : 0, 0);
        if (auto* players = GetControlAs<CUIComboBox>(kIdAdvStartPlayer)) players->SetSelection(desc.startplayer, 0);
    }
    // The picture is loaded only while there is no preview, so an ordinary re-read does not touch
    // the file; ImportGlobalMap drops the preview to force a new one.
    if (!m_Preview) BuildPreview();
    FillMapsList();
    CUIAdvPropertyPage::ReadDocument();
}

// A missing file, another colour depth or a failed stretch returns early and leaves the page as it
// was.
void CUIAdvAdventurePage::BuildPreview() {
    ErrName err = nullptr;
    std::unique_ptr<CObject> loaded(LoadBitmapFile(kGlobalMapFile, &err, 0));
    auto* picture = ZrCast<CBitmap>(loaded.get());
    if (!picture) return;
    std::unique_ptr<CBitmap> converted;
    // source only borrows: it points at the loaded picture or at its converted copy, and both live
    // until the function ends.
    CBitmap* source = picture;
    if (picture->Type() != PIXEL_555) {
        converted.reset(To16(picture));
        if (!converted) return;
        source = converted.get();
    }
    CBitmap* preview = Stretched(source, kGlobalMapPreviewWidth, kGlobalMapPreviewHeight);
    if (!preview) return;
    DropPreview();
    m_Preview = preview;
    TRect16 r{0, 0, 0, 0};
    // Without the path control the rectangle stays zero, and the button is placed at left 0, top
    // 30.
    if (CWindow* path = FindChild(kIdAdvImagePath)) path->GetRect(&r);
    const TRect16 place{r.left, static_cast<int16_t>(r.top + 30), static_cast<int16_t>(r.left + kGlobalMapWidth - 1),
                        static_cast<int16_t>(r.top + 30 + kGlobalMapHeight - 1)};
    m_PreviewButton = new CUIButton(this, place, WS_VISIBLE, kIdAdvPreview, 0);
    m_PreviewButton->SetImage(m_Preview, 0, 0, "AAAAA", 1);
    m_PreviewButton->Invalidate(nullptr, 0);
}

void CUIAdvAdventurePage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
    CZREditGame* game = GetEditGame();
    if (!game) return;
    TZRGameData& desc = game->gameDesc;
    constexpr size_t kTextLimit = 16999;
    desc.gamename = ReadText(this, kIdAdvName, kTextLimit);
    desc.gameauthor = ReadText(this, kIdAdvAuthor, kTextLimit);
    desc.gamedescr = ReadText(this, kIdAdvDescription, kTextLimit);
    if (auto* maps = GetControlAs<CUIComboBox>(kIdAdvStartMap)) {
        // A map deleted since the combo was filled leaves the start map as it is.
        const int32_t row = SelectedCatalogueRow(maps);
        // The test for a negative row comes first, because -1 cast to size_t would become a huge
        // index.
        if (row >= 0 && static_cast<size_t>(row) < m_StartMapKeys.size() &&
            game->mapTable.count(m_StartMapKeys[static_cast<size_t>(row)]))
            desc.startmap = m_StartMapKeys[static_cast<size_t>(row)];
    }
    if (auto* ui = GetControlAs<CUIComboBox>(kIdAdvInterface)) desc.ui = ui->GetSelection() > 0 ? 1 : 0;
    if (auto* players = GetControlAs<CUIComboBox>(kIdAdvStartPlayer)) desc.startplayer = players->GetSelection();
}

// Returns null on success. Until the save has succeeded, a failure leaves the preview, the
// controls and the modified mark untouched.
ErrName CUIAdvAdventurePage::ImportGlobalMap(const std::string& path) {
    ErrName err = nullptr;
    std::unique_ptr<CBitmap> picture(LoadPicture(path, &err));
    if (!picture) return err;
    std::unique_ptr<CBitmap> converted;
    CBitmap* source = picture.get();
    if (picture->Type() != PIXEL_555) {
        converted.reset(To16(picture.get()));
        if (!converted) return ERR_BADPARAMS;
        source = converted.get();
    }
    std::unique_ptr<CBitmap> map(Stretched(source, kGlobalMapWidth, kGlobalMapHeight));
    if (!map) return ERR_ALLOCFAIL;
    if ((err = SaveBitmapFile(kGlobalMapFile, map.get(), 0))) return err;
    // Edits still pending are written before the re-read fills the controls again; the re-read
    // builds the new preview, and the mark comes last so that the re-read does not clear it.
    Flush();
    DropPreview();
    ReadDocument();
    SetModified(kGlobalMapSection);
    return nullptr;
}

intptr_t CUIAdvAdventurePage::OnEvent(TEvent* event) {
    const uint32_t id = event->code == BN_CLICK ? static_cast<uint32_t>(event->p1) : SourceId(event);
    // The accepted ids are those whose top byte is 1: 0x1000005 is handled here, while 0x2000000
    // goes on to the maps list page.
    if ((event->code == TN_CHANGED || event->code == CBN_SELCHANGE) && id >= 0x1000000 && id <= 0x1FFFFFF) {
        // The picture path is input for the import and not part of the game's data, so typing in
        // it marks nothing.
        if (id != kIdAdvImagePath) SetModified(kGamePropsSection);
        return 0;
    }
    if (event->code == BN_CLICK && id == kIdAdvImport) {
        ImportGlobalMap(ReadText(this, kIdAdvImagePath, 4095));
        return 0;
    }
    return CUIAdvMapsListPage::OnEvent(event);
}

// ---- the scenario page ----

CUIAdvScenarioPage::CUIAdvScenarioPage(CUIDialog* holder, CUIAdvBrowseable* item)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs) {}

ErrName CUIAdvScenarioPage::OpenPanel() {
    // The rows are kept because ReadDocument searches them and WriteDocument indexes them by the
    // selected row.
    m_Victories = ListGameScripts();
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdScnVictory), m_Victories, false);
    return CUIAdvPropertyPage::OpenPanel();
}

void CUIAdvScenarioPage::OnSectionChanged(const std::string& section) {
    if (section == kGamePropsSection) ReadDocument();
}

// Drops the condition's first word and lists the options for the rest: "score big map" asks for
// "big map". A condition without a space is used whole, and one with nothing after its space, such
// as "score ", empties the combo.
void CUIAdvScenarioPage::FillThresholds(const std::string& condition) {
    std::string list = condition;
    const size_t space = list.find(' ');
    if (space != std::string::npos) list.erase(0, space + 1);
    bool enabled = false;
    m_Thresholds = list.empty() ? TCatalogueRows{} : ListGamePlayOptions(list, &enabled);
    FillCatalogueCombo(GetControlAs<CUIComboBox>(kIdScnThreshold), m_Thresholds, false);
}

void CUIAdvScenarioPage::ReadDocument() {
    CUIAdvPropertyPage::ReadDocument();
    if (CZREditGame* game = GetEditGame()) {
        const TZRGameData& desc = game->gameDesc;
        WriteText(this, kIdScnName, desc.gamename);
        WriteText(this, kIdScnAuthor, desc.gameauthor);
        WriteText(this, kIdScnDescription, desc.gamedescr);
        WriteText(this, kIdScnExplored, game->mapDesc.explored);
        if (auto* victory = GetControlAs<CUIComboBox>(kIdScnVictory)) {
            int32_t selected = -1;
            for (size_t i = 0; i < m_Victories.size(); ++i)
                if (strcasecmp(m_Victories[i].data.c_str(), desc.victorycond.c_str()) == 0)
                    selected = static_cast<int32_t>(i);
            victory->SetSelection(selected, 0);
            // A condition that is not in the list is still shown as text.
            if (selected < 0) SetComboEditText(victory, desc.victorycond);
        }
        // Must run before the threshold is selected, because the search below goes through the
        // rows it has just made.
        FillThresholds(desc.victorycond);
        if (auto* threshold = GetControlAs<CUIComboBox>(kIdScnThreshold)) {
            int32_t selected = -1;
            for (size_t i = 0; i < m_Thresholds.size(); ++i)
                if (m_Thresholds[i].data == desc.victorythresh) selected = static_cast<int32_t>(i);
            threshold->SetSelection(selected, 0);
            if (selected < 0) SetComboEditText(threshold, desc.victorythresh);
        }
        SetToggle(this, kIdScnSingleOnly, desc.singleonly != 0);
        SetToggle(this, kIdScnNoFog, game->mapDesc.NoFog != 0);
        SetToggle(this, kIdScnNoExplore, game->mapDesc.NoExplore != 0);
    }
    RefreshControls();
}

void CUIAdvScenarioPage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
    CZREditGame* game = GetEditGame();
    if (!game) return;
    TZRGameData& desc = game->gameDesc;
    constexpr size_t kTextLimit = 4095;
    desc.gamename = ReadText(this, kIdScnName, kTextLimit);
    desc.gameauthor = ReadText(this, kIdScnAuthor, kTextLimit);
    desc.gamedescr = ReadText(this, kIdScnDescription, kTextLimit);
    game->mapDesc.explored = ReadText(this, kIdScnExplored, kTextLimit);
    const int32_t row = SelectedCatalogueRow(GetControlAs<CUIComboBox>(kIdScnVictory));
    // With no row selected the stored condition stays, so one that is not in the list survives a
    // write.
    if (row >= 0 && static_cast<size_t>(row) < m_Victories.size()) desc.victorycond = m_Victories[static_cast<size_t>(row)].data;
    // The edit field holds the value; a chosen entry shows its label, which stands for its value.
    auto* threshold = GetControlAs<CUIComboBox>(kIdScnThreshold);
    // With the row "Large" for "5000" selected and "Large" in the field, "5000" is stored. If
    // "7000" is typed while that row is still selected, the label differs and "7000" is stored as
    // typed.
    std::string value = ComboEditText(threshold, 256);
    const int32_t t = SelectedCatalogueRow(threshold);
    if (t >= 0 && static_cast<size_t>(t) < m_Thresholds.size() && m_Thresholds[static_cast<size_t>(t)].label == value)
        value = m_Thresholds[static_cast<size_t>(t)].data;
    desc.victorythresh = value;
    desc.singleonly = Toggled(this, kIdScnSingleOnly) ? 1 : 0;
    game->mapDesc.NoFog = Toggled(this, kIdScnNoFog) ? 1 : 0;
    game->mapDesc.NoExplore = Toggled(this, kIdScnNoExplore) ? 1 : 0;
}

intptr_t CUIAdvScenarioPage::OnEvent(TEvent* event) {
    if (event->code == CBN_SELCHANGE) {
        // The thresholds follow the chosen condition at once.
        WriteDocument();
        ReadDocument();
        SetModified(kGamePropsSection);
        return 0;
    }
    // No id is checked here: any text change or click that reaches the page marks the game
    // properties, and the values are stored later by WriteDocument.
    if (event->code == TN_CHANGED || event->code == BN_CLICK) {
        SetModified(kGamePropsSection);
        return 0;
    }
    return CUIAdvPropertyPage::OnEvent(event);
}
