// bmp_file.h -- reading and writing ".bmp" files.
//
// Read: the 14-byte file header ("BM", or "MB"), the info header (its own size first), the
// colour table, then the pixel rows as one block straight after the colour table, so the rows
// land in memory in file order (a positive height is bottom-up, a negative one top-down).
// 8, 16, 24 and 32 bits per pixel load as types 1, 3, 4 and 5; compression and colour masks
// are not read (a 16-bit file with three mask words loads as 5-5-5 with the masks skipped).
//
// Every header field is checked before it is used, since files come from anywhere: the info
// header is 40 to 124 bytes, the data offset lies between the headers' end and the file's
// end, the colour table holds at most 256 entries, width and |height| are 1 to 32767, a row
// is at most 32767 bytes and the pixels fit in the rest of the file. A bad field answers
// "BMP_BADFILEFORMAT" and nothing stays allocated.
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
// The same through the global file functions (mounted paths).
CBitmap* ReadBitmapPath(const char* path, const char** outErr, bool headerOnly);
ErrName WriteBitmapPath(const char* path, CBitmap* bitmap, int direction);

// Installs the BMP reader and writer as the resource loader's bitmap hooks (LoadBitmapFile,
// SaveBitmapFile of resource_hooks.h), keeping the other hooks.
void InstallBitmapLoaders();
