/*
 * Turns BMP data into a CBitmap and a CBitmap back into BMP data. A read, from a path or an open
 * file, goes through one routine that walks the headers front to back, settles the pixel type,
 * masks and colour table, then creates the bitmap and fills its memory in file order. Run-length
 * data is decoded into that memory, while other pixels are read straight into it and then checked
 * or converted in place. Refusals leave a sentence in a per-thread string, which the next read on
 * that thread clears. Writing has one fixed header form and leaves no such sentence.
 */
#include "engine/graphics/bmp_file.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/resource_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// An error is the address of one of these arrays and null means success, so results are compared
// as pointers and not by their text.
const char ERR_NOBMPFILE[] = "NOBMPFILE";
const char ERR_BMP_BADFILEFORMAT[] = "BMP_BADFILEFORMAT";

namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kMinInfo = 40;
// Also the size of the buffer ReadInto keeps the info header in, so the two have to grow together.
constexpr uint32_t kMaxInfo = 124;
// Info headers from 52 bytes on carry the red, green and blue masks at offset 40.
constexpr uint32_t kInfoWithMasks = 52;

enum : uint32_t {
    kPlain = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
};

// Per thread, so that reads running at the same time don't overwrite each other's reason.
thread_local std::string t_Problem;

// Stores the reason for BitmapReadProblem and hands `err` back, so a caller can refuse and return
// in one statement. The attribute makes the compiler check the arguments against the format. Text
// past 255 characters is cut.
ErrName Refuse(ErrName err, const char* format, ...) __attribute__((format(printf, 2, 3)));
ErrName Refuse(ErrName err, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    t_Problem = text;
    return err;
}

// One colour channel of a packed pixel: where it sits and how wide it is.
struct TChannel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // The channel of `v` widened or narrowed to `want` bits.
    uint32_t Take(uint32_t v, int want) const {
        const uint32_t c = (v & mask) >> shift;
        // Narrowing drops the low bits: a 6-bit green of 17 becomes 17 >> 1 = 8 in 5 bits.
        if (bits >= want) return c >> (bits - want);
        const uint32_t top = (1u << bits) - 1, full = (1u << want) - 1;
        // Scales with rounding, so that the full value stays full: a 4-bit 8 becomes (8 * 31 + 7)
        // / 15 = 17 in 5 bits, and 15 becomes 31.
        return (c * full + top / 2) / top;
    }
};

// False unless the mask is one run of set bits.
bool MakeChannel(uint32_t mask, TChannel* out) {
    // An empty mask has no lowest set bit, so the search below would not end.
    if (!mask) return false;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t run = mask >> shift;
    // Adding 1 to an unbroken run carries past its top and leaves no common bit: 0x1F & 0x20 is 0.
    // A hole stops the carry: 0xF0F0 gives the run 0xF0F, and 0xF0F & 0xF10 is 0xF00, so it is
    // refused.
    if (run & (run + 1)) return false;
    out->mask = mask;
    out->shift = shift;
    out->bits = __builtin_popcount(mask);
    return true;
}

struct TMasks {
    TChannel red, green, blue;
    bool Is(uint32_t r, uint32_t g, uint32_t b) const { return red.mask == r && green.mask == g && blue.mask == b; }
};

// `words` holds 12 bytes: the red, green and blue masks, little-endian. All three have to be
// present, since MakeChannel refuses 0; an alpha mask is not looked at.
ErrName ReadMasks(const uint8_t* words, int bits, TMasks* out) {
    const uint32_t r = LoadLE32(words), g = LoadLE32(words + 4), b = LoadLE32(words + 8);
    // 64-bit, because shifting a 32-bit 1 by 32 places is undefined; for 32-bit pixels the limit
    // comes out as 0xFFFFFFFF.
    const uint64_t limit = (uint64_t{1} << bits) - 1;
    if (!MakeChannel(r, &out->red) || !MakeChannel(g, &out->green) || !MakeChannel(b, &out->blue) || r > limit ||
        g > limit || b > limit || (r & g) || (r & b) || (g & b))
        return Refuse(ERR_BMP_BADFILEFORMAT,
                      "the colour masks (red %08X, green %08X, blue %08X) are not three separate runs of bits "
                      "inside a %d-bit pixel",
                      r, g, b, bits);
    return nullptr;
}

