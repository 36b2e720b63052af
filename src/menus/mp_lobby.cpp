/*
 * Drives the lobby window and the two command-line entries from locator events. A search that ends
 * refills the games list and starts the next round; a join creates a guest set-up menu, parks it
 * in `pending`, and attaches the session to it when the locator reports success. `pending` and
 * `joiningAddress` act as the lobby's state: either one being set blocks another join, and a set
 * `joiningAddress` also holds back the regular rounds. The lobby owns the parked menu until
 * SwitchMenu takes it, so the pointer is cleared before that call.
 */
#include "menus/mp_lobby.h"

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "menus/main_menu.h"
#include "menus/mp_game_menu.h"
#include "menus/ok_message_box.h"
#include "menus/player_profile.h"
#include "menus/setup_catalogues.h"

#include <algorithm>
#include <cstdio>

namespace mp_lobby_detail {

// The menu CommandLineJoin is working on. It is set for the length of that call, so
// PendingGameMenu can find the menu although no lobby holds it.
CZRUIMultiplayerGame* g_CmdLinePending = nullptr;
CZRUIMultiplayerLobby* g_LobbyMenu = nullptr;

// Without a text table the key itself is the text shown, so keys are written as readable English.
std::string LobbyTr(const char* key, const char* context = nullptr) {
    CTextTable* t = GetLanguageList()->GetMainTable();
    return t ? t->Translate(key, context) : key;
}

std::string ProfileName() {
    const CZRPlayerProfile* profile = GetCurrentPlayerProfile();
    return profile ? profile->name : std::string("Player");
}

std::string Dotted(uint32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255u, (address >> 8) & 255u, address & 255u);
    return text;
}

// Whether window is one of parent's direct children; compares pointers only, so window may be
// a window that was deleted.
bool IsChildOf(const CWindow* parent, const CWindow* window) {
    // A null parent answers false, so the lobby's destructor has to test for a missing parent
    // separately.
    if (!parent) return false;
    for (const CWindow* c = parent->FirstChild(); c; c = c->Next())
        if (c == window) return true;
    return false;
}

// The set-up menu of a new host with its description and session; null when the network cannot
// make one (the error in *error).
CZRUIMultiplayerGame* MakeHostMenu(ErrName* error) {
    // The caller owns the returned menu until it passes it to the frame, and deletes it otherwise.
    auto* menu = new CZRUIMultiplayerGame(true);
    menu->TakeStartingDescription();
    // The check must match the description as it is sent, because IsSameGameVersion computes it
    // again from the received description and compares the two. It is therefore computed after the
    // starting description is taken and before the copy into params.
    menu->setup.desc.check = ComputeGameDescCheck(menu->setup.desc);
    TZRHostParams params;
    params.sessionId = SetupClock();
    params.gameName = params.playerName = ProfileName();
    params.desc = menu->setup.desc;
    *error = ERR_UNKNOWN;
    std::unique_ptr<IZRMPSession> session;
    // When the factory has no hostSession function, the ERR_UNKNOWN set above stays in place and
    // reports the failure.
    if (const TZRMPNetFactory& f = GetMPNetFactory(); f.hostSession) session = f.hostSession(params, error);
    if (session) *error = nullptr;
    else LogMessage("Could not open a network session: %s", *error ? *error : "no network");
    // A null session is attached as well; the menu then runs as a skirmish. HostGame accepts that
    // result, while CommandLineHost rejects it by looking at the error.
    menu->AttachSession(std::move(session), true);
    return menu;
}

}  // namespace mp_lobby_detail

using namespace mp_lobby_detail;

ZR_IMPLEMENT_CLASS(CZRUIMultiplayerLobby, CZRUIMenu, "CZRUIMultiplayerLobby")

std::vector<std::string> ReadRecentHosts(CHashIni* settings) {
    std::vector<std::string> hosts;
    if (!settings) return hosts;
    for (size_t i = 0; i < kRecentHostsMax; ++i) {
        const std::string key = "Host" + std::to_string(i);
        const char* value = settings->GetValue("Hosts", key.c_str());
        // Reading stops at the first gap: with Host0 and Host2 present but no Host1, the result
        // holds Host0 alone.
        if (!value) break;
        hosts.emplace_back(std::string(value).substr(0, kHostTextMax));
    }
    return hosts;
}

