/*
 * Puts the menus' session and locator interfaces on top of the network layer's CNGameShell and
 * CTCPGameLocator. A joined or newly hosted shell is wrapped in a CZRShellSession, whose Take
 * enters it in the shared Sessions() map; ShellCallback looks sessions up there, so events reach a
 * session only after Take. People's rows are read from the shell's player records, while the
 * host's remaining rows sit in m_Rows and travel as one table through HostRowsToBytes and
 * HostRowsFromBytes. Events then go on to the menu through OnGameShellEvent.
 */
#include "menus/mp_net_session.h"

#include "ai/ai_game.h"
#include "engine/core/log.h"
#include "menus/skirmish_setup.h"
#include "net/data_digest.h"
#include "net/net_addr.h"
#include "net/net_errors.h"
#include "net/net_shell.h"

#include <cstdio>

#include <cstring>
#include <map>

namespace mp_net_session_detail {

// With 8 rows of 24 data bytes this is 1 + 8 * 25 = 201: the NUL byte, then a presence flag and a
// record for each row.
constexpr size_t kHostRowsSize = 1 + kMPPlayerLimit * (1 + kMPPlayerDataSize);
// Bonus rows are checked again by the menu against its own list.
constexpr int32_t kAnyBonusRows = 256;

// The description as the host gives it to its guests: with its own switch of the computer
// players, which every computer of the game then follows.
TZRMultiGameDesc HostDescription(const TZRMultiGameDesc& desc) {
    // The switch is set on a copy, so the caller's description stays as it was. Hosting and
    // SetDescription both pass through here and read the configuration anew.
    TZRMultiGameDesc carried = desc;
    CarryHostAISwitch(&carried, ReadAIEnabledConfig());
    return carried;
}

class CZRShellSession;
// The pointers do not own their sessions: Take enters one and the session's destructor removes it.
std::map<const CNGameShell*, CZRShellSession*>& Sessions() {
    static std::map<const CNGameShell*, CZRShellSession*> sessions;
    return sessions;
}

// Reads the family low byte first and the address high byte first: 127, 0, 0, 1 in bytes 4 to 7
// gives 0x7F000001. Any other family gives 0, which PlayerAddress treats as no address.
uint32_t AddressOf(const uint8_t sock[16]) {
    if ((sock[0] | sock[1] << 8) != kNetFamilyIPv4) return 0;
    return uint32_t{sock[4]} << 24 | uint32_t{sock[5]} << 16 | uint32_t{sock[6]} << 8 | sock[7];
}

// Owns one shell. The interface methods use m_Shell without a null test, so Take has to come
// before them.
class CZRShellSession : public IZRMPSession {
public:
    explicit CZRShellSession(std::string localName) : m_Name(std::move(localName)) {}
    // The map entry goes first, so an event raised by DropPlayer no longer finds a session that is
    // being destroyed. Without a shell, as after a failed hosting, there is nothing to undo.
    ~CZRShellSession() override {
        if (m_Shell) {
            Sessions().erase(m_Shell.get());
            // A guest says goodbye; a host's guests see the connection close.
            if (!m_Shell->IsHost() && !m_Shell->GameStarted()) m_Shell->DropPlayer(m_Shell->OwnSlot());
        }
    }
    // Takes ownership of the shell. The local name is cut to the record's field, and snprintf
    // keeps the terminating NUL.
    void Take(CNGameShell* shell) {
        m_Shell.reset(shell);
        Sessions()[shell] = this;
        if (netsession::TPlayer* p = m_Shell->MutablePlayer(m_Shell->OwnSlot()))
            std::snprintf(p->name, sizeof p->name, "%s", m_Name.c_str());
    }

