/*
 * Keeps the timed global spells that stonehenges cast and shows their countdown. A script call
 * passes the hooks, which check the building and the arguments, and then reaches the manager held
 * by the world, which stores an entry with the start time. The time left is computed from that,
 * the duration table and the clock whenever it is needed. One countdown thread redraws the overlay
 * and removes expired entries, and it ends when none is active. The bloodlust flag and the
 * building's busy mark follow the entries, so entries should be added and removed through the
 * manager's methods.
 */
#include "game/buildings/global_spells.h"

#include "engine/core/hash_ini.h"
#include "game/buildings/building.h"
#include "game/objects/obj_combat.h"
#include "game/objects/obj_native_helpers.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/object_errors.h"
#include "object/object_log.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <cstdio>
#include <new>

ZR_IMPLEMENT_CLASS(CZRGlobalSpells, CZRThreadable, "CZRGlobalSpells")

namespace global_spells_detail {

constexpr uint32_t kInvalidThreadId = 0x12345678u;
constexpr int32_t kDefaultDurationSeconds = 60;
constexpr int32_t kOverlayWidth = 300;
constexpr int32_t kOverlayTop = 10;
// Each saved entry holds at least its five values.
constexpr uint64_t kSavedEntryBytes = 18;
// Bounds the list even when the stream can't tell how much data is left.
constexpr int32_t kMaxSavedSpells = 10000;

// Indexed by spell id, like the names below, so both must keep the order of the ids. Id 0 means no
// spell and has no key.
const char* const kDurationKeys[kSpellCount] = {
    nullptr,
    "StonehengeDurationWindOfWisdom",
    "StonehengeDurationStarvation",
    "StonehengeDurationGoldenRain",
    "StonehengeDurationFinalSacrifice",
    "StonehengeDurationBloodlust",
    "StonehengeDurationTeutonDisaster",
};
const char* const kNames[kSpellCount] = {"",           "Wind of wisdom", "Starvation",      "Golden rain",
                                         "Death wish", "Bloodlust",      "Teuton uprising"};

// The answers of the spell functions: they keep nothing, the game's manager keeps the spells.
CGlobalSpellHooks g_Hooks;

// The spells' durations and names, read at first use and kept in the world until reset.
const TGlobalSpellTable& ReadTable() {
    // A reference to the world's own slot: filling it here is what keeps the table for later
    // calls. The file isn't read again until the slot is reset.
    std::unique_ptr<TGlobalSpellTable>& kept = GetWorld().Part<TGlobalSpellTable>();
    if (kept) return *kept;
    kept = std::make_unique<TGlobalSpellTable>();
    TGlobalSpellTable& table = *kept;
    CHashIni ini(32, 128);
    const bool loaded = ini.Load("data/zrConst.ini") == nullptr;
    // With a duration of -1 an entry of id 0 has no time left from its first moment.
    table.durationMs[0] = -1;
    for (int32_t i = 1; i < kSpellCount; ++i) {
        // Set anew for each spell, so one spell's value can't carry over to the next. If the file
        // doesn't load, all of them last 60 seconds.
        int32_t seconds = kDefaultDurationSeconds;
        if (loaded) ini.GetInt("GamePlay", kDurationKeys[i], &seconds);
        // Multiplied in 64 bits, since 3000000 seconds would be 3000000000 ms and overflow 32
        // bits. The clamp turns that into 2147483647.
        table.durationMs[i] = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(seconds) * 1000, INT32_MIN, INT32_MAX));
    }
    for (int32_t i = 0; i < kSpellCount; ++i) table.names[i] = i == 0 ? std::string() : TranslateClassText(kNames[i], nullptr);
    return table;
}

// Handle 0xFFFF stands for no object and is never looked up.
CZRBuilding* FindBuilding(uint16_t handle) {
    return handle == 0xFFFF ? nullptr : ZrCast<CZRBuilding>(ResolveObjRef({handle, 0}));
}

}  // namespace global_spells_detail

const TGlobalSpellTable& GetGlobalSpellTable() { return global_spells_detail::ReadTable(); }

// References handed out by GetGlobalSpellTable end here. The next call reads the file again.
void ResetGlobalSpellTable() { GetWorld().Part<TGlobalSpellTable>().reset(); }

IZRGlobalSpellsView& GetGlobalSpellsView() { return GetWorld().Ports().spellsView.Get(); }

// ---- the countdown overlay ----

