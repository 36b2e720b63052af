// conv_natives.h -- the conversations' script module: the type Conversation and its natives.
//
// A Conversation value is 4 bytes: the id of a conversation window (conv_windows.h), 0 for none.
// It owns nothing: copying copies the id, dropping it leaves the window alone. An id whose window
// is gone finds nothing, so a copy kept after Conversation::Run deleted the window acts as none.
//
// Registered in this frozen order (type ids: 1 int, 7 bool, 11 str, 21 Unit, 29 Conversation;
// 0x100 by reference):
//   type "Conversation" 29, 4 bytes
//   Conversation::Init (Conversation&, str)
//   Conversation::SetActor (Conversation, str, Unit)
//   Conversation::SetDefActor (Conversation, str, str)
//   bool ActorPresent (str)
//   str ConvResult (str)
//   Conversation::Run (Conversation&)           latent, no state: waits until it has finished
//   str RunConv (str)                           latent, 4 bytes of state (the window's id)
//   str _ListConvs ()
//
// Calls with a variable that holds no window and unknown actor names do nothing; the one failure
// that is logged is a default icon that cannot be loaded (by the window that loads it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CScriptEngine;

constexpr uint32_t kTypeConversation = 29;
constexpr uint32_t kConvValueSize = 4;

uint32_t RegisterConversationFunctions(CScriptEngine& engine);
// The natives' names in registration order (the golden test compares them).
std::vector<const char*> ConversationNativeNames();

// The names of every conversation of the global registry, then of the local one, each in name
// order, separated by one blank ("_ListConvs").
std::string ListConversationNames();
