/*
 * Runs the integrity checks over a whole adventure and delivers what they find. A console command
 * leads to TestAdventureIntegrity, which asks the installed host for the map list, runs the
 * game-level checks once, then hands each folder to TestAdventureMap, where the host swaps what
 * "CurrentMap/" shows before the map checks read it. Findings leave as lines through a sink, while
 * the counter and the bool result travel separately, so a run can fail with a count of zero. The
 * host pointer and the tables of used note keys and group names are shared state: install a host
 * before a run.
 */
#include "editor/documents/integrity_driver.h"

#include "editor/documents/adv_pages.h"
#include "editor/tools/edit_game.h"
#include "engine/core/debug_trace.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/trans_fs.h"
#include "game/world/world.h"
#include "game/objects/item_type.h"
#include "session/game_setup.h"

#include <cstdio>
#include <iterator>
#include <vector>

namespace integrity_driver_detail {

// Not owned: whoever installs a host keeps it alive until SetIntegrityHost replaces it or sets
// null. With null, TestAdventureIntegrity and TestAdventureMap return false at once.
IZRIntegrityHost* g_Host = nullptr;

constexpr char kCurrentMapPrefix[] = "CurrentMap/";
constexpr char kMapsFolder[] = "CurrentGame/Maps";

// Sink and counter are independent: a null sink still counts, a null counter still reports.
// Progress lines pass counted as false, so that they don't add to the total.
void Report(IntegrityReportFn sink, int32_t* count, const std::string& line, const char* name, int32_t severity,
            bool counted) {
    if (sink) sink(line.c_str(), name, severity);
    if (counted && count) ++*count;
}

// A map folder is one name below "Maps/": nothing that would lead elsewhere.
bool IsPlainFolderName(const std::string& folder) {
    return !folder.empty() && folder != "." && folder != ".." && folder.find_first_of("/\\:") == std::string::npos;
}

// The length compared leaves out the terminating zero that sizeof includes: 12 - 1 = 11, the
// characters of "CurrentMap/".
void UnmountCurrentMapPrefix() {
    const char* rest = nullptr;
    size_t length = 0;
    // Only a mount made at "CurrentMap/" itself; a wider one (the root) is not ours to take.
    if (FindMount(kCurrentMapPrefix, &rest, &length) && length == sizeof kCurrentMapPrefix - 1)
        UnmountFileService(kCurrentMapPrefix);
}

class CZREditIntegrityHost : public IZRIntegrityHost {
public:
    const std::map<std::string, std::string>& MapList() override {
        // Static, because the returned reference has to outlive the call when there is no edit
        // game.
        static const std::map<std::string, std::string> kNone;
        CZREditGame* game = GetEditGame();
        return game ? game->mapTable : kNone;
    }
    std::string CurrentMapFolder() override {
        CZREditGame* game = GetEditGame();
        return game ? game->mapName : std::string();
    }
    bool MountCurrentMap(const std::string& folder) override {
        CZREditGame* game = GetEditGame();
        return game && game->MountCurrentMap(folder);
    }
    bool UnmountCurrentMap() override {
        CZREditGame* game = GetEditGame();
        return game && game->UnmountCurrentMap();
    }
    bool Editing() override { return GetEditGame() != nullptr; }
    void ApplyPendingEdits() override {
        // Applied before the save, so that item edits still held in a page can reach the written
        // file. A failed save is only logged, and the checks go on.
        ApplyAllPages();
        // The item check reads the file: it gets the item types as the user sees them.
        if (ErrName err = GetCustomItemRegistry().Save(kCustomItemsFile))
            LogMessage("Can't write %s (%s)", kCustomItemsFile, err);
    }
};

CZREditIntegrityHost g_EditHost;

void RunCommand(const char* command, IntegrityReportFn sink) {
    if (!GetIntegrityHost()) {
        GetWorld().Console().Print("%s: not available outside the editor", command);
        return;
    }
    int32_t count = 0;
    TestAdventureIntegrity(&count, sink);
}

}  // namespace integrity_driver_detail

IZRIntegrityHost* GetIntegrityHost() { return integrity_driver_detail::g_Host; }
void SetIntegrityHost(IZRIntegrityHost* host) { integrity_driver_detail::g_Host = host; }
IZRIntegrityHost* EditGameIntegrityHost() { return &integrity_driver_detail::g_EditHost; }

std::string IntegrityLineText(const char* line, int32_t severity) {
    const char* prefix = severity == kIntegrityError ? "Error: " : severity == kIntegrityWarning ? "Warning: " : "";
    return std::string(prefix) + (line ? line : "");
}

// ---- the driver ----

