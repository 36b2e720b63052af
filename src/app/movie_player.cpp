/*
 * Plays a movie by polling. Open decodes the first picture and leaves the mixer's stream paused,
 * and Play fills that stream before letting it run. From then on the window's calls to Advance top
 * up the sound, read the clock through Position and draw the pending picture once it is due.
 * NextFrameDelay says how soon to call again, and IsFinished relies on Advance having met the end
 * of the pictures. m_State is 0 stopped, 1 paused, 2 running, and the clock moves only in 2.
 */
#include "app/movie_player.h"

#include "app/movie_reader.h"
#include "engine/core/log.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/rect_list.h"
#include "platform/audio_mixer.h"
#include "sound/program_sound.h"

#include <algorithm>

namespace movie_player_detail {

// The sound is decoded this far ahead (a share of a second), into a stream of a second's room.
constexpr uint32_t kSoundAheadDivisor = 2;
constexpr uint32_t kSoundPiece = 4096;  // frames decoded at a time
// The wall clock may run ahead of the sound's last played frame by this much between two pulls
// of the device.
constexpr int64_t kBetweenPullsMs = 50;
// A device that takes no frame for this long, with frames queued, has stopped.
constexpr int64_t kStalledMs = 1000;
// Pictures decoded per Advance at most, so that a movie behind its clock lets the window system
// run between its catch-up steps.
constexpr int kDecodesPerAdvance = 4;
// Caps the wait even when no picture is due, so Advance comes back well within the half second of
// sound queued ahead.
constexpr int64_t kMaxFrameDelayMs = 50;

}  // namespace movie_player_detail

using namespace movie_player_detail;

std::unique_ptr<COggMoviePlayer> COggMoviePlayer::Open(const char* path, int32_t width, int32_t height,
                                                       CAudioMixer* mixer, Clock clock, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    // An early return destroys this half-built player, so the destructor must cope with a null
    // reader and a bus of -1.
    std::unique_ptr<COggMoviePlayer> p(new COggMoviePlayer());
    p->m_Path = path ? path : "";
    p->m_Clock = std::move(clock);
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = path ? FileOpen(path, FILE_READ | FILE_SHARE_READ | FILE_SEQUENTIAL, &err) : nullptr;
    if (!file) {
        *why = std::string("the file cannot be opened (") + (err ? err : ERR_FILENOTFOUND) + ")";
        return nullptr;
    }
    p->m_Reader = std::make_unique<CMovieReader>();
    if (!p->m_Reader->Open(std::move(file), why)) return nullptr;
    const TMovieFormat& format = p->m_Reader->Format();
    if (width <= 0 || height <= 0) width = format.width, height = format.height;
    p->m_Dest = MovieDestRect(width, height, format.width, format.height);
    // The rectangle's edges are inclusive: in an 800 x 480 window a 640 x 480 movie lies from 80
    // to 719, and 719 - 80 + 1 = 640.
    const int32_t w = p->m_Dest.right - p->m_Dest.left + 1, h = p->m_Dest.bottom - p->m_Dest.top + 1;
    p->m_Frame = std::make_unique<CBitmap>();
    if (w <= 0 || h <= 0 || p->m_Frame->Create(w, h, PIXEL_555, nullptr, 1)) {
        *why = "no picture of " + std::to_string(w) + " x " + std::to_string(h) + " can be made";
        return nullptr;
    }
    // The first picture must decode, or the file is no movie worth a window.
    if (!p->m_Reader->NextPicture(&p->m_PendingFrame)) {
        *why = "no picture can be decoded";
        return nullptr;
    }
    p->m_Pending = true;
    p->m_LastFrame = p->m_PendingFrame;
    if (mixer && format.soundRate) {
        p->m_Mixer = mixer;
        p->m_Bus = mixer->OpenBus();
        p->m_Rate = format.soundRate;
        p->m_Channels = format.soundChannels;
        if (p->m_Bus >= 0 && mixer->PlayStream(p->m_Bus, p->m_Rate, p->m_Channels, p->m_Rate)) {
            // Held until Play, so that no frame is played, and the clock does not start, while the
            // movie is only open.
            mixer->SetPaused(p->m_Bus, true);
            p->m_SoundMaster = true;
        } else {
            p->LoseSound("no mixer bus is free");
        }
    } else {
        p->m_Reader->DropSound();
    }
    if (!p->m_Reader->SoundNote().empty())
        LogMessage("Movie %s: %s; the pictures play without it", p->m_Path.c_str(), p->m_Reader->SoundNote().c_str());
    // Taken after the last failing return; m_HoldsSound makes the destructor release exactly what
    // was taken.
    HoldProgramSound(true);
    p->m_HoldsSound = true;
    return p;
}

