/*
 * Turns each movie description into an Ogg file with Theora pictures and, when one is named, a
 * Vorbis soundtrack. MakeArtMovies handles the sources one at a time: ParseMovie fills a TMovie,
 * RenderFlight plays the game and collects one TYuvFrame per picture, and Encode packs frames and
 * samples into the bytes given to WriteArtFiles. Encoding starts only after the whole flight
 * succeeded, so the complete frame list is in memory at that point. RenderFlight changes
 * process-wide state (working folder, mounts, started program) and undoes it before returning, so
 * flights must run one after another. Failures come back as false with a reason in `why`, and the
 * first one ends the run.
 */
#include "art_movie.h"

#include "art_output.h"
#include "messages.h"
#include "statements.h"

#include "app/game_ports.h"
#include "app/program.h"
#include "app/theora_dynamic.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "game/map/map.h"
#include "session/basic_game.h"
#include "session/headless_game.h"
#include "sound/sound_maker.h"
#include "view/map_view.h"
#include "view/terrain/terrain_drawing.h"
#include "view/view_drawables.h"
#include "view/view_render.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace art_movie_detail {

namespace fs = std::filesystem;

// One stretch of the flight. Both end points are view centres, and `frames` counts the pictures of
// this leg including the ones at its two ends.
struct TLeg {
    int32_t fromX = 0, fromY = 0, toX = 0, toY = 0, frames = 0;
};

// The parsed description. quality, serial and tick start at usable values; an empty out, settings
// or legs means the statement was not given, which ParseMovie tests at its end. An empty sound
// means a silent movie, and fade 0 means no fades.
struct TMovie {
    std::string out;
    int32_t width = 0, height = 0, fps = 0, quality = 32;
    int32_t serial = 1;
    std::string settings;
    int32_t tick = 1;
    std::vector<TLeg> legs;
    int32_t fade = 0;
    std::string sound;
    // The legs alone decide the movie's length: the game's tick count, the fades and the
    // completeness check in RenderFlight all rest on this sum.
    int32_t Frames() const {
        int32_t n = 0;
        for (const TLeg& l : legs) n += l.frames;
        return n;
    }
};

// A picture in 4:2:0 Y'CbCr planes, the frame's size rounded up to 16.
struct TYuvFrame {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> y, cb, cr;
};

// Reads in binary so the bytes arrive unchanged. An empty file counts as read and gives empty
// text, which is then left to the parser to judge.
bool ReadText(const fs::path& p, std::string* text) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

