/*
 * Decides when the score table and the status display are visible, from the score mode, the
 * status-only switch and the local player's line. The scheduler thread, mode changes and loading
 * all end in Update, which invalidates the old rectangles, settles the two shown flags and has the
 * displays lay out again. Setting a line only stores it, so it shows at the next Update. The
 * displays maker is consulted on construction and on loading, so it must be installed before
 * either.
 */
#include "session/team_status.h"

#include "game/buildings/global_spells.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "session/basic_game.h"

ZR_IMPLEMENT_CLASS(CZRTeamStatus, CZRThreadable, "CZRTeamStatus")

namespace team_status_detail {
TZRTeamStatusDisplaysMaker g_Maker = nullptr;
}  // namespace team_status_detail

TZRTeamStatusDisplaysMaker SetTeamStatusDisplaysMaker(TZRTeamStatusDisplaysMaker maker) {
    TZRTeamStatusDisplaysMaker old = team_status_detail::g_Maker;
    team_status_detail::g_Maker = maker;
    return old;
}

const char* ScoreModeTitle(int32_t mode) {
    static const char* const kTitles[CZRTeamStatus::kScoreModes] = {"", "Military score", "Power score",
                                                                    "Development score", "Overall score"};
    return mode >= 1 && mode < CZRTeamStatus::kScoreModes ? kTitles[mode] : "";
}

CZRTeamStatus::CZRTeamStatus(CZRThreadManager* scheduler)
    : CZRThreadable(scheduler ? scheduler : GetGameScheduler(0), false, false) {
    AllocThreadSlots();
    MakeDisplays();
}

CZRTeamStatus::~CZRTeamStatus() {
    // Threads go first, so that no update can reach an object whose displays are already gone.
    KillAllThreads();
    m_Displays.reset();
}

void CZRTeamStatus::MakeDisplays() {
    m_Displays.reset();
    if (TZRTeamStatusDisplaysMaker maker = team_status_detail::g_Maker) m_Displays = maker(this);
    // Without a maker, or when the maker answers null, the do-nothing displays step in. m_Displays
    // is therefore never null here, and the other methods use it unchecked.
    if (!m_Displays) m_Displays = std::make_unique<IZRTeamStatusDisplays>();
    m_ScoreShown = m_StatusShown = false;
}

void CZRTeamStatus::Start() {
    if (GetWorld().State().adventure) {
        m_Displays->Invalidate();
        m_ScoreShown = m_StatusShown = false;
        return;
    }
    Schedule(kThreadUpdate, 0);
}

bool CZRTeamStatus::SetLine(int32_t player, const char* text, int32_t important) {
    if (player < 0 || player >= kLines) return false;
    m_Lines[player].text = text ? text : "";
    m_Lines[player].important = important;
    return true;
}

void CZRTeamStatus::Update(bool moveSpells) {
    if (GetWorld().State().adventure) {
        m_Displays->Invalidate();
        m_ScoreShown = m_StatusShown = false;
        return;
    }
    m_Displays->Invalidate();
    if (m_ScoreMode != 0) {
        m_StatusShown = true;
        // Mode 2 shows both displays; with the status-only switch on, the same mode shows the
        // status alone.
        m_ScoreShown = m_StatusOnly == 0;
    } else {
        m_ScoreShown = false;
        const int32_t local = GetWorld().State().localPlayer;
        // The range is tested before the index, so a local player of -1 or 8 reads no line and
        // shows nothing.
        m_StatusShown = local >= 0 && local < kLines && m_Lines[local].important != 0;
    }
    if (moveSpells)
        if (CZRGlobalSpells* spells = GetWorld().GetGlobalSpells()) spells->RestackOverlay();
    m_Displays->Layout();
}

void CZRTeamStatus::StepScoreMode(int32_t step) {
    // Runs under the old mode first and again after the change, so outside adventures one step
    // invalidates and lays out twice.
    Update(true);
    // Under status only, a mode other than 0 falls back to 0 first: 3 goes to 0, then to 1.
    if (m_StatusOnly != 0)
        m_ScoreMode = m_ScoreMode == 0 ? 1 : 0;
    else
        m_ScoreMode = (m_ScoreMode + step) % kScoreModes;
    Update(true);
}

void CZRTeamStatus::NextScoreMode() { StepScoreMode(1); }
// Stepping by 4 modulo 5 goes back one without a negative remainder: 0 gives 4, and 4 gives 8 % 5
// = 3.
void CZRTeamStatus::PrevScoreMode() { StepScoreMode(kScoreModes - 1); }

void CZRTeamStatus::ToggleStatusOnly() {
    Update(true);
    m_StatusOnly = m_StatusOnly == 0 ? 1 : 0;
    Update(true);
}

int32_t CZRTeamStatus::GetStatusHeight() { return m_StatusShown ? m_Displays->GetStatusHeight() : 0; }

void CZRTeamStatus::OnThread(ThreadEntry* entry) {
    if (entry->id != kThreadUpdate) return;
    Update(true);
    Reschedule(entry, kUpdateInterval);
}

void CZRTeamStatus::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "teamstatus");
    CZRThreadable::Persist(stream);
    for (TLine& line : m_Lines) {
        stream.PersistString(line.text, "status");
        stream.PersistInt(line.important, "important");
    }
    stream.PersistInt(m_ScoreMode, "scoremode");
    if (!stream.IsLoading || GetWorld().State().loadedVersion >= kStatusOnlyVersion)
        stream.PersistInt(m_StatusOnly, "status_only");
    else
        m_StatusOnly = 0;
    if (!stream.IsLoading) return;
    // A forged mode would index past the titles: keep it among the five.
    if (m_ScoreMode < 0 || m_ScoreMode >= kScoreModes) m_ScoreMode = 0;
    // The displays are not in the stream, so they are made anew. MakeDisplays clears both shown
    // flags, and the Update after it sets them from the loaded values.
    MakeDisplays();
    Update(true);
}

CZRTeamStatus* GetTeamStatus() {
    CZRBasicGame* game = GetCurrentGame();
    return game ? game->MapScope().teamStatus.get() : nullptr;
}

void UpdateTeamStatus() {
    if (CZRTeamStatus* status = GetTeamStatus()) status->Update(false);
}
