#include "menus/mp_game_menu.h"

#include "ai/ai_scripts.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_frame.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/player_bonus.h"
#include "menus/game_settings_dialog.h"
#include "menus/main_menu.h"
#include "menus/ok_message_box.h"
#include "menus/player_profile.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/player_data.h"

#include <algorithm>

namespace mp_game_menu_detail {

TSetupClock g_Clock = nullptr;
CZRUIMultiplayerGame* g_Menu = nullptr;

const char* const kRaceNames[3] = {"Gaul", "Roman", "Random"};
const char* const kTeamNames[5] = {"None", "1", "2", "3", "4"};

std::string MenuTr(const char* key, const char* context = nullptr) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key, context) : key;
}

TCatalogueRows Rows(const char* const* keys, int n, const char* context) {
    TCatalogueRows rows;
    for (int i = 0; i < n; ++i) rows.push_back({MenuTr(keys[i], context), std::to_string(i)});
    return rows;
}

uint32_t RowBase(int32_t row) { return static_cast<uint32_t>(row) * kSetupRowStep; }

// A row's colour swatch: a left press or double click steps the colour on, a right one back.
class CZRSetupSwatch : public CUIBkgnd {
public:
    CZRSetupSwatch(CWindow* parent, const TRect16& rect, uint32_t id, int32_t row)
        : CUIBkgnd(parent, rect, WS_VISIBLE, id, 0), m_Row(row) {}
    void OnMouse(uint32_t code, TPoint16 point) override {
        int32_t step = 0;
        if (code == EV_LBUTTONDOWN || code == EV_LBUTTONDBL) step = 1;
        if (code == EV_RBUTTONDOWN || code == EV_RBUTTONDBL) step = -1;
        if (step && !HasStyle(WS_INACTIVE) && Parent()) PostEvent(Parent(), kSetupSwatchClick, m_Row, step, 0);
        CUIBkgnd::OnMouse(code, point);
    }

private:
    int32_t m_Row;
};

void Show(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
void Enable(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

}  // namespace mp_game_menu_detail

using namespace mp_game_menu_detail;

ZR_IMPLEMENT_CLASS(CZRUIMultiplayerGame, CZRUIMenu, "CZRUIMultiplayerGame")

void SetSetupClock(TSetupClock clock) { g_Clock = clock; }

uint32_t SetupClock() {
    if (g_Clock) return g_Clock();
    CZRUIMenuFrame* frame = GetMenuFrame();
    CDesktop* desktop = frame ? frame->Desktop() : nullptr;
    return desktop && desktop->WindowSystem() ? desktop->WindowSystem()->GetTime() : 0;
}

CZRUIMultiplayerGame* FindSetupMenu() { return g_Menu; }

CZRUIMultiplayerGame::CZRUIMultiplayerGame(bool isHost) : host(isHost) {
    for (TZRSetupSlot& slot : setup.slots) slot = TZRSetupSlot{};
    LoadPlayerColors();
    g_Menu = this;
}

CZRUIMultiplayerGame::~CZRUIMultiplayerGame() {
    if (CZRUIGameSettings* d = GetGameSettingsDialog(); d && d->Owner() == this) delete d;
    DetachGameSettings(this);
    if (g_Menu == this) g_Menu = nullptr;
}

ErrName CZRUIMultiplayerGame::LoadMenuTemplate() { return LoadLayout(kSetupMenuLayout); }

void CZRUIMultiplayerGame::TakeStartingDescription() {
    InitGameDesc(&setup.desc);
    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    if (!profile || !FillGameDesc(*profile, &setup)) {
        SetDefaultGameDesc(&setup.desc, SetupClock());
        ApplyMaxPlayers(&setup, setup.desc.maxplayers);
    }
    setup.desc.seed = GameDescSeed(SetupClock());
}

void CZRUIMultiplayerGame::Open() {
    TakeStartingDescription();
    aiProfiles = LoadAINames().profiles;
    usableProfiles = UsableAIProfiles(aiProfiles);
    computerChoices = ComputerChoices(aiProfiles);
    std::vector<TBonusScriptEntry> bonuses;
    CZRPlayerBonus::ListBonusScripts(&bonuses);
    bonusScripts.clear();
    for (const TBonusScriptEntry& b : bonuses) bonusScripts.push_back({b.name, b.path});
    const TCatalogueRows races = Rows(kRaceNames, 3, "race");
    const TCatalogueRows teams = Rows(kTeamNames, 5, "team");
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        const uint32_t base = RowBase(r);
        FillCatalogueCombo(GetControlAs<CUIComboBox>(kSetupRace + base), races, false);
        FillCatalogueCombo(GetControlAs<CUIComboBox>(kSetupTeam + base), teams, false);
        FillCatalogueCombo(GetControlAs<CUIComboBox>(kSetupBonus + base), bonusScripts, false);
        if (!FindChild(kSetupSwatch + base)) {
            TRect16 mark{};
            if (CWindow* m = FindChild(kSetupReadyMark + base)) m->GetRect(&mark);
            const int16_t top = mark.top ? mark.top : static_cast<int16_t>(44 + r * 26);
            new CZRSetupSwatch(this, TRect16{12, top, 29, static_cast<int16_t>(top + 17)}, kSetupSwatch + base, r);
        }
    }

    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    int32_t colour = profile ? profile->color : 0;
    if (colour < 0 || colour >= kSetupColourCount) colour = 0;
    for (int32_t tries = 0; tries < kSetupColourCount && setup.ColourTaken(colour, localRow); ++tries)
        colour = (colour + 13) % 12;
    int32_t race = setup.desc.randommap ? (profile ? profile->race : 2) : setup.desc.slotrace[localRow];
    race = std::clamp(race, 0, 2);
    TZRSetupSlot& local = setup.Row(localRow);
    local.name = profile ? profile->name : std::string("Player");
    local.state = kSlotHuman;
    local.colour = colour;
    local.race = race;
    local.ready = 0;
    local.team = 0;
    local.bonus = 0;

    // A skirmish has no address, Ready button or chat.
    for (uint32_t id : {uint32_t{kSetupAddress}, uint32_t{kSetupReady}, 0x9003u, 0x9002u, 0x9100u, 0x9101u, 0x9102u, 0x9103u, 0x9104u,
                        0x10001u})
        Show(FindChild(id), false);
    Enable(FindChild(kSetupStart), true);
    opened = true;
    RefreshDescription();
    CZRUIMenu::Open();
    LogMessage("Skirmish set-up: %s", setup.desc.mappath.c_str());
}