// Judges the text of the path alone, without touching the disk. Backslashes and colons are refused
// on every platform, so a description means the same everywhere.
bool StaysBelow(const std::string& path) {
    if (path.empty() || fs::path(path).is_absolute() || path.find('\\') != std::string::npos ||
        path.find(':') != std::string::npos)
        return false;
    // Whole path parts are compared, so "a/../b" is refused while a name such as "a..b" passes.
    for (const fs::path& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

// Accepts a decimal number only if it uses up the whole text and lies in lo..hi. A number too big
// for long is clamped by strtol to the type's limit, which then fails the range test. *out is
// written only on success, so a refused value leaves the caller's default alone.
bool Number(const std::string& text, int32_t lo, int32_t hi, int32_t* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol stops at once on the terminating zero, so *end would
    // look like a complete parse with value 0.
    if (text.empty() || *end || v < lo || v > hi) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Splits at the first comma, so "100,-50" gives 100 and -50, while "1,2,3" fails because "2,3" is
// not a whole number. *x may already be set when the y part is refused.
bool Point(const std::string& text, int32_t* x, int32_t* y) {
    const size_t comma = text.find(',');
    return comma != std::string::npos && Number(text.substr(0, comma), -65536, 65536, x) &&
           Number(text.substr(comma + 1), -65536, 65536, y);
}

// Fills *m statement by statement. A repeated leg adds to the flight, whereas a repeated statement
// of another kind overwrites the values it names. On failure *m may be partly filled and should
// not be used.
bool ParseMovie(const std::string& text, TMovie* m, std::string* why) {
    const bool read = ForEachStatement(text, [&](int line, const std::string& kind, std::istringstream& words) {
        auto bad = [&](const std::string& what) {
            *why = "line " + std::to_string(line) + ": " + what;
            return false;
        };
        // All pairs of the statement are gathered first, so keys may come in any order. A key
        // given twice keeps its last value.
        std::map<std::string, std::string> values;
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos || eq == 0) return bad("'" + word + "' is no key=value");
            // Only the first '=' separates, so a value may itself contain '='. Values cannot
            // contain spaces, since the words were split at them.
            values[word.substr(0, eq)] = word.substr(eq + 1);
        }
        // Hands out a value and removes it from the map. Whatever is left once the statement has
        // taken its keys is therefore a key it does not know.
        auto take = [&](const char* key, std::string* out) {
            auto it = values.find(key);
            if (it == values.end()) return false;
            *out = it->second;
            values.erase(it);
            return true;
        };
        std::string v, w;
        if (kind == "movie") {
            if (!take("out", &m->out) || !StaysBelow(m->out)) return bad("movie needs out= below the folder");
            if (!take("width", &v) || !Number(v, 16, 2048, &m->width) || m->width % 2) return bad("width is 16..2048, even");
            if (!take("height", &v) || !Number(v, 16, 2048, &m->height) || m->height % 2)
                return bad("height is 16..2048, even");
            if (!take("fps", &v) || !Number(v, 1, 60, &m->fps)) return bad("fps is 1..60");
            if (take("quality", &v) && !Number(v, 0, 63, &m->quality)) return bad("quality is 0..63");
            // The upper limit is one below the largest int32_t because Encode gives the sound
            // stream serial + 1, which must still fit.
            if (take("serial", &v) && !Number(v, 1, 0x7FFFFFFE, &m->serial)) return bad("serial is a positive number");
        } else if (kind == "game") {
            if (!take("settings", &m->settings) || !StaysBelow(m->settings)) return bad("game needs settings= below the folder");
            if (!take("tick", &v) || !Number(v, 1, 100000, &m->tick)) return bad("tick is 1..100000");
        } else if (kind == "leg") {
            // A fresh leg is filled and appended only when its points and its count were all
            // accepted.
            TLeg leg;
            if (!take("from", &v) || !Point(v, &leg.fromX, &leg.fromY) || !take("to", &w) || !Point(w, &leg.toX, &leg.toY))
                return bad("leg needs from=X,Y and to=X,Y");
            if (!take("frames", &v) || !Number(v, 1, 3600, &leg.frames)) return bad("frames is 1..3600");
            m->legs.push_back(leg);
        } else if (kind == "fade") {
            if (!take("frames", &v) || !Number(v, 0, 3600, &m->fade)) return bad("fade needs frames=N");
        } else if (kind == "sound") {
            if (!take("file", &m->sound) || !StaysBelow(m->sound)) return bad("sound needs file= below the folder");
        } else {
            return bad("unknown statement");
        }
        if (!values.empty()) return bad("unknown key " + values.begin()->first);
        return true;
    });
    if (!read) return false;
    // A movie statement that was accepted has also set width, height and fps, so a non-empty out
    // vouches for them; in the same way settings vouches for tick.
    if (m->out.empty() || m->settings.empty() || m->legs.empty()) {
        *why = "movie, game and at least one leg are needed";
        return false;
    }
    // Each leg is limited to 3600 by itself, so the sum needs a check of its own.
    if (m->Frames() > 3600) {
        *why = "more than 3600 pictures";
        return false;
    }
    return true;
}

// The view centre of picture k of a leg: eased in and out (3t^2 - 2t^3), integers only.
void LegPoint(const TLeg& leg, int32_t k, int32_t* x, int32_t* y) {
    // n is the number of steps, one less than the pictures, so the last picture lands exactly on
    // the end point. A leg of one picture uses n = 1 to avoid dividing by zero and shows its start
    // point.
    const int64_t n = leg.frames > 1 ? leg.frames - 1 : 1, t = k;
    // Example: from 0 to 100 in 5 pictures gives n = 4 and n^3 = 64. Picture 1 has 3*1*4 - 2*1 =
    // 10, so 100 * 10 / 64 = 15; picture 2 has 32, giving 50; picture 4 has 64, giving 100. The
    // 64-bit type matters: with 3600 pictures n^3 alone is beyond 32 bits.
    const int64_t eased = 3 * t * t * n - 2 * t * t * t;  // of n^3
    const int64_t n3 = n * n * n;
    *x = leg.fromX + static_cast<int32_t>((leg.toX - leg.fromX) * eased / n3);
    *y = leg.fromY + static_cast<int32_t>((leg.toY - leg.fromY) * eased / n3);
}

// The map view flying over the running game: made at the first picture, moved for each one, and
// dropped after the last, while the game still runs (its drawables follow the game's objects).
struct TFlightView {
    // Members are destroyed in reverse order of declaration, so even without Drop the drawables go
    // first and the view last. Keep this order.
    std::unique_ptr<CZRView> view;
    std::unique_ptr<CZRTerrainDrawing> terrain;
    std::unique_ptr<CZRViewDrawables> drawables;

    // One picture centred on (cx, cy), w x h, in 555.
    std::unique_ptr<CBitmap> Draw(int32_t cx, int32_t cy, int32_t w, int32_t h, ErrName* err) {
        // Right and bottom are inclusive, hence the -1: cx = 100 with w = 320 gives -60..259,
        // which is 320 columns.
        const TRect rect{cx - w / 2, cy - h / 2, cx - w / 2 + w - 1, cy - h / 2 + h - 1};
        // Built on the first call because the map and the game exist only once the game is
        // running. If either is missing, or the map has no terrain, the view simply gets no
        // background.
        if (!view) {
            view = std::make_unique<CZRView>(rect);
            CZRMap* map = GetCurrentMap();
            CZRBasicGame* game = GetCurrentGame();
            if (map && map->GetTerrain() && game) {
                terrain = std::make_unique<CZRTerrainDrawing>(*map->GetTerrain(), game->terrainLayers,
                                                              game->terrainLayerCount, nullptr);
                terrain->LoadTransitionMasks();
                view->SetBackground(terrain.get());
            }
            drawables = std::make_unique<CZRViewDrawables>(*view);
        }
        // The view is moved first, since the terrain takes its rectangle from the view's visible
        // one; the drawables are brought up to date last, just before the picture is rendered.
        view->Draw(rect);
        if (terrain) terrain->SetViewRect(view->GetVisibleRect());
        drawables->Update();
        return RenderView(*view, err);
    }
    void Drop() {
        // The drawables were built on the view, and the view points at the terrain as its
        // background. So the drawables go first, then the background is detached, and only then
        // are terrain and view deleted. Calling this twice does no harm.
        drawables.reset();
        if (view) view->SetBackground(nullptr);
        terrain.reset();
        view.reset();
    }
};

// 555 picture to 4:2:0 studio-range Y'CbCr, `level` of 256 towards black (the fades).
void ToYuv(CBitmap& b, int32_t level, TYuvFrame* f) {
    const int32_t w = b.Width(), h = b.Height();
    // Rounds up to the next multiple of 16: 1080 becomes 1088, and 1088 stays.
    f->w = (w + 15) & ~15;
    f->h = (h + 15) & ~15;
    // 16 for light and 128 for both colours is black in studio range. The rows and columns added
    // by the rounding keep these values where no picture pixel is written, and the whole frame
    // stays black if the bitmap cannot be locked.
    f->y.assign(static_cast<size_t>(f->w) * f->h, 16);
    f->cb.assign(static_cast<size_t>(f->w / 2) * (f->h / 2), 128);
    f->cr.assign(f->cb.size(), 128);
    // The picture's light once, 8 bits a channel, its last row and column repeated to even sizes.
    const int32_t ew = w + (w & 1), eh = h + (h & 1);
    std::vector<int32_t> red(static_cast<size_t>(ew) * eh), green(red.size()), blue(red.size());
    uint8_t* base = b.Lock();
    if (!base) return;
    // std::min repeats the last row and column, so the 2 x 2 averaging below always finds four
    // pixels even when a size is odd.
    for (int32_t y = 0; y < eh; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(b.AddressIn(base, 0, std::min(y, h - 1)));
        for (int32_t x = 0; x < ew; ++x) {
            const uint32_t p = row[std::min(x, w - 1)];
            const int32_t r5 = p >> 10 & 31, g5 = p >> 5 & 31, b5 = p & 31;
            const size_t i = static_cast<size_t>(y) * ew + x;
            // Copying the top bits into the low ones stretches 0..31 over the full 0..255: 31
            // gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. Level 256 leaves the value as it is;
            // level 128 turns 255 into 127.
            red[i] = ((r5 << 3) | (r5 >> 2)) * level / 256;
            green[i] = ((g5 << 3) | (g5 >> 2)) * level / 256;
            blue[i] = ((b5 << 3) | (b5 >> 2)) * level / 256;
        }
    }
    b.Unlock();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * ew + x;
            // Weights in 256ths, with +128 for rounding. White gives (220 * 255 + 128) >> 8 = 219,
            // plus 16 is 235; black gives 16. The target row uses the padded width f->w, the
            // source row ew.
            f->y[static_cast<size_t>(y) * f->w + x] =
                static_cast<uint8_t>(((66 * red[i] + 129 * green[i] + 25 * blue[i] + 128) >> 8) + 16);
        }
    for (int32_t y = 0; y < eh / 2; ++y)
        for (int32_t x = 0; x < ew / 2; ++x) {
            const size_t i = static_cast<size_t>(2 * y) * ew + 2 * x, j = i + ew;
            // Each colour sample covers a 2 x 2 block: i is its upper left pixel and j the one
            // below it.
            const int32_t sr = (red[i] + red[i + 1] + red[j] + red[j + 1]) / 4;
            const int32_t sg = (green[i] + green[i + 1] + green[j] + green[j + 1]) / 4;
            const int32_t sb = (blue[i] + blue[i + 1] + blue[j] + blue[j + 1]) / 4;
            const size_t c = static_cast<size_t>(y) * (f->w / 2) + x;
            // The three weights add up to 0 in both formulas, so any grey gives exactly 128. Pure
            // blue gives (112 * 255 + 128) >> 8 = 112, so cb becomes 240.
            f->cb[c] = static_cast<uint8_t>(((-38 * sr - 74 * sg + 112 * sb + 128) >> 8) + 128);
            f->cr[c] = static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb + 128) >> 8) + 128);
        }
}