// Rewrites every pixel of a 16- or 32-bit block from the file's masks into 5-5-5 or blue, green,
// red, 0.
void ApplyMasks(uint8_t* p, uint32_t rowBytes, int32_t width, int32_t height, int bits, const TMasks& m) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* q = p + uint64_t{rowBytes} * y;
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 16) {
                const uint32_t v = LoadLE16(q + 2 * x);
                StoreLE16(q + 2 * x, static_cast<uint16_t>((m.red.Take(v, 5) << 10) | (m.green.Take(v, 5) << 5) |
                                                           m.blue.Take(v, 5)));
            } else {
                const uint32_t v = LoadLE32(q + 4 * x);
                q[4 * x] = static_cast<uint8_t>(m.blue.Take(v, 8));
                q[4 * x + 1] = static_cast<uint8_t>(m.green.Take(v, 8));
                q[4 * x + 2] = static_cast<uint8_t>(m.red.Take(v, 8));
                q[4 * x + 3] = 0;
            }
        }
    }
}

// Rows are numbered as stored in the file (row 0 is the bottom one of a bottom-up picture).
ErrName CheckIndices(const uint8_t* p, uint32_t rowBytes, int32_t width, int32_t height, uint32_t colours,
                     bool bottomUp) {
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The 64-bit product keeps the offset from overflowing before it is added to the
            // pointer.
            const uint8_t v = p[uint64_t{rowBytes} * y + x];
            if (v >= colours)
                return Refuse(ERR_BMP_BADFILEFORMAT,
                              "pixel %d, %d uses colour %u but the colour table has only %u entries", x,
                              bottomUp ? height - 1 - y : y, v, colours);
        }
    return nullptr;
}

// Decodes an 8-bit run-length stream into bottom-up rows of `rowBytes` (zero where the stream
// skips). `*used` receives the bytes up to and with the end mark.
ErrName DecodeRle8(const uint8_t* s, size_t size, uint8_t* out, uint32_t rowBytes, int32_t width, int32_t height,
                   uint32_t colours, size_t* used) {
    // The jumps and early row ends of the stream write nothing, so the pixels they pass over keep
    // the 0 set here.
    std::memset(out, 0, uint64_t{rowBytes} * height);
    size_t at = 0;
    int32_t x = 0, y = 0;
    // Both helpers see the current `at`, `x` and `y` by reference. The loop moves these on after
    // its checks, so a message names the start of the faulty code pair.
    auto tooFar = [&](uint32_t count) {
        return Refuse(ERR_BMP_BADFILEFORMAT,
                      "the run-length data at byte %zu writes %u pixels at %d, %d, past the picture's %d x %d", at,
                      count, x, height - 1 - y, width, height);
    };
    auto badIndex = [&](uint32_t v) {
        return Refuse(ERR_BMP_BADFILEFORMAT,
                      "the run-length data at byte %zu uses colour %u but the colour table has only %u entries", at,
                      v, colours);
    };
    for (;;) {
        // `at` moves on by lengths already found to fit, so it stays at or below `size` and this
        // subtraction cannot wrap.
        if (size - at < 2) {
            if (y >= height) break;  // the end mark left out after the last row
            return Refuse(ERR_BMP_BADFILEFORMAT, "the run-length data ends at row %d of %d without its end mark",
                          y, height);
        }
        const uint8_t a = s[at], b = s[at + 1];
        if (a) {
            // A run may end exactly at the right edge, but it does not flow into the next row. `y`
            // equals `height` once the last row has ended, and from there a run would write past
            // the buffer.
            if (y >= height || a > width - x) return tooFar(a);
            // With `colours` 0 there is no table to compare with, so any index is accepted.
            if (colours && b >= colours) return badIndex(b);
            std::memset(out + uint64_t{rowBytes} * y + x, b, a);
            x += a;
            at += 2;
        } else if (b == 0) {  // end of the row
            // Keeps `y` from passing `height`, which the subtraction in the jump case and the row
            // offsets rely on.
            if (y >= height) return tooFar(0);
            x = 0;
            ++y;
            at += 2;
        } else if (b == 1) {  // end of the picture
            at += 2;
            break;
        } else if (b == 2) {  // jump right and up
            if (size - at < 4) return Refuse(ERR_BMP_BADFILEFORMAT, "the run-length data is cut inside a jump");
            const uint8_t dx = s[at + 2], dy = s[at + 3];
            // A jump may land on the right edge or just past the last row. Nothing is written
            // there, and the next run is refused by its own check.
            if (dx > width - x || dy > height - y) return tooFar(0);
            x += dx;
            y += dy;
            at += 4;
        } else {  // b pixels as they are, padded to a whole 16-bit word
            // The two code bytes, the pixels and a pad byte for odd counts: 5 pixels take 2 + 5 +
            // 1 = 8 bytes.
            const size_t len = 2 + b + (b & 1);
            if (size - at < len)
                return Refuse(ERR_BMP_BADFILEFORMAT, "the run-length data is cut inside a run of %u pixels", b);
            if (y >= height || b > width - x) return tooFar(b);
            for (uint32_t i = 0; i < b; ++i)
                if (colours && s[at + 2 + i] >= colours) return badIndex(s[at + 2 + i]);
            std::memcpy(out + uint64_t{rowBytes} * y + x, s + at + 2, b);
            x += b;
            at += len;
        }
    }
    *used = at;
    return nullptr;
}