TRect CZRGlobalSpellsVisible::GetBounds() const {
    // The edges are inclusive: on a screen 1024 wide the box runs from 724 to 1023. With no lines
    // the bottom lies one above the top, which makes the box empty.
    IZRGlobalSpellsView& view = GetGlobalSpellsView();
    const int32_t w = view.GetScreenWidth();
    const int32_t top = view.GetViewTop() + global_spells_detail::kOverlayTop + view.GetTeamStatusHeight();
    return TRect{w - global_spells_detail::kOverlayWidth, top, w - 1, top + m_Lines * view.GetLineHeight() - 1};
}

void CZRGlobalSpellsVisible::Relayout(int32_t lines) {
    IZRGlobalSpellsView& view = GetGlobalSpellsView();
    // The old box is invalidated before the count changes and the new one after it. Going from
    // three lines to two would otherwise leave the third on the screen.
    view.Invalidate(GetBounds());
    m_Lines = lines;
    view.Invalidate(GetBounds());
}

std::string CZRGlobalSpellsVisible::FormatLine(const std::string& name, int32_t remainingMs) {
    // Half a second is added to round to the nearest second: 59600 ms becomes 60100 and shows as
    // 1:00. The sum is 64 bit because the time left can be as high as INT32_MAX.
    const int64_t r = static_cast<int64_t>(remainingMs) + 500;
    char time[32];
    std::snprintf(time, sizeof time, "%d:%02d", static_cast<int>(r / 60000), static_cast<int>(r / 1000 % 60));
    return name + " - " + time + "s";
}

void CZRGlobalSpellsVisible::Draw(IZRSpellCanvas& canvas, const TRect& dirty) const {
    const int32_t t = canvas.LineHeight();
    if (!m_Shown || t <= 0 || !m_Owner) return;
    const TRect b = GetBounds();
    // Both rectangles have inclusive edges, so sharing a single row or column already counts as
    // overlap.
    if (dirty.right < b.left || dirty.left > b.right || dirty.bottom < b.top || dirty.top > b.bottom) return;
    const TGlobalSpellTable& table = GetGlobalSpellTable();
    IZRGlobalSpellsView& view = GetGlobalSpellsView();
    const int32_t x = b.left;
    int32_t i = 0;
    for (const CZRGlobalSpells::TEntry& e : m_Owner->GetEntries()) {
        // An expired entry can still be in the list until the countdown removes it. It is skipped
        // without advancing the line number, so no gap appears.
        if (!m_Owner->IsActive(e)) continue;
        const int32_t y = b.top + i * t;
        // The coloured square is as high as the line: two nested frames in colour 0, then the
        // player's colour inside them. For a line of 16 the fill covers 3 to 12 in both
        // directions.
        canvas.Outline(TRect{x + 1, y + 1, x + t - 2, y + t - 2}, 0);
        canvas.Outline(TRect{x + 2, y + 2, x + t - 3, y + t - 3}, 0);
        canvas.Fill(TRect{x + 3, y + 3, x + t - 4, y + t - 4}, view.GetPlayerColour(e.player_id));
        // IsActive has turned away any type outside the table, so the index into the names is in
        // range.
        const std::string text = FormatLine(table.names[e.spell_type], m_Owner->Remaining(e));
        // Drawn in colour 0 one pixel up and left, then one down and right, to give the text an
        // outline. The bright text has to come last to lie on top.
        canvas.Text(x + t + 3, y - 1, text, 0);
        canvas.Text(x + t + 5, y + 1, text, 0);
        canvas.Text(x + t + 4, y, text, 0x7FFF);
        ++i;
    }
}

// ---- the manager ----

CZRGlobalSpells::CZRGlobalSpells() : Overlay(std::make_unique<CZRGlobalSpellsVisible>(this)) { AllocThreadSlots(); }

// Gives the manager its thread scheduler at once. The form without arguments is the one the class
// registry uses before a saved state is read.
CZRGlobalSpells::CZRGlobalSpells(CZRThreadManager* scheduler)
    : CZRThreadable(scheduler, true, true), Overlay(std::make_unique<CZRGlobalSpellsVisible>(this)) {
    AllocThreadSlots();
}

CZRGlobalSpells::~CZRGlobalSpells() {
    // The thread goes first, so that no countdown can run while the entries and the overlay are
    // being taken down.
    KillThread(kThreadGlobalSpellCountdown);
    Entries.clear();
    Overlay.reset();
}

// Start times are taken from this clock and compared with it, so both must come from the same
// source. Without a scheduler the world's game time serves.
uint32_t CZRGlobalSpells::Now() const {
    CZRThreadManager* s = GetScheduler();
    return s ? s->GetTime() : GetWorld().GetGameTime();
}