// The pictures of the flight over the game, played without a window from the root.
bool RenderFlight(const fs::path& root, const TMovie& m, std::vector<TYuvFrame>* frames, std::string* why) {
    std::error_code ec;
    const fs::path back = fs::current_path(ec);
    // The folder is mounted as "." and the settings path is relative, so the process has to stand
    // in the root while the game plays. The old folder was noted beforehand for the way back.
    if (chdir(root.string().c_str()) != 0) {
        *why = "cannot enter the folder";
        return false;
    }
    InitMounts(kDefaultMountCapacity);
    bool ok = MountOSFolder("", ".") == nullptr;
    if (!ok) *why = "cannot mount the folder";
    if (ok) {
        if (ErrName err = StartProgram()) {
            *why = std::string("the game module cannot start (") + err + ")";
            ok = false;
        }
    }
    if (ok) {
        InstallProgramPorts();
        const int32_t total = m.Frames();
        TZRHeadlessRun run;
        run.settingsFile = m.settings;
        // The game must run up to the last picture's tick: tick = 10 with 5 pictures needs 14
        // ticks, showing 10, 11, 12, 13 and 14.
        run.ticks = static_cast<uint32_t>(m.tick + total - 1);
        ErrName drawErr = nullptr;
        TFlightView flight;
        run.onTick = [&](const TZRTickReport& t) {
            const int64_t k = static_cast<int64_t>(t.tick) - m.tick;
            // Requiring the frame count to equal k takes each picture once and in order. If a tick
            // were left out, no later picture would match, and the count check after the run would
            // report it. After a drawing error the game plays on but nothing more is drawn.
            if (k < 0 || k >= total || drawErr || static_cast<int64_t>(frames->size()) != k) return;
            // Walks the legs, taking off the length of each one passed: with legs of 10 and 20
            // pictures, picture 12 is number 2 of the second leg.
            int32_t left = static_cast<int32_t>(k), cx = 0, cy = 0;
            for (const TLeg& leg : m.legs) {
                if (left < leg.frames) {
                    LegPoint(leg, left, &cx, &cy);
                    break;
                }
                left -= leg.frames;
            }
            std::unique_ptr<CBitmap> picture = flight.Draw(cx, cy, m.width, m.height, &drawErr);
            // The view must go while the game's objects still exist, so it is dropped inside the
            // callback, both after the last picture and on a failure.
            if (!picture || k + 1 == total) flight.Drop();
            if (!picture) {
                if (!drawErr) drawErr = ERR_ALLOCFAIL;
                return;
            }
            // The fades: a share of 256 of the picture's light.
            int32_t level = 256;
            if (m.fade > 0) {
                // edge counts from 1 at the nearer end of the movie. With fade = 3 and 10 pictures
                // the levels are 64, 128, 192, then 256, and they fall the same way at the end;
                // dividing by fade + 1 keeps the outermost pictures from being fully black.
                const int64_t edge = std::min<int64_t>(k + 1, total - k);
                if (edge <= m.fade) level = static_cast<int32_t>(256 * edge / (m.fade + 1));
            }
            frames->emplace_back();
            ToYuv(*picture, level, &frames->back());
        };
        const ErrName err = RunHeadlessGame(run);
        // A game that ended before the last picture took its objects with it: the view's
        // drawables would reach into them, so they are let go rather than deleted.
        if (flight.view) {
            (void)flight.drawables.release();
            (void)flight.terrain.release();
            (void)flight.view.release();
        }
        RemoveProgramPorts();
        // The game's own error is named in preference to a drawing error. A run without errors can
        // still have ended early, which only the frame count shows.
        if (err || drawErr) {
            *why = std::string("the game did not play (") + (err ? err : drawErr) + ")";
            ok = false;
        } else if (static_cast<int32_t>(frames->size()) != total) {
            *why = "the game ended after " + std::to_string(frames->size()) + " of " + std::to_string(total) + " pictures";
            ok = false;
        }
    }
    // Reached on failure as well, so the next movie starts from the same state. The shutdown runs
    // opposite to the start: ports, program, mounts, folder.
    StopProgram();
    FreeMounts();
    // The failed return is reported only if all went well before, so that an earlier reason is not
    // overwritten.
    if (chdir(back.string().c_str()) != 0 && ok) {
        *why = "cannot go back to the working folder";
        ok = false;
    }
    return ok;
}

