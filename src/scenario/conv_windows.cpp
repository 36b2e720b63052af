#include "scenario/conv_windows.h"

#include "game/units/unit.h"
#include "game/world/world.h"
#include "scenario/conv_run.h"

#include <map>
#include <vector>

namespace {

// The game's conversation windows, kept in the world. The world's reset ends them; a world that
// goes with windows still open ends them after taking them out of the list, since their
// destructors look at it.
struct TConvWindows {
    TConvWindows() = default;
    TConvWindows(const TConvWindows&) = delete;
    TConvWindows& operator=(const TConvWindows&) = delete;
    ~TConvWindows() {
        std::map<uint32_t, std::unique_ptr<CZRConvRun>> open = std::move(windows);
        windows.clear();
        active = 0;
    }
    ConvWindowFactory factory = nullptr;
    // By run id: ids grow with creation, so this is also the order the windows were made in.
    std::map<uint32_t, std::unique_ptr<CZRConvRun>> windows;
    uint32_t active = 0;
};

TConvWindows& Windows() {
    std::unique_ptr<TConvWindows>& kept = GetWorld().Part<TConvWindows>();
    if (!kept) kept = std::make_unique<TConvWindows>();
    return *kept;
}

std::unique_ptr<CZRConvRun> MakeBareRun(int32_t, int32_t) { return std::make_unique<CZRConvRun>(); }

}  // namespace

ConvWindowFactory SetConvWindowFactory(ConvWindowFactory factory) {
    ConvWindowFactory old = Windows().factory;
    Windows().factory = factory;
    return old;
}

CZRConvRun* CreateConversationWindow(int32_t hx, int32_t hy) {
    TConvWindows& w = Windows();
    // The world's reset ends the windows from now on.
    GetWorld().Hooks().endConversations = DeleteAllConversationWindows;
    std::unique_ptr<CZRConvRun> run = (w.factory ? w.factory : MakeBareRun)(hx, hy);
    if (!run) run = MakeBareRun(hx, hy);
    CZRConvRun* raw = run.get();
    w.windows[raw->GetId()] = std::move(run);
    return raw;
}

CZRConvRun* FindConversationWindow(uint32_t id) {
    if (id == 0) return nullptr;
    auto it = Windows().windows.find(id);
    return it == Windows().windows.end() ? nullptr : it->second.get();
}

void DeleteConversationWindow(uint32_t id) {
    auto& windows = Windows().windows;
    auto it = windows.find(id);
    if (it == windows.end()) return;
    // Out of the list first: the window's destructor may look at the list.
    std::unique_ptr<CZRConvRun> run = std::move(it->second);
    windows.erase(it);
    run.reset();
}

void DeleteAllConversationWindows() {
    auto& windows = Windows().windows;
    while (!windows.empty()) DeleteConversationWindow(windows.begin()->first);
    Windows().active = 0;
    SetConversationSpeaker(0xFFFF);
}

bool IsConversationWindowOpen() { return !Windows().windows.empty(); }

size_t CountConversationWindows() { return Windows().windows.size(); }

CZRConvRun* GetActiveConversation() { return FindConversationWindow(Windows().active); }

bool ActivateConversation(CZRConvRun* window) {
    TConvWindows& w = Windows();
    if (!window || GetActiveConversation() || FindConversationWindow(window->GetId()) != window) return false;
    w.active = window->GetId();
    window->Activate();
    return true;
}

void ConversationStopped(uint32_t id) {
    TConvWindows& w = Windows();
    if (id != 0 && w.active == id) w.active = 0;
}
