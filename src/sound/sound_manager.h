// sound_manager.h -- the game's one sound service: channel types, sound entities and the sounds
// started at map points.
//
// The manager is the music system of the process with the game's rules on top. From "Config.ini"
// it reads whether sound is on ([SoundConfig] Sound, Music, ReverseSpeakers) and how many
// channels each channel type gets ([SoundChannels], keys named by the type table below; the
// counts together are held to 100, the excess logged). It loads every "*.xml" of
// "data/sound entities/" as a sound entity: a named sound with weighted variants, completed to
// 100 percent by a silent entry. CreateSound turns a name (an entity, or a ".wav"/".ogg" file), a
// channel type and a map point into a sound on a chosen channel, with volume and pan from the
// point against the map view, the type's volume percentage and on/off switch.
//
// Volumes are hundredths of a decibel (0 full, -1000 the quietest we use); pans run from -10000
// (left) to 10000 (right).
//
// Threads: everything runs on the main thread. The ends of sounds arrive through the music
// system's posted event (DeliverNotifications), so the terrain ambience restarts its sounds on
// the main thread too. The variant choice draws from the manager's own generator: sound never
// touches the synchronised one.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "sound/music_system.h"
#include "sound/sound_errors.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

class CZRTerrainAmbience;

// Channel type ids (the names are the keys of [SoundChannels] and the entities' "type").
enum : uint16_t {
    kSoundMusic = 1,
    kSoundAmbient = 2,
    kSoundUnitOrder = 3,
    kSoundUnitFight = 4,
    kSoundUnitIdle = 5,
    kSoundUI = 6,
    kSoundSelect = 7,
    kSoundAmbient2 = 8,
    kSoundConvSpeech = 9,
};
constexpr int kSoundTypeSlots = 20;

// Flags of CreateSound.
enum : uint32_t {
    SOUND_FIRST_MUSIC_CHANNEL = 0x100,  // type 1: play on the first music channel whatever plays there
    SOUND_PRIMARY = MUSIC_PLAY_SECONDARY,
    SOUND_LOOP = MUSIC_PLAY_LOOP,
};


// The channel type of a name of the type table (any case), or 0.
uint16_t FindSoundTypeName(const char* name);
// The type table's name of an id, or null.
const char* SoundTypeName(uint16_t type);
// A priority expression: a decimal number, a priority name (any case; unknown 0xFFFF), or an
// expression, a "+" or "-" and a number ("UnitFight - 10" is 3990), in 16 bits.
uint16_t ParseSoundPriority(const char* text);
// A channel type expression: a decimal id, or a type name (any case); anything else 0.
uint16_t ParseSoundType(const char* text);

// One variant of an entity; an empty file stands for silence.
struct TSoundFileEntry {
    std::string file;
    uint16_t frequency = 0;
};

class CZRSoundEntity {
public:
    static constexpr size_t kMaxFiles = 50;
    static constexpr size_t kMaxText = 199;

    // Reads one entity file; its name is the stem of `path`. The reader's error name when the
    // file does not parse (nothing is made).
    static ErrName ReadFile(const char* path, std::unique_ptr<CZRSoundEntity>* out);
    // The same from bytes in memory, named `name`.
    static ErrName ReadBuffer(const char* name, const char* data, size_t size, std::unique_ptr<CZRSoundEntity>* out);

    // The variant for one play, or null for silence. With three or more entries the entry just
    // picked is never picked again at once.
    const TSoundFileEntry* PickSoundFile(std::minstd_rand& random);

    std::string name;
    std::string description;
    uint16_t priority = 0xFFFF;
    uint16_t type = 0;
    std::vector<TSoundFileEntry> files;
    uint16_t lastPick = 0xFFFF;

private:
    // The frequencies completed to 100 percent (see the .cpp).
    void CompleteFrequencies();
};

// Where the player looks: the view rectangle (its horizontal coordinates are map x) and the map
// rectangle it covers.
struct TSoundView {
    TRect view;
    TRect map;
};
// The listener's view, or false without one. The default reads the game's map view; tests and
// tools put their own.
using TSoundViewSource = bool (*)(TSoundView* out);
TSoundViewSource SetSoundViewSource(TSoundViewSource source);
bool GetSoundView(TSoundView* out);

// Volume and pan of a sound at a map point heard from the view (see the .cpp); reverse swaps the
// speakers.
void SoundVolumeAndPan(const TSoundView& view, int32_t x, int32_t y, bool reverse, int32_t* volume, int32_t* pan);

// A channel of the manager: its type's kind of bus, and the volume and pan it was last given.
class CZRSoundChannel : public CMusicChannel {
public:
    explicit CZRSoundChannel(uint16_t type) : CMusicChannel(type) {}
    int32_t GetPathType(uint16_t channelType) override { return channelType == kSoundMusic ? 30001 : 30008; }
    void SetVolumeAndPan(int32_t volume, int32_t pan);
    int32_t Volume() const { return m_Volume; }
    int32_t Pan() const { return m_Pan; }

private:
    int32_t m_Volume = 0;
    int32_t m_Pan = 0;
};