// A finished page waiting for the merge in Encode, with the time used to order it against the
// other stream's pages.
struct TPage {
    double end = 0;  // seconds at the page's last granule
    std::string bytes;
};

// Copies header and body at once, because the pointers in an ogg_page refer to the stream's own
// buffers and hold only until its next use.
void AppendPage(const ogg_page& page, std::string* out) {
    out->append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out->append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// The Ogg file: the pictures' and the sound's first header pages, their other headers, then the
// data pages of both merged by time.
bool Encode(const TMovie& m, const std::vector<TYuvFrame>& frames, const std::vector<int16_t>& pcm, uint32_t rate,
            uint16_t channels, float soundQuality, std::string* bytes, std::string* why) {
    // The frame size is the padded one of the planes, the pic size the part to be shown. frames
    // must not be empty; RenderFlight ensures this by delivering exactly Frames() pictures, at
    // least one.
    th_info ti;
    ZR_THEORA(th_info_init)(&ti);
    ti.frame_width = static_cast<ogg_uint32_t>(frames[0].w);
    ti.frame_height = static_cast<ogg_uint32_t>(frames[0].h);
    ti.pic_width = static_cast<ogg_uint32_t>(m.width);
    ti.pic_height = static_cast<ogg_uint32_t>(m.height);
    ti.pic_x = ti.pic_y = 0;
    ti.fps_numerator = static_cast<ogg_uint32_t>(m.fps);
    ti.fps_denominator = 1;
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = TH_PF_420;
    // A target bitrate of 0 makes Theora encode by the quality value instead.
    ti.target_bitrate = 0;
    ti.quality = m.quality;
    // The low 6 bits of a picture's granule position count the pictures since the last keyframe,
    // the higher bits identify that keyframe.
    ti.keyframe_granule_shift = 6;
    th_enc_ctx* enc = ZR_THEORA(th_encode_alloc)(&ti);
    ZR_THEORA(th_info_clear)(&ti);
    if (!enc) {
        *why = "the picture encoder refuses the format";
        return false;
    }
    const bool withSound = !pcm.empty();
    vorbis_info vi;
    // Info and comment are set up even for a silent movie, so their clearing at the end needs no
    // condition. The dsp state and the block exist only with sound and are cleared only then.
    vorbis_info_init(&vi);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    if (withSound) {
        if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), soundQuality) != 0) {
            vorbis_comment_clear(&vc);
            vorbis_info_clear(&vi);
            ZR_THEORA(th_encode_free)(enc);
            *why = "the sound encoder refuses the sound's rate or channels";
            return false;
        }
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
    }
    ogg_stream_state video, sound;
    ogg_stream_init(&video, m.serial);
    ogg_stream_init(&sound, m.serial + 1);
    std::string out;
    ogg_page page;
    ogg_packet packet;

    // Headers: each stream's first header alone on its first page, pictures first.
    th_comment tc;
    ZR_THEORA(th_comment_init)(&tc);
    int first = 1;
    while (ZR_THEORA(th_encode_flushheader)(enc, &tc, &packet) > 0) {
        ogg_stream_packetin(&video, &packet);
        // Flushing right after the first packet forces it onto a page of its own; the remaining
        // picture headers stay queued until the sound's first page is written.
        if (first) {
            while (ogg_stream_flush(&video, &page)) AppendPage(page, &out);
            first = 0;
        }
    }
    ZR_THEORA(th_comment_clear)(&tc);
    ogg_packet vh0, vh1, vh2;
    if (withSound) {
        vorbis_analysis_headerout(&vd, &vc, &vh0, &vh1, &vh2);
        ogg_stream_packetin(&sound, &vh0);
        while (ogg_stream_flush(&sound, &page)) AppendPage(page, &out);
        ogg_stream_packetin(&sound, &vh1);
        ogg_stream_packetin(&sound, &vh2);
    }
    while (ogg_stream_flush(&video, &page)) AppendPage(page, &out);
    if (withSound)
        while (ogg_stream_flush(&sound, &page)) AppendPage(page, &out);

    // The pictures' pages, with the time their last picture ends.
    std::vector<TPage> videoPages, soundPages;
    auto takeVideoPages = [&](bool flush) {
        // pageout yields a page only when enough data has gathered, which suits the running loop;
        // flush forces out the rest at the end.
        while (flush ? ogg_stream_flush(&video, &page) : ogg_stream_pageout(&video, &page)) {
            TPage p;
            // A page that ends no picture (a picture spread over pages) keeps the time before it.
            const ogg_int64_t granule = ogg_page_granulepos(&page);
            p.end = granule >= 0 ? ZR_THEORA(th_granule_time)(enc, granule) : videoPages.empty() ? 0 : videoPages.back().end;
            AppendPage(page, &p.bytes);
            videoPages.push_back(std::move(p));
        }
    };
    bool failed = false;
    for (size_t i = 0; i < frames.size() && !failed; ++i) {
        const TYuvFrame& f = frames[i];
        th_ycbcr_buffer buffer;
        // Planes are stored without gaps, so the stride equals the width. Their sizes must match
        // the frame size given at setup, or the encoder refuses the picture.
        buffer[0] = th_img_plane{f.w, f.h, f.w, const_cast<unsigned char*>(f.y.data())};
        buffer[1] = th_img_plane{f.w / 2, f.h / 2, f.w / 2, const_cast<unsigned char*>(f.cb.data())};
        buffer[2] = th_img_plane{f.w / 2, f.h / 2, f.w / 2, const_cast<unsigned char*>(f.cr.data())};
        if (ZR_THEORA(th_encode_ycbcr_in)(enc, buffer) != 0) {
            failed = true;
            break;
        }
        // Marks the final picture so that its packet carries the end-of-stream flag. Its packets
        // must be drained before the next picture goes in.
        const int last = i + 1 == frames.size();
        while (ZR_THEORA(th_encode_packetout)(enc, last, &packet) > 0) ogg_stream_packetin(&video, &packet);
        takeVideoPages(false);
    }
    takeVideoPages(true);

    // The sound's pages.
    if (withSound && !failed) {
        // pcm holds the channels interleaved, so this is the number of samples per channel. 2500
        // of them go in as 1024, 1024 and 452, followed by a write of 0.
        const size_t total = pcm.size() / channels;
        size_t done = 0;
        bool end = false;
        while (!end) {
            const size_t n = std::min<size_t>(1024, total - done);
            if (n == 0) {
                // A write of 0 tells Vorbis that the sound is over; the loop below then still
                // collects the last blocks before `end` stops the outer loop.
                vorbis_analysis_wrote(&vd, 0);
            } else {
                float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
                for (size_t i = 0; i < n; ++i)
                    for (uint16_t c = 0; c < channels; ++c) buffer[c][i] = pcm[(done + i) * channels + c] / 32768.0f;
                vorbis_analysis_wrote(&vd, static_cast<int>(n));
                done += n;
            }
            while (vorbis_analysis_blockout(&vd, &vb) == 1) {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                    ogg_stream_packetin(&sound, &packet);
                    while (ogg_stream_pageout(&sound, &page)) {
                        TPage p;
                        // A Vorbis granule position counts samples per channel, so dividing by the
                        // rate gives seconds, comparable with the pictures' times.
                        p.end = static_cast<double>(ogg_page_granulepos(&page)) / rate;
                        AppendPage(page, &p.bytes);
                        soundPages.push_back(std::move(p));
                    }
                }
            }
            if (n == 0) end = true;
        }
        while (ogg_stream_flush(&sound, &page)) {
            TPage p;
            p.end = static_cast<double>(ogg_page_granulepos(&page)) / rate;
            AppendPage(page, &p.bytes);
            soundPages.push_back(std::move(p));
        }
    }
    // Merged by time, the sound first on a tie, so that a reader never waits long for either.
    size_t a = 0, v = 0;
    while (a < soundPages.size() || v < videoPages.size()) {
        // Example: sound pages ending at 0.5 and 1.0 and picture pages at 0.4 and 1.0 come out as
        // picture 0.4, sound 0.5, sound 1.0, picture 1.0. The tests for a used-up list come before
        // the indexing and must stay there.
        const bool takeSound = v == videoPages.size() || (a < soundPages.size() && soundPages[a].end <= videoPages[v].end);
        out += takeSound ? soundPages[a++].bytes : videoPages[v++].bytes;
    }
    // Also reached after a refused picture, so everything is released before `failed` is looked
    // at. Vorbis wants its info cleared after the block and dsp state that use it.
    ogg_stream_clear(&video);
    ogg_stream_clear(&sound);
    if (withSound) {
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
    }
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    ZR_THEORA(th_encode_free)(enc);
    if (failed) {
        *why = "the picture encoder refused a picture";
        return false;
    }
    *bytes = std::move(out);
    return true;
}

}  // namespace art_movie_detail

