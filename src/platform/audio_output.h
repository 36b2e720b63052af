// audio_output.h -- the sound device: something that pulls mixed frames from a CAudioMixer in
// real time on a thread of its own.
//
// The program opens one device, 44.1 kHz stereo with signed 16-bit samples, through SDL2 audio
// (any driver SDL offers; tests pick the "disk" driver, which writes the frames to a file, or the
// "dummy" one, which drops them). The device starts paused and plays once Start is called; it
// stops pulling before its destructor returns.
#pragma once

#include <memory>
#include <string>

class CAudioMixer;

class IAudioOutput {
public:
    virtual ~IAudioOutput() = default;
    // Starts pulling frames from the mixer.
    virtual void Start() = 0;
    // While held, the device's thread stays out of the mixer, so that sounds started meanwhile
    // begin on the same frame. Every Hold(true) needs its Hold(false).
    virtual void Hold(bool hold) = 0;
};

// Opens the device over `mixer`, which must outlive it. `driver` null: SDL's choice (its
// SDL_AUDIODRIVER variable included); `device` null: the driver's default device (for the
// "disk" driver, the output file). Null with the reason in *error when there is no device.
std::unique_ptr<IAudioOutput> OpenSDLAudioOutput(CAudioMixer* mixer, const char* driver, const char* device,
                                                 std::string* error);
