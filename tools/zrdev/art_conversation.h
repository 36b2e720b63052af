// art_conversation.h -- the conversation step of zrdev art make: the conversation window's two
// backgrounds "gameres/conversations/ConvSmall.bmp" (400 x 120) and "ConvLarge.bmp" (400 x 240),
// a carved wooden board with a recess for the portrait, and the portraits of the demo's two
// speakers, "gameres/conversations/portraits/Aldric.bmp" (a captain in a helmet) and "Mira.bmp"
// (a villager in a headscarf), 64 x 64. 16-bit pictures from integer arithmetic alone; pixel
// (0, 0) of each is its transparent colour.
#pragma once

#include <filesystem>

// Writes the pictures that differ (or, with `check`, only counts them). Answers 0, or the exit
// code after reporting a picture that cannot be made; *differ gets the count.
int MakeArtConversation(const std::filesystem::path& root, bool check, int* differ);
