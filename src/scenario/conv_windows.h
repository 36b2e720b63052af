// conv_windows.h -- the conversation windows of a game: the list of every window the scripts
// made, the one active conversation and the speaker.
//
// A window is a conversation run (conv_run.h) that a script made with Conversation::Init or
// RunConv. The list owns it from its creation until a script function deletes it, or until the
// game ends (DeleteAllConversationWindows). Scripts hold a window by its run id, never by
// address: ids only grow within a game (skipping ids still held), so an id whose window is gone
// finds nothing and acts as no window.
//
// The run is the game's part; what a window shows and does on the screen belongs to the layer
// above, which installs a factory that makes its own window class (derived from the run). The
// default factory makes a bare run: a game without a screen keeps the same windows, the same
// active conversation and the same script results.
//
// Only one conversation is active at a time; a second waits, hidden, in its script function until
// the first has ended. While any window exists the game loop holds back its save and change-of-map
// requests (IsConversationWindowOpen). The world's reset deletes every window (the list puts
// DeleteAllConversationWindows in the world's hooks when it makes a window).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CZRConvRun;

// Makes a window placed by the factors (2, 0: the view's top right; 1, 1: its middle).
using ConvWindowFactory = std::unique_ptr<CZRConvRun> (*)(int32_t hx, int32_t hy);

// Installs the factory (null: the bare run); answers the one installed before.
ConvWindowFactory SetConvWindowFactory(ConvWindowFactory factory);

// A new window in the list, made by the installed factory; it stays hidden until activated.
CZRConvRun* CreateConversationWindow(int32_t hx, int32_t hy);
// The window of that id in the list, or null (0, a deleted window, a run that is no window).
CZRConvRun* FindConversationWindow(uint32_t id);
// Deletes the window of that id when it is in the list; an active one stops being active.
void DeleteConversationWindow(uint32_t id);
// Deletes every window (the game ends); no conversation is active and no object speaks
// (SetConversationSpeaker, game/units/unit.h).
void DeleteAllConversationWindows();
bool IsConversationWindowOpen();
size_t CountConversationWindows();

// The active conversation's window, or null.
CZRConvRun* GetActiveConversation();
// Makes the window the active conversation when none is active and shows it; false otherwise.
bool ActivateConversation(CZRConvRun* window);
// The run of that id has ended or goes: when it is the active conversation, none is any more.
void ConversationStopped(uint32_t id);
