// program_sound.h -- the program's sound from start-up to shut-down: the sound manager, the
// music, and the terrain ambience of the running game.
//
// The program makes the manager once its configuration is read and polls between two frames, on
// the main thread: the polling delivers the ends of sounds (so every reaction to them runs on the
// main thread), starts the next piece of music when none plays and music is on, makes the game's
// terrain ambience when a game starts and drops it when the game ends, and after each frame of
// the map view recalculates volumes and pans and lets the ambience follow the view.
#pragma once

// The music the program plays while music is on.
extern const char kProgramMusic[];

// Makes g_pSoundManager from "Config.ini" of the data folder.
void StartProgramSound();
// Drops the ambience and the manager.
void StopProgramSound();
// Between two frames (see above); in the editor the ambience is not started.
void PollProgramSound(bool editorMode);
// While held (a movie plays its own sound), the polling delivers the ends of sounds and starts
// nothing: no music, no ambience. Each hold needs its release.
void HoldProgramSound(bool hold);