// The reads up to the colour table follow one another without a seek, so their order must match
// the file's layout. `*out` is set just before the successful return; on an earlier return the
// smart pointers free what they still hold.
ErrName ReadInto(CFile* file, CBitmap** out, bool headerOnly) {
    // The BMP need not begin at the start of the file: its data offset counts from here, so the
    // seeks below add `start`.
    const uint64_t start = file->GetPos();
    uint8_t fh[kFileHeader];
    if (ErrName err = file->Read(fh, kFileHeader)) return Refuse(err, "the file is shorter than a BMP file header");
    if (!((fh[0] == 'B' && fh[1] == 'M') || (fh[0] == 'M' && fh[1] == 'B')))
        return Refuse(ERR_BMP_BADFILEFORMAT, "not a BMP file (it does not start with \"BM\")");
    const uint32_t dataOffset = LoadLE32(fh + 10);
    uint8_t sizeField[4];
    if (ErrName err = file->Read(sizeField, 4)) return Refuse(err, "the file ends inside its BMP header");
    const uint32_t infoSize = LoadLE32(sizeField);
    // The range also protects `info`: the smallest header covers the fields read below, and the
    // largest just fits the buffer.
    if (infoSize < kMinInfo || infoSize > kMaxInfo)
        return Refuse(ERR_BMP_BADFILEFORMAT,
                      "an info header of %u bytes: this program reads BMP headers of 40 to 124 bytes", infoSize);
    uint8_t info[kMaxInfo];
    // The size field goes back in front, so offsets into `info` count from the start of the info
    // header.
    std::memcpy(info, sizeField, 4);
    if (ErrName err = file->Read(info + 4, infoSize - 4)) return Refuse(err, "the file ends inside its BMP header");

    const uint64_t fileSize = file->GetSize();
    // Stays at 0 instead of wrapping if the start position lies past the reported size.
    const uint64_t available = fileSize > start ? fileSize - start : 0;
    const int32_t width = static_cast<int32_t>(LoadLE32(info + 4));
    const int32_t heightField = static_cast<int32_t>(LoadLE32(info + 8));
    const int bits = LoadLE16(info + 14);
    const uint32_t compression = LoadLE32(info + 16);
    // The lower bound on the height has to come before the negation below, which would overflow
    // for the most negative 32-bit value.
    if (width < 1 || width > 32767 || heightField == 0 || heightField < -32767 || heightField > 32767)
        return Refuse(ERR_BMP_BADFILEFORMAT, "a picture of %d x %d pixels (1 to 32767 each way are read)", width,
                      heightField);
    const int32_t height = heightField < 0 ? -heightField : heightField;
    const bool bottomUp = heightField > 0;

    int type = 0;
    // The depth is judged before the compression, so a 4-bit run-length file is refused here, for
    // its depth.
    switch (bits) {
    case 8: type = PIXEL_INDEX8; break;
    case 16: type = PIXEL_555; break;
    case 24: type = PIXEL_RGB24; break;
    case 32: type = PIXEL_RGB32; break;
    default:
        return Refuse(ERR_BMPBADTYPE, "a picture of %d bits per pixel%s: this program reads 8, 16, 24 and 32 bits",
                      bits, compression == kRle4 ? " (4-bit run-length)" : "");
    }
    // The masks of a 40-byte header follow it, before the colour table.
    uint64_t headersEnd = uint64_t{kFileHeader} + infoSize;
    TMasks masks;
    bool convert = false;
    switch (compression) {
    case kPlain: break;
    case kRle8:
        if (bits != 8)
            return Refuse(ERR_BMP_BADFILEFORMAT, "8-bit run-length compression on a picture of %d bits", bits);
        if (!bottomUp)
            return Refuse(ERR_BMP_BADFILEFORMAT, "a run-length picture stored top-down (a negative height)");
        break;
    case kRle4:
        return Refuse(ERR_BMPBADTYPE, "4-bit run-length compression: this program reads 8, 16, 24 and 32 bits");
    case kBitFields: {
        if (bits != 16 && bits != 32)
            return Refuse(ERR_BMP_BADFILEFORMAT, "colour masks on a picture of %d bits (only 16 and 32 take them)",
                          bits);
        uint8_t words[12];
        if (infoSize >= kInfoWithMasks) {
            std::memcpy(words, info + 40, 12);
        } else {
            if (ErrName err = file->Read(words, 12)) return Refuse(err, "the file ends inside its colour masks");
            headersEnd += 12;
        }
        if (ErrName err = ReadMasks(words, bits, &masks)) return err;
        // Masks that already match the bitmap's own layout need no rewriting, so the pixels stay
        // as read, including bits outside the three masks.
        convert = bits == 16 ? !masks.Is(0x7C00, 0x03E0, 0x001F) : !masks.Is(0xFF0000, 0xFF00, 0xFF);
        break;
    }
    case kJpeg: return Refuse(ERR_BMPBADTYPE, "a BMP holding a JPEG picture: this program reads uncompressed BMPs");
    case kPng: return Refuse(ERR_BMPBADTYPE, "a BMP holding a PNG picture: this program reads uncompressed BMPs");
    default:
        return Refuse(ERR_BMPBADTYPE,
                      "compression %u: this program reads uncompressed BMPs, 8-bit run-length ones and colour masks",
                      compression);
    }

    // Once this holds, neither `dataOffset - headersEnd` nor `available - dataOffset` below can
    // wrap.
    if (dataOffset < headersEnd || dataOffset > available)
        return Refuse(ERR_BMP_BADFILEFORMAT, "the pixel data offset %u lies %s", dataOffset,
                      dataOffset < headersEnd ? "inside the headers" : "past the end of the file");
    // The table's length comes from the gap before the pixels, not from the header's own count:
    // with a 40-byte header and pixels at 78 it is (78 - 54) / 4 = 6 entries. The limit that
    // follows applies to the gap at any depth.
    const uint32_t colours = static_cast<uint32_t>((dataOffset - headersEnd) / 4);
    if (colours > kPaletteMaxCount)
        return Refuse(ERR_BMP_BADFILEFORMAT, "a colour table of %u entries (at most 256)", colours);
    // Rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes, stored as 16.
    const uint64_t row = (uint64_t(width) * (bits / 8) + 3) / 4 * 4;
    if (row > 32767)
        return Refuse(ERR_BMP_BADFILEFORMAT, "rows of %llu bytes (at most 32767)", static_cast<unsigned long long>(row));
    // A run-length stream has no length known in advance, so DecodeRle8 finds out by itself
    // whether it is cut. A header-only read does not need the pixels at all.
    if (!headerOnly && compression != kRle8 && row * height > available - dataOffset)
        return Refuse(ERR_BMP_BADFILEFORMAT, "the pixels are cut short: %llu bytes of %llu",
                      static_cast<unsigned long long>(available - dataOffset),
                      static_cast<unsigned long long>(row * height));

    std::unique_ptr<CPalette> palette;
    if (!headerOnly && type == PIXEL_INDEX8 && colours > 0) {
        palette = std::make_unique<CPalette>();
        if (ErrName err = palette->SetSize(colours)) return Refuse(err, "no memory for the colour table");
        std::vector<uint8_t> table(colours * 4);
        // The file still stands right behind the headers, and behind the masks if they followed
        // them, which is where the table begins.
        if (ErrName err = file->Read(table.data(), colours * 4)) return Refuse(err, "the colour table cannot be read");
        for (uint32_t i = 0; i < colours; ++i) {
            const TColor c{table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]};
            palette->SetEntry(i, &c);
        }
    }
    // 0 switches the index checks off, both for direct-colour pixels and for 8-bit files without a
    // table.
    const uint32_t checkColours = type == PIXEL_INDEX8 ? colours : 0;

    auto bitmap = std::make_unique<CBitmap>();
    // After release() this function no longer frees the palette; it belongs with the bitmap from
    // here. The direction makes the bitmap's rows run as the file's do, so the pixel block can be
    // read without turning it over.
    if (ErrName err = bitmap->Create(width, height, type, palette.release(), bottomUp ? -1 : 1, 0))
        return Refuse(err, "no memory for a picture of %d x %d pixels", width, height);
    if (!headerOnly) {
        // Skips whatever lies between the table and the pixels.
        if (ErrName err = file->Seek(static_cast<int32_t>(start + dataOffset), FILE_SEEK_BEGIN))
            return Refuse(err, "the pixel data cannot be reached");
        uint8_t* p = bitmap->Lock();
        if (!p) return Refuse(ERR_LOCKFAIL, "the picture's memory cannot be locked");
        // From here failures are collected in `err` instead of returned, so that Unlock runs on
        // every way out.
        ErrName err = nullptr;
        if (compression == kRle8) {
            // The longest sensible stream: every pixel a run of its own, every row ended, and the end mark.
            const uint64_t most = 2 * uint64_t(width) * height + 4 * uint64_t(height) + 4;
            // For a 5 x 3 picture the limit is 2 * 15 + 4 * 3 + 4 = 46 bytes. Taking the smaller
            // figure bounds the buffer by the picture as well as by the rest of the file, and
            // bytes beyond it are not looked at.
            std::vector<uint8_t> stream(std::min<uint64_t>(most, available - dataOffset));
            size_t used = 0;
            err = file->Read(stream.data(), static_cast<uint32_t>(stream.size()));
            // Called for its text alone, since `err` already holds the name to return.
            if (err) Refuse(err, "the run-length data cannot be read");
            if (!err) err = DecodeRle8(stream.data(), stream.size(), p, static_cast<uint32_t>(row), width, height,
                                       checkColours, &used);
            // The buffer may have taken in bytes that follow the picture, so the file is put back
            // to just after the end mark.
            if (!err) err = file->Seek(static_cast<int32_t>(start + dataOffset + used), FILE_SEEK_BEGIN);
        } else {
            err = file->Read(p, bitmap->Size());
            if (err) Refuse(err, "the pixels cannot be read");
            // The index check concerns 8-bit pictures and the conversion 16- and 32-bit ones, so
            // at most one of the two runs.
            if (!err && checkColours)
                err = CheckIndices(p, static_cast<uint32_t>(row), width, height, checkColours, bottomUp);
            if (!err && convert) ApplyMasks(p, static_cast<uint32_t>(row), width, height, bits, masks);
        }
        bitmap->Unlock();
        if (err) return err;
    }
    *out = bitmap.release();
    return nullptr;
}

}  // namespace