// Each movie is fully played and encoded with `check` too, since the comparison needs the finished
// bytes. A missing source folder gives an empty list and answers 0.
int MakeArtMovies(const std::filesystem::path& root, bool check, int* differ) {
    using namespace art_movie_detail;
    *differ = 0;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(root / "movies" / "src", ec))
        if (e.is_regular_file() && e.path().extension() == ".movie") files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the order of work and messages the same on
    // every machine.
    std::sort(files.begin(), files.end());
    // Made absolute before any flight changes the working folder. The plain root still serves for
    // reading and writing here, because RenderFlight returns to the old folder.
    const fs::path absoluteRoot = fs::absolute(root, ec);
    for (const fs::path& src : files) {
        const std::string name = fs::relative(src, root, ec).generic_string();
        std::string text, why;
        TMovie m;
        if (!ReadText(src, &text)) return ReportFailure("art", name, ERR_READFAIL, "cannot be read");
        if (!ParseMovie(text, &m, &why)) return ReportFailure("art", name, ERR_INVALIDFORMAT, why.c_str());
        std::vector<int16_t> pcm;
        uint32_t rate = 0;
        uint16_t channels = 0;
        float soundQuality = 0;
        // The soundtrack is made before the flight, so a bad sound description is reported without
        // playing the game first. Without one pcm stays empty, which Encode takes as a silent
        // movie.
        if (!m.sound.empty()) {
            std::string soundText;
            TSoundDescription d;
            if (!ReadText(root / m.sound, &soundText)) return ReportFailure("art", m.sound, ERR_READFAIL, "cannot be read");
            if (!ParseSoundDescription(soundText, &d, &why)) return ReportFailure("art", m.sound, ERR_INVALIDFORMAT, why.c_str());
            pcm = RenderSound(d);
            rate = d.rate;
            channels = d.channels;
            soundQuality = d.quality;
        }
        std::vector<TYuvFrame> frames;
        if (!RenderFlight(absoluteRoot, m, &frames, &why)) return ReportFailure("art", name, ERR_INVALIDFORMAT, why.c_str());
        TArtFile file{m.out, {}};
        if (!Encode(m, frames, pcm, rate, channels, soundQuality, &file.bytes, &why)) return ReportFailure("art", name, ERR_INVALIDFORMAT, why.c_str());
        if (int rc = WriteArtFiles(root, {file}, check, name.c_str(), differ)) return rc;
    }
    if (check) std::printf("%zu movies checked, %d differ\n", files.size(), *differ);
    return 0;
}
