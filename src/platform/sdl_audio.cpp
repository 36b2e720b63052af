#include "platform/audio_mixer.h"
#include "platform/audio_output.h"

#include "platform/sdl_dynamic.h"

#include <cstring>

#include <dlfcn.h>

namespace sdl_audio_detail {

// ALSA reports each step of a failed device search on standard error ("ALSA lib ...: cannot find
// card '0'"), eight lines on a machine without a sound card. The program says in its own log
// that there is no audio device and plays silent, so the library's handler is set to one that
// keeps quiet. SDL opens the same shared library, so the handler holds for its calls.
extern "C" void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"))) set(QuietAlsaErrors);
    // The library stays loaded so that the handler stays in place.
}

class CSdlAudioOutput : public IAudioOutput {
public:
    CSdlAudioOutput(SDL_AudioDeviceID device) : m_Device(device) {}
    ~CSdlAudioOutput() override {
        // Closing waits for a running callback, so the mixer is no longer touched afterwards.
        ZR_SDL(SDL_CloseAudioDevice)(m_Device);
        ZR_SDL(SDL_QuitSubSystem)(SDL_INIT_AUDIO);
    }
    void Start() override { ZR_SDL(SDL_PauseAudioDevice)(m_Device, 0); }
    void Hold(bool hold) override {
        if (hold) ZR_SDL(SDL_LockAudioDevice)(m_Device);
        else ZR_SDL(SDL_UnlockAudioDevice)(m_Device);
    }

private:
    SDL_AudioDeviceID m_Device;
};

void SDLCALL PullFrames(void* mixer, Uint8* stream, int length) {
    static_cast<CAudioMixer*>(mixer)->Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(length) / 4);
}

}  // namespace sdl_audio_detail

std::unique_ptr<IAudioOutput> OpenSDLAudioOutput(CAudioMixer* mixer, const char* driver, const char* device,
                                                 std::string* error) {
    // A driver named by an earlier device does not stick to later ones.
    if (driver) ZR_SDL(SDL_SetHintWithPriority)(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    else ZR_SDL(SDL_ResetHint)(SDL_HINT_AUDIODRIVER);
    sdl_audio_detail::QuietAlsa();
    if (ZR_SDL(SDL_InitSubSystem)(SDL_INIT_AUDIO) != 0) {
        if (error) *error = std::string("SDL audio could not start: ") + ZR_SDL(SDL_GetError)();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(CAudioMixer::kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = sdl_audio_detail::PullFrames;
    want.userdata = mixer;
    SDL_AudioSpec have{};
    // The disk driver takes its output file from the environment, not from a device name.
    if (device && driver && std::strcmp(driver, "disk") == 0) {
        ZR_SDL(SDL_setenv)("SDL_DISKAUDIOFILE", device, 1);
        device = nullptr;
    }
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID id = ZR_SDL(SDL_OpenAudioDevice)(device, 0, &want, &have, 0);
    if (id == 0) {
        if (error) *error = std::string("no audio device: ") + ZR_SDL(SDL_GetError)();
        ZR_SDL(SDL_QuitSubSystem)(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<sdl_audio_detail::CSdlAudioOutput>(id);
}
