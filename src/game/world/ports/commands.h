// commands.h -- the closed set of command classes, as the network defines their byte forms
// (net/cmd_classes.h). The command registry makes, stamps and frames commands with the classes
// this port lists; the program installs the network's set at start-up, before the first registry
// reads its descriptions. The null set lists no class: such a registry makes no command.
#pragma once

#include <cstdint>
#include <vector>

class CZRCmdBase;

struct TZRCmdClass {
    int32_t index = -1;          // the frozen class index that saved games, replays and peers use
    const char* name = nullptr;  // the class's name text; commands are stamped by its identity
    CZRCmdBase* (*make)() = nullptr;
    bool gameState = false;      // commands of the class change the shared game state
};

class IZRCmdClasses {
public:
    virtual ~IZRCmdClasses() = default;
    virtual std::vector<TZRCmdClass> GetClasses() const { return {}; }
    // A new speed command (the game speed `speed` once it runs), for the caller to send; null
    // without the network's command classes.
    virtual CZRCmdBase* MakeSetSpeed(int32_t speed) const {
        (void)speed;
        return nullptr;
    }
};
