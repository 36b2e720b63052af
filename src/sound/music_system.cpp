/*
 * Plays sounds on channels, each with its own mixer bus, and removes them once the mixer reports
 * their end. Load reads a file into a clip with a fresh segment id; Play gives both to the mixer
 * and links the sound into the channel's list. Mixer notices wake a thread that posts an event to
 * the engine's queue, and handling that event drains the notices and finds their sounds by id. The
 * music lock guards channels and lists; the post lock guards the queue pointer and the posted
 * flag. Without a queue, no events are posted.
 */
#include "sound/music_system.h"

#include "engine/core/log.h"
#include "engine/core/text.h"
#include "engine/graphics/event_queue.h"
#include "platform/audio_output.h"
#include "sound/file_stream.h"
#include "sound/ogg_stream.h"
#include "sound/sound_errors.h"
#include "sound/wave_reader.h"

#include <cstring>

ZR_IMPLEMENT_CLASS(CMusicSystem, CObject, "CMusicSystem")

namespace music_system_detail {

CMusicSystem* g_pMusicSystem = nullptr;
// Starts at 1 because FindChannelBySegment takes 0 as no segment.
std::atomic<uint64_t> g_NextSegment{1};

// The open modes of the two streams: read, others may read (and, for plain files, write).
constexpr uint16_t kOggOpenMode = 65;
constexpr uint16_t kWaveOpenMode = 193;
constexpr auto kNoticeWait = std::chrono::milliseconds(1000);
constexpr int32_t kPathTypeShared = 30000;
constexpr int kLastChannelSlot = 99;  // slot 100 stays empty

void LogError(ErrName err) { LogMessage("DirectMusic error: %s", err); }

// Null both without a system and before its mixer is made, so callers need a single check.
CAudioMixer* MixerOf() { return g_pMusicSystem ? g_pMusicSystem->Mixer() : nullptr; }

}  // namespace music_system_detail

using namespace music_system_detail;

// One thread takes this lock again in nested calls, as when Play calls Download, so it has to be
// recursive.
CCritSect& GetMusicLock() {
    static CCritSect lock;
    return lock;
}

CMusicSystem* GetMusicSystem() { return g_pMusicSystem; }

// ---- CMusicSound

CMusicSound::~CMusicSound() {
    CCritSectLock lock(GetMusicLock());
    // A long list is taken apart here, not through nested destructors.
    std::unique_ptr<CMusicSound> next = std::move(m_pNext);
    while (next) next = std::move(next->m_pNext);
    m_Segment.reset();
}

ErrName CMusicSound::Load(const char* fileName) {
    CCritSectLock lock(GetMusicLock());
    std::unique_ptr<ISoundStream> stream;
    const size_t length = fileName ? std::strlen(fileName) : 0;
    if (length >= 4) {
        const char* ending = fileName + length - 4;
        if (StrCompareNoCase(ending, ".ogg") == 0) stream = std::make_unique<COggIStream>(fileName, kOggOpenMode);
        else if (StrCompareNoCase(ending, ".wav") == 0) stream = std::make_unique<CFileIStream>(fileName, kWaveOpenMode);
    }
    // Remains the answer for a null name, an unknown ending such as ".mp3" and a file that did not
    // open.
    ErrName err = ERR_SOUNDFAIL;
    auto clip = std::make_shared<TAudioClip>();
    if (stream && stream->IsOpen()) err = ReadWave(*stream, clip.get());
    if (err) {
        LogMessage("DirectMusic error: Cannot create stream: %s", fileName ? fileName : "");
        LogError(err);
        return err;
    }
    // Clip, id and name change only after a complete read, so a failed Load leaves an earlier clip
    // in place.
    m_Segment = std::move(clip);
    m_SegmentId = g_NextSegment++;
    m_Name = fileName;
    return nullptr;
}

// Only checks that a clip is loaded and the channel has a bus; the mixer gets the clip in Play.
ErrName CMusicSound::Download(CMusicChannel* channel) {
    CCritSectLock lock(GetMusicLock());
    if (!m_Segment || !channel || channel->Bus() < 0) return ERR_SOUNDFAIL;
    return nullptr;
}

// Makes the same check as Download and releases nothing itself. The loops that empty a channel use
// the answer to decide whether RemoveSound can be called.
ErrName CMusicSound::Unload(CMusicChannel* channel) { return Download(channel); }

ErrName CMusicSound::SetLoop(bool loop) {
    CCritSectLock lock(GetMusicLock());
    if (!m_Segment) return ERR_SOUNDFAIL;
    m_Loop = loop;
    return nullptr;
}

