// player_bonus.h -- CZRPlayerBonus, the starting bonuses that players choose before a game.
//
// Each bonus is a script file "Data/BonusScripts/<name>.zs" with the signature
// "void, Settlement set, int playerid". The list of bonuses (also offered by the set-up menu) is
// every such file, its display name taken from the file name: up to the first dot, every upper-case
// letter after the first character lowered unless it follows a space (ASCII only). The list is
// sorted by that name, ties by path, and only then does each name lose its leading word (up to and
// including the first space) and get translated: a leading word such as "02" orders the list
// without being shown. A player's choice is an index into this list, shared by every peer, so the
// order must be the same everywhere: the sort is stable over a sorted folder listing.
//
// When the game starts, each player index 0..7 runs its chosen script once, in script slot i, on
// its first settlement (in the map's settlement order) whose central building is a "BaseTownhall";
// a player without one runs it with an invalid settlement. A script that does not compile is
// logged and skipped.
//
// The object keeps the path of every script compiled in this game (each once), so that a saved
// game compiles them again before its script threads are restored. A saved game can only name
// scripts that are present in the bonus folder; any other path refuses the load.
//
// Saved form: section "compiledscripts": "properties" with "count", then per script an "object"
// with "bonusscript"; then the scriptable's part (class id 81). One object per game.
#pragma once

#include "script/scriptable.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRSettlement;

extern const char kBonusScriptFolder[];     // "Data/BonusScripts"
extern const char kBonusScriptSignature[];  // "void, Settlement set, int playerid"
constexpr uint32_t kBonusScriptSlots = 8;

// What the game's settings choose for each of the sixteen player slots: the bonus (an index into
// the bonus list; none outside it) and the slot's control (4: the slot is disabled).
struct TZRBonusChoice {
    int32_t bonus = -1;
    int32_t control = 1;
};
struct TZRBonusSettings {
    TZRBonusChoice playerdata[16];
};

struct TBonusScriptEntry {
    std::string name;  // shown to the player
    std::string path;  // "Data/BonusScripts/<file name>"
};

class CZRPlayerBonus : public CZRScriptable {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills the object.
    CZRPlayerBonus() = default;
    // On the game's synchronised scheduler, with 8 script slots.
    explicit CZRPlayerBonus(CZRThreadManager* scheduler);

    void Persist(CZRPersistStream& stream) override;

    // The bonuses in list order.
    static void ListBonusScripts(std::vector<TBonusScriptEntry>* list);
    // Compiles the script (once per game) and runs it in slot `player` with the settlement (null:
    // an invalid one) and the player number player + 1. A failed compilation is logged and runs
    // nothing.
    void RunBonusScript(int32_t player, const std::string& path, CZRSettlement* settlement);
    // Runs every player's choice once, at game start.
    void ApplyBonuses(const TZRBonusSettings& settings);

    const std::vector<std::string>& GetCompiledScripts() const { return m_Compiled; }

private:
    std::vector<std::string> m_Compiled;
};