void CZRUIMultiplayerGame::SendDescription(const TZRMultiGameDesc& desc) {
    setup.desc = desc;
    setup.desc.check = ComputeGameDescCheck(setup.desc);
}

void CZRUIMultiplayerGame::RefreshDescription() {
    if (CUITextW* t = GetControlAs<CUITextW>(kSetupDescription)) t->SetText(FormatGameDescText(setup.desc).c_str(), 1);
    RefreshPlayerTypeLists();
    RefreshAllSlots();
}

void CZRUIMultiplayerGame::RefreshPlayerTypeLists() {
    for (int32_t r = 0; r < kGameDescSlots; ++r) {
        CUIComboBox* combo = GetControlAs<CUIComboBox>(kSetupPlayerType + RowBase(r));
        if (!combo) continue;
        TCatalogueRows rows;
        const TZRSetupSlot& slot = setup.Row(r);
        int32_t selected = -1;
        if (slot.state == kSlotComputer) {
            for (size_t i = 0; i < computerChoices.size(); ++i) {
                const TComputerChoice& c = computerChoices[i];
                rows.push_back({c.label, std::to_string(c.profile)});
                if (c.profile == setup.desc.aiprofile[r] && c.difficulty == setup.desc.aidifficulty[r])
                    selected = static_cast<int32_t>(i);
            }
        } else {
            for (int32_t o = 0; o < kGameDescSlots; ++o)
                if (o != r && setup.Row(o).state == kSlotHuman) rows.push_back({setup.Row(o).name, std::to_string(o)});
        }
        FillCatalogueCombo(combo, rows, false);
        combo->SetSelection(selected, 0);
    }
}

