// ports_test_util.h -- stand-ins for the layers above the simulation, for its tests. Each one
// installs itself in the world's port for its lifetime and puts back what was there before.
#pragma once

#include "engine/core/geometry.h"
#include "game/world/ports/computer_player.h"
#include "game/world/ports/interface.h"
#include "game/world/ports/view.h"
#include "game/world/world.h"

#include <vector>

// A map view showing the rectangle the test sets, keeping every redrawing request.
class CTestMapView : public IZRMapView {
public:
    explicit CTestMapView(const TRect& visible) : m_Visible(visible), m_Scope(GetWorld().Ports().view, this) {}
    void SetVisibleRect(const TRect& r) { m_Visible = r; }
    const std::vector<TRect>& GetInvalidRects() const { return m_Invalid; }
    bool GetVisibleRect(TRect* rect) const override { return (*rect = m_Visible, true); }
    void InvalidateRect(const TRect& r) override { m_Invalid.push_back(r); }

private:
    TRect m_Visible;
    std::vector<TRect> m_Invalid;
    TZRPortScope<IZRMapView> m_Scope;
};

// An interface that hands every notice to a listener; nothing is selected.
class CTestNotices : public IZRInterface {
public:
    using Listener = void (*)(const TNotification& notice);
    explicit CTestNotices(Listener listener) : m_Listener(listener), m_Scope(GetWorld().Ports().ui, this) {}
    void Notify(const TNotification& notice) override {
        if (m_Listener) m_Listener(notice);
    }

private:
    Listener m_Listener;
    TZRPortScope<IZRInterface> m_Scope;
};

// Computer players that hand every new unit to a listener and answer no region.
class CTestAINotices : public IZRComputerPlayer {
public:
    using Listener = void (*)(CZRMapObj* unit);
    explicit CTestAINotices(Listener listener) : m_Listener(listener), m_Scope(GetWorld().Ports().ai, this) {}
    void OnObjectAdded(CZRMapObj* unit) override {
        if (m_Listener) m_Listener(unit);
    }

private:
    Listener m_Listener;
    TZRPortScope<IZRComputerPlayer> m_Scope;
};
