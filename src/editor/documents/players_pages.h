// players_pages.h -- the "Players" and "Players diplomacy" branches of the explorer: one item per
// player slot (16 in an adventure, 8 in a scenario). The player page edits a slot's set-up (name,
// colour, race, control, start position); the diplomacy page edits one player's relations toward
// every other player, the players' allied-victory flags and the player's colour.
//
// Colours are chosen from the first 12 entries of the player colour table; a set-up keeps its
// colour as the view's 15-bit pixel (red in bits 10 to 14).
#pragma once

#include "editor/documents/adv_pages.h"
#include "engine/graphics/palette.h"

#include <cstdint>
#include <string>

extern const char kPlayerLayout[];      // "EditorIni/AdvPlayer.ini"
extern const char kDiplomacyLayout[];   // "EditorIni/AdvDiplomacy.ini"
extern const char kPlayersSection[];    // "Players"

constexpr int32_t kPlayerColorChoices = 12;

// Player page controls.
enum : uint32_t {
    kIdPlayerColor = 0x1001,
    kIdPlayerName = 0x1002,
    kIdPlayerTakeViewCentre = 0x1003,
    kIdPlayerShowStart = 0x1004,
    kIdPlayerStartText = 0x1006,
    kIdPlayerRace = 0x1100,
    kIdPlayerControl = 0x1200,
    kIdPlayerAI = 0x1300,
};

// The diplomacy row of slot i starts at this id; its columns follow.
constexpr uint32_t DiplomacyRowBase(int32_t slot) { return 256u + 16u * static_cast<uint32_t>(slot); }
enum : uint32_t {
    kDiplomacyBackground = 0,
    kDiplomacyLabel = 1,
    kDiplomacyAllied = 2,
    kDiplomacyView = 3,
    kDiplomacySupport = 4,
    kDiplomacyControl = 5,
    kDiplomacyMutual = 6,
    kDiplomacyAlliedVictory = 7,
};

// The number of player slots of the running document: 16 for an adventure, else 8.
int32_t DocumentPlayerSlots();
// Colour choice k (wrapped over 12) as a 15-bit pixel, and the step from one choice to the next
// (either way, wrapping).
int32_t PlayerChoiceColor15(int32_t k);
int32_t StepColorChoice(int32_t k, int32_t step);
// The choice whose colour is the 15-bit pixel; 0 when none is.
int32_t ColorChoiceOf(int32_t color15);
// A 15-bit pixel shown in 8 bits per channel (c * 255 / 31).
TColor Color15ToView(int32_t color15);
// A relation word after a press on one of the columns 2 to 5: clearing the ally bit clears the
// other three, setting any of the three sets the ally bit.
uint32_t PressRelationColumn(uint32_t flags, uint32_t column);
// The display text of a slot: its name, or "Player %d1" with the slot number counted from 1.
std::string PlayerSlotText(int32_t slot, const std::string& name);

class CUIAdvPlayerBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvPlayerBrowseable(int32_t slot, const std::string& text);
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    int32_t Slot() const { return m_Slot; }

private:
    int32_t m_Slot;
};

class CUIAdvDiplomacyBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvDiplomacyBrowseable(int32_t slot, const std::string& text, CUIAdvBrowseable* branch);
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
    int32_t Slot() const { return m_Slot; }
    CUIAdvBrowseable* Branch() const { return m_Branch; }

private:
    int32_t m_Slot;
    CUIAdvBrowseable* m_Branch;
};

class CUIAdvPlayerPage : public CUIAdvPropertyPage {
public:
    CUIAdvPlayerPage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t slot);

    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;

    // Moves the colour choice a step (1 forward, -1 back) and marks "Players".
    void CycleColor(int32_t step);
    // Enables and hides the controls for the document kind and the chosen control.
    void UpdateControlStates();

    int32_t ColorChoice() const { return m_ColorIndex; }
    int32_t Color() const { return m_Color; }

private:
    void ShowStart();

    int32_t m_Slot;
    int32_t m_ColorIndex = 0;
    int32_t m_StartX = 0, m_StartY = 0;
    int32_t m_Color = 0;
};

class CUIAdvDiplomacyPage : public CUIAdvPropertyPage {
public:
    CUIAdvDiplomacyPage(CUIDialog* holder, CUIAdvBrowseable* item, int32_t slot);

    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnMouse(uint32_t code, TPoint16 point) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    void WriteDocument() override;

    // Shows the rows as seen by player `a`; the page follows to a's item when it is another's.
    void ShowPlayer(int32_t a);
    // A press on a row's control (ids 256 to 511).
    void PressRowButton(uint32_t id);
    void CycleColor(int32_t step);

    int32_t Slot() const { return m_Slot; }
    int32_t ColorChoice() const { return m_ColorIndex; }

private:
    bool Toggled(uint32_t id);
    void SetToggle(uint32_t id, bool on);

    int32_t m_Slot;
    int32_t m_ColorIndex = -1;
};

// Branch builders: the branch as the root's first child, then an item per slot in slot order.
void BuildPlayersBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
void BuildDiplomacyBranch(CUITreeBrowser* browser, CUIAdvBrowseable* parent);
// Registers both with the editor's hooks.
void InstallPlayersPages();
