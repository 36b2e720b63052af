// mp_lobby.h -- the multiplayer lobby: finds network games, joins one, hosts a new one or looks
// for games at a typed address. Two locators search at once (the broadcast address and the typed
// one) in rounds of 2500 ms; whenever either round ends the list is rebuilt from both and both
// searches start again, the selection staying on its game by session id. The last ten typed
// addresses are kept in "zrSettings.ini", section "Hosts".
//
// Joining and hosting both end in the set-up menu (mp_game_menu.h), which takes the session. The
// outside matchmaking launcher of other platforms does not exist here: its button stays disabled.
// The command-line entry points host or join without showing the lobby.
#pragma once

#include "menus/menu_frame.h"
#include "menus/mp_session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CHashIni;
class CZRUIMultiplayerGame;

enum : uint32_t {
    kLobbyLauncher = 4097,
    kLobbyJoin = 4098,
    kLobbyHost = 4099,
    kLobbyRefresh = 4100,
    kLobbyBack = 4101,
    kLobbyGames = 4102,
    kLobbyDescription = 4103,
    kLobbyDescriptionBar = 4104,  // its scroll bar
    kLobbyHosts = 8192,
};
constexpr const char kLobbyLayout[] = "menuini/mpmenu.ini";
constexpr int32_t kLobbySearchMs = 2500;
constexpr size_t kRecentHostsMax = 10;
constexpr size_t kHostTextMax = 255;

// The recent hosts of the user settings ("Hosts", "Host0".."Host9" up to the first missing key).
std::vector<std::string> ReadRecentHosts(CHashIni* settings);
// Writes the first ten as "Host0".. and removes stale keys after them.
void WriteRecentHosts(CHashIni* settings, const std::vector<std::string>& hosts);
// Moves `host` to the front (a copy already in the list goes); at most ten are kept. An empty
// text changes nothing.
void AddRecentHost(std::vector<std::string>* hosts, const std::string& host);

// A game that this build can join: same description check value and the same game data.
bool IsSameGameVersion(const TZRFoundGame& game);
struct TLobbyRow {
    std::string text;
    uint32_t sessionId = 0;
};
// The rows of the games list: "name players/max" for a game of this version, "name (different
// game version)" for any other (translated).
std::vector<TLobbyRow> LobbyRows(const std::vector<TZRFoundGame>& games);
// The row of the session (0 when none matches).
int32_t LobbyRowOfSession(const std::vector<TLobbyRow>& rows, uint32_t sessionId);

class CZRUIMultiplayerLobby : public CZRUIMenu {
    ZR_DECLARE_CLASS()
public:
    CZRUIMultiplayerLobby();
    ~CZRUIMultiplayerLobby() override;

    ErrName LoadMenuTemplate() override;
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

    void OnLocatorEvent(IZRGameLocator* locator, int32_t code, std::unique_ptr<IZRMPSession> joined);
    void RefreshGameList();
    void HostGame();
    // Joins the listed game; without one listed there, the game at the typed address.
    void JoinGame(int32_t entry);
    // Searches the address until its first answer and joins the game that answers; when none
    // does, says so.
    void JoinAddress(const std::string& address);
    // Reads the typed address, keeps it among the recent hosts and searches again.
    void Refresh();

    std::vector<TZRFoundGame> games;
    std::vector<std::string> recentHosts;
    std::string typedAddress;
    CZRUIMultiplayerGame* pending = nullptr;  // owned until the frame shows it
    std::string joiningAddress;               // the typed address being searched to join (empty: none)
    std::unique_ptr<IZRGameLocator> broadcast, direct;

private:
    void FillHostsCombo();
    void RestartSearches();
    void StopSearches();
    void ShowSelected();
    std::string TypedText();
    std::vector<uint32_t> m_RowSessions;  // the session id of each row shown
};

// Joins the game at the address (most significant byte first) without the lobby, polling the
// network and pumping the window system until it joined or the attempts ran out; answers 0.
int32_t CommandLineJoin(uint32_t address, int32_t searchAttempts, int32_t joinAttempts);
// Hosts a game without the lobby; null, or ERR_UNKNOWN when the session cannot be made.
ErrName CommandLineHost();
// The set-up menu of a join or host that is not shown yet (null: none).
CZRUIMultiplayerGame* PendingGameMenu();