COggMoviePlayer::~COggMoviePlayer() {
    if (m_Mixer && m_Bus >= 0) m_Mixer->CloseBus(m_Bus);
    if (m_Reader && m_Reader->BadPackets())
        LogMessage("Movie %s: %u damaged packets skipped", m_Path.c_str(), m_Reader->BadPackets());
    if (m_HoldsSound) HoldProgramSound(false);
}

const CBitmap* COggMoviePlayer::Picture() const { return m_HavePicture ? m_Frame.get() : nullptr; }

// Hands the clock to the wall time, which goes on from m_Position and m_WallAnchor; Position
// brings both up to date before it calls this. With m_Bus at -1 the other methods skip the mixer.
void COggMoviePlayer::LoseSound(const char* why) {
    if (m_Mixer && m_Bus >= 0) {
        LogMessage("Movie %s: %s; the pictures go on without the sound", m_Path.c_str(), why);
        m_Mixer->CloseBus(m_Bus);
    }
    m_Bus = -1;
    m_SoundMaster = false;
    m_Waiting.clear();
    m_Reader->DropSound();
}

// More than a getter: each call while running moves m_Position forward, and the max and clamps
// keep it from going back. It may also end the sound's lead or close the bus, so callers must test
// m_Bus afterwards.
int64_t COggMoviePlayer::Position() {
    if (m_State != 2) return m_Position;
    const int64_t now = m_Clock();
    if (m_SoundMaster) {
        const CAudioMixer::TStreamState st = m_Mixer->StreamState(m_Bus);
        if (st.played != m_Played) {
            m_Played = st.played;
            m_PlayedWall = now;
        }
        const int64_t sound = static_cast<int64_t>(st.played * 1000 / m_Rate);
        if (!st.playing) {
            // Played out: the wall clock goes on from the sound's end.
            m_SoundMaster = false;
            m_Position = std::max(m_Position, sound);
            m_WallAnchor = now;
            return m_Position;
        }
        // With nothing played yet and 500 ms gone on the wall clock, this gives 0 + 50 ms. An
        // empty queue adds nothing, since no frame is there to be playing.
        const int64_t between = st.queued ? std::clamp<int64_t>(now - m_PlayedWall, 0, kBetweenPullsMs) : 0;
        m_Position = std::max(m_Position, sound + between);
        // Kept current while the sound leads, so a later change to the wall clock counts only the
        // time since this call.
        m_WallAnchor = now;
        if (st.queued && now - m_PlayedWall > kStalledMs) LoseSound("the sound device took nothing for a second");
        return m_Position;
    }
    m_Position += std::max<int64_t>(0, now - m_WallAnchor);
    m_WallAnchor = now;
    return m_Position;
}

void COggMoviePlayer::FeedSound() {
    if (m_Bus < 0 || m_SoundEof) return;
    const uint32_t ahead = m_Rate / kSoundAheadDivisor;
    uint32_t queued = m_Mixer->StreamState(m_Bus).queued;
    // At 44100 Hz the target is 22050 frames, which six full pieces of 4096 reach (24576).
    while (queued < ahead) {
        if (m_Waiting.empty() && !m_Reader->NextSound(&m_Waiting, kSoundPiece)) {
            m_SoundEof = true;
            m_Mixer->EndStream(m_Bus);
            return;
        }
        const size_t frames = m_Waiting.size() / m_Channels;
        const size_t taken = m_Mixer->QueueStream(m_Bus, m_Waiting.data(), frames);
        // The mixer counts frames, the vector samples, hence the factor. What was not taken stays
        // in front for the next call.
        m_Waiting.erase(m_Waiting.begin(), m_Waiting.begin() + static_cast<ptrdiff_t>(taken * m_Channels));
        if (taken < frames) return;  // the stream's room is full
        queued += static_cast<uint32_t>(taken);
    }
}

void COggMoviePlayer::Play(bool) {
    if (m_State == 2) return;
    if (!m_Started) {
        m_Started = true;
        FeedSound();
    }
    m_State = 2;
    // Both anchors restart here, so time spent paused neither advances the movie nor counts as a
    // stalled device.
    m_WallAnchor = m_PlayedWall = m_Clock();
    if (m_Bus >= 0) m_Mixer->SetPaused(m_Bus, false);
}

