// ports.h -- the world's ports: the narrow interfaces through which the simulation reaches the
// layers above it (the session, the network's command classes, the console on screen).
//
// Each port is one small interface in its own header beside this one, whose default methods are
// its null implementation: what the simulation gets while nothing is installed, so that a game
// runs without a window, a network or a session around it. The layer above installs its own
// implementation when the game starts and removes it at the end; the caller keeps ownership.
// A port is never null: `GetWorld().Ports().console->Print(...)` reaches the installed one or
// the null one.
#pragma once

class IZRConsole;
class IZRSession;
class IZRCmdClasses;

template <class Interface>
class TZRPort {
public:
    Interface* operator->() const { return &Get(); }
    Interface& Get() const { return m_Installed ? *m_Installed : Null(); }
    // Null: back to the null implementation.
    void Install(Interface* port) { m_Installed = port; }
    // Takes `port` out only while it is the installed one (a later installation stays).
    void Remove(const Interface* port) {
        if (m_Installed == port) m_Installed = nullptr;
    }
    bool IsInstalled() const { return m_Installed != nullptr; }

private:
    static Interface& Null() {
        static Interface s_Null;
        return s_Null;
    }
    Interface* m_Installed = nullptr;
};

struct TZRPorts {
    TZRPort<IZRConsole> console;
    TZRPort<IZRSession> session;
    TZRPort<IZRCmdClasses> commands;
};
