// The Ogg container and the Vorbis codec, loaded when a program first calls into them.
//
// The sound files' reader, the sound maker and the movies call Ogg and Vorbis by their own
// names; this file defines those names, so that no program links the four libraries and a
// program that plays and makes no sound (the developer tool's quick commands) does not load
// them at start: the encoder's library alone brings some 3,300 relocations. The first call of a
// function opens its library by the soname Debian's package installs (the libraries it needs
// come with it) and looks the function up by name; its type is the one the headers declare.
// When a library cannot be loaded, every function answers failure: -1 for numbers, null
// pointers, nothing for the others.

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
// Only the functions: the header's static callback tables are of no use here.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "platform/lazy_library.h"

#include <type_traits>

namespace {

os::LazyLibrary g_Ogg("libogg.so.0", RTLD_LOCAL);
os::LazyLibrary g_Codec("libvorbis.so.0", RTLD_LOCAL);
os::LazyLibrary g_File("libvorbisfile.so.3", RTLD_LOCAL);
os::LazyLibrary g_Encoder("libvorbisenc.so.2", RTLD_LOCAL);

template <class R> R Missing() {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else if constexpr (!std::is_void_v<R>) return static_cast<R>(-1);
}

}  // namespace

// Each function resolved once, on its first call.
#define ZR_FORWARD(LIB, R, NAME, PARAMS, ARGS)                                                       \
    R NAME PARAMS {                                                                                \
        static const auto fn = reinterpret_cast<decltype(&::NAME)>(LIB.Symbol(#NAME));               \
        return fn ? fn ARGS : Missing<R>();                                                         \
    }

ZR_FORWARD(g_Ogg, int, ogg_page_bos, (const ogg_page* og), (og))
ZR_FORWARD(g_Ogg, void, ogg_page_checksum_set, (ogg_page* og), (og))
ZR_FORWARD(g_Ogg, int, ogg_page_eos, (const ogg_page* og), (og))
ZR_FORWARD(g_Ogg, ogg_int64_t, ogg_page_granulepos, (const ogg_page* og), (og))
ZR_FORWARD(g_Ogg, int, ogg_page_serialno, (const ogg_page* og), (og))
ZR_FORWARD(g_Ogg, int, ogg_stream_clear, (ogg_stream_state* os), (os))
ZR_FORWARD(g_Ogg, int, ogg_stream_flush, (ogg_stream_state* os, ogg_page* og), (os, og))
ZR_FORWARD(g_Ogg, int, ogg_stream_init, (ogg_stream_state* os, int serialno), (os, serialno))
ZR_FORWARD(g_Ogg, int, ogg_stream_packetin, (ogg_stream_state* os, ogg_packet* op), (os, op))
ZR_FORWARD(g_Ogg, int, ogg_stream_packetout, (ogg_stream_state* os, ogg_packet* op), (os, op))
ZR_FORWARD(g_Ogg, int, ogg_stream_packetpeek, (ogg_stream_state* os, ogg_packet* op), (os, op))
ZR_FORWARD(g_Ogg, int, ogg_stream_pagein, (ogg_stream_state* os, ogg_page* og), (os, og))
ZR_FORWARD(g_Ogg, int, ogg_stream_pageout, (ogg_stream_state* os, ogg_page* og), (os, og))
ZR_FORWARD(g_Ogg, char*, ogg_sync_buffer, (ogg_sync_state* oy, long size), (oy, size))
ZR_FORWARD(g_Ogg, int, ogg_sync_clear, (ogg_sync_state* oy), (oy))
ZR_FORWARD(g_Ogg, int, ogg_sync_init, (ogg_sync_state* oy), (oy))
ZR_FORWARD(g_Ogg, int, ogg_sync_pageout, (ogg_sync_state* oy, ogg_page* og), (oy, og))
ZR_FORWARD(g_Ogg, int, ogg_sync_wrote, (ogg_sync_state* oy, long bytes), (oy, bytes))
ZR_FORWARD(g_File, int, ov_clear, (OggVorbis_File* vf), (vf))
ZR_FORWARD(g_File, int, ov_fopen, (const char* path, OggVorbis_File* vf), (path, vf))
ZR_FORWARD(g_File, vorbis_info*, ov_info, (OggVorbis_File* vf, int link), (vf, link))
ZR_FORWARD(g_File, int, ov_open_callbacks, (void* datasource, OggVorbis_File* vf, const char* initial, long ibytes, ov_callbacks callbacks), (datasource, vf, initial, ibytes, callbacks))
ZR_FORWARD(g_File, int, ov_pcm_seek, (OggVorbis_File* vf, ogg_int64_t pos), (vf, pos))
ZR_FORWARD(g_File, ogg_int64_t, ov_pcm_total, (OggVorbis_File* vf, int i), (vf, i))
ZR_FORWARD(g_File, long, ov_read, (OggVorbis_File* vf, char* buffer, int length, int bigendianp, int word, int sgned, int* bitstream), (vf, buffer, length, bigendianp, word, sgned, bitstream))
ZR_FORWARD(g_Codec, int, vorbis_analysis, (vorbis_block* vb, ogg_packet* op), (vb, op))
ZR_FORWARD(g_Codec, int, vorbis_analysis_blockout, (vorbis_dsp_state* v, vorbis_block* vb), (v, vb))
ZR_FORWARD(g_Codec, float**, vorbis_analysis_buffer, (vorbis_dsp_state* v, int vals), (v, vals))
ZR_FORWARD(g_Codec, int, vorbis_analysis_headerout, (vorbis_dsp_state* v, vorbis_comment* vc, ogg_packet* op, ogg_packet* op_comm, ogg_packet* op_code), (v, vc, op, op_comm, op_code))
ZR_FORWARD(g_Codec, int, vorbis_analysis_init, (vorbis_dsp_state* v, vorbis_info* vi), (v, vi))
ZR_FORWARD(g_Codec, int, vorbis_analysis_wrote, (vorbis_dsp_state* v, int vals), (v, vals))
ZR_FORWARD(g_Codec, int, vorbis_bitrate_addblock, (vorbis_block* vb), (vb))
ZR_FORWARD(g_Codec, int, vorbis_bitrate_flushpacket, (vorbis_dsp_state* vd, ogg_packet* op), (vd, op))
ZR_FORWARD(g_Codec, int, vorbis_block_clear, (vorbis_block* vb), (vb))
ZR_FORWARD(g_Codec, int, vorbis_block_init, (vorbis_dsp_state* v, vorbis_block* vb), (v, vb))
ZR_FORWARD(g_Codec, void, vorbis_comment_clear, (vorbis_comment* vc), (vc))
ZR_FORWARD(g_Codec, void, vorbis_comment_init, (vorbis_comment* vc), (vc))
ZR_FORWARD(g_Codec, void, vorbis_dsp_clear, (vorbis_dsp_state* v), (v))
ZR_FORWARD(g_Encoder, int, vorbis_encode_init_vbr, (vorbis_info* vi, long channels, long rate, float base_quality), (vi, channels, rate, base_quality))
ZR_FORWARD(g_Codec, void, vorbis_info_clear, (vorbis_info* vi), (vi))
ZR_FORWARD(g_Codec, void, vorbis_info_init, (vorbis_info* vi), (vi))
ZR_FORWARD(g_Codec, int, vorbis_synthesis, (vorbis_block* vb, ogg_packet* op), (vb, op))
ZR_FORWARD(g_Codec, int, vorbis_synthesis_blockin, (vorbis_dsp_state* v, vorbis_block* vb), (v, vb))
ZR_FORWARD(g_Codec, int, vorbis_synthesis_headerin, (vorbis_info* vi, vorbis_comment* vc, ogg_packet* op), (vi, vc, op))
ZR_FORWARD(g_Codec, int, vorbis_synthesis_idheader, (ogg_packet* op), (op))
ZR_FORWARD(g_Codec, int, vorbis_synthesis_init, (vorbis_dsp_state* v, vorbis_info* vi), (v, vi))
ZR_FORWARD(g_Codec, int, vorbis_synthesis_pcmout, (vorbis_dsp_state* v, float* **pcm), (v, pcm))
ZR_FORWARD(g_Codec, int, vorbis_synthesis_read, (vorbis_dsp_state* v, int samples), (v, samples))

#undef ZR_FORWARD
