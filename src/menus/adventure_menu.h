// adventure_menu.h -- the list of adventures found under "adventures/" ("*.bfhp" in any case),
// sorted by name without regard to case, with the chosen adventure's name, author and
// description, a difficulty and a Start button that chooses the adventure as the game.
//
// An adventure whose settings cannot be made is left out of the list; one that fails at the
// start leaves the menu as it is. Without a folder "adventures/" the menu gives way to a new main
// menu at once.
#pragma once

#include "menus/menu_frame.h"

#include <string>
#include <vector>

class CUISList;

enum : uint32_t {
    kAdventureList = 4097,
    kAdventureInfo = 4098,
    kAdventureDifficulty = 4099,
    kAdventureStart = 4101,
    kAdventureBack = 4102,
    kAdventureInfoBar = 0x100206,
    kAdventureInfoBarPiece = 0x100205,
    kAdventureListBar = 0x100106,
    kAdventureListBarPiece = 0x100105,
};
constexpr const char kAdventureLayout[] = "menuini/AdventureMenu.ini";
constexpr const char kAdventureFolder[] = "adventures";
constexpr const char kAdventureExtension[] = "bfhp";

struct TAdventureRow {
    std::string name;  // the game's name
    std::string file;  // the file name without its extension
};

// The adventures of the folder as the list shows them (sorted by name without regard to case);
// null, or the listing's error other than its end (the rows found before it are kept).
ErrName FindAdventures(std::vector<TAdventureRow>* out);

class CZRUIAdventureMenu : public CZRUIMenu {
    ZR_DECLARE_CLASS()
public:
    CZRUIAdventureMenu() = default;
    ErrName LoadMenuTemplate() override;
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;

    ErrName FillAdventureList();
    ErrName ShowAdventureInfo();
    ErrName StartAdventure();

    // The file of each list row (the row's data is its index here).
    const std::vector<std::string>& Files() const { return m_Files; }

private:
    std::vector<std::string> m_Files;
};
