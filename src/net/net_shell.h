// net_shell.h -- the network shell: the table of open sockets, event polling and name look-ups.
//
// One shell serves the process (NetStartup .. NetShutdown). Every open socket ("gate") takes
// an entry of its fixed table; `PollNetwork`, called once per frame on the main thread, asks
// the system without waiting which sockets are ready and hands each event to the entry's
// target as a TNetEvent record, valid only during the call. Per gate the events come in a
// fixed order: connect, accept, read, write, close.
//
// Closing a gate never deletes it at once: it goes onto the closing list and the first Poll
// that starts after the close deletes it, so an owner may close a gate from inside that
// gate's own event.
//
// Name look-ups may block, so the asynchronous forms run on one worker thread. The worker
// touches nothing but its own request and result queues; it resolves into its own records,
// hands them back under the lock and, when the shell has an event queue, posts a wake-up
// record to it. Results reach the listener on the main thread only (from Poll or from that
// posted record), and only then are they copied into the caller's buffers. The worker is
// never killed: at shut-down an idle worker is joined, a busy one is left to finish its
// look-up alone, after which it finds the stop request and drops its result.
#pragma once

#include "engine/core/object.h"
#include "engine/graphics/event_queue.h"
#include "net/net_errors.h"

#include <cstdint>
#include <memory>
#include <vector>

class CNetGate;
class CSockGate;
class CNetAddr;

// Event codes.
enum : uint32_t {
    NETEV_RECEIVED = 0xD000001,
    NETEV_SENT = 0xD000002,
    NETEV_ACCEPT = 0xD000003,
    NETEV_CONNECT = 0xD000004,
    NETEV_CLOSE = 0xD000005,
    NETEV_ABORTED = 0xD000006,
    NETEV_ADDRESSRESOLVED = 0xD000007,
    NETEV_NAMERESOLVED = 0xD000008,
    NETEV_READABLE = 0xD000009,
    NETEV_WRITABLE = 0xD00000A,
};

struct TNetEvent {
    CNetGate* source = nullptr;  // null for look-up results
    uint32_t code = 0;
    void* data = nullptr;        // transfer buffer; for look-ups the caller's first argument
    uint32_t requested = 0;
    CNetAddr* address = nullptr;
    ErrName error = nullptr;
    uintptr_t transferred = 0;   // for look-ups the caller's second argument
    uintptr_t handle = 0;
};

// Anything that receives network events.
class CNetCallback : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    // The answer is ignored by the shell.
    virtual intptr_t OnNetEvent(TNetEvent* event) = 0;
};

using TNetFunction = intptr_t (*)(TNetEvent* event);

// An IPv4 address for the look-ups: family (2) and address in network byte order.
struct TNetHostAddr {
    uint32_t family = 0;
    uint32_t address = 0;
};

class CNetShell : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    explicit CNetShell(uint32_t capacity);
    ~CNetShell() override;

    // The entry's index, or -1 when the table is full. `fd` is the socket waited on.
    virtual int32_t AddFunction(TNetFunction function, int fd);
    virtual int32_t AddObject(CNetCallback* callback, int fd);
    // Ignored for an index out of range.
    virtual void Remove(int32_t index);
    // The target's answer, or -1 for a bad or free index.
    virtual intptr_t Dispatch(int32_t index, TNetEvent* event);
    virtual void Poll() = 0;
    virtual ErrName ResolveAddress(const TNetHostAddr* address, char* buffer, uint32_t length) = 0;
    virtual ErrName ResolveName(TNetHostAddr* result, const char* name) = 0;
    virtual ErrName ResolveAddressAsync(const TNetHostAddr* address, char* buffer, uint32_t length) = 0;
    virtual ErrName ResolveNameAsync(TNetHostAddr* result, const char* name) = 0;
    // The listener receives look-up results; setting one replaces the previous.
    virtual void SetListenerFunction(TNetFunction function);
    virtual void SetListenerObject(CNetCallback* callback);
    virtual intptr_t NotifyListener(TNetEvent* event);

    uint32_t Capacity() const { return m_Capacity; }
    // The object target of an entry, or null.
    CNetCallback* ObjectAt(int32_t index) const;

protected:
    struct TEntry {
        uint8_t kind = 0;  // 0 free, 1 object, 2 function
        CNetCallback* object = nullptr;
        TNetFunction function = nullptr;
        int fd = -1;
    };
    int32_t Allocate(uint8_t kind, CNetCallback* object, TNetFunction function, int fd);

    std::unique_ptr<TEntry[]> m_Table;
    uint32_t m_Capacity;
    uint32_t m_LastIndex;
    int32_t m_Listener = -1;
};

class CSockShell : public CNetShell, public IEventTarget {
    ZR_DECLARE_CLASS()
public:
    explicit CSockShell(uint32_t capacity);
    ~CSockShell() override;

    void Poll() override;
    ErrName ResolveAddress(const TNetHostAddr* address, char* buffer, uint32_t length) override;
    ErrName ResolveName(TNetHostAddr* result, const char* name) override;
    ErrName ResolveAddressAsync(const TNetHostAddr* address, char* buffer, uint32_t length) override;
    ErrName ResolveNameAsync(TNetHostAddr* result, const char* name) override;

    // Where the worker posts its wake-up records; null: results wait for the next Poll. The
    // queue must outlive the shell or be replaced by null first.
    void SetEventQueue(CEventQueue* queue);
    // The posted wake-up record: delivers the finished look-ups.
    intptr_t OnEvent(TEvent* event) override;

    const char* HostName() const { return m_HostName; }
    // IPv4 addresses of this computer, network byte order.
    const std::vector<uint32_t>& LocalAddresses() const { return m_LocalAddresses; }
    bool IsLocalAddress(uint32_t addressNet) const;
    // For tests: replaces what was read at construction.
    void SetLocalAddresses(const char* hostName, std::vector<uint32_t> addresses);

    // Called by gates only.
    void AddClosing(CSockGate* gate);
    void ForgetClosing(CSockGate* gate);

private:
    struct TLookupState;
    void DeliverResults();
    static void Worker(std::shared_ptr<TLookupState> state);

    char m_HostName[256] = {};
    std::vector<uint32_t> m_LocalAddresses;
    std::vector<CSockGate*> m_Closing;
    std::shared_ptr<TLookupState> m_Lookup;
    CEventQueue* m_EventQueue = nullptr;
};

// Starts the layer with a table of capacity entries; null, or an error name.
ErrName NetStartup(uint32_t capacity);
// Deletes the shell (and every gate still waiting on its closing list).
void NetShutdown();
// Nothing when the layer is not started.
void PollNetwork();
// The shell, or null when the layer is not started.
CSockShell* GetNetShell();

// Text to and from a 16-byte socket address whose family the caller has set (IPv4 only:
// "a.b.c.d" or "a.b.c.d:port").
ErrName StringToSockAddr(uint8_t addr[16], const char* text);
ErrName SockAddrToString(const uint8_t addr[16], char* buffer, uint32_t length);