void CZRUIMultiplayerGame::RefreshSlot(int32_t r) {
    if (!opened || r < 0 || r >= kGameDescSlots) return;
    const uint32_t base = RowBase(r);
    const TZRSetupSlot& slot = setup.Row(r);
    CWindow* swatch = FindChild(kSetupSwatch + base);
    CWindow* mark = FindChild(kSetupReadyMark + base);
    auto* type = GetControlAs<CUIComboBox>(kSetupPlayerType + base);
    auto* openClose = ZrCast<CUIButton>(static_cast<CObject*>(FindChild(kSetupOpenClose + base)));
    CWindow* race = FindChild(kSetupRace + base);
    CWindow* team = FindChild(kSetupTeam + base);
    CWindow* bonus = FindChild(kSetupBonus + base);
    const bool isLocal = r == localRow;
    if (openClose) openClose->SetToggleState(OpenCloseImage(slot.state, isLocal), 1);
    if (slot.state == kSlotUnavailable || r >= std::max<int32_t>(setup.desc.maxplayers, 1)) {
        for (CWindow* w : {swatch, mark, static_cast<CWindow*>(type), static_cast<CWindow*>(openClose), race, team, bonus})
            Show(w, false);
        return;
    }
    Show(type, true);
    Show(openClose, true);
    if (slot.state == kSlotOpen || slot.state == kSlotClosed) {
        for (CWindow* w : {swatch, mark, race, team, bonus}) Show(w, false);
        if (type) {
            type->SetSelection(-1, 0);
            if (type->Edit()) type->Edit()->SetText(MenuTr("Empty").c_str(), 1);
        }
        Enable(openClose, host);
        Enable(type, false);
        return;
    }
    for (CWindow* w : {swatch, mark, race, team, bonus}) Show(w, true);
    if (auto* s = ZrCast<CUIBkgnd>(static_cast<CObject*>(swatch))) {
        const uint32_t rgb = GetPlayerColor(std::clamp(slot.colour, 0, kSetupColourCount - 1));
        const TColor fill{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), 0};
        s->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
    }
    const bool editable = isLocal || (host && slot.state == kSlotComputer);
    Enable(swatch, editable);
    if (swatch) swatch->ModifyStyle(editable ? 0u : uint32_t{WS_INACTIVE}, editable ? uint32_t{WS_INACTIVE} : 0u, 0);
    if (auto* m = ZrCast<CUIButton>(static_cast<CObject*>(mark))) m->SetToggleState(slot.ready, 1);
    if (auto* c = GetControlAs<CUIComboBox>(kSetupRace + base)) c->SetSelection(std::clamp(slot.race, 0, 2), 0);
    if (auto* c = GetControlAs<CUIComboBox>(kSetupTeam + base)) c->SetSelection(std::clamp(slot.team, 0, 4), 0);
    if (auto* c = GetControlAs<CUIComboBox>(kSetupBonus + base)) c->SetSelection(std::max(slot.bonus, 0), 0);
    Enable(race, editable && setup.desc.randommap);
    Enable(team, editable);
    Enable(bonus, editable);
    if (slot.state == kSlotHuman && type) {
        type->SetSelection(-1, 0);
        if (type->Edit()) type->Edit()->SetText(slot.name.c_str(), 1);
    }
    Enable(type, slot.state == kSlotComputer ? host : (host && !isLocal && type && type->List() && type->List()->ItemCount()));
    Enable(openClose, host && !isLocal);
}

void CZRUIMultiplayerGame::RefreshAllSlots() {
    for (int32_t r = 0; r < kGameDescSlots; ++r) RefreshSlot(r);
}

void CZRUIMultiplayerGame::StoreInProfile() {
    CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    if (!profile) return;
    const TZRSetupSlot& local = setup.Row(localRow);
    profile->color = std::clamp(local.colour, 0, kSetupColourCount - 1);
    profile->race = std::clamp(local.race, 0, 2);
    TakeGameDesc(setup, profile);
    if (ErrName e = profile->Write()) LogMessage("Could not save the profile: %s", e);
}

bool CZRUIMultiplayerGame::BeginGame() {
    CZRUIMenuFrame* frame = GetMenuFrame();
    if (!setup.desc.randommap && !FileExists((setup.desc.mappath + ".bfhp").c_str())) {
        char text[1024];
        CTextTable* t = GetLanguageList()->GetMainTable();
        static CTextTable empty;
        (t ? t : &empty)
            ->Translatef(text, sizeof text, "You don't have the map file '%s1.bfhp' and can't participate in this game.",
                         {setup.desc.mappath});
        ShowOkMessage(this, text);
        return false;
    }
    std::unique_ptr<TZRBasicGameSettings> settings;
    if (ErrName e = BuildMultiGameSettings(setup, localRow, aiProfiles, &settings)) {
        LogMessage("Could not make the game's settings for %s: %s", setup.desc.mappath.c_str(), e);
        if (frame) frame->SwitchMenu(new CZRUIMainMenu());
        return false;
    }
    for (int32_t p = 0; p < kGameDescSlots; ++p) {
        const CZRPlayerData& rec = settings->playerdata[p];
        if (!rec.real) continue;
        if (rec.control == 1)
            LogMessage("Skirmish player %d: %s, computer %s, difficulty %d", p + 1, rec.name.c_str(), rec.aiscript.c_str(),
                       rec.difficulty);
        else
            LogMessage("Skirmish player %d: %s, human", p + 1, rec.name.c_str());
    }
    GetShell().editorMode = false;
    started = true;
    if (frame) frame->SetGameChosen(std::move(settings));
    return true;
}

void CZRUIMultiplayerGame::OnStartTick() {
    if (countdown <= 0) return;
    if (--countdown > 0) {
        PostEvent(this, kSetupStartTick, 0, 0, kSetupTickDelay);
        return;
    }
    StoreInProfile();
    BeginGame();
}