// Duration plus start minus now: a 60000 ms spell begun at 5000 has 45000 left at 20000. An
// unknown type answers -1 and so counts as expired, which also gets such an entry removed.
int32_t CZRGlobalSpells::Remaining(const TEntry& e) const {
    if (e.spell_type < 0 || e.spell_type >= kSpellCount) return -1;
    const int64_t r = static_cast<int64_t>(GetGlobalSpellTable().durationMs[e.spell_type]) + e.time_begin -
                      static_cast<int64_t>(Now());
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// At exactly 0 the spell is over.
bool CZRGlobalSpells::IsActive(const TEntry& e) const { return Remaining(e) > 0; }

int32_t CZRGlobalSpells::CountActive() const {
    return static_cast<int32_t>(std::count_if(Entries.begin(), Entries.end(), [&](const TEntry& e) { return IsActive(e); }));
}

// Looks at all the entries instead of switching the flag on and off, so the end of one bloodlust
// doesn't cancel another that is still running.
void CZRGlobalSpells::UpdateBloodlust() {
    SetMaxDamageSpell(std::any_of(Entries.begin(), Entries.end(),
                                  [&](const TEntry& e) { return e.spell_type == kSpellBloodlust && IsActive(e); }));
}

// Expects a building, a spell id within the table and a player counted from 0. The script hook
// checks and converts them before it calls.
void CZRGlobalSpells::Start(CZRBuilding* stonehenge, int32_t spell, int32_t player) {
    GetGlobalSpellTable();
    TEntry e;
    e.spell_type = spell;
    e.player_id = player;
    e.time_begin = static_cast<int32_t>(Now());
    e.stonehenge = static_cast<uint16_t>(stonehenge->GetHandle());
    e.data = player;
    Entries.push_back(e);
    // One countdown serves all the spells. Scheduling it again while it runs would make a second
    // one.
    if (ThreadRunning == 0) {
        ThreadRunning = 1;
        Schedule(kThreadGlobalSpellCountdown, 0);
    }
    // A provisional height for the new line. The countdown sets it to the number of active spells
    // when it runs.
    Overlay->Relayout(Overlay->GetLineCount() + 1);
    UpdateBloodlust();
    stonehenge->SetSpellBusy(true);
}

// The entry is looked up by handle, not by pointer, so this works for a circle that no longer
// exists. If no entry matches, the layout, the flag and the busy mark are still brought up to
// date.
void CZRGlobalSpells::RemoveFirstOf(uint16_t stonehenge) {
    auto it = std::find_if(Entries.begin(), Entries.end(), [&](const TEntry& e) { return e.stonehenge == stonehenge; });
    if (it != Entries.end()) Entries.erase(it);
    Overlay->Relayout(static_cast<int32_t>(Entries.size()));
    UpdateBloodlust();
    // The circle may be gone by the time its spell runs out, and then there is no busy mark to
    // clear.
    if (CZRBuilding* b = global_spells_detail::FindBuilding(stonehenge)) b->SetSpellBusy(false);
}

void CZRGlobalSpells::Stop(CZRBuilding* stonehenge) { RemoveFirstOf(static_cast<uint16_t>(stonehenge->GetHandle())); }

// Answers 0 for a circle without an entry. The time left isn't looked at, so a spell is reported
// until its entry is removed.
int32_t CZRGlobalSpells::GetSpell(const CZRBuilding* stonehenge) const {
    const auto h = static_cast<uint16_t>(stonehenge->GetHandle());
    for (const TEntry& e : Entries)
        if (e.stonehenge == h) return e.spell_type;
    return 0;
}

void CZRGlobalSpells::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadGlobalSpellCountdown) Countdown(entry);
    else if (entry->id == global_spells_detail::kInvalidThreadId) ObjectLog("Invalid thread ID: %d", static_cast<int>(entry->id));
}

// Sets the overlay and its own next run first, from the number of active spells, and then clears
// out the expired entries.
void CZRGlobalSpells::Countdown(ThreadEntry* entry) {
    IZRGlobalSpellsView& view = GetGlobalSpellsView();
    const int32_t n = CountActive();
    if (n > 0) {
        // Needed even when the number of lines stays the same, since the times in them have
        // changed.
        view.Invalidate(Overlay->GetBounds());
        // The team status is updated only when the overlay appears or disappears, so the test must
        // come before Show changes the answer.
        if (!Overlay->IsShown()) view.UpdateTeamStatus();
        Overlay->Show(true);
        Overlay->Relayout(n);
        Reschedule(entry, kGlobalSpellCountdownInterval);
    } else {
        if (Overlay->IsShown()) view.UpdateTeamStatus();
        view.Invalidate(Overlay->GetBounds());
        Overlay->Show(false);
        // The thread isn't scheduled again, and the cleared mark tells the next Start to schedule
        // a new one.
        ThreadRunning = 0;
    }
    // Every expired entry goes; each round removes the first entry of the expired entry's circle
    // and looks again from the front.
    for (;;) {
        auto it = std::find_if(Entries.begin(), Entries.end(), [&](const TEntry& e) { return !IsActive(e); });
        if (it == Entries.end()) break;
        // The handle is passed by value, so erasing the entry it came from does no harm. Each
        // round removes at least one entry, because the expired one itself matches, and so the
        // loop ends.
        RemoveFirstOf(it->stonehenge);
    }
}