void WriteRecentHosts(CHashIni* settings, const std::vector<std::string>& hosts) {
    if (!settings) return;
    // The section is emptied first because the loop writes just the current entries. Going from
    // five hosts to three would otherwise leave Host3 and Host4 behind to be read back next time.
    settings->DeleteSection("Hosts");
    for (size_t i = 0; i < hosts.size() && i < kRecentHostsMax; ++i)
        settings->SetString("Hosts", ("Host" + std::to_string(i)).c_str(), hosts[i].c_str());
}

void AddRecentHost(std::vector<std::string>* hosts, const std::string& host) {
    if (host.empty()) return;
    // The text is cut before the search so that an overlong address matches the shortened copy
    // stored earlier. Adding "c" to a, b, c gives c, a, b, with no second "c".
    const std::string text = host.substr(0, kHostTextMax);
    if (auto it = std::find(hosts->begin(), hosts->end(), text); it != hosts->end()) hosts->erase(it);
    hosts->insert(hosts->begin(), text);
    if (hosts->size() > kRecentHostsMax) hosts->resize(kRecentHostsMax);
}

// Both conditions are needed: sameData covers the game data, and the recomputed check covers the
// description.
bool IsSameGameVersion(const TZRFoundGame& game) { return game.sameData && ComputeGameDescCheck(game.desc) == game.desc.check; }

std::vector<TLobbyRow> LobbyRows(const std::vector<TZRFoundGame>& games) {
    std::vector<TLobbyRow> rows;
    for (const TZRFoundGame& g : games) {
        // Longer text is cut to 159 characters by snprintf, so a long game name can push the
        // player counts or the version note off the end.
        char text[160];
        if (IsSameGameVersion(g))
            std::snprintf(text, sizeof text, "%s %d/%d", g.name.c_str(), g.players, g.desc.maxplayers);
        else
            std::snprintf(text, sizeof text, "%s (%s)", g.name.c_str(), LobbyTr("different game version").c_str());
        rows.push_back({text, g.sessionId});
    }
    return rows;
}

int32_t LobbyRowOfSession(const std::vector<TLobbyRow>& rows, uint32_t sessionId) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].sessionId == sessionId) return static_cast<int32_t>(i);
    // Row 0 doubles as the fallback when the remembered game is gone, so callers must make sure
    // that there is a row at all.
    return 0;
}

CZRUIMultiplayerLobby::CZRUIMultiplayerLobby() {
    g_LobbyMenu = this;
    // Both locators share one callback, and OnLocatorEvent tells them apart by the pointer it
    // receives. Without a makeLocator function both stay null, which the rest of the class checks
    // before use.
    if (const TZRMPNetFactory& f = GetMPNetFactory(); f.makeLocator) {
        auto callback = [this](IZRGameLocator* l, int32_t code, std::unique_ptr<IZRMPSession> s) {
            OnLocatorEvent(l, code, std::move(s));
        };
        broadcast = f.makeLocator(callback);
        direct = f.makeLocator(callback);
    }
}

CZRUIMultiplayerLobby::~CZRUIMultiplayerLobby() {
    CZRUIMenuFrame* frame = GetMenuFrame();
    // The list read in Open is changed in memory and written back here, so addresses typed during
    // the visit reach the settings when the lobby goes.
    WriteRecentHosts(frame ? frame->UserSettings() : nullptr, recentHosts);
    // The locators' callbacks hold a pointer to this lobby, so they are destroyed before the
    // pending menu and the other members they could reach.
    broadcast.reset();
    direct.reset();
    // A join still under way: its set-up menu goes with the lobby. The set-up menu is the menu
    // frame's child like the lobby, so when the frame goes it may have been deleted already.
    if (pending && (!Parent() || IsChildOf(Parent(), pending))) delete pending;
    // Another lobby may have registered itself before this one is destroyed; its registration must
    // then stay.
    if (g_LobbyMenu == this) g_LobbyMenu = nullptr;
}

