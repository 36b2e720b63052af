// player_colours.h -- how the three renders of a player-coloured picture become shade indices.
//
// An artist renders a player-coloured picture three times, with the player areas in red, in blue
// and in green. Where the renders agree, a pixel keeps its own colour (palette entries 64-255);
// where they differ it is a player area and gets a player shade index 0-63, saturation level +
// 8 x value level, which draws in the owner's shade of that index (engine/graphics/colour_quant.h
// builds the 64 shades of a colour). The image side is CZRRLEImage::CreatePlayerCol.
#pragma once

#include <cstdint>

// A player-colour image's palette: entries 0-63 are placeholders (this 15-bit value) that the
// owner's shades replace at draw time, 64-255 the picture's own colours.
constexpr uint16_t kPlayerShadePlaceholder = 0x6666;
constexpr int32_t kPlayerShadeCount = 64;

// The shade index of a saturation and a value (0..4096 each): both clamped to 256..4000, each
// level (x - 256) / 534.
int32_t ShadeIndexFromSV(int32_t saturation, int32_t value);
// Whether three render pixels (bytes blue, green, red) agree: for each channel the pairs
// red-green, blue-green and red-blue differ by -8..+15 (first minus second).
bool RendersMatch(const uint8_t red[3], const uint8_t green[3], const uint8_t blue[3]);