void COggMoviePlayer::Pause(bool) {
    // Called for its effect: it books the time up to now while m_State is still 2, after which
    // Position only returns the stored value.
    if (m_State == 2) Position();
    m_State = 1;
    if (m_Bus >= 0) m_Mixer->SetPaused(m_Bus, true);
}

// Hides the picture but rewinds nothing: position and reader stay where they are, and a later Play
// goes on from there.
void COggMoviePlayer::Stop(bool) {
    if (m_State == 2) Position();
    m_State = 0;
    m_HavePicture = false;
    if (m_Bus >= 0) m_Mixer->SetPaused(m_Bus, true);
}

// DrawPicture takes no frame number, so this must run before the next NextPicture replaces the
// decoded picture.
void COggMoviePlayer::ShowPending() {
    m_Reader->DrawPicture(m_Frame.get(), m_Frame->GetBounds());
    m_HavePicture = true;
    m_FrameShown = m_PendingFrame;
    m_Pending = false;
    ++m_Shown;
}

// True only when a new picture was drawn into m_Frame. At 12 pictures a second with frame 1 shown
// and the clock at 384 ms, frames 2 and 3 are dropped because their successors start at 250 and
// 333 ms; frame 4 is drawn, as frame 5 starts at 416.
bool COggMoviePlayer::Advance() {
    if (m_State != 2) return false;
    FeedSound();
    const int64_t now = Position();
    for (int decoded = 0;;) {
        if (!m_Pending) {
            if (m_VideoEnded || decoded == kDecodesPerAdvance) return false;
            ++decoded;
            if (!m_Reader->NextPicture(&m_PendingFrame)) {
                m_VideoEnded = true;
                return false;
            }
            m_Pending = true;
            m_LastFrame = m_PendingFrame;
        }
        if (m_Reader->FrameTimeMs(m_PendingFrame) > now) return false;
        if (m_Reader->FrameTimeMs(m_PendingFrame + 1) <= now) {
            // Late: the next picture is due already; this one is decoded but not drawn.
            ++m_Dropped;
            m_Pending = false;
            continue;
        }
        ShowPending();
        return true;
    }
}

uint32_t COggMoviePlayer::NextFrameDelay() {
    if (m_State != 2) return kSplashPollMs;
    // Nothing pending before the end means Advance used up its decodes while catching up, so it is
    // called again almost at once.
    if (!m_Pending) return m_VideoEnded ? static_cast<uint32_t>(kMaxFrameDelayMs) : 1;
    const int64_t wait = m_Reader->FrameTimeMs(m_PendingFrame) - Position();
    return static_cast<uint32_t>(std::clamp<int64_t>(wait, 1, kMaxFrameDelayMs));
}

bool COggMoviePlayer::IsFinished() {
    if (!m_VideoEnded || m_Pending) return false;
    if (m_Bus >= 0 && m_Mixer->StreamState(m_Bus).playing) return false;
    // The last picture keeps its full time: after frame 47 at 12 a second the end is the start of
    // frame 48, 4000 ms.
    return Position() >= m_Reader->FrameTimeMs(m_LastFrame + 1);
}

void COggMoviePlayer::Draw(CDC* dc, const TRect16& area) {
    if (!dc) return;
    const TRect16 picture = OffsetRect16(m_Dest, area.left, area.top);
    if (!m_HavePicture || Rect16Empty(IntersectRect16(picture, area))) {
        dc->FillRect(area, 0);
        return;
    }
    // Black around the picture: the bands above and below, then left and right of it.
    const TRect16 bands[4] = {
        {area.left, area.top, area.right, static_cast<int16_t>(picture.top - 1)},
        {area.left, static_cast<int16_t>(picture.bottom + 1), area.right, area.bottom},
        {area.left, picture.top, static_cast<int16_t>(picture.left - 1), picture.bottom},
        {static_cast<int16_t>(picture.right + 1), picture.top, area.right, picture.bottom},
    };
    // Bands can be empty or inverted, and the intersection drops those. For the area 10 to 809 and
    // a picture from 90 to 729, the side bands are 10 to 89 and 730 to 809; a picture of full
    // height leaves none above or below.
    for (const TRect16& band : bands)
        if (!Rect16Empty(IntersectRect16(band, area))) dc->FillRect(IntersectRect16(band, area), 0);
    dc->Blit(m_Frame.get(), picture.left, picture.top, m_Frame->Width(), m_Frame->Height(), 0, 0, kNoPixel, nullptr);
}
