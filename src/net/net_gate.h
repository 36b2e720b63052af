// net_gate.h -- gates: one socket each, wrapped as an object that forwards its events.
//
// A gate registers with the network shell, selects the events it wants (SetEventMask) and
// hands each event it receives to its owner, a callback object or a plain function. Accepted
// gates inherit the listener's owner, who tells the connections apart by the record's source.
//
// Transfers come plain (the call moves the data or fails at once) or, with the mode bits
// 0x40 and 0x80, as pending transfers: a pending send is handed to the system at once and
// its "sent" event follows in the next Poll (a stream send the system cannot take whole is
// finished as the socket becomes writable); a pending receive fills its buffer when data
// arrives and raises "received" (a datagram at once, a stream read when the requested length
// is complete). Buffers and address objects of pending transfers stay the caller's and must
// live until the transfer's event. Closing a gate aborts its pending transfers, each with an
// "aborted" event, in the order they were made.
//
// Every operation answers null or an error name from GetNetErrorText.
#pragma once

#include "net/net_shell.h"

#include <cstdint>
#include <list>

// Event bits (the five the system is asked for) and the two mode bits.
enum : uint32_t {
    NETMASK_READ = 0x01,
    NETMASK_WRITE = 0x02,
    NETMASK_ACCEPT = 0x08,
    NETMASK_CONNECT = 0x10,
    NETMASK_CLOSE = 0x20,
    NETMASK_EVENTS = 0x3B,
    NETMASK_OVERLAPPED_RECV = 0x40,
    NETMASK_OVERLAPPED_SEND = 0x80,
};

enum : uint8_t {
    NETGATE_DATAGRAM = 1,
    NETGATE_STREAM = 2,
};

class CNetGate : public CNetCallback {
    ZR_DECLARE_CLASS()
public:
    CNetGate(uint8_t kind);
    ~CNetGate() override;

    intptr_t OnNetEvent(TNetEvent* event) override;
    virtual ErrName Bind(const CNetAddr& address) = 0;
    virtual ErrName Listen() = 0;
    virtual ErrName Accept(CNetGate** gate) = 0;
    virtual ErrName Connect(const CNetAddr& address) = 0;
    virtual ErrName Send(void* buffer, uint32_t length, uint32_t* sent, CNetAddr* to, uintptr_t handle) = 0;
    virtual ErrName Receive(void* buffer, uint32_t length, uint32_t* received, CNetAddr* from,
                            uintptr_t handle) = 0;
    virtual ErrName Available(uint32_t* count) = 0;
    // A new address the caller deletes (null for a family without an address class).
    virtual ErrName GetPeerAddress(CNetAddr** address) = 0;
    virtual ErrName GetLocalAddress(CNetAddr** address) = 0;
    virtual void SetEventMask(uint32_t mask);
    virtual void SetOwnerFunction(TNetFunction function, uint32_t value);
    virtual void SetOwner(CNetCallback* owner, uint32_t value);
    // The owner's answer, or -1 without an owner.
    virtual intptr_t Notify(TNetEvent* event);
    // Deletes the gate at once; socket gates defer the deletion to a later Poll.
    virtual void Close();

    uint8_t Kind() const { return m_Kind; }
    uint32_t EventMask() const { return m_EventMask; }
    int32_t ShellIndex() const { return m_ShellIndex; }

protected:
    uint8_t m_Kind;
    uint32_t m_EventMask = 0;
    uint8_t m_OwnerKind = 0;  // 0 none, 1 callback, 2 function
    CNetCallback* m_Owner = nullptr;
    TNetFunction m_OwnerFunction = nullptr;
    uint32_t m_OwnerValue = 0;
    int32_t m_ShellIndex = -1;
};

class CSockGate : public CNetGate {
    ZR_DECLARE_CLASS()
public:
    // A new socket of the kind (stream or datagram) and family. When the socket cannot be made
    // (every family but IPv4 here) the gate stays unregistered and its operations fail.
    CSockGate(uint8_t kind, uint16_t family);
    // Over an accepted socket, its events selected at once.
    CSockGate(uint8_t kind, int fd, uint32_t mask);
    ~CSockGate() override;

    ErrName Bind(const CNetAddr& address) override;
    ErrName Listen() override;
    ErrName Accept(CNetGate** gate) override;
    ErrName Connect(const CNetAddr& address) override;
    ErrName Send(void* buffer, uint32_t length, uint32_t* sent, CNetAddr* to, uintptr_t handle) override;
    ErrName Receive(void* buffer, uint32_t length, uint32_t* received, CNetAddr* from,
                    uintptr_t handle) override;
    ErrName Available(uint32_t* count) override;
    ErrName GetPeerAddress(CNetAddr** address) override;
    ErrName GetLocalAddress(CNetAddr** address) override;
    void SetEventMask(uint32_t mask) override;
    void Close() override;

    int Socket() const { return m_Fd; }
    bool IsClosed() const { return m_Closed; }
    // The system error of a socket that could not be made (0 when it was).
    int CreateError() const { return m_CreateError; }
    size_t PendingCount() const { return m_Pending.size(); }

    // The shell's side of polling.
    uint32_t PollInterest() const;
    void DeliverCompletions();
    void ServicePoll(uint32_t got);
    bool m_ToDelete = false;

protected:
    // A gate of this same class over an accepted socket.
    virtual CSockGate* NewAccepted(int fd);

private:
    struct TPending {
        bool send;
        uint8_t* data;
        uint32_t length;
        uint32_t done;
        CNetAddr* address;
        uintptr_t handle;
        bool complete;
        ErrName error;
    };
    void Register();
    intptr_t Deliver(TNetEvent* event);
    void ProgressSends();
    void ServiceReceives();
    TNetEvent MakeEvent(uint32_t code, const TPending& p) const;

    int m_Fd = -1;
    int m_CreateError = 0;
    bool m_Closed = false;
    bool m_Listening = false;
    bool m_Connecting = false;
    bool m_Connected = false;  // streams: accepted or connected
    bool m_WriteArmed = false;
    bool m_CloseReported = false;
    std::list<TPending> m_Pending;
};

// A socket gate of the IPv4 family.
class CTCPGate : public CSockGate {
    ZR_DECLARE_CLASS()
public:
    explicit CTCPGate(uint8_t kind);
    CTCPGate(uint8_t kind, int fd, uint32_t mask);

protected:
    CSockGate* NewAccepted(int fd) override;
};