    bool IsHost() const override { return m_Shell->IsHost(); }
    int32_t LocalIndex() const override { return m_Shell->OwnSlot(); }
    bool HasPlayer(int32_t i) const override { return m_Shell->IsPresent(i) && m_Shell->IsJoined(i); }
    std::string PlayerName(int32_t i) const override {
        const netsession::TPlayer* p = m_Shell->Player(i);
        return p ? std::string(p->name, strnlen(p->name, sizeof p->name)) : std::string();
    }
    // Picks the source by slot: the lobby bytes for a joined player, and for the own slot even
    // before it counts as joined; the row table for the rest. A joined player therefore hides a
    // table row of the same index. The range test comes first because the index goes into m_Rows.
    bool GetPlayerData(int32_t i, TZRMPPlayerData* out) const override {
        if (i < 0 || i >= kMPPlayerLimit) return false;
        if (HasPlayer(i) || i == LocalIndex()) {
            const netsession::TPlayer* p = m_Shell->Player(i);
            return p && MPPlayerDataFromBytes(p->lobby, kMPPlayerDataSize, kAnyBonusRows, out);
        }
        if (!m_RowPresent[i]) return false;
        *out = m_Rows[i];
        return true;
    }
    // The own row goes into the shell's record and is sent as player info. Other rows can be set
    // by the host alone and go out with the whole table.
    ErrName SetPlayerData(int32_t i, const TZRMPPlayerData& d) override {
        if (i == LocalIndex()) {
            netsession::TPlayer* p = m_Shell->MutablePlayer(i);
            if (!p) return NETCAT_BADARGS;
            MPPlayerDataToBytes(d, p->lobby);
            return m_Shell->SendPlayerInfo(i, -1, false);
        }
        if (!IsHost() || i < 0 || i >= kMPPlayerLimit) return NETCAT_BADARGS;
        m_Rows[i] = d;
        // An open row is kept as absent, so guests receive flag 0 for it and GetPlayerData returns
        // false.
        m_RowPresent[i] = d.state != kSlotOpen;
        return SendRows();
    }
    uint32_t PlayerAddress(int32_t i) const override {
        const netsession::TPlayer* p = m_Shell->Player(i);
        uint32_t a = p ? AddressOf(p->address) : 0;
        // The own record may hold no IPv4 address; the first local address of the net shell then
        // stands in.
        if (!a && i == LocalIndex())
            if (CSockShell* net = GetNetShell(); net && !net->LocalAddresses().empty()) {
                // Reading the bytes in memory order gives the same host-order value on little- and
                // big-endian machines.
                const uint32_t n = net->LocalAddresses().front();  // network byte order
                const auto* b = reinterpret_cast<const uint8_t*>(&n);
                a = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
            }
        return a;
    }
    bool GetDescription(TZRMultiGameDesc* out) const override {
        const netsession::TRecord& r = m_Shell->Record();
        return GameDescFromBytes(r.desc, r.descSize, out);
    }
    ErrName SetDescription(const TZRMultiGameDesc& desc) override {
        if (!IsHost()) return NETCAT_BADARGS;
        uint8_t bytes[kGameDescSize];
        GameDescToBytes(HostDescription(desc), bytes);
        // The shell must hold the new bytes before SendSessionInfo, which is not given them
        // itself.
        m_Shell->SetDescription(bytes, static_cast<uint8_t>(kGameDescSize));
        return m_Shell->SendSessionInfo(-1);
    }
    ErrName SendChat(const std::string& text) override {
        // An empty text would begin with its NUL and be taken for a row table on arrival, so it is
        // not sent and counts as success.
        if (text.empty()) return nullptr;
        return m_Shell->SendData(text.c_str(), -1, 0xFFFF);
    }
    ErrName DropPlayer(int32_t i) override { return m_Shell->DropPlayer(i); }
    ErrName StartGame() override { return m_Shell->StartGame(); }
    std::string LockstepKey() const override {
        return m_Shell->GameStarted() ? GameKeyText(m_Shell->GameKey()) : std::string();
    }

    // For data, `a` is the sender's slot and `b` points to the payload. The first byte decides
    // between row table and chat.
    void OnShellEvent(int32_t code, intptr_t a, intptr_t b) {
        if (code == netsession::kEvData) {
            const auto* payload = reinterpret_cast<const uint8_t*>(b);
            const uint32_t length = m_Shell->DataLength();
            if (!payload || !length) return;
            if (payload[0] == 0) {
                // Host rows come only from the host.
                if (!IsHost() && a == 0 && HostRowsFromBytes(payload, length, m_Rows, m_RowPresent))
                    OnGameShellEvent(this, kSessionPlayerChanged, -1, -1);
                // A refused table ends here too, so it never shows up as a chat line.
                return;
            }
            // The payload may lack a NUL, so the length bounds the copy. The pointer handed on is
            // valid only during the call; a receiver that keeps the text must copy it.
            const std::string text(reinterpret_cast<const char*>(payload), strnlen(reinterpret_cast<const char*>(payload), length));
            OnGameShellEvent(this, kSessionData, a, reinterpret_cast<intptr_t>(text.c_str()));
            return;
        }
        // A new guest learns the host's rows.
        if (code == netsession::kEvJoined && IsHost()) SendRows();
        OnGameShellEvent(this, code, a, b);
    }

private:
    // Sends the full table on each change, so a guest needs no earlier message to understand it.
    ErrName SendRows() {
        const std::vector<uint8_t> bytes = HostRowsToBytes(m_Rows, m_RowPresent);
        return m_Shell->SendData(bytes.data(), -1, static_cast<uint32_t>(bytes.size()));
    }