// Saves and loads with the same calls, so their order is the format.
void CZRGlobalSpells::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "GlobalSpells");
    CZRThreadable::Persist(stream);
    // Read into a local first: the member is set only after the entries have been accepted.
    int32_t wasRunning = ThreadRunning;
    stream.PersistInt(wasRunning, "is_thread_running");
    int32_t count = static_cast<int32_t>(Entries.size());
    stream.PersistInt(count, "spells_count");
    if (stream.IsLoading) {
        const CZRPersistPort* port = stream.GetPort();
        const uint64_t left = port ? port->Remaining() : UINT64_MAX;
        // Checked before memory is taken for the list. With 100 bytes left, at most 5 entries of
        // 18 bytes fit, and a larger count is refused. Without a port only the fixed limit
        // applies.
        if (count < 0 || count > global_spells_detail::kMaxSavedSpells ||
            static_cast<uint64_t>(count) > left / global_spells_detail::kSavedEntryBytes)
            throw CZRPersistException(ERR_INVALIDFORMAT);
        Entries.assign(static_cast<size_t>(count), TEntry{});
    }
    for (TEntry& e : Entries) {
        CZRPersistSection one(stream, "GlobalSpell");
        stream.PersistInt(e.spell_type, "spell_type");
        stream.PersistInt(e.player_id, "player_id");
        stream.PersistInt(e.time_begin, "time_begin");
        stream.PersistInt(e.data, "data");
        stream.PersistHandle(e.stonehenge, "stonehenge");
    }
    if (!stream.IsLoading) return;
    GetGlobalSpellTable();
    // A player read back is a colour slot of the countdown: keep it inside the 16 players.
    for (TEntry& e : Entries) e.player_id = std::clamp(e.player_id, 0, kPlayerCount - 1);
    ThreadRunning = wasRunning;
    // Data that holds spells but says no thread was running would leave them in the list forever,
    // so the countdown is started here.
    if (ThreadRunning == 0 && !Entries.empty()) {
        ThreadRunning = 1;
        Schedule(kThreadGlobalSpellCountdown, 0);
    }
    // The overlay isn't part of the saved data. A new one is made for this manager and sized from
    // the entries read.
    Overlay = std::make_unique<CZRGlobalSpellsVisible>(this);
    Overlay->Relayout(static_cast<int32_t>(Entries.size()));
    UpdateBloodlust();
}

// ---- the game's manager and the hooks ----

bool IsStonehenge(const CZRBuilding* building) {
    // Both the C++ class and the script ancestry must match. A null building, or one without a
    // script class, is simply not a stonehenge.
    const CZRScriptClass* c = building ? building->GetScriptClass() : nullptr;
    return c && c->GetCppClass() == "CZRTownHall" && c->IsHeirOf("Stonehenge");
}

// Puts a new manager in the world's place for it and connects the script functions. The world owns
// it, and the pointer returned is only borrowed.
CZRGlobalSpells* CreateGlobalSpells(CZRThreadManager* scheduler) {
    GetWorld().SetGlobalSpells(std::make_unique<CZRGlobalSpells>(scheduler));
    GetWorld().Hooks().buildingScripts.Install(&global_spells_detail::g_Hooks);
    return GetWorld().GetGlobalSpells();
}

CZRGlobalSpells* InstallGlobalSpells(std::unique_ptr<CZRGlobalSpells> spells) {
    // Installing nothing is the same as deleting, so the hooks don't stay connected without a
    // manager.
    if (!spells) {
        DeleteGlobalSpells();
        return nullptr;
    }
    GetWorld().SetGlobalSpells(std::move(spells));
    GetWorld().Hooks().buildingScripts.Install(&global_spells_detail::g_Hooks);
    return GetWorld().GetGlobalSpells();
}

