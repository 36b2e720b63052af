// art_terrain.h -- the terrain step of zrdev art make: the textures of the terrain types and the
// 56 transition masks, made from DIR/art/terrain/terrain.txt.
//
// The description, one statement per line ("#" starts a comment):
//   size W H                      the size of one texture frame (W a multiple of 4 dividing 64
//                                 into whole noise cells; default 64 x 64)
//   texture NAME EXT FRAMES  R G B  R G B  R G B  EFFECT...
//       writes assets/terrain/NAME.SEASON.EXT for spring, autumn and winter (the three base
//       colours, 8-bit channels); EXT bmp (15-bit BMP) or vq (vector-quantised picture); FRAMES
//       animation frames stacked downwards. Effects, applied in order to the brightness:
//         noise A          every pixel -A..A
//         blotch A S       smooth patches of S pixels (S divides the width and height), -A..A
//         stripes A P      rows darker and lighter with period P
//         waves A P        diagonal waves of period P that move P / FRAMES pixels each frame
//         dots SEED PERCENT R G B   that share of the pixels takes the colour (8-bit)
//   masks SHARPNESS...            four numbers, one per set a, b, c, d: how steeply the opacity
//                                 rises across a border (in sixteenths; 16 is a straight ramp)
// Every value comes from integer arithmetic and a fixed hash, so the bytes are the same on every
// computer; the textures tile seamlessly.
#pragma once

#include <filesystem>

// Writes the files that differ (or, with `check`, only counts them, naming each). Answers 0, or
// the exit code after reporting a description that cannot be made; *differ gets the count.
int MakeArtTerrain(const std::filesystem::path& root, bool check, int* differ);
