// port.h -- one port: the slot through which the simulation reaches a layer above it.
//
// A port always answers an implementation: the layer's own once it is installed, its null
// implementation otherwise, so callers never test for null. The installer keeps ownership and
// removes what it installed before it dies; removing an implementation that is no longer the
// installed one does nothing, so an older installer cannot take a newer one out.
#pragma once

template <class I> class TZRPort {
public:
    explicit TZRPort(I& null) : m_Null(&null), m_Current(&null) {}
    TZRPort(const TZRPort&) = delete;
    TZRPort& operator=(const TZRPort&) = delete;

    I* operator->() const { return m_Current; }
    I& Get() const { return *m_Current; }

    // Null installs the null implementation.
    void Install(I* impl) { m_Current = impl ? impl : m_Null; }
    void Remove(I* impl) {
        if (impl && m_Current == impl) m_Current = m_Null;
    }
    bool IsInstalled() const { return m_Current != m_Null; }

private:
    I* m_Null;
    I* m_Current;
};

// Installs an implementation for a scope and puts back what was installed before (tests, and
// tools that run one game).
template <class I> class TZRPortScope {
public:
    TZRPortScope(TZRPort<I>& port, I* impl) : m_Port(port), m_Previous(&port.Get()) { port.Install(impl); }
    ~TZRPortScope() { m_Port.Install(m_Previous); }
    TZRPortScope(const TZRPortScope&) = delete;
    TZRPortScope& operator=(const TZRPortScope&) = delete;

private:
    TZRPort<I>& m_Port;
    I* m_Previous;
};
