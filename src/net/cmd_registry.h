// cmd_registry.h -- the command registry: the player commands that "data/commands.xml" defines.
//
// For now it holds what the script classes and the environment store use: descriptions found
// by name (with their method and param text) and the default commands that class files declare.
// The reader of "data/commands.xml" fills it with AddCmd.
// Default commands are filed under (script class, target class name, ctrl flag) in the order
// they arrive; a key seen before appends to its list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class CZRScriptClass;
class CObject;

class CCmdDesc {
public:
    CCmdDesc(int32_t index, std::string name) : m_Index(index), m_Name(std::move(name)) {}
    int32_t GetIndex() const { return m_Index; }
    const std::string& GetName() const { return m_Name; }
    // The command's method ("research" for upgrades) and its param text, as "data/commands.xml"
    // gives them; empty until the reader sets them.
    const std::string& GetMethod() const { return m_Method; }
    const std::string& GetParam() const { return m_Param; }
    void SetMethod(std::string method) { m_Method = std::move(method); }
    void SetParam(std::string param) { m_Param = std::move(param); }

    // What queuing a command of this description costs, and the texts its check script and
    // completion scripts see as "cmdparam" and "rollover".
    int32_t costPopulation = 0, costFood = 0, costGold = 0;
    std::string paramText, rolloverText;
    // The time a command of this description takes ("Obj::cmddelay", the progress bar).
    int32_t delay = 0;
    bool HasCosts() const { return costPopulation != 0 || costFood != 0 || costGold != 0; }
    // The command's check script for an object: mode 1 asks whether it may execute, mode 0
    // tells that it was cancelled. Unset: the verdict is always yes.
    bool (*check)(const CCmdDesc& desc, CObject* object, int mode) = nullptr;

private:
    int32_t m_Index;
    std::string m_Name;
    std::string m_Method;
    std::string m_Param;
};

class CCmdRegistry {
public:
    // Appends a description; a name already present is answered as it stands.
    CCmdDesc* AddCmd(const char* name);
    // The description with exactly that name, or null.
    CCmdDesc* FindCmd(const char* name) const;
    // The index of the description with exactly that name, or -1.
    int32_t FindCommandIndex(const char* name) const;
    int32_t GetCmdCount() const { return static_cast<int32_t>(m_Cmds.size()); }
    CCmdDesc* GetCmd(int32_t index) const;

    void AddDefaultCmd(CZRScriptClass* cls, const char* target, CCmdDesc* desc, bool ctrl);
    // The default commands filed under the key, in filing order (empty when none).
    std::vector<CCmdDesc*> GetDefaultCmds(const CZRScriptClass* cls, const char* target, bool ctrl) const;

private:
    using TDefaultKey = std::tuple<const CZRScriptClass*, std::string, bool>;
    std::vector<std::unique_ptr<CCmdDesc>> m_Cmds;
    std::map<TDefaultKey, std::vector<CCmdDesc*>> m_Defaults;
};

// The one registry, or null while the game has none.
CCmdRegistry* GetCmdRegistry();
// Makes `registry` the one registry (null: none); the caller keeps ownership.
void SetCmdRegistry(CCmdRegistry* registry);
