// cmd_base.h -- a player's order as the game runs it: the base of every command.
//
// The command classes themselves are the network's byte forms (net/cmd_classes.h); the game
// knows a command only through this base: the player that gave it, the class index that the
// registry stamps on it, its persisted player field, and Execute, through which the command runs
// the game's order rules (orders.h) at the same tick on every computer. The registry makes and
// frames commands with the classes that the world's commands port lists (ports/commands.h).
#pragma once

#include "engine/core/object.h"

#include <cstdint>

class CZRPersistStream;
class CCmdDesc;
class CZRPlayer;

constexpr uint16_t kCmdNoHandle = 0xFFFF;
// A command-bar command names its description by one byte.
constexpr int32_t kMaxCmdBarIndex = 255;

class CZRCmdBase : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CZRCmdBase() = default;
    ~CZRCmdBase() override = default;
    CZRCmdBase(const CZRCmdBase&) = delete;
    CZRCmdBase& operator=(const CZRCmdBase&) = delete;

    // Stores the player and has the registry stamp the class index. Every creator calls it
    // before handing the command to the game.
    virtual void BindToPlayer(CZRPlayer* player);
    virtual void Execute() = 0;
    // Throws CZRPersistException (BADPARAMS for a value out of range when loading).
    virtual void Persist(CZRPersistStream& stream);

    // A command-bar order answers true, its description (null when it has none) in GetBarDesc:
    // the description travels as one byte, so the pump refuses an order whose index does not fit.
    virtual bool IsBarOrder() const { return false; }
    virtual CCmdDesc* GetBarDesc() const { return nullptr; }

    CZRPlayer* GetPlayer() const { return m_Player; }
    // 0..15, or -1 without a player.
    int32_t GetPlayerIndex() const;
    int32_t GetClassIndex() const { return m_ClassIndex; }
    void SetClassIndex(int32_t index) { m_ClassIndex = index; }

protected:
    CZRPlayer* m_Player = nullptr;
    int32_t m_ClassIndex = -1;
};