    std::unique_ptr<CNGameShell> m_Shell;
    std::string m_Name;
    // The host's own table, or on a guest the last one accepted. An entry means something only
    // while its m_RowPresent flag is set.
    TZRMPPlayerData m_Rows[kMPPlayerLimit] = {};
    bool m_RowPresent[kMPPlayerLimit] = {};
};

// Events of a shell that is not registered, before Take or after the session is gone, are dropped.
void ShellCallback(CNGameShell* shell, int32_t code, intptr_t a, intptr_t b) {
    auto it = Sessions().find(shell);
    if (it != Sessions().end()) it->second->OnShellEvent(code, a, b);
}

TZRFoundGame FoundOf(const TNFoundGame& f) {
    TZRFoundGame g;
    g.name = std::string(f.record.name, strnlen(f.record.name, sizeof f.record.name));
    g.maxPlayers = f.record.maxPlayers;
    g.players = f.record.numPlayers;
    g.sessionId = f.record.value;
    g.sameData = f.sameData;
    // A record without a description of ours lists as another version.
    if (!GameDescFromBytes(f.record.desc, f.record.descSize, &g.desc)) {
        g.sameData = false;
        InitGameDesc(&g.desc);
    }
    // Only a TCP address can be shown as a number; for another kind the field keeps its default.
    if (const auto* tcp = dynamic_cast<const CTCPAddr*>(f.address.get())) g.address = tcp->GetAddress();
    return g;
}

class CZRShellLocator : public IZRGameLocator {
public:
    // ShellCallback is passed along so that the shell made by a join reports through the
    // Sessions() map.
    CZRShellLocator(TLocatorCallback callback, const netsession::TOptions& options) : m_Callback(std::move(callback)) {
        m_Locator = std::make_unique<CTCPGameLocator>(
            [this](CNGameLocator*, int32_t code, intptr_t a, intptr_t) { OnLocatorEvent(code, a); }, ShellCallback, options);
    }
    ErrName Search(const std::string& address, int32_t timeoutMs) override {
        m_Found.clear();
        return m_Locator->Search(address.c_str(), timeoutMs);
    }
    void StopSearch() override { m_Locator->StopSearch(); }
    // Rebuilds the list on each call, so references to earlier entries do not survive the next
    // one. Positions match the locator's own indices, which Join expects.
    const std::vector<TZRFoundGame>& Found() const override {
        m_Found.clear();
        for (uint16_t i = 0; i < m_Locator->FoundCount(); ++i) m_Found.push_back(FoundOf(m_Locator->Found(i)));
        return m_Found;
    }
    // The reverse of FoundOf. A found game has no port, so the datagram port comes from the
    // locator's options.
    int32_t AddFound(const TZRFoundGame& g) override {
        netsession::TRecord r;
        std::snprintf(r.name, sizeof r.name, "%s", g.name.c_str());
        r.maxPlayers = g.maxPlayers;
        r.numPlayers = g.players;
        r.value = g.sessionId;
        r.playerDataSize = static_cast<uint8_t>(kMPPlayerDataSize);
        r.descSize = static_cast<uint8_t>(kGameDescSize);
        GameDescToBytes(g.desc, r.desc);
        return m_Locator->AddFound(r, new CTCPAddr(g.address, m_Locator->Options().datagramPort), false, g.sameData);
    }
    ErrName Join(int32_t index, const std::string& playerName) override {
        // Tested before the cast: 65536 would otherwise become game 0.
        if (index < 0 || index >= m_Locator->FoundCount()) return NETCAT_BADARGS;
        // Kept until kLocJoined arrives, when the new session needs it.
        m_JoinName = playerName;
        return m_Locator->Join(static_cast<uint16_t>(index), nullptr);
    }

private:
    void OnLocatorEvent(int32_t code, intptr_t a) {
        if (code == netsession::kLocJoined) {
            auto session = std::make_unique<CZRShellSession>(m_JoinName);
            // Take runs before the callback, so the receiver gets a session that is already named
            // and registered.
            session->Take(reinterpret_cast<CNGameShell*>(a));
            m_Callback(this, kLocatorJoined, std::move(session));
            return;
        }
        if (code == netsession::kLocJoinFailed && a == 1) LogMessage("The host refused the join: %s", NETERR_DIFFERENTDATA);
        m_Callback(this, code, nullptr);
    }

