// zrdev sound make SRC.txt OUT.ogg|OUT.wav -- synthesise a sound from its text description and
// write it as Ogg Vorbis or RIFF WAVE (the same bytes on every run).
// zrdev sound play [--root DIR] FILE [--seconds N] -- play a ".ogg" or ".wav" file through the
// engine's music system on SDL's audio device until it ends (or for N seconds). A file that
// cannot be loaded fails with its error name; without a device, or with "Sound" 0 in section
// "SoundConfig" of DIR/Config.ini, the file is loaded and nothing plays.
#include "commands.h"
#include "file_args.h"
#include "messages.h"

#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/graphics/event_queue.h"
#include "platform/clock.h"
#include "sound/music_system.h"
#include "sound/sound_errors.h"
#include "sound/sound_maker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace cmd_sound_detail {

const char kUsage[] = "usage: zrdev sound make SRC.txt OUT.ogg|OUT.wav\n"
                      "       zrdev sound play [--root DIR] FILE [--seconds N]\n";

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
                    const double limit = seconds >= 0 ? seconds : length + 1.0;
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

}  // namespace cmd_sound_detail

int CmdSound(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "make")) return cmd_sound_detail::Make(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "play")) return cmd_sound_detail::Play(argc, argv);
    std::fputs(cmd_sound_detail::kUsage, stderr);
    return 2;
}
