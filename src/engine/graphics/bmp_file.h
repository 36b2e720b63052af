// bmp_file.h -- reading and writing ".bmp" files.
//
// Read: the 14-byte file header ("BM", or "MB"), the info header (its own size first: 40, 52,
// 56, 108 or 124 bytes as common writers make them), the colour masks, the colour table, then the
// pixel rows from the header's data offset, so the rows land in memory in file order (a positive
// height is bottom-up, a negative one top-down). 8, 16, 24 and 32 bits per pixel load as types 1,
// 3, 4 and 5:
// - uncompressed pixels are taken as they are (16 bits as 5-5-5);
// - 8-bit run-length pictures (always bottom-up) are decoded, the pixels the stream skips are 0;
// - colour masks (16 and 32 bits) are honoured: 5-5-5 masks and blue, green, red bytes in the
//   usual order are taken as they are, any other masks (5-6-5, 4-4-4, red first, 10-bit
//   channels ...) are converted into 5-5-5 or blue, green, red, 0 with the picture's colours.
// Every other kind (fewer bits, 4-bit run-length, JPEG or PNG inside) answers "BMPBADTYPE".
// Every header field is checked before it is used, since files come from anywhere: the data
// offset lies between the headers' end and the file's end, the colour table holds at most 256
// entries, width and |height| are 1 to 32767, a row is at most 32767 bytes, the pixels fit in
// the rest of the file, the masks are separate runs of bits, a run-length stream stays inside
// the picture, and no pixel names a colour past the table (a file without a table is not
// checked). A bad file answers "BMP_BADFILEFORMAT" and nothing stays allocated;
// BitmapReadProblem then says what was wrong.
//
// Write: "BM", a 40-byte info header (the height negative for top-down bitmaps), the palette
// entries and the whole pixel block. 5-6-5 bitmaps are written as plain 16 bits (they read
// back as 5-5-5).
#pragma once

#include "engine/core/errors.h"

#include <cstdint>

class CBitmap;
class CFile;

extern const char ERR_NOBMPFILE[];
extern const char ERR_BMP_BADFILEFORMAT[];

// A new bitmap, or null with the error name in *outErr (when given; null on success). With
// headerOnly the bitmap is made but neither palette nor pixels are read.
CBitmap* ReadBitmap(CFile* file, const char** outErr, bool headerOnly);
// A nonzero direction first turns the bitmap's rows that way (CBitmap::SetOrientation).
ErrName WriteBitmap(CFile* file, CBitmap* bitmap, int direction);
// Why the last read on this thread was refused, in words ("a picture of 4 bits per pixel: ...");
// empty after a read that succeeded or failed only to open its file.
const char* BitmapReadProblem();
// The same through the global file functions (mounted paths).
CBitmap* ReadBitmapPath(const char* path, const char** outErr, bool headerOnly);
ErrName WriteBitmapPath(const char* path, CBitmap* bitmap, int direction);

// Installs the BMP reader and writer as the resource loader's bitmap hooks (LoadBitmapFile,
// SaveBitmapFile of resource_hooks.h), keeping the other hooks.
void InstallBitmapLoaders();