// A sound of the manager: where it plays on the map and on which channel.
class CZRSound : public CMusicSound {
public:
    void SetPosition(int32_t px, int32_t py) {
        x = px;
        y = py;
        hasPosition = px != -1;
    }
    ErrName SetLoop(bool on) override {
        loop = on;
        return CMusicSound::SetLoop(on);
    }

    bool hasPosition = false;
    int32_t x = -1, y = -1;
    uint16_t channel = 0xFFFF;
    uint16_t priority = 0xFFFF;
    uint16_t type = 0;
    bool loop = false;
};

// How the manager reaches its audio.
struct TSoundOutput {
    enum Kind { kDevice, kDriver, kOffline } kind = kDevice;
    std::string driver;  // kDriver: the SDL driver ("disk")
    std::string device;  // kDriver: its device (the disk driver's output file)
};

class CZRSoundManager : public CMusicSystem {
public:
    static constexpr size_t kMaxEntities = 1000;
    static constexpr uint16_t kMaxChannels = 100;

    // Reads "Config.ini" and the entities and opens the audio; see the header comment. Sound
    // stays off (every CreateSound answers null) when the file cannot be read, Sound is 0 or the
    // audio cannot be opened. Becomes g_pSoundManager.
    explicit CZRSoundManager(const TSoundOutput& output = TSoundOutput{});
    ~CZRSoundManager() override;

    std::unique_ptr<CMusicChannel> NewChannel(uint16_t type) override;
    void OnSegmentEvent(uint32_t option, CMusicChannel* channel, CMusicSound* sound) override;

    // Starts a sound; null when it plays and when it is silently not played (sound off, type
    // disabled, no channel free, silence picked). name: an entity (with or without ".xml", any
    // folder in front) or a ".wav"/".ogg" file; priority and type 0 take the entity's; x -1: no
    // position; percent applies once, at the start.
    ErrName CreateSound(const char* name, uint16_t priority, uint16_t type, int32_t x, int32_t y, uint32_t flags,
                        uint16_t percent);
    // Channels of the type with a current sound.
    int32_t CountPlaying(uint16_t type) const;
    void SetTypeVolume(uint16_t type, uint16_t percent);
    // Disabling stops every channel of the type at once.
    void SetTypeEnabled(uint16_t type, bool enabled);
    void SetReverseSpeakers(bool reverse);
    // Volume and pan of the current sound of channels 0..63 from the view and the type volumes.
    void RecalcVolumeAndPan();
    void StopAllChannels();

    // The channel for a new sound of the type: mode 1 replaces the last channel of a type whose
    // budget is busy, mode 0 gives none then. kNoChannel for none.
    uint16_t ChooseChannel(uint16_t type, int mode) const;

    bool IsSoundOn() const { return m_SoundOn; }
    bool IsMusicOn() const { return m_MusicOn; }
    bool GetReverseSpeakers() const { return m_ReverseSpeakers; }
    uint16_t GetChannelTotal() const { return m_ChannelTotal; }
    uint16_t GetTypeCount(uint16_t type) const { return type < kSoundTypeSlots ? m_TypeCount[type] : 0; }
    uint16_t GetTypeVolume(uint16_t type) const { return type < kSoundTypeSlots ? m_TypeVolume[type] : 0; }
    bool IsTypeEnabled(uint16_t type) const { return type < kSoundTypeSlots && m_TypeEnabled[type]; }
    size_t GetEntityCount() const { return m_Entities.size(); }
    CZRSoundEntity* FindEntity(const char* name) const;
    CZRSoundChannel* GetSoundChannel(uint16_t index) const;
    // The ends of ambient sounds go to this ambience (null: none).
    void SetAmbience(CZRTerrainAmbience* ambience) { m_pAmbience = ambience; }
    // The variant generator (tests seed it).
    std::minstd_rand& Random() { return m_Random; }

private:
    void ReadChannels(class CHashIni& ini);
    void LoadEntities();

    std::vector<std::unique_ptr<CZRSoundEntity>> m_Entities;
    std::unordered_map<std::string, size_t> m_ByName;  // folded name -> first entity of that name
    bool m_SoundOn = false;
    uint16_t m_ChannelTotal = 0;
    bool m_ReverseSpeakers = false;
    bool m_MusicOn = true;
    uint16_t m_TypeCount[kSoundTypeSlots] = {};
    uint16_t m_TypeVolume[kSoundTypeSlots] = {};
    bool m_TypeEnabled[kSoundTypeSlots] = {};
    std::minstd_rand m_Random{1};
    CZRTerrainAmbience* m_pAmbience = nullptr;
};

// The one sound manager, or null.
extern CZRSoundManager* g_pSoundManager;
