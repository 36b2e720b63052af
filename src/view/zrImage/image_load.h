// image_load.h -- turning a file name into a game image.
//
// LoadZRImage decides by which files exist (names of at most 1023 bytes, mounted paths):
//   1. the name exists and ends with ".bmp" (exactly this case): a bitmap image cut with the
//      given grid and mode;
//   2. the name exists and ends with ".rle" (exactly this case): that image file; grid and mode
//      come from the file;
//   3. the name with ".rle" appended exists: that image file;
//   4. the container is mapped and the name with ".rle.mmp" appended exists: the image in
//      container form;
//   5. otherwise a bitmap image from the name with ".bmp" appended.
// On failure no image is handed out (a half-read image is deleted) and the error is answered.
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <memory>

class CFile;
class CZRImage;

ErrName LoadZRImage(const char* name, int32_t columns, int32_t rows, int32_t mode, std::unique_ptr<CZRImage>* out);
// Reads an image file. While the container is mapped, a name ending with ".rle" (any case) whose
// companion exists is read from the companion in container form; a name of 4 bytes or less then
// answers "FILENOTFOUND".
ErrName LoadRLEImageFile(const char* name, std::unique_ptr<CZRImage>* out);
// Reads the tag and the image behind it: "IMGRLE" or "IMGBMP" ("INVALIDFORMAT" in container
// form); any other tag "WHATAMESS".
ErrName ReadZRImageFile(CFile* file, std::unique_ptr<CZRImage>* out, bool useContainer);