bool TestAdventureIntegrity(int32_t* count, IntegrityReportFn sink) {
    using namespace integrity_driver_detail;
    IZRIntegrityHost* host = GetIntegrityHost();
    if (!host) return false;
    if (sink) sink("Testing adventure integrity...", nullptr, kIntegrityInfo);
    if (count) *count = 0;
    ClearUsedNoteKeys();
    ClearUsedGroupNames();
    // Taken before the map loop, which unmounts the current map and so may make the host forget
    // its name.
    const std::string start = host->CurrentMapFolder();
    bool result = TestAdventureGame(count, sink);

    // A copy: the list must not change under the loop, whatever a mount does.
    const std::map<std::string, std::string> maps = host->MapList();
    // b starts after a, so each pair is compared once. Three maps of one name give (a,b), (a,c)
    // and (b,c): three errors.
    for (auto a = maps.begin(); a != maps.end(); ++a) {
        for (auto b = std::next(a); b != maps.end(); ++b) {
            if (a->second != b->second) continue;
            Report(sink, count, "There are two maps named '" + a->second + "'!", "BAD_NAME", kIntegrityError, true);
            result = false;
        }
    }
    for (const auto& [folder, name] : maps) {
        Report(sink, nullptr, "Testing map '" + name + "'", nullptr, kIntegrityInfo, false);
        // The call stands left of && so that it runs even when result is already false. Passing
        // true skips the remount after each map; the start map is mounted once, after the loop.
        result = TestAdventureMap(folder, name, true, count, sink) && result;
    }

    if (!host->MountCurrentMap(start)) {
        result = false;
        Report(sink, count, "Unable to recover original map to '" + start + "'", "MAP_RECOVER", kIntegrityWarning, true);
    }
    // Counted warnings such as MAP_CHANGE are in this number too. The text takes at most 19 fixed
    // characters plus 11 for the number, well within the buffer.
    if (sink && count) {
        char summary[64];
        std::snprintf(summary, sizeof summary, "    %d error(s) found", *count);
        sink(summary, nullptr, kIntegrityInfo);
    }
    ClearUsedNoteKeys();
    ClearUsedGroupNames();
    return result;
}

// Without a host the checks still run; only the applying of edits is skipped.
bool TestAdventureGame(int32_t* count, IntegrityReportFn sink) {
    if (IZRIntegrityHost* host = GetIntegrityHost(); host && host->Editing()) host->ApplyPendingEdits();
    // Every check runs whatever the ones before it found.
    bool result = TestSequences(1, count, sink, std::string());
    // The first argument runs opposite to that of TestSequences: conversations and notes take 0
    // here and 1 in TestAdventureMap, sequences take 1 here and 0 there.
    result = TestConversations(0, count, sink) && result;
    result = TestNotes(0, count, sink) && result;
    result = TestItemTypes(count, sink) && result;
    result = TestAreas(count, sink) && result;
    result = TestInns(count, sink) && result;
    return result;
}

// Does not clear the tables of used names itself: names met on one map must still be known when
// the next map is tested.
bool TestAdventureMap(const std::string& folder, const std::string& mapName, bool leaveUnmounted, int32_t* count,
                      IntegrityReportFn sink) {
    using namespace integrity_driver_detail;
    IZRIntegrityHost* host = GetIntegrityHost();
    if (!host) return false;
    const std::string previous = host->CurrentMapFolder();
    if (!host->UnmountCurrentMap() || !host->MountCurrentMap(folder)) {
        Report(sink, count, "Unable to change map to '" + folder + "'", "MAP_CHANGE", kIntegrityWarning, true);
        return false;
    }
    std::vector<std::string> named, groups;
    bool result = TestMapGroups(mapName, count, sink, &named, &groups);
    // Has to follow TestMapGroups, which fills both lists, and precede TestSequences, whose
    // scripts may use the names declared here.
    const std::string declarations = MakeMapDeclarations(&named, &groups, count, sink);
    result = TestSequences(0, count, sink, declarations) && result;
    result = TestConversations(1, count, sink) && result;
    result = TestNotes(1, count, sink) && result;
    result = TestTemplateUnits(count, sink) && result;
    result = TestStackedUnits(count, sink) && result;

    bool restored = host->UnmountCurrentMap();
    // With leaveUnmounted set the remount is skipped, but a failed unmount is still reported as a
    // failed recovery.
    if (restored && !leaveUnmounted) restored = host->MountCurrentMap(previous);
    // The map's own result stays as its checks left it.
    if (!restored) Report(sink, count, "Unable to recover map to '" + previous + "'", "MAP_RECOVER", kIntegrityWarning, true);
    return result;
}

// ---- sinks ----

void ReportToConsole(const char* line, const char*, int32_t severity) {
    // Names and paths come from the adventure's files: the line is printed, never a format.
    GetWorld().Console().Print("%s", IntegrityLineText(line, severity).c_str());
}

void ReportToDebugTrace(const char* line, const char*, int32_t) { DebugTrace("%s\n", line ? line : ""); }

// ---- hosts ----

ErrName CZRFolderIntegrityHost::Load() {
    m_Maps.clear();
    return EnumerateMaps(integrity_driver_detail::kMapsFolder, &m_Maps);
}

bool CZRFolderIntegrityHost::MountCurrentMap(const std::string& folder) {
    using namespace integrity_driver_detail;
    // Comes before the checks of the name, so a refused folder leaves nothing mounted and
    // m_Current empty rather than the former map in place.
    UnmountCurrentMap();
    if (folder.empty()) return true;
    if (!IsPlainFolderName(folder)) return false;
    const std::string path = std::string(kMapsFolder) + "/" + folder + "/";
    TFindData fd;
    // The listing only proves that the folder exists. ERR_NOMOREFILES is accepted because an empty
    // folder is still a folder; any other error refuses the mount.
    const ErrName found = FileFindFirst(&fd, path.c_str());
    FileFindClose(&fd);
    if ((found && found != ERR_NOMOREFILES) || MountTransFS(kCurrentMapPrefix, path.c_str())) return false;
    m_Current = folder;
    return true;
}

bool CZRFolderIntegrityHost::UnmountCurrentMap() {
    integrity_driver_detail::UnmountCurrentMapPrefix();
    m_Current.clear();
    return true;
}

// ---- console commands ----

void RunTestAdventureCommand() { integrity_driver_detail::RunCommand("TestAdventure", ReportToConsole); }
void RunTestAdventureDebugCommand() { integrity_driver_detail::RunCommand("TestAdventureDebug", ReportToDebugTrace); }
