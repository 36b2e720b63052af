// conv_run.h -- a running conversation: which phrase is said, which may follow, and the phrase
// scripts.
//
// The run keeps the current phrase (the one being said), the previous one and the candidates:
// the phrases that may come next. One candidate: the next move says it (Advance); two or more:
// the player chooses (Choose); none: the next move ends the conversation (End). Phrases are
// gathered from a label list (or, without one, the run of phrases by one actor after the
// previous phrase), each phrase's condition decides whether it is eligible, and the selection
// mode keeps all, one or none of them. The cycle modes keep their position in the environment
// store under "/<name>/Phrase <previous index>"; a return script's text goes to
// "/<name>/Return Value", the end to "/<name>/IsFinished".
//
// Phrase scripts run to their end at once, named "/<name>/" so that their relative keys land
// under the conversation: the condition "bool, Unit prev_actor, Unit actor", the action "void,
// Unit prev_actor, Unit actor" and the return script "str OUT, Unit prev_actor, Unit actor";
// actors without an object are passed as the handle 0xFFFF. A script that does not compile is
// logged with the phrase's text; its condition makes the phrase ineligible.
//
// Everything that changes game state is reached only through the moves, so every computer that
// makes the same moves at the same tick says the same phrases: "random" draws from the game's
// synchronised generator. The conversation window (a layer above) derives from the run, shows it
// and turns its input into the moves; the run tells it through the hooks below. Actor portraits
// stay with the window: the run keeps only the icon path that SetActor was given.
//
// A run has an id, the next of the game, so that every computer of a game numbers the runs of
// its synchronised scripts alike: a player's move travels as a command naming the run's id and
// is applied at the command's tick (ApplyConvMove).
//
// Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "scenario/conversation.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CRandom;
class CZRConvRegistry;
struct TConvRunTable;

constexpr uint16_t kConvNoObject = 0xFFFF;
// The not-eligible mark of a candidate entry while the list is built.
constexpr int32_t kConvNotEligible = 1 << 23;

// Finds the map object that plays an actor. The default looks the actor's name up in the
// named-object registry and takes the object when the query holds exactly one.
class IZRConvActorFinder {
public:
    virtual ~IZRConvActorFinder() = default;
    // The object's handle, or kConvNoObject.
    virtual uint16_t FindActorObject(const std::string& actorName);
};

// The player's moves as commands carry them.
enum EZRConvMove : uint8_t { kConvMoveAdvance = 0, kConvMoveChoose = 1, kConvMoveEnd = 2 };
constexpr uint8_t kConvMoveCount = 3;

class CZRConvRun {
public:
    CZRConvRun();
    virtual ~CZRConvRun();
    CZRConvRun(const CZRConvRun&) = delete;
    CZRConvRun& operator=(const CZRConvRun&) = delete;

    // Null: the default finder, the game's synchronised generator.
    void SetActorFinder(IZRConvActorFinder* finder) { m_Finder = finder; }
    void SetRandom(CRandom* random) { m_Random = random; }
    // Keeps each compiled condition for the rest of the run instead of compiling it at every
    // evaluation (on by default; the results are the same).
    void SetConditionCache(bool on);

    // Reads the named conversation (local registry first, then the global one; found in neither:
    // an empty document) and prepares the first step; a single startup candidate is said at once.
    // The two-argument form takes the registries of the current world. Answers null.
    ErrName Init(const std::string& name);
    ErrName Init(const std::string& name, const CZRConvRegistry* local, const CZRConvRegistry* global);

    void BuildCandidates(std::vector<int32_t>& list, int32_t previous, int32_t mode, const std::string& labels);
    void CheckPhrase(std::vector<int32_t>& list, int32_t index, int32_t previous);
    void SayPhrase(int32_t previous, int32_t index);