// ---- CMusicChannel

CMusicChannel::~CMusicChannel() {
    CCritSectLock lock(GetMusicLock());
    while (CMusicSound* head = m_pSounds.get()) {
        // The head stays in the list when Unload fails, so going on would loop forever; the reset
        // below frees what is left.
        if (head->Unload(this)) break;
        RemoveSound(head);
    }
    m_pSounds.reset();
    if (CAudioMixer* mixer = MixerOf()) mixer->CloseBus(m_Bus);
    m_Bus = -1;
}

// On success the channel owns the sound and the caller's pointer is null; on failure the caller
// keeps the sound.
ErrName CMusicChannel::Play(std::unique_ptr<CMusicSound>& sound, uint32_t flags) {
    CCritSectLock lock(GetMusicLock());
    // A sound already in a list cannot be linked a second time.
    ErrName err = !sound ? ERR_BADPARAMS : sound->m_Linked ? ERR_SOUNDFAIL : sound->Download(this);
    if (err) {
        LogError(err);
        return err;
    }
    // The flag only switches looping on: a sound set to loop earlier still loops without it.
    if (flags & MUSIC_PLAY_LOOP) sound->SetLoop(true);
    const bool primary = ((flags ^ MUSIC_PLAY_SECONDARY) & MUSIC_PLAY_SECONDARY) == 0;
    CAudioMixer* mixer = MixerOf();
    if (!mixer || !mixer->Play(m_Bus, sound->m_Segment, sound->m_SegmentId, sound->m_Loop, primary)) {
        sound->Unload(this);
        LogError(ERR_AUDIO_NOTINIT);
        return ERR_AUDIO_NOTINIT;
    }
    sound->m_Linked = true;
    // New sounds go to the front, so the head of the list is the one started last.
    sound->m_pNext = std::move(m_pSounds);
    m_pSounds = std::move(sound);
    return nullptr;
}

ErrName CMusicChannel::RemoveSound(CMusicSound* sound) {
    CCritSectLock lock(GetMusicLock());
    // Walks the owning pointers rather than the sounds, so the head and a later sound are unlinked
    // in the same way.
    std::unique_ptr<CMusicSound>* link = &m_pSounds;
    while (*link && link->get() != sound) link = &(*link)->m_pNext;
    // A null sound, or one from another channel, runs to the end of the list and fails with
    // nothing changed.
    if (!sound || !*link) {
        LogError(ERR_SOUNDFAIL);
        return ERR_SOUNDFAIL;
    }
    std::unique_ptr<CMusicSound> gone = std::move(*link);
    *link = std::move(gone->m_pNext);
    // The sound is out of the list but still alive here, because its segment id is needed to stop
    // it. After the reset below, the caller's pointer is dangling.
    if (CAudioMixer* mixer = MixerOf()) mixer->Stop(m_Bus, gone->m_SegmentId);
    gone.reset();
    return nullptr;
}

ErrName CMusicChannel::SetVolume(int32_t volume) {
    CCritSectLock lock(GetMusicLock());
    CAudioMixer* mixer = MixerOf();
    if (!mixer || m_Bus < 0) return ERR_AUDIO_NOTINIT;
    // Volume counts hundredths of a decibel: 0 is full level, and -1000 gives 10^(-1000/2000),
    // about 0.316 of the amplitude.
    mixer->SetVolume(m_Bus, volume);
    return nullptr;
}

ErrName CMusicChannel::SetPan(int32_t pan) {
    CCritSectLock lock(GetMusicLock());
    CAudioMixer* mixer = MixerOf();
    if (!mixer || m_Bus < 0) return ERR_AUDIO_NOTINIT;
    // A pan of 0 leaves both sides equal, and 10000 silences the left side.
    mixer->SetPan(m_Bus, pan);
    return nullptr;
}

// Takes no lock, so the caller must hold the music lock for as long as it uses the answer.
CMusicSound* CMusicChannel::FindSound(uint64_t segment) const {
    for (CMusicSound* s = m_pSounds.get(); s; s = s->Next())
        if (s->Segment() == segment) return s;
    return nullptr;
}

// ---- CMusicSystem

// Receives the engine event that the notification thread posts.
class CMusicSystem::CNoticeTarget : public IEventTarget {
public:
    explicit CNoticeTarget(CMusicSystem* owner) : m_Owner(owner) {}
    intptr_t OnEvent(TEvent*) override {
        {
            std::lock_guard<std::mutex> hold(m_Owner->m_PostLock);
            // Cleared before the delivery, so that a notice arriving while it runs can post
            // another event instead of being left waiting.
            m_Owner->m_Posted = false;
        }
        m_Owner->DeliverNotifications();
        return 0;
    }

private:
    CMusicSystem* m_Owner;
};

