// art_movie.h -- the movie step of zrdev art make: every movie description DIR/movies/src/*.movie
// (in name order) made into the Ogg Theora file its "out=" names below DIR.
//
// The pictures are the game's own map view flying over a game played without a window, one
// picture per game tick; the sound is a sound description (sound_maker.h) rendered and encoded
// with Vorbis. Both encoders are Debian's (libtheora, libvorbisenc), fed integer-made pictures and
// samples, with fixed stream serial numbers: the same sources give the same bytes, which --check
// compares (a changed encoder library shows as a difference to remake, never as a silent drift).
//
// A description, one statement per line ("#" starts a comment), key=value pairs:
//   movie out=PATH width=W height=H fps=N [quality=Q] [serial=S]
//       the output (below DIR), the picture's size (16..2048, even), the pictures a second
//       (1..60), Theora's quality (0..63, default 32) and the picture stream's Ogg serial number
//       (the sound's is one more)
//   game settings=FILE tick=T
//       the game (a settings file below DIR) played without a window; the first picture shows
//       tick T, each further one the next tick
//   leg from=X,Y to=X,Y frames=N
//       N pictures whose view centre moves from the first point to the second (view
//       coordinates), easing in and out; the legs follow each other
//   fade frames=N
//       the first N pictures rise from black, the last N sink into it
//   sound file=PATH
//       the soundtrack: a sound description below DIR (its out= is ignored)
#pragma once

#include <filesystem>

// Writes the movies that differ (or, with `check`, only counts them, naming each). Answers 0, or
// the exit code after reporting a description that cannot be made; *differ gets the count.
int MakeArtMovies(const std::filesystem::path& root, bool check, int* differ);