ErrName CZRUIMultiplayerLobby::LoadMenuTemplate() { return LoadLayout(kLobbyLayout); }

void CZRUIMultiplayerLobby::Open() {
    CZRUIMenu::Open();
    CZRUIMenuFrame* frame = GetMenuFrame();
    recentHosts = ReadRecentHosts(frame ? frame->UserSettings() : nullptr);
    static const std::string searching = LobbyTr("Searching for games...", "lobby");
    // This placeholder row has no entry in `games`. ShowSelected and JoinGame both compare the row
    // with the size of `games` for that reason.
    FillCatalogueList(GetControlAs<CUISList>(kLobbyGames), {{searching, ""}});
    FillHostsCombo();
    // No outside launcher exists on this system.
    if (CWindow* b = FindChild(kLobbyLauncher)) b->ModifyStyle(WS_DISABLED, 0, 1);
    if (!broadcast) LogMessage("Lobby: no network, no search");
    RestartSearches();
}

void CZRUIMultiplayerLobby::FillHostsCombo() {
    auto* combo = GetControlAs<CUIComboBox>(kLobbyHosts);
    if (!combo) return;
    TCatalogueRows rows;
    for (size_t i = 0; i < recentHosts.size() && i < kRecentHostsMax; ++i) rows.push_back({recentHosts[i], ""});
    FillCatalogueCombo(combo, rows, false);
    // The newest address is put in the edit field too, so TypedText returns it even if the player
    // types nothing. `typedAddress` is not set here, so the direct locator stays idle until
    // Refresh or JoinAddress fills it.
    combo->SetSelection(rows.empty() ? -1 : 0, 0);
    if (combo->Edit()) combo->Edit()->SetText(rows.empty() ? "" : rows[0].label.c_str(), 1);
}

void CZRUIMultiplayerLobby::StopSearches() {
    if (broadcast) broadcast->StopSearch();
    if (direct) direct->StopSearch();
}

void CZRUIMultiplayerLobby::RestartSearches() {
    // A typed address being searched to join waits for its own answer.
    if (!joiningAddress.empty()) return;
    // Either locator may still be in the middle of a round when the other one ends, so both are
    // stopped and begin the new round together.
    StopSearches();
    if (broadcast)
        if (ErrName e = broadcast->Search("", kLobbySearchMs)) LogMessage("Lobby: broadcast search failed: %s", e);
    if (direct && !typedAddress.empty())
        if (ErrName e = direct->Search(typedAddress, kLobbySearchMs)) LogMessage("Lobby: search at %s failed: %s", typedAddress.c_str(), e);
}

void CZRUIMultiplayerLobby::RefreshGameList() {
    auto* list = GetControlAs<CUISList>(kLobbyGames);
    if (!list) return;
    // The games may have changed under the rows: the selection is remembered by the session id
    // the row showed.
    uint32_t remembered = 0;
    // user1 is used as the index of the row in m_RowSessions, which still describes the old rows
    // at this point. It must be read before that list is cleared below.
    if (const TListItem* item = list->Item(list->GetFirstSelected()); item && item->user1 < m_RowSessions.size())
        remembered = m_RowSessions[item->user1];
    const std::vector<TLobbyRow> rows = LobbyRows(games);
    m_RowSessions.clear();
    for (const TLobbyRow& r : rows) m_RowSessions.push_back(r.sessionId);
    TCatalogueRows labels;
    for (const TLobbyRow& r : rows) labels.push_back({r.text, ""});
    FillCatalogueList(list, labels);
    // If session 77 was selected in row 2 and now stands in row 0, row 0 is selected. If it has
    // gone, the first row is taken.
    if (!rows.empty()) list->SelectSingle(LobbyRowOfSession(rows, remembered), 1, 1);
    ShowSelected();
}