    // The moves. Advance needs exactly one candidate, Choose two or more and 0 <= k < count;
    // otherwise they do nothing and answer false. A chosen phrase without choice text moves on
    // at once: to its one follow-up, or to the end when there are none or several.
    bool Advance();
    bool Choose(int32_t k);
    void End();
    // The first look at a run without a current phrase and without candidates ends it with the
    // log line "Conversation had no initial phrases!"; answers whether it did.
    bool EndIfNoPhrases();
    // Starts showing the conversation (conv_windows.h ActivateConversation calls it once this run
    // is the active conversation); the bare run shows nothing.
    virtual void Activate() {}

    // "BADPARAMS" when no actor has that name (exact case). The object may be none; an icon path
    // or display name that is null or empty leaves the actor's one as it was.
    ErrName SetActor(const std::string& actorName, uint16_t object, const char* iconPath, const char* displayName);
    bool IsActor(uint16_t object) const;
    // The caption and portrait of phrases without an actor (the script function
    // Conversation::SetDefActor). A window loads the picture and logs one it cannot load.
    virtual void SetDefaultActor(const std::string& name, const std::string& iconPath) {
        m_DefaultName = name;
        m_DefaultIcon = iconPath;
    }
    const std::string& GetDefaultName() const { return m_DefaultName; }
    const std::string& GetDefaultIcon() const { return m_DefaultIcon; }

    uint32_t GetId() const { return m_Id; }
    const CZRConversation& Document() const { return m_Doc; }
    int32_t GetCurrent() const { return m_Current; }
    int32_t GetPrevious() const { return m_Previous; }
    const std::vector<int32_t>& GetCandidates() const { return m_Candidates; }
    bool IsFinished() const { return m_Finished; }
    uint16_t GetActorObject(int32_t actor) const;
    const std::vector<std::string>& GetActorIcons() const { return m_ActorIcons; }
    const std::vector<std::string>& GetActorNames() const { return m_ActorNames; }
    // The text a candidate is offered with: its choice text, else its phrase text.
    const std::string& ChoiceTextOf(int32_t phrase) const;

protected:
    // The window's side: Init has prepared the run (cursor, focus, first page); a phrase was
    // said (its scripts have run); a move asks for the window to be drawn again; the conversation
    // ended (sounds, view, speakers).
    virtual void OnOpen() {}
    virtual void OnPhraseSaid(int32_t /*phrase*/) {}
    virtual void OnRefresh() {}
    virtual void OnEnd() {}

private:
    uint16_t ObjectOfPhrase(int32_t phrase) const;
    bool RunCondition(int32_t index, int32_t previous);
    void RunAction(int32_t index, int32_t previous);
    void RunReturn(int32_t index, int32_t previous);
    void ApplyMode(std::vector<int32_t>& list, int32_t previous, int32_t mode);
    void KeepRandom(std::vector<int32_t>& list);
    void ClearConditionCache();
    std::string ScriptName() const { return "/" + m_Doc.name + "/"; }

    uint32_t m_Id = 0;
    // The table of the world the run was made in (null once that table is gone).
    friend struct TConvRunTable;
    TConvRunTable* m_Table = nullptr;
    CZRConversation m_Doc;
    std::vector<uint16_t> m_ActorObjects;
    std::vector<std::string> m_ActorIcons;
    std::vector<std::string> m_ActorNames;
    std::string m_DefaultName;
    std::string m_DefaultIcon;
    int32_t m_Current = -1;
    int32_t m_Previous = -1;
    std::vector<int32_t> m_Candidates;
    bool m_Finished = false;

    IZRConvActorFinder* m_Finder = nullptr;
    CRandom* m_Random = nullptr;
    bool m_CacheConditions = true;
    std::map<int32_t, uint8_t*> m_Conditions;  // phrase -> compiled condition (null: did not compile)
};

// The run of that id while it exists, else null.
CZRConvRun* FindConvRun(uint32_t id);
// Makes a player's move on the run of that id: Advance, Choose(choice), or End when the run has
// no candidate left. False when there is no such run or the move does not apply to its state.
bool ApplyConvMove(uint32_t id, uint8_t move, int32_t choice);
