// art_minimap.h -- the zoom-map step of zrdev art make: the minimap terrain art and its "c" and
// "d" transition masks at every zoom the demo maps use, and the outline pictures of the
// buildings.
//
// Zooms: a map source (DIR/maps/src/*.txt, its "size" line) of width W gives the zoom image's
// terrain shift z = k - 1 (k the smallest number from 1 with W / 1024 < 2^k), so its art is
// "assets/minimap/zoom<2 << z>/terrain/". Each terrain type of "assets/terrain/terrains.xml" with
// a minimap name gets, for each season, its texture's first frame reduced by 2^z (mean of each
// block) as a 24-bit picture; the masks "c" and "d" of "assets/terrain/transitions" are reduced
// the same way into 8-bit pictures.
//
// Outlines: every entity that a building class of DIR/data/classes names gets
// "assets/outlines/zoom8/color_<outline base>.bmp" and "black_<outline base>.bmp": the entity's
// first state drawn without shadows, reduced to 8 x 8 blocks (a block is inside when a quarter of
// its pixels are drawn); the inside blocks at the silhouette's edge are white in the "color"
// picture (the zoom map tints them) and dark grey in the "black" one; everything else is 0.
#pragma once

#include <string>

// Writes the files that differ (or, with `check`, counts them, naming each). Answers 0, or the
// exit code after reporting what cannot be made; *differ gets the count.
int MakeArtMinimap(const std::string& root, bool check, int* differ);
