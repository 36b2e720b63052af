// cmd_classes.h -- the commands: every order a player gives to the game, as a small object that
// the command pump runs at the same tick on every computer.
//
// A command carries everything it needs in its own fields and reaches the game only through
// Execute, which runs the game's order rules (game/orders/orders.h). Its persisted form is also its form on the network and in replays: the plain sequence
// of its values, little-endian, no tags and no padding (8-bit 1 byte, 16-bit 2, 32-bit 4, a point
// x then y, a string a u32 length and its bytes, the socket address exactly 16 bytes). The
// registry frames a command as its u32 class index followed by this form (cmd_registry.h).
//
// The set of classes is closed; each has a fixed class index (ZR_CMD_CLASS_TABLE) that saved
// games, replays and peers depend on. Index 11 is not used.
//
// Commands come from other computers and from files, so loading checks every index the command
// names (players, selection groups, descriptions, the address family) and throws "BADPARAMS" for
// a value outside its range; Execute looks every handle up when it runs and skips what is gone.
// A player index outside 0..15 loads as "no player"; the pump refuses such commands, and a
// peer's commands are accepted only for the peer's own player (peer_cmds.h, ReadPeerCommands).
#pragma once

#include "engine/core/geometry.h"
#include "game/objects/cmd_base.h"
#include "session/sock_addr.h"

#include <cstdint>
#include <memory>
#include <string>

class CZRPersistStream;
class CCmdDesc;
class CZRPlayer;
class IZRCmdClasses;

// X(index, class, class-name text, game-state flag). Append only.
#define ZR_CMD_CLASS_TABLE(X)                                         \
    X(0, CZRCmdUI, "CZRCmdUI", true)                                  \
    X(1, CZRCmdDefault, "CZRCmdDefault", true)                        \
    X(2, CZRCmdCancelCmd, "CZRCmdCancelCmd", true)                    \
    X(3, CZRCmdSetSpeed, "CZRCmdSetSpeed", false)                     \
    X(4, CZRCmdSelFilter, "CZRCmdSelFilter", true)                    \
    X(5, CZRCmdSelAdd, "CZRCmdSelAdd", true)                          \
    X(6, CZRCmdSelRemove, "CZRCmdSelRemove", true)                    \
    X(7, CZRCmdSelShortcut, "CZRCmdSelShortcut", true)                \
    X(8, CZRCmdSelSetNum, "CZRCmdSelSetNum", true)                    \
    X(9, CZRCmdUseItem, "CZRCmdUseItem", true)                        \
    X(10, CZRCmdGiveItem, "CZRCmdGiveItem", true)                     \
    X(12, CZRCmdToggleFog, "CZRCmdToggleFog", false)                  \
    X(13, CZRCmdSummonObject, "CZRCmdSummonObject", true)             \
    X(14, CZRCmdMessage, "CZRCmdMessage", true)                       \
    X(15, CZRCmdUIMultiple, "CZRCmdUIMultiple", true)                 \
    X(16, CZRChatMessage, "CZRChatMessage", true)                     \
    X(17, CZRDiplomacyChange, "CZRDiplomacyChange", true)             \
    X(18, CZRPlayerWantsToQuit, "CZRPlayerWantsToQuit", true)         \
    X(19, CZRCmdPlayerSurrender, "CZRCmdPlayerSurrender", true)       \
    X(20, CZRCmdConversation, "CZRCmdConversation", true)

constexpr int32_t kCmdClassCount = 20;

// A pointer order: the flags of the keys held and the point and object under the cursor.
class CZRCmdUser : public CZRCmdBase {
    ZR_DECLARE_CLASS()
public:
    void Execute() override {}
    void Persist(CZRPersistStream& stream) override;

    uint8_t replace = 0;   // 1: replaces what the objects do; 0: queued behind it
    uint8_t modifier = 0;  // 1: Ctrl held
    uint16_t target = kCmdNoHandle;
    int32_t x = 0, y = 0;
};