CMusicSystem::CMusicSystem() : m_Target(std::make_unique<CNoticeTarget>(this)) {
    CCritSectLock lock(GetMusicLock());
    g_pMusicSystem = this;
}

CMusicSystem::~CMusicSystem() {
    {
        CCritSectLock lock(GetMusicLock());
        // Channels go while the mixer and the global pointer still stand, because their
        // destructors stop sounds and close buses through them.
        for (int i = 0; i < kChannelSlots - 1; ++i) m_Channels[i].reset();
    }
    // The device stops pulling before the mixer goes; the thread never takes the music lock.
    m_Output.reset();
    // Set before the wake, so that the thread finds it on waking and leaves without sitting out
    // its wait of up to 1000 ms.
    m_Stop = true;
    if (m_Mixer) m_Mixer->Wake();
    if (m_Thread.joinable()) m_Thread.join();
    // With the thread joined nothing more can be posted, so this clears the last events aimed at
    // m_Target before it is destroyed.
    SetEventQueue(nullptr);
    CCritSectLock lock(GetMusicLock());
    m_Mixer.reset();
    if (g_pMusicSystem == this) g_pMusicSystem = nullptr;
}

ErrName CMusicSystem::Init() { return InitWithDriver(nullptr, nullptr); }

ErrName CMusicSystem::InitWithDriver(const char* driver, const char* device) {
    CCritSectLock lock(GetMusicLock());
    if (m_Mixer) return nullptr;
    m_Mixer = std::make_unique<CAudioMixer>();
    std::string why;
    std::unique_ptr<IAudioOutput> output = OpenSDLAudioOutput(m_Mixer.get(), driver, device, &why);
    if (!output) {
        // An existing mixer counts as initialised, so it is dropped here to let a later call try
        // again.
        m_Mixer.reset();
        LogMessage("DirectMusic error: %s (%s)", ERR_AUDIO_NODEVICE, why.c_str());
        return ERR_AUDIO_NODEVICE;
    }
    return StartWith(std::move(output));
}

// Runs the mixer and the notification thread without an audio device.
ErrName CMusicSystem::InitOffline() {
    CCritSectLock lock(GetMusicLock());
    if (m_Mixer) return nullptr;
    m_Mixer = std::make_unique<CAudioMixer>();
    return StartWith(nullptr);
}

// Needs m_Mixer to exist already, since the new thread waits on it at once.
ErrName CMusicSystem::StartWith(std::unique_ptr<IAudioOutput> output) {
    m_Output = std::move(output);
    m_Stop = false;
    m_Thread = std::thread([this] { NotificationThread(); });
    if (m_Output) m_Output->Start();
    return nullptr;
}

void CMusicSystem::HoldOutput(bool hold) {
    if (m_Output) m_Output->Hold(hold);
}

void CMusicSystem::NotificationThread() {
    uint64_t seen = 0;
    while (!m_Stop) {
        const bool fresh = m_Mixer->WaitForNotices(&seen, kNoticeWait);
        if (m_Stop) break;
        if (!fresh) continue;
        std::lock_guard<std::mutex> hold(m_PostLock);
        // One event delivers all waiting notices, so a second is not posted while the first is
        // under way.
        if (!m_Queue || m_Posted) continue;
        TEvent ev;
        ev.targetKind = EVT_OBJECT;
        ev.target = static_cast<IEventTarget*>(m_Target.get());
        ev.code = kMusicNoticeEvent;
        ev.serial = NextSystemSerial();
        // A full queue loses the post; the next notice posts again.
        if (!m_Queue->Post(ev)) m_Posted = true;
    }
}

void CMusicSystem::SetEventQueue(CEventQueue* queue) {
    std::lock_guard<std::mutex> hold(m_PostLock);
    // Events waiting in the old queue point at m_Target and are withdrawn before the queue is let
    // go.
    if (m_Queue && m_Queue != queue) m_Queue->ClearTarget(static_cast<IEventTarget*>(m_Target.get()));
    m_Queue = queue;
    // A withdrawn event never reaches OnEvent, which would have cleared the flag; left set, it
    // would block every later post.
    m_Posted = false;
}

std::unique_ptr<CMusicChannel> CMusicSystem::NewChannel(uint16_t type) { return std::make_unique<CMusicChannel>(type); }

