/*
 * Lists the adventure packs of one folder, shows the chosen one and hands its settings to the menu
 * frame as the game to play. FindAdventures makes the settings of a pack to learn its name, and
 * FillAdventureList turns the result into list rows whose user1 is an index into m_Files.
 * ShowAdventureInfo and StartAdventure go back through that index and make the settings anew, so
 * the menu keeps file names between calls and no settings. OnEvent ties the list and the buttons
 * to these methods.
 */
#include "menus/adventure_menu.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"
#include "menus/main_menu.h"
#include "menus/setup_catalogues.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

#include <algorithm>
#include <cstring>

namespace adventure_menu_detail {

// Without a main table the key itself is the text, so the keys are readable English words.
std::string AdventureTr(const char* key) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key) : key;
}

std::string GamePath(const std::string& file) { return std::string(kAdventureFolder) + "/" + file; }

// ASCII case folding, as the file names are compared.
std::string Folded(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace adventure_menu_detail

using namespace adventure_menu_detail;

ZR_IMPLEMENT_CLASS(CZRUIAdventureMenu, CZRUIMenu, "CZRUIAdventureMenu")

ErrName FindAdventures(std::vector<TAdventureRow>* out) {
    out->clear();
    TFindData fd;
    ErrName e = FileFindFirst(&fd, kAdventureFolder);
    while (!e) {
        // The last dot counts: "my.quest.bfhp" gives the file "my.quest", while a name without a
        // dot is passed over.
        const char* dot = fd.name ? std::strrchr(fd.name, '.') : nullptr;
        if (!(fd.attributes & FILE_ATTR_DIRECTORY) && dot && StrCompareNoCase(dot + 1, kAdventureExtension) == 0) {
            const std::string file(fd.name, static_cast<size_t>(dot - fd.name));
            std::unique_ptr<TZRBasicGameSettings> settings;
            // An adventure whose settings cannot be made is left out.
            if (file.size() < 1024 && !CreateGameSettings(GamePath(file).c_str(), &settings, kSettingsSingle, nullptr) && settings)
                out->push_back({settings->gamedata.gamename, file});
        }
        e = FileFindNext(&fd);
    }
    FileFindClose(&fd);
    // Names that differ in case alone, such as "Alpha" and "ALPHA", compare equal, and the stable
    // sort leaves them in the order the folder gave them.
    std::stable_sort(out->begin(), out->end(),
                     [](const TAdventureRow& a, const TAdventureRow& b) { return Folded(a.name) < Folded(b.name); });
    // The loop ends on an error in either case; running out of files is the normal one and becomes
    // null.
    return e == ERR_NOMOREFILES ? nullptr : e;
}

ErrName CZRUIAdventureMenu::LoadMenuTemplate() { return LoadLayout(kAdventureLayout); }

void CZRUIAdventureMenu::Open() {
    if (CUIComboBox* combo = GetControlAs<CUIComboBox>(kAdventureDifficulty)) {
        // StartAdventure uses the index of the selection as the difficulty, so the order of these
        // entries matters: index 1 is Normal.
        FillCatalogueCombo(combo, {{AdventureTr("Easy"), "0"}, {AdventureTr("Normal"), "1"}, {AdventureTr("Hard"), "2"}}, false);
        combo->SetSelection(1, 1);
    }
    if (FillAdventureList()) {
        // The rest of Open still uses this menu, so SwitchMenu must not destroy it before Open
        // returns.
        if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SwitchMenu(new CZRUIMainMenu());
    } else if (CUISList* list = GetControlAs<CUISList>(kAdventureList)) {
        list->SelectSingle(0, 1, 1);
    }
    CZRUIMenu::Open();
    // Fills the description directly, whether or not the selection above sent an event.
    ShowAdventureInfo();
}

ErrName CZRUIAdventureMenu::FillAdventureList() {
    CUISList* list = GetControlAs<CUISList>(kAdventureList);
    if (!list) return ERR_UNKNOWN;
    // Row texts are copies made by StrDuplicate, so the list gets its free function before rows
    // are added.
    list->SetFreeItem(FreeItemText);
    const bool oldSwitch = NotifySwitch();
    SetNotifySwitch(true);
    // Rows go before m_Files is cleared, so no old row is left with an index into the emptied
    // vector.
    list->RemoveItems(0, list->ItemCount(), 1);
    m_Files.clear();
    std::vector<TAdventureRow> rows;
    const ErrName err = FindAdventures(&rows);
    for (const TAdventureRow& row : rows) {
        m_Files.push_back(row.file);
        // The file was pushed just before, so size - 1 is its own index: 0 for the first row.
        list->AddItem(StrDuplicate(row.name.c_str()), nullptr, static_cast<uint32_t>(m_Files.size() - 1), 0, list->ItemCount(), 1);
    }
    SetNotifySwitch(oldSwitch);
    return err;
}

ErrName CZRUIAdventureMenu::ShowAdventureInfo() {
    CUISList* list = GetControlAs<CUISList>(kAdventureList);
    const TListItem* row = list ? list->Item(list->SelectedItem()) : nullptr;
    std::unique_ptr<TZRBasicGameSettings> settings;
    ErrName err = nullptr;
    if (row && row->user1 < m_Files.size())
        err = CreateGameSettings(GamePath(m_Files[row->user1]).c_str(), &settings, kSettingsSingle, nullptr);
    std::string text;
    if (settings && !err) {
        const TZRGameData& d = settings->gamedata;
        text = d.gamename + "\n\n" + AdventureTr("Author") + ": " + d.gameauthor + "\n\n" + d.gamedescr;
    } else if (row && row->text) {
        // When the settings can't be made, the row's name alone stands in for the description.
        text = row->text;
    }
    if (CUITextW* info = GetControlAs<CUITextW>(kAdventureInfo)) {
        // The right edge is inclusive: left 10 and right 209 give a width of 200.
        info->SetWrapWidth(int32_t{info->Rect().right} - info->Rect().left + 1);
        info->SetText(text.c_str(), 1);
    }
    // Runs after SetText, because the new text can change whether its scroll bar shows; the
    // decorative piece then follows the visibility of its bar.
    for (const auto& [barId, pieceId] : {std::pair<uint32_t, uint32_t>{kAdventureInfoBar, kAdventureInfoBarPiece},
                                         {kAdventureListBar, kAdventureListBarPiece}}) {
        CWindow* bar = GetControl(barId, CUIScroll::s_ClassName);
        CWindow* piece = GetControl(pieceId, CUIControl::s_ClassName);
        if (!bar || !piece) continue;
        if (bar->HasStyle(WS_VISIBLE)) piece->ModifyStyle(WS_VISIBLE, 0, 1);
        else piece->ModifyStyle(0, WS_VISIBLE, 1);
    }
    return err;
}

ErrName CZRUIAdventureMenu::StartAdventure() {
    CUISList* list = GetControlAs<CUISList>(kAdventureList);
    const TListItem* row = list ? list->Item(list->SelectedItem()) : nullptr;
    if (!row || !row->text || row->user1 >= m_Files.size()) return ERR_UNKNOWN;
    std::unique_ptr<TZRBasicGameSettings> settings;
    if (CreateGameSettings(GamePath(m_Files[row->user1]).c_str(), &settings, kSettingsSingle, nullptr) || !settings)
        return ERR_UNKNOWN;
    // A negative selection counts as 0, Easy; without the combo the settings keep their own
    // difficulty.
    if (CUIComboBox* combo = GetControlAs<CUIComboBox>(kAdventureDifficulty))
        settings->difficulty = std::max(0, combo->GetSelection());
    GetShell().editorMode = false;
    LogMessage("Adventure chosen: %s, difficulty %d", settings->gamepath.c_str(), settings->difficulty);
    // The settings move to the frame here, so the log line above has to come first.
    if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SetGameChosen(std::move(settings));
    return nullptr;
}

intptr_t CZRUIAdventureMenu::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // An event from something other than a direct child gets id 0, which matches none of the
    // controls below.
    const uint32_t id = source && source->Parent() == this ? source->GetId() : 0;
    if (event->code == LN_SELCHANGED && id == kAdventureList) ShowAdventureInfo();
    else if (event->code == LN_DBLCLICKED && id == kAdventureList) StartAdventure();
    else if (event->code == BN_CLICK && id == kAdventureStart) StartAdventure();
    else if (event->code == BN_CLICK && id == kAdventureBack) {
        if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SwitchMenu(new CZRUIMainMenu());
    }
    return CUITemplateDialog::OnEvent(event);
}