void DeleteGlobalSpells() {
    // Script calls are cut off before the manager goes. The bloodlust flag lives outside it and
    // has to be cleared by hand, as no entry is left to recompute it from.
    GetWorld().Hooks().buildingScripts.Remove(&global_spells_detail::g_Hooks);
    GetWorld().SetGlobalSpells(nullptr);
    SetMaxDamageSpell(false);
}

namespace global_spells_detail {

// The circle, or null after the report.
bool CheckStonehenge(CZRBuilding* b, const char* fn) {
    if (IsStonehenge(b)) return true;
    ReportScriptErrorf("%s called for an object that is not a stonehenge.", fn);
    return false;
}

CZRGlobalSpells* Manager() { return GetWorld().GetGlobalSpells(); }

}  // namespace global_spells_detail

bool CGlobalSpellHooks::IsSpellCasted(CZRBuilding* b) {
    // The report comes from the check itself. For a wrong object the answer is false and the
    // building isn't asked.
    return global_spells_detail::CheckStonehenge(b, "Building::IsSpellCasted") && b->IsSpellBusy();
}

void CGlobalSpellHooks::GlobalSpellStart(CZRBuilding* b, int32_t spell, int32_t player) {
    if (!global_spells_detail::CheckStonehenge(b, "Building::GlobalSpellStart")) return;
    // Id 0 is the answer for no spell and can't be cast, so the range begins at 1.
    if (spell < 1 || spell >= kSpellCount) {
        ReportScriptErrorf("Building::GlobalSpellStart called for invalid spell id (%d)", spell);
        return;
    }
    // The player picks the colour slot of the countdown: only the 16 players are accepted.
    if (player < 1 || player > kPlayerCount) {
        ReportScriptErrorf("Building::GlobalSpellStart called for invalid player (%d)", player);
        return;
    }
    // Scripts count players from 1 and the manager from 0, so 16 becomes 15. Without a manager the
    // call does nothing.
    if (CZRGlobalSpells* m = global_spells_detail::Manager()) m->Start(b, spell, player - 1);
}

void CGlobalSpellHooks::GlobalSpellStop(CZRBuilding* b) {
    if (!global_spells_detail::CheckStonehenge(b, "Building::GlobalSpellStop")) return;
    if (CZRGlobalSpells* m = global_spells_detail::Manager()) m->Stop(b);
}

int32_t CGlobalSpellHooks::GetGlobalSpell(CZRBuilding* b) {
    if (!global_spells_detail::CheckStonehenge(b, "Building::GetGlobalSpell")) return 0;
    CZRGlobalSpells* m = global_spells_detail::Manager();
    return m ? m->GetSpell(b) : 0;
}

void CGlobalSpellHooks::WindOfWisdom(CZRBuilding* b, int32_t levels) {
    // This and the other casting functions below act at once and make no entry. A script that
    // wants a countdown has to call GlobalSpellStart as well.
    if (global_spells_detail::CheckStonehenge(b, "Building::WindOfWisdom")) CastWindOfWisdom(levels);
}

void CGlobalSpellHooks::GoldenRain(CZRBuilding* b, int32_t n) {
    if (global_spells_detail::CheckStonehenge(b, "Building::GoldenRain")) CastGoldenRain(n);
}

int32_t CGlobalSpellHooks::GetGoldenRainObjects(CZRBuilding* b) {
    // Uses the casting function with an amount of 0 for its return value alone.
    return global_spells_detail::CheckStonehenge(b, "Building::GetGoldenRainObjects") ? CastGoldenRain(0) : 0;
}

void CGlobalSpellHooks::FinalSacrifice(CZRBuilding* b) {
    if (global_spells_detail::CheckStonehenge(b, "Building::FinalSacrifice")) CastFinalSacrifice(b);
}

void CGlobalSpellHooks::Starvation(CZRBuilding* b) {
    if (global_spells_detail::CheckStonehenge(b, "Building::Starvation")) CastStarvation();
}

void CGlobalSpellHooks::TeutonDisaster(CZRBuilding* b) {
    if (global_spells_detail::CheckStonehenge(b, "Building::TeutonDisaster")) CastTeutonDisaster();
}

int32_t CGlobalSpellHooks::CountMages(CZRBuilding* b) {
    return global_spells_detail::CheckStonehenge(b, "Building::CountMages") ? CountMagesAround(b) : 0;
}

// The factory lets a saved manager be created by class name. When memory runs out it returns null
// instead of throwing.
void RegisterGlobalSpellsClass(CZRClassRegistry& registry) {
    registry.Register(64, CZRGlobalSpells::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRGlobalSpells); });
}