#define ZR_CMD_DECLARE(Class, Base)      \
    class Class : public Base {          \
        ZR_DECLARE_CLASS()               \
    public:                              \
        void Execute() override;         \
        void Persist(CZRPersistStream& stream) override;

ZR_CMD_DECLARE(CZRCmdUI, CZRCmdUser)
    bool IsBarOrder() const override { return true; }
    CCmdDesc* GetBarDesc() const override { return desc; }
    CCmdDesc* desc = nullptr;
};

ZR_CMD_DECLARE(CZRCmdDefault, CZRCmdUser)
};

ZR_CMD_DECLARE(CZRCmdCancelCmd, CZRCmdBase)
    int32_t cmdId = 0;
    uint16_t target = kCmdNoHandle;
};

ZR_CMD_DECLARE(CZRCmdSetSpeed, CZRCmdBase)
    int32_t speed = 0;
};

ZR_CMD_DECLARE(CZRCmdSelFilter, CZRCmdBase)
};

ZR_CMD_DECLARE(CZRCmdSelAdd, CZRCmdBase)
    uint16_t handle = kCmdNoHandle;
};

ZR_CMD_DECLARE(CZRCmdSelRemove, CZRCmdBase)
    uint16_t handle = kCmdNoHandle;
};

ZR_CMD_DECLARE(CZRCmdSelShortcut, CZRCmdBase)
    uint8_t number = 0;  // 0..9
    uint8_t add = 0;
};

ZR_CMD_DECLARE(CZRCmdSelSetNum, CZRCmdBase)
    uint8_t number = 0;  // 0..9
};

ZR_CMD_DECLARE(CZRCmdUseItem, CZRCmdUser)
    uint16_t item = kCmdNoHandle;
    // True when `item` names an existing item used on its owner alone.
    bool IsTargetless() const;
};

ZR_CMD_DECLARE(CZRCmdGiveItem, CZRCmdBase)
    uint16_t giver = kCmdNoHandle, item = kCmdNoHandle, taker = kCmdNoHandle;
    TPoint dest{0, 0};
};

ZR_CMD_DECLARE(CZRCmdToggleFog, CZRCmdBase)
};

ZR_CMD_DECLARE(CZRCmdSummonObject, CZRCmdBase)
    int32_t playerNumber = 0;  // player index 0..15
    TPoint point{0, 0};
    std::string className;
};

ZR_CMD_DECLARE(CZRCmdMessage, CZRCmdBase)
    std::string message;
};

ZR_CMD_DECLARE(CZRCmdUIMultiple, CZRCmdUI)
    uint8_t count = 0;
};

ZR_CMD_DECLARE(CZRChatMessage, CZRCmdBase)
    std::string message;
    TPoint location{0, 0};
    uint16_t playersMask = 0;  // bit n: player index n
};

ZR_CMD_DECLARE(CZRDiplomacyChange, CZRCmdBase)
    int32_t player1 = -1, player2 = -1;
    uint32_t relations = 0;
    int32_t allied = 0;
};

ZR_CMD_DECLARE(CZRPlayerWantsToQuit, CZRCmdBase)
    std::unique_ptr<TZRSockAddr> address;  // owned; none in a new command
    int32_t playerNumber = -1;
};

ZR_CMD_DECLARE(CZRCmdPlayerSurrender, CZRCmdBase)
};

// A player's move in a running conversation (scenario/conv_run.h): the run's id, the move
// (0 advance, 1 choose, 2 end) and, for a choice, the candidate's position.
ZR_CMD_DECLARE(CZRCmdConversation, CZRCmdBase)
    uint32_t conversation = 0;
    uint8_t move = 0;
    int32_t choice = 0;
};

#undef ZR_CMD_DECLARE

// A new command of the class with its fields at their start values, or null. The class index is
// not stamped here.
CZRCmdBase* NewCmdOfClass(int32_t classIndex);
// The classes above as the world's commands port (ports/commands.h): the program installs it
// before the first command registry reads its descriptions.
IZRCmdClasses& NetCmdClasses();