ErrName CMusicSystem::CreateChannels(uint16_t type, uint16_t count) {
    CCritSectLock lock(GetMusicLock());
    int first = 0;
    while (first < kChannelSlots && m_Channels[first]) ++first;
    for (int i = 0; i < count; ++i) {
        const int index = first + i;
        // With 98 channels in place, a request for 3 fills slots 98 and 99 and fails at 100. The
        // channels already made stay.
        ErrName err = !m_Mixer ? ERR_AUDIO_NOTINIT : index > kLastChannelSlot ? ERR_AUDIO_NOROOM : nullptr;
        std::unique_ptr<CMusicChannel> channel;
        if (!err) {
            channel = NewChannel(type);
            int32_t pathType = channel->GetPathType(type);
            // Path types from 30000 up are stored without that offset: 30006 becomes 6.
            if (pathType >= kPathTypeShared) pathType -= kPathTypeShared;
            const int bus = m_Mixer->OpenBus();
            if (bus < 0) err = ERR_AUDIO_NOROOM;
            channel->m_Bus = bus;
            channel->m_PathType = pathType;
            channel->m_Type = type;
        }
        if (err) {
            LogError(err);
            channel.reset();
            LogMessage("DirectMusic: Error creating channel");
            return err;
        }
        m_Channels[index] = std::move(channel);
    }
    return nullptr;
}

CMusicChannel* CMusicSystem::FindIdleChannel(uint16_t type) {
    CCritSectLock lock(GetMusicLock());
    // CreateChannels fills the slots from the front, so the first empty one ends the search.
    for (int i = 0; i < kChannelSlots && m_Channels[i]; ++i)
        if (m_Channels[i]->Type() == type && !m_Channels[i]->Sounds()) return m_Channels[i].get();
    return nullptr;
}

CMusicChannel* CMusicSystem::FindChannelBySegment(uint64_t segment) {
    CCritSectLock lock(GetMusicLock());
    if (segment == 0) return nullptr;
    for (int i = 0; i < kChannelSlots && m_Channels[i]; ++i)
        if (m_Channels[i]->FindSound(segment)) return m_Channels[i].get();
    return nullptr;
}

void CMusicSystem::StopChannel(uint16_t index) {
    CCritSectLock lock(GetMusicLock());
    CMusicChannel* channel = GetChannel(index);
    if (!channel || !channel->Sounds()) return;
    m_Mixer->Stop(channel->Bus(), channel->Sounds()->Segment());
    // The head is fetched anew on each pass, because removing a sound frees it.
    while (CMusicSound* head = channel->Sounds()) {
        ErrName err = head->Unload(channel);
        if (!err) err = channel->RemoveSound(head);
        if (err) {
            // Taken out anyway, so that the loop ends.
            LogError(err);
            std::unique_ptr<CMusicSound> gone = std::move(channel->m_pSounds);
            channel->m_pSounds = std::move(gone->m_pNext);
        }
    }
}

void CMusicSystem::StopChannelsOfType(uint16_t type) {
    CCritSectLock lock(GetMusicLock());
    for (int i = 0; i < kChannelSlots; ++i)
        if (m_Channels[i] && m_Channels[i]->Type() == type) StopChannel(static_cast<uint16_t>(i));
}

void CMusicSystem::OnSegmentEvent(uint32_t option, CMusicChannel* channel, CMusicSound* sound) {
    (void)option, (void)channel, (void)sound;
}

void CMusicSystem::HandleNotice(const TAudioNotice& notice) {
    // The sound may have been stopped before its notice is handled; the hook is then called with a
    // null channel and sound.
    CMusicChannel* channel = FindChannelBySegment(notice.cookie);
    CMusicSound* sound = channel ? channel->FindSound(notice.cookie) : nullptr;
    OnSegmentEvent(notice.kind, channel, sound);
    if (notice.kind != MUSIC_SEGMENT_END) return;
    // The hook may have stopped the channel or started sounds: look the sound up again.
    channel = FindChannelBySegment(notice.cookie);
    sound = channel ? channel->FindSound(notice.cookie) : nullptr;
    if (!sound) return;
    if (ErrName err = sound->Unload(channel)) {
        LogError(err);
        return;
    }
    // Frees the sound, which makes the channel idle again once its list is empty.
    channel->RemoveSound(sound);
}

void CMusicSystem::DeliverNotifications() {
    CCritSectLock lock(GetMusicLock());
    if (!m_Mixer) return;
    TAudioNotice notices[64];
    // Takes batches of 64 until none is left: 130 waiting notices come as 64, 64 and 2. Notices
    // raised meanwhile are handled in the same call.
    while (size_t n = m_Mixer->TakeNotices(notices, 64))
        for (size_t i = 0; i < n; ++i) HandleNotice(notices[i]);
}