// The pointer goes into the thread's own string, so copy the text if it must outlive the next read
// on this thread.
const char* BitmapReadProblem() {
    return t_Problem.c_str();
}

// The caller owns the returned bitmap. A null file is refused like a bad one, with its reason
// stored.
CBitmap* ReadBitmap(CFile* file, const char** outErr, bool headerOnly) {
    CBitmap* bitmap = nullptr;
    t_Problem.clear();
    ErrName err = file ? ReadInto(file, &bitmap, headerOnly) : Refuse(ERR_NOBMPFILE, "no file to read the picture from");
    if (outErr) *outErr = err;
    return err ? nullptr : bitmap;
}

ErrName WriteBitmap(CFile* file, CBitmap* bitmap, int direction) {
    if (!file) return ERR_NOBMPFILE;
    if (!bitmap) return ERR_BADPARAMS;
    // Has to come before the header is built, since the sign of the height and the order of the
    // rows in memory both follow the orientation. The caller's bitmap stays turned afterwards.
    if (direction) bitmap->SetOrientation(direction);
    CPalette* pal = bitmap->Palette();
    const uint32_t n = pal ? pal->Count() : 0;
    // 14 bytes of file header and 40 of info header. Fields not set below stay 0, among them the
    // compression, which marks plain pixels.
    uint8_t h[54] = {};
    h[0] = 'B';
    h[1] = 'M';
    StoreLE32(h + 2, 54 + 4 * n + bitmap->Size());
    // With 6 palette entries the pixels start at 54 + 24 = 78, from which ReadInto gets the 6
    // back.
    StoreLE32(h + 10, 54 + 4 * n);
    StoreLE32(h + 14, 40);
    StoreLE32(h + 18, static_cast<uint32_t>(bitmap->Width()));
    // A negative pitch means bottom-up rows in memory, which BMP marks by a positive height.
    StoreLE32(h + 22, static_cast<uint32_t>(bitmap->Pitch() < 0 ? bitmap->Height() : -bitmap->Height()));
    StoreLE16(h + 26, 1);
    StoreLE16(h + 28, static_cast<uint16_t>(bitmap->BitsPerPixel()));
    StoreLE32(h + 46, n);
    StoreLE32(h + 50, n);
    if (ErrName err = file->Write(h, sizeof h)) return err;
    if (ErrName err = pal ? pal->WriteEntriesBGRA(file) : nullptr) return err;
    if (!bitmap->Size()) return nullptr;
    uint8_t* p = bitmap->Lock();
    if (!p) return ERR_LOCKFAIL;
    // The bytes past each row's pixels (the row's padding to four bytes, and any extra bytes
    // after the rows) hold whatever the memory held: the file gets zeros there, so that one
    // picture is always written as the same bytes.
    const size_t pitch = static_cast<size_t>(bitmap->Pitch() < 0 ? -bitmap->Pitch() : bitmap->Pitch());
    const size_t used = static_cast<size_t>(bitmap->Width()) * static_cast<size_t>(bitmap->BitsPerPixel() / 8);
    const size_t rows = pitch * static_cast<size_t>(bitmap->Height());
    ErrName err = nullptr;
    // The memory can go out as it is only if the rows have no padding and nothing follows the last
    // one.
    if (used == pitch && rows == bitmap->Size()) {
        err = file->Write(p, bitmap->Size());
    } else {
        // Starts as zeros and receives just the pixel bytes. Rows are copied in memory order, so
        // the orientation does not matter here.
        std::vector<uint8_t> bytes(bitmap->Size(), 0);
        for (size_t y = 0; y < static_cast<size_t>(bitmap->Height()); ++y)
            std::memcpy(bytes.data() + y * pitch, p + y * pitch, used);
        err = file->Write(bytes.data(), bitmap->Size());
    }
    bitmap->Unlock();
    return err;
}

