// zrdev sound make SRC.txt OUT.ogg|OUT.wav -- synthesise a sound from its text description and
// write it as Ogg Vorbis or RIFF WAVE (the same bytes on every run).
// zrdev sound play [--root DIR] FILE [--seconds N] -- play a ".ogg" or ".wav" file through the
// engine's music system on SDL's audio device until it ends (or for N seconds; a device that stops
// taking samples ends the wait 30 s after the clip's length, however long a loaded computer keeps
// the mixer waiting before that). A file that
// cannot be loaded fails with its error name; without a device, or with "Sound" 0 in section
// "SoundConfig" of DIR/Config.ini, the file is loaded and nothing plays.
// zrdev sound play [--root DIR] ENTITY [--seconds N] -- a name without an ending (or ending in
// ".xml") goes to the game's sound manager made from DIR (Config.ini, "data/sound entities/"): it is resolved and played as the
// game's CreateSound does (the entity's type and priority), and the pick is printed. Without a
// device the manager mixes nowhere, so the pick is still made and its file loaded.
// zrdev sound scroll [--root DIR] [--settings FILE] [--tick T] [--size W,H] --from L,T --to L,T
// [--steps N] [--frame-ms MS] [--explored] -- plays the settings' game without a window to tick T, then
// scrolls a map view of W x H (default 1024 x 768) from one view position to the other in N
// frames (default 40) of MS milliseconds each (default 50), with the game's sound manager and
// its terrain ambience following the view after every frame as in a game, and prints each
// evaluation that changes what the ambience plays. --explored explores the whole map first, as a
// game without exploration does. With a device, it ends once the device has taken a quarter of a
// second of sound (at most 30 s later), so that what was heard reached the device.
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "app/game_ports.h"
#include "app/program.h"
#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/graphics/event_queue.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/seasons.h"
#include "game/world/world.h"
#include "platform/audio_mixer.h"
#include "platform/clock.h"
#include "session/basic_game.h"
#include "session/headless_game.h"
#include "sound/music_system.h"
#include "sound/sound_errors.h"
#include "sound/sound_maker.h"
#include "sound/sound_manager.h"
#include "sound/terrain_ambience.h"
#include "view/map_view.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace cmd_sound_detail {

const char kUsage[] = "usage: zrdev sound make SRC.txt OUT.ogg|OUT.wav\n"
                      "       zrdev sound play [--root DIR] FILE|ENTITY [--seconds N]\n"
                      "       zrdev sound scroll [--root DIR] [--settings FILE] [--tick T] [--size W,H] --from L,T --to L,T\n"
                      "                          [--steps N] [--frame-ms MS] [--explored]\n";