void CZRUIMultiplayerLobby::ShowSelected() {
    auto* list = GetControlAs<CUISList>(kLobbyGames);
    auto* text = GetControlAs<CUITextW>(kLobbyDescription);
    if (!list) return;
    const int32_t row = list->GetFirstSelected();
    if (row < 0) return;
    // A row without a game behind it, such as the searching text, does not stay selected and
    // leaves the description as it was.
    if (static_cast<size_t>(row) >= games.size()) {
        list->SelectItem(row, 0, 0, 1);
        return;
    }
    if (!text) return;
    const TZRFoundGame& g = games[static_cast<size_t>(row)];
    // The list is rebuilt after every search round, which sets this text again. Restoring the
    // first visible line keeps the player's reading position.
    const int32_t first = text->FirstLine();
    text->SetText(IsSameGameVersion(g) ? FormatGameDescText(g.desc).c_str() : "", 1);
    text->GoToLine(first, 0, 1, 0);
}

void CZRUIMultiplayerLobby::OnLocatorEvent(IZRGameLocator* locator, int32_t code, std::unique_ptr<IZRMPSession> joined) {
    CZRUIMenuFrame* frame = GetMenuFrame();
    // This case must come before the general one below, which would merely rebuild the list and
    // start new rounds instead of joining.
    if (code == kLocatorSearchEnded && locator && locator == direct.get() && !joiningAddress.empty()) {
        // The search of a typed address to join: the first game that answered is joined.
        const std::string address = std::move(joiningAddress);
        // A moved-from string has no guaranteed content, and an empty `joiningAddress` is what
        // marks that no such join is under way.
        joiningAddress.clear();
        if (direct->Found().empty()) {
            LogMessage("Lobby: no game answers at %.100s", address.c_str());
            ShowOkMessage(this, LobbyTr("No game answers at this address:") + " " + address,
                          [] { return new CZRUIMultiplayerLobby(); });
            return;
        }
        // The game is copied, not referenced, because JoinGame stops the searches and works on
        // after that.
        const TZRFoundGame found = direct->Found().front();
        // An older entry of the same session is removed first, so the game appended below stands
        // once in the list and its index is the last one.
        games.erase(std::remove_if(games.begin(), games.end(),
                                   [&found](const TZRFoundGame& g) { return g.sessionId == found.sessionId; }),
                    games.end());
        games.push_back(found);
        RefreshGameList();
        JoinGame(static_cast<int32_t>(games.size() - 1));
        return;
    }
    if (code == kLocatorSearchEnded) {
        // The list is built afresh from what both locators hold, so games that no longer answer
        // drop out.
        games.clear();
        for (IZRGameLocator* l : {broadcast.get(), direct.get()})
            if (l) games.insert(games.end(), l->Found().begin(), l->Found().end());
        RefreshGameList();
        RestartSearches();
    } else if (code == kLocatorJoinFailed) {
        LogMessage("Lobby: the join failed");
        // The set-up menu was never shown, so the lobby still owns it and discards it before
        // searching again.
        delete pending;
        pending = nullptr;
        RestartSearches();
    } else if (code == kLocatorJoined && pending && joined) {
        // The session is attached as a guest before the menu is shown, so the menu already runs as
        // a network game when it opens.
        pending->AttachSession(std::move(joined), false);
        LogMessage("Lobby: joined");
        // From here on the frame owns the menu.
        CZRUIMultiplayerGame* menu = pending;
        // Cleared before SwitchMenu, because the lobby's destructor deletes a menu that is still
        // pending.
        pending = nullptr;
        StopSearches();
        if (frame) frame->SwitchMenu(menu);
        else delete menu;
    }
}

std::string CZRUIMultiplayerLobby::TypedText() {
    // The buffer holds kHostTextMax characters and the closing zero, the same limit AddRecentHost
    // applies.
    char text[kHostTextMax + 1] = {};
    if (auto* combo = GetControlAs<CUIComboBox>(kLobbyHosts); combo && combo->Edit()) combo->Edit()->GetText(text, sizeof text);
    return text;
}

