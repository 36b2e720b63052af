// sequence_natives.h -- the script functions of the map's sequences.
//
// Registered in this frozen order (type ids: 7 bool, 11 str):
//   RunSequence (str)          starts a sequence by name; the manager's tick follows a start
//   _SequencesStatus ()        one console line per sequence
//   bool IsRunning (str)       the status text is exactly "Running"
//   bool IsWaiting (str)       ... "Waiting" (false while nobody has read the status)
//   bool IsFinished (str)      ... "Finished"
// All act on the current map's manager; the three tests read the environment store only.
#pragma once

#include <cstdint>
#include <vector>

class CScriptEngine;

uint32_t RegisterSequenceFunctions(CScriptEngine& engine);
// The natives' names in registration order (the golden test compares them).
std::vector<const char*> SequenceNativeNames();