    TLocatorCallback m_Callback;
    std::unique_ptr<CTCPGameLocator> m_Locator;
    mutable std::vector<TZRFoundGame> m_Found;
    std::string m_JoinName;
};

}  // namespace mp_net_session_detail

using namespace mp_net_session_detail;

std::vector<uint8_t> HostRowsToBytes(const TZRMPPlayerData* rows, const bool* present) {
    std::vector<uint8_t> out(kHostRowsSize, 0);
    for (int32_t i = 0; i < kMPPlayerLimit; ++i) {
        // Row 2 starts at 1 + 2 * 25 = 51: its flag is there and its record fills 52 to 75.
        uint8_t* p = out.data() + 1 + i * (1 + kMPPlayerDataSize);
        p[0] = present[i] ? 1 : 0;
        MPPlayerDataToBytes(rows[i], p + 1);
    }
    return out;
}

// Decodes into local arrays first and copies only when all rows have passed, so a refused table
// leaves the caller's data alone.
bool HostRowsFromBytes(const uint8_t* data, size_t size, TZRMPPlayerData* rows, bool* present) {
    if (!data || size != kHostRowsSize || data[0] != 0) return false;
    TZRMPPlayerData read[kMPPlayerLimit];
    bool there[kMPPlayerLimit] = {};
    for (int32_t i = 0; i < kMPPlayerLimit; ++i) {
        const uint8_t* p = data + 1 + i * (1 + kMPPlayerDataSize);
        if (p[0] > 1) return false;
        there[i] = p[0] == 1;
        if (there[i] && !MPPlayerDataFromBytes(p + 1, kMPPlayerDataSize, kAnyBonusRows, &read[i])) return false;
        // Humans are the session's own records; the host's table holds none.
        if (there[i] && read[i].state == kSlotHuman) return false;
    }
    for (int32_t i = 0; i < kMPPlayerLimit; ++i) {
        // An absent row clears its flag but leaves the old record in `rows`.
        present[i] = there[i];
        if (there[i]) rows[i] = read[i];
    }
    return true;
}

// Both functions hold their own copy of the options, so a later installation with other options
// does not alter a factory function already taken.
void InstallShellNetFactory(const netsession::TOptions& options, std::function<void()> poll) {
    TZRMPNetFactory f;
    f.makeLocator = [options](TLocatorCallback callback) -> std::unique_ptr<IZRGameLocator> {
        return std::make_unique<CZRShellLocator>(std::move(callback), options);
    };
    f.hostSession = [options](const TZRHostParams& p, ErrName* error) -> std::unique_ptr<IZRMPSession> {
        uint8_t desc[kGameDescSize];
        GameDescToBytes(HostDescription(p.desc), desc);
        auto session = std::make_unique<CZRShellSession>(p.playerName);
        CNGameShell* shell = CreateTCPGameShell(ShellCallback, p.sessionId, p.gameName.c_str(), p.playerName.c_str(),
                                                static_cast<uint8_t>(kMPPlayerDataSize), static_cast<uint8_t>(kGameDescSize), desc,
                                                error, static_cast<uint16_t>(p.playerLimit), nullptr, options);
        // The error is whatever CreateTCPGameShell left in *error; the unused session is simply
        // destroyed.
        if (!shell) return nullptr;
        session->Take(shell);
        return session;
    };
    f.poll = std::move(poll);
    SetMPNetFactory(std::move(f));
}