void CZRUIMultiplayerLobby::JoinAddress(const std::string& address) {
    // Ignored while another join is under way, since `joiningAddress` and `pending` have room for
    // one.
    if (address.empty() || pending || !direct || !joiningAddress.empty()) return;
    typedAddress = address;
    AddRecentHost(&recentHosts, typedAddress);
    StopSearches();
    LogMessage("Lobby: looking for a game at %.100s to join", address.c_str());
    // A negative time-out: the search ends at the first answer, or after the time with none.
    joiningAddress = address;
    // `joiningAddress` is already set here, so the end of this search is recognised in
    // OnLocatorEvent. If the search cannot start no such event is awaited, so the mark is taken
    // back at once and the player is told.
    if (ErrName e = direct->Search(address, -kLobbySearchMs)) {
        LogMessage("Lobby: search at %.100s failed: %s", address.c_str(), e);
        joiningAddress.clear();
        ShowOkMessage(this, LobbyTr("No game answers at this address:") + " " + address,
                      [] { return new CZRUIMultiplayerLobby(); });
    }
}

void CZRUIMultiplayerLobby::JoinGame(int32_t entry) {
    // With no row selected the list answers a negative entry, which leads here, as does the
    // searching text while `games` is empty.
    if ((entry < 0 || static_cast<size_t>(entry) >= games.size()) && !pending) {
        // No game listed at that row: the address typed, when there is one.
        JoinAddress(TypedText());
        return;
    }
    if (entry < 0 || static_cast<size_t>(entry) >= games.size() || pending || !broadcast) return;
    const TZRFoundGame& g = games[static_cast<size_t>(entry)];
    // A game of another version is refused before the searches stop and before a menu is made, so
    // there is nothing to undo.
    if (!IsSameGameVersion(g)) {
        ShowOkMessage(this, LobbyTr("Cannot join game - different protocol version"), [] { return new CZRUIMultiplayerLobby(); });
        return;
    }
    StopSearches();
    pending = new CZRUIMultiplayerGame(false);
    // The game may have been found by the direct locator, but joins go through the broadcast one.
    // It is handed over first, and the index returned is the one Join needs, which can differ from
    // `entry`.
    const int32_t index = broadcast->AddFound(g);
    LogMessage("Lobby: joining %s at %s", g.name.c_str(), Dotted(g.address).c_str());
    // Success here means that the join has started; the outcome arrives later in OnLocatorEvent as
    // joined or failed.
    if (ErrName e = broadcast->Join(index, ProfileName())) {
        LogMessage("Lobby: the join could not start: %s", e);
        delete pending;
        pending = nullptr;
        RestartSearches();
    }
}

void CZRUIMultiplayerLobby::HostGame() {
    if (pending) return;
    StopSearches();
    ErrName error = nullptr;
    // Without a session the set-up runs as a skirmish.
    CZRUIMultiplayerGame* menu = MakeHostMenu(&error);
    if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SwitchMenu(menu);
    else delete menu;
}

void CZRUIMultiplayerLobby::Refresh() {
    // The address is kept for the following rounds as well. Refreshing with an empty field clears
    // it, and the direct locator then takes no part in the new rounds.
    typedAddress = TypedText();
    AddRecentHost(&recentHosts, typedAddress);
    FillHostsCombo();
    RestartSearches();
}

intptr_t CZRUIMultiplayerLobby::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // Events from windows deeper down or from elsewhere skip the lobby's handling and go straight
    // to the base class.
    const bool ours = source && source->Parent() == this;
    CZRUIMenuFrame* frame = GetMenuFrame();
    if (ours && source->GetId() == kLobbyGames) {
        auto* list = ZrCast<CUISList>(static_cast<CObject*>(source));
        if (event->code == LN_SELCHANGED) ShowSelected();
        if (event->code == LN_DBLCLICKED && list) JoinGame(list->GetFirstSelected());
    }
    if (ours && source->GetId() == kLobbyHosts && event->code == CBN_ENTER) Refresh();
    // A disabled button is ignored here, which covers the launcher button that Open disables.
    if (event->code == BN_CLICK && ours && !source->HasStyle(WS_DISABLED)) {
        switch (source->GetId()) {
        case kLobbyJoin:
            if (auto* list = GetControlAs<CUISList>(kLobbyGames)) JoinGame(list->GetFirstSelected());
            return 0;
        case kLobbyHost:
            HostGame();
            return 0;
        case kLobbyRefresh:
            Refresh();
            return 0;
        case kLobbyBack:
            if (frame) frame->SwitchMenu(new CZRUIMainMenu());
            return 0;
        default:
            break;
        }
    }
    return CZRUIMenu::OnEvent(event);
}