bool ReadText(const char* path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

int Make(int argc, char** argv) {
    if (argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string text, bytes, error;
    if (!ReadText(argv[2], &text)) return ReportFailure("sound make", argv[2], ERR_FILENOTFOUND);
    if (!MakeSound(text, argv[3], &bytes, &error)) {
        std::fprintf(stderr, "zrdev sound make: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return ReportFailure("sound make", argv[3], ERR_WRITEFAIL, "cannot be written");
    std::printf("%s: %zu bytes\n", argv[3], bytes.size());
    return 0;
}

// Remembers the end of the one sound it plays.
class CPlayer : public CMusicSystem {
public:
    uint64_t segment = 0;
    bool ended = false;
    void OnSegmentEvent(uint32_t option, CMusicChannel*, CMusicSound* sound) override {
        if (option == MUSIC_SEGMENT_END && sound && sound->Segment() == segment) ended = true;
    }
};

// "Sound" 0 in [SoundConfig] of the root's Config.ini turns sound off.
bool SoundSwitchedOff() {
    if (!FileExists("Config.ini")) return false;
    CHashIni ini(16, 64);
    int32_t on = 1;
    return !ini.Load("Config.ini") && !ini.GetInt("SoundConfig", "Sound", &on) && on == 0;
}

// A name without an ending, or ending in ".xml", names a sound entity; anything else is a file.
bool NamesEntity(const std::string& name) {
    const std::string base = name.substr(name.find_last_of("/\\") + 1);
    const size_t dot = base.find_last_of('.');
    return dot == std::string::npos || !strcasecmp(base.c_str() + dot, ".xml");
}

// The game's sound manager of the mounted root; without a device the same manager without one
// (`offline` set), so that picks and files are still checked.
std::unique_ptr<CZRSoundManager> MakeManager(bool* offline) {
    auto manager = std::make_unique<CZRSoundManager>();
    *offline = false;
    if (!manager->IsSoundOn() && !SoundSwitchedOff() && FileExists("Config.ini")) {
        manager.reset();
        manager = std::make_unique<CZRSoundManager>(TSoundOutput{TSoundOutput::kOffline, "", ""});
        *offline = true;
    }
    return manager;
}

// Resolves and plays a name through a sound manager of the root, as the game does.
// How long past its length a clip may take to play out before the wait gives up on the device.
constexpr double kStalledDeviceSeconds = 30.0;

int PlayEntity(const char* typed, double seconds) {
    int rc = 0;
    bool offline = false;
    std::unique_ptr<CZRSoundManager> manager = MakeManager(&offline);
    if (!manager->IsSoundOn()) {
        std::printf("sound is off: nothing plays\n");
        return 0;
    }
    std::string stem = typed;
    stem = stem.substr(stem.find_last_of("/\\") + 1);
    if (stem.size() > 4 && !strcasecmp(stem.c_str() + stem.size() - 4, ".xml")) stem.resize(stem.size() - 4);
    const CZRSoundEntity* entity = manager->FindEntity(stem.c_str());
    CEventQueue queue(64, 2);
    manager->SetEventQueue(&queue);
    // An entity brings its own type and priority; any other name plays as an interface sound.
    if (ErrName err = entity ? manager->CreateSound(typed, 0, 0, -1, -1, 0, 100)
                             : manager->CreateSound(typed, 300, kSoundUI, -1, -1, 0, 100)) {
        rc = ReportFailure("sound play", typed, err, "cannot be played");
    } else {
        uint16_t index = CMusicSystem::kNoChannel;
        for (uint16_t i = 0; i < CMusicSystem::kChannelSlots && manager->GetChannel(i); ++i)
            if (manager->GetChannel(i)->Sounds()) index = i;
        if (entity)
            std::printf("%s: entity of %zu entries, type %u (%s), priority %u\n", typed, entity->files.size(),
                        entity->type, SoundTypeName(entity->type) ? SoundTypeName(entity->type) : "none",
                        entity->priority);
        if (index == CMusicSystem::kNoChannel) {
            std::printf("%s: nothing plays (silence picked, or no channel of its type)\n", typed);
        } else {
            const CMusicSound* sound = manager->GetChannel(index)->Sounds();
            const TAudioClip* clip = sound->Clip();
            const double length = static_cast<double>(clip->Frames()) / clip->rate;
            std::printf("%s: plays %s on channel %u, %.2f s\n", typed, sound->Name().c_str(), index, length);
            if (offline) {
                std::printf("no audio device: nothing is heard\n");
            } else {
                const double limit = seconds >= 0 ? seconds : length + kStalledDeviceSeconds;
                const uint64_t start = PlatformMonotonicMs();
                while (manager->GetChannel(index)->Sounds() && (PlatformMonotonicMs() - start) < limit * 1000) {
                    queue.DispatchDue(static_cast<uint32_t>(PlatformMonotonicMs()), 100);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                std::printf("%s %.2f s\n", manager->GetChannel(index)->Sounds() ? "stopped after" : "played to its end in",
                            (PlatformMonotonicMs() - start) / 1000.0);
            }
        }
    }
    manager->SetEventQueue(nullptr);
    return rc;
}

int Play(int argc, char** argv) {
    const char* root = nullptr;
    const char* typed = nullptr;
    double seconds = -1;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc && !root) {
            root = argv[++i];
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc && seconds < 0) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*end || !(seconds >= 0 && seconds <= 3600)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else if (!typed && argv[i][0] != '-') {
            typed = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!typed) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!MountToolRoot("sound play", root)) return 1;
    if (NamesEntity(typed)) {
        const int rc = PlayEntity(typed, seconds);
        FreeMounts();
        return rc;
    }
    std::string path;
    if (!ReachTypedPath("sound play", root, typed, false, &path)) {
        FreeMounts();
        return 1;
    }
    int rc = 0;
    {
        CPlayer player;
        auto sound = std::make_unique<CMusicSound>();
        ErrName err = sound->Load(path.c_str());
        if (err) {
            rc = ReportFailure("sound play", typed, err, "cannot be played");
        } else {
            const TAudioClip* clip = sound->Clip();
            const double length = static_cast<double>(clip->Frames()) / clip->rate;
            std::printf("%s: %.2f s, %u Hz, %u channel(s)\n", typed, length, clip->rate, clip->channels);
            err = SoundSwitchedOff() ? ERR_AUDIO_NOTINIT : player.Init();
            if (err) {
                std::printf("sound is off (%s): nothing plays\n", err);
            } else {
                CEventQueue queue(64, 2);
                player.SetEventQueue(&queue);
                player.segment = sound->Segment();
                if (!(err = player.CreateChannels(1, 1)))
                    err = player.GetChannel(0)->Play(sound, MUSIC_PLAY_SECONDARY);
                if (err) {
                    rc = ReportFailure("sound play", typed, err, "cannot be played");
                } else {
                    const double limit = seconds >= 0 ? seconds : length + kStalledDeviceSeconds;
                    const uint64_t start = PlatformMonotonicMs();
                    while (!player.ended && (PlatformMonotonicMs() - start) < limit * 1000) {
                        queue.DispatchDue(static_cast<uint32_t>(PlatformMonotonicMs()), 100);
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    std::printf("%s %.2f s\n", player.ended ? "played to its end in" : "stopped after",
                                (PlatformMonotonicMs() - start) / 1000.0);
                }
                player.SetEventQueue(nullptr);
            }
        }
    }
    FreeMounts();
    return rc;
}


struct TScroll {
    int32_t width = 1024, height = 768;
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
    int32_t steps = 40;
    int32_t frameMs = 50;
    bool explored = false;
    bool done = false;
    int changes = 0;
};

const char* KindName(int32_t kind) {
    static const char* const kNames[] = {"none", "forest", "plains", "sea", "building"};
    return kind >= -1 && kind <= 3 ? kNames[kind + 1] : "?";
}

// A device's thread may run late on a loaded computer: before the device is closed, the mixer must
// have handed it kHeardFrames frames that are not silent, which is several of the device's
// buffers, so the first of them has gone through the driver (written out, for SDL's disk
// driver). The wait gives up after kHeardWaitMs and says so.
constexpr uint64_t kHeardFrames = CAudioMixer::kOutputRate / 4;
constexpr uint64_t kHeardWaitMs = 30000;

void WaitUntilHeard(const CAudioMixer& mixer) {
    const uint64_t start = PlatformMonotonicMs();
    while (mixer.AudibleFrames() < kHeardFrames && PlatformMonotonicMs() - start < kHeardWaitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (mixer.AudibleFrames() < kHeardFrames)
        std::printf("the device took %llu sounding frames of %llu in %.0f s\n",
                    static_cast<unsigned long long>(mixer.AudibleFrames()),
                    static_cast<unsigned long long>(mixer.MixedFrames()), kHeardWaitMs / 1000.0);
}

// Inside the running game: the view, the manager and the ambience, frame after frame.
void ScrollInGame(TScroll& s) {
    bool offline = false;
    std::unique_ptr<CZRSoundManager> manager = MakeManager(&offline);
    if (s.explored && GetCurrentMap() && GetCurrentMap()->GetExploration()) GetCurrentMap()->GetExploration()->ExploreAll();
    if (!manager->IsSoundOn()) std::printf("sound is off: the ambience is evaluated, nothing plays\n");
    else if (offline) std::printf("no audio device: nothing is heard\n");
    {
        CZRView view(TRect{s.fromX, s.fromY, s.fromX + s.width - 1, s.fromY + s.height - 1});
        CZRTerrainAmbience ambience(manager.get());
        ambience.SetSeason(GetSeasonName(GetGameSeason()));
        if (CZRBasicGame* game = GetCurrentGame())
            ambience.SetRandomSource([game] { return &game->NormalRandom(); });
        int32_t loop = -2, oneShot = -2;
        std::string building;
        for (int32_t i = 0; i <= s.steps; ++i) {
            const int32_t x = s.fromX + (s.toX - s.fromX) * i / std::max(1, s.steps);
            const int32_t y = s.fromY + (s.toY - s.fromY) * i / std::max(1, s.steps);
            view.Draw(TRect{x, y, x + s.width - 1, y + s.height - 1});
            // After the frame, as the map view does.
            manager->RecalcVolumeAndPan();
            const TRect& r = view.GetVisibleRect();
            if (i == 0) ambience.Start(r.left, r.top);
            ambience.Update(r.left, r.top);
            manager->DeliverNotifications();
            if (ambience.GetLoopKind() != loop || ambience.GetOneShotKind() != oneShot) {
                loop = ambience.GetLoopKind();
                oneShot = ambience.GetOneShotKind();
                const TAmbienceCounts& c = ambience.GetCounts();
                const std::string name = loop == kAmbientNone ? "(silence)" : ambience.LoopName(loop);
                std::printf("frame %d: view %d,%d: sea %d, trees %d, unexplored %d of %d: loop %s (%s), one-shots %s\n", i,
                            r.left, r.top, c.sea, c.tree, c.unexplored, c.cells, KindName(loop), name.c_str(),
                            KindName(oneShot));
                ++s.changes;
            }
            if (!offline && manager->IsSoundOn()) std::this_thread::sleep_for(std::chrono::milliseconds(s.frameMs));
        }
        std::printf("ambient channels playing: loop %d, one-shots %d\n", manager->CountPlaying(kSoundAmbient),
                    manager->CountPlaying(kSoundAmbient2));
        if (!offline && manager->IsSoundOn() && manager->Mixer()) WaitUntilHeard(*manager->Mixer());
    }
    s.done = true;
}

bool ReadPair(const char* text, int32_t* a, int32_t* b) {
    char tail = 0;
    return text && std::sscanf(text, "%d,%d%c", a, b, &tail) == 2;
}

int Scroll(int argc, char** argv) {
    const char* root = nullptr;
    const char* settings = nullptr;
    uint32_t tick = 1;
    TScroll s;
    bool from = false, to = false;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(a, "--explored")) {
            s.explored = true;
            continue;
        }
        bool ok = v != nullptr;
        if (!std::strcmp(a, "--root")) root = v;
        else if (!std::strcmp(a, "--settings")) settings = v;
        else if (!std::strcmp(a, "--tick")) ok = ok && std::sscanf(v, "%u", &tick) == 1 && tick > 0 && tick <= 1000000;
        else if (!std::strcmp(a, "--size"))
            ok = ReadPair(v, &s.width, &s.height) && s.width > 0 && s.height > 0 && s.width <= 2048 && s.height <= 1200;
        else if (!std::strcmp(a, "--from")) ok = from = ReadPair(v, &s.fromX, &s.fromY);
        else if (!std::strcmp(a, "--to")) ok = to = ReadPair(v, &s.toX, &s.toY);
        else if (!std::strcmp(a, "--steps")) ok = ok && std::sscanf(v, "%d", &s.steps) == 1 && s.steps >= 0 && s.steps <= 100000;
        else if (!std::strcmp(a, "--frame-ms")) ok = ok && std::sscanf(v, "%d", &s.frameMs) == 1 && s.frameMs >= 0 && s.frameMs <= 10000;
        else ok = false;
        if (!ok) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        ++i;
    }
    if (!from || !to) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = root ? root : (fs::is_directory("content", ec) ? "content" : ".");
    if (!fs::is_directory(dir, ec)) return ReportFailure("sound scroll", dir, ERR_PATHNOTFOUND, "--root names no folder");
    TZRHeadlessRun run;
    run.ticks = tick;
    if (settings) run.settingsFile = settings;
    if (chdir(dir.c_str()) != 0) return ReportFailure("sound scroll", dir, ERR_PATHNOTFOUND, "cannot enter the data folder");
    if (!MountToolRoot("sound scroll", ".")) return 1;
    if (ErrName err = StartProgram()) {
        StopProgram();
        FreeMounts();
        return ReportFailure("sound scroll", dir, err, "cannot start the game module");
    }
    InstallProgramPorts();
    run.onTick = [&](const TZRTickReport& t) {
        if (!s.done && t.tick >= tick) ScrollInGame(s);
    };
    const ErrName err = RunHeadlessGame(run);
    RemoveProgramPorts();
    StopProgram();
    FreeMounts();
    if (err) return ReportFailure("sound scroll", run.settingsFile, err, "the game ended with an error");
    if (!s.done) return ReportFailure("sound scroll", run.settingsFile, ERR_NOTFOUND, "the game ended before the tick");
    return 0;
}

}  // namespace cmd_sound_detail

int CmdSound(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "make")) return cmd_sound_detail::Make(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "play")) return cmd_sound_detail::Play(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "scroll")) return cmd_sound_detail::Scroll(argc, argv);
    std::fputs(cmd_sound_detail::kUsage, stderr);
    return 2;
}