void CZRUIMultiplayerGame::OnRowChange(int32_t r, uint32_t control, CUIComboBox* combo) {
    const int32_t selected = combo->GetSelection();
    TZRSetupSlot& slot = setup.Row(r);
    if (control == kSetupPlayerType) {
        if (slot.state == kSlotComputer) {
            if (selected < 0 || static_cast<size_t>(selected) >= computerChoices.size()) return;
            setup.desc.aidifficulty[r] = static_cast<uint8_t>(selected % 3);
            setup.desc.aiprofile[r] = static_cast<uint8_t>(computerChoices[static_cast<size_t>(selected)].profile);
            SendDescription(setup.desc);
            return;
        }
        const int32_t other = SelectedCatalogueRow(combo) >= 0 ? [&] {
            int32_t n = 0;
            for (int32_t o = 0; o < kGameDescSlots; ++o)
                if (o != r && setup.Row(o).state == kSlotHuman && n++ == SelectedCatalogueRow(combo)) return o;
            return -1;
        }() : -1;
        if (other < 0) return;
        if (!setup.desc.randommap) {
            setup.Row(r).race = setup.desc.slotrace[other];
            setup.Row(other).race = setup.desc.slotrace[r];
        }
        std::swap(setup.desc.slotorder[r], setup.desc.slotorder[other]);
        if (localRow == r) localRow = other;
        else if (localRow == other) localRow = r;
        SendDescription(setup.desc);
        RefreshDescription();
        return;
    }
    if (selected < 0) return;
    if (control == kSetupRace) slot.race = selected;
    if (control == kSetupTeam) slot.team = selected;
    if (control == kSetupBonus) slot.bonus = selected;
    RefreshSlot(r);
}

intptr_t CZRUIMultiplayerGame::OnEvent(TEvent* event) {
    CWindow* source = static_cast<CWindow*>(event->source);
    if (event->code == kSetupStartTick) {
        OnStartTick();
        return 0;
    }
    if (event->code == kSettingsClosed) {
        if (CZRUIGameSettings* d = GetGameSettingsDialog(); d && !d->Owner()) delete d;
        return 0;
    }
    if (event->code == kSetupSwatchClick) {
        const int32_t r = static_cast<int32_t>(event->p1);
        if (r >= 0 && r < kGameDescSlots && !started && (r == localRow || (host && setup.Row(r).state == kSlotComputer))) {
            TZRSetupSlot& slot = setup.Row(r);
            slot.colour = StepColour(setup, r, slot.colour, static_cast<int32_t>(event->p2));
            RefreshSlot(r);
        }
        return 0;
    }
    const bool ours = source && source->Parent() == this && !started;
    if (event->code == CBN_SELCHANGE && ours) {
        const uint32_t id = source->GetId();
        const int32_t r = static_cast<int32_t>(id / kSetupRowStep) - 1;
        const uint32_t control = id - static_cast<uint32_t>(r) * kSetupRowStep;
        auto* combo = ZrCast<CUIComboBox>(static_cast<CObject*>(source));
        if (combo && r >= 0 && r < kGameDescSlots &&
            (control == kSetupPlayerType || control == kSetupRace || control == kSetupTeam || control == kSetupBonus))
            OnRowChange(r, control, combo);
        return 0;
    }
    if (event->code == BN_CLICK && ours && !source->HasStyle(WS_DISABLED)) {
        const uint32_t id = source->GetId();
        CZRUIMenuFrame* frame = GetMenuFrame();
        if (id == kSetupStart && host) {
            for (uint32_t b : {kSetupStart, kSetupReady, kSetupBack, kSetupSettings}) Enable(FindChild(b), false);
            countdown = kSetupCountdown;
            PostEvent(this, kSetupStartTick, 0, 0, 0);
            return 0;
        }
        if (id == kSetupBack) {
            StoreInProfile();
            if (frame) frame->SwitchMenu(new CZRUIMainMenu());
            return 0;
        }
        if (id == kSetupSettings && host) {
            OpenGameSettingsFor(this);
            return 0;
        }
        if (id >= kSetupRowStep && id < kSetupRowStep * (kGameDescSlots + 1) && id % kSetupRowStep == kSetupOpenClose - kSetupRowStep &&
            host) {
            const int32_t r = static_cast<int32_t>(id / kSetupRowStep) - 1;
            if (ToggleSlot(&setup, r, localRow, SetupClock(), usableProfiles)) {
                SendDescription(setup.desc);
                RefreshPlayerTypeLists();
                RefreshSlot(r);
            }
            return 0;
        }
    }
    return CZRUIMenu::OnEvent(event);
}