CZRUIMultiplayerGame* PendingGameMenu() {
    // A join in the lobby takes precedence over one from the command line.
    if (g_LobbyMenu && g_LobbyMenu->pending) return g_LobbyMenu->pending;
    return g_CmdLinePending;
}

ErrName CommandLineHost() {
    ErrName error = nullptr;
    CZRUIMultiplayerGame* menu = MakeHostMenu(&error);
    // Unlike HostGame, there is no falling back to a skirmish: whoever asked for a network host
    // gets an error instead.
    if (error) {
        delete menu;
        return ERR_UNKNOWN;
    }
    if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SwitchMenu(menu);
    return nullptr;
}

int32_t CommandLineJoin(uint32_t address, int32_t searchAttempts, int32_t joinAttempts) {
    const TZRMPNetFactory& f = GetMPNetFactory();
    if (!f.makeLocator) return 0;
    auto* menu = new CZRUIMultiplayerGame(false);
    g_CmdLinePending = menu;
    bool ended = false, failed = false, joined = false;
    // The callback writes to the local flags and the menu by reference. The locator is declared
    // after them, so it is destroyed first on return.
    std::unique_ptr<IZRGameLocator> locator = f.makeLocator([&](IZRGameLocator*, int32_t code, std::unique_ptr<IZRMPSession> s) {
        if (code == kLocatorSearchEnded) ended = true;
        if (code == kLocatorJoinFailed) failed = true;
        if (code == kLocatorJoined && s) {
            menu->AttachSession(std::move(s), false);
            joined = true;
        }
    });
    const std::string text = Dotted(address);
    CZRUIMenuFrame* frame = GetMenuFrame();
    CWindowSystem* ws = frame && frame->Desktop() ? frame->Desktop()->WindowSystem() : nullptr;
    bool first = true;
    // The loop waits by polling: the callback sets flags, and a later pass acts on them. The first
    // pass starts a search whatever the counts are.
    while (first || (searchAttempts > 0 && joinAttempts > 0)) {
        if (f.poll) f.poll();
        if (first) {
            first = false;
            locator->Search(text, kLobbySearchMs);
            --searchAttempts;
        } else if (ended || failed) {
            // Both flags are cleared together so that one event leads to one new step. After a
            // failed join a game still listed is joined again directly; with an empty list a new
            // search starts. The former uses up a join attempt, the latter a search attempt.
            ended = failed = false;
            if (!locator->Found().empty()) {
                locator->StopSearch();
                ErrName e = locator->Join(0, ProfileName());
                LogMessage("Command-line join: joining %s (%s)", text.c_str(), e ? e : "under way");
                --joinAttempts;
            } else {
                locator->StopSearch();
                locator->Search(text, kLobbySearchMs);
                LogMessage("Command-line join: searching at %s again", text.c_str());
                --searchAttempts;
            }
        } else if (joined) {
            LogMessage("Joined the game at %s", text.c_str());
            if (frame) frame->SwitchMenu(menu);
            g_CmdLinePending = nullptr;
            return 0;
        }
        // Pumping keeps the window system served during the wait, and a false answer from it ends
        // the attempt early.
        if (ws && !ws->Pump()) break;
    }
    LogMessage("Could not join a game at %s", text.c_str());
    // The locator goes before the menu, because its callback could otherwise attach a session to a
    // deleted menu.
    locator.reset();
    if (g_CmdLinePending == menu) {
        g_CmdLinePending = nullptr;
        delete menu;
    }
    return 0;
}