CBitmap* ReadBitmapPath(const char* path, const char** outErr, bool headerOnly) {
    ErrName err = nullptr;
    t_Problem.clear();
    std::unique_ptr<CFile> file = FileOpen(path, FILE_READ, &err);
    if (!file) {
        // Puts a name in place of a missing one, so a failed open cannot look like success to the
        // caller.
        if (outErr) *outErr = err ? err : ERR_FILENOTFOUND;
        return nullptr;
    }
    return ReadBitmap(file.get(), outErr, headerOnly);
}

ErrName WriteBitmapPath(const char* path, CBitmap* bitmap, int direction) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!file) return err ? err : ERR_OPENFAIL;
    if (ErrName w = WriteBitmap(file.get(), bitmap, direction)) return w;
    // The flush result is passed on, so a failure that shows up only at this point still reaches
    // the caller.
    return file->Flush();
}

void InstallBitmapLoaders() {
    // Starts from the hooks in force and replaces two of them, so the others survive the call.
    TGraphicsLoaders loaders = GetGraphicsLoaders();
    loaders.loadBitmapFile = [](const char* path, ErrName* outErr, uint32_t flags) -> CObject* {
        // Any nonzero flag asks for a header-only read.
        return ReadBitmapPath(path, outErr, flags != 0);
    };
    loaders.saveBitmapFile = [](const char* path, CObject* bitmap, uint32_t flags) -> ErrName {
        CBitmap* b = ZrCast<CBitmap>(bitmap);
        if (!b) return ERR_BADPARAMS;
        // The flags carry the direction as a signed number: 0xFFFFFFFF arrives as -1 and 0 leaves
        // the rows as they are.
        return WriteBitmapPath(path, b, static_cast<int32_t>(flags));
    };
    SetGraphicsLoaders(loaders);
}
