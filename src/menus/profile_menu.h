// profile_menu.h -- the profile menu: the list of player profiles with New, Rename, Delete and
// Select, a name editor laid over the selected row, and the statistics of the selected profile.
// Choosing a profile makes it the current one and returns to the main menu.
//
// The statistics labels are translated once when the menu frame is made and live until it
// goes; the main menu's profile summary shows the same rows (ShowProfileStatistics).
#pragma once

#include "menus/menu_frame.h"
#include "menus/player_profile.h"

#include <string>
#include <vector>

class CUISList;
class CUITextW;

enum : uint32_t {
    kProfileNew = 4097,
    kProfileRename = 4098,
    kProfileDelete = 4099,
    kProfileSelect = 4100,
    kProfileName = 4113,
    kProfileList = 4117,
    kProfileStats = 4119,
    kProfileEditFrame = 4352,
    kProfileEditor = 4353,
    kProfileBack = 0x2010,
};

constexpr const char kProfileMenuLayout[] = "menuini/profile.ini";

// The fourteen statistics labels ("infolist" texts).
void PrepareProfileLabels();
void FreeProfileLabels();
// The translated label `index` (0..13); "" when the labels are not prepared.
const std::string& ProfileLabel(int index);

// The summary rows of a profile, in display order (the fifth and ninth labels are not shown).
std::vector<std::string> ProfileStatisticsRows(const CZRPlayerProfile& profile);
// Fills the list with the rows and the text with the name; without a profile both are emptied.
void ShowProfileStatistics(CUISList* list, CUITextW* name, const CZRPlayerProfile* profile);

class CZRUIProfile : public CZRUIMenu {
    ZR_DECLARE_CLASS()
public:
    CZRUIProfile() = default;
    // Releases the capture, gives the focus back and records the current profile as the
    // default one.
    ~CZRUIProfile() override;

    // Loads the profiles and the layout, fills the list and selects the current profile's row.
    ErrName LoadMenuTemplate() override;
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    void FillProfileList();
    void UpdateProfileView();
    void StartNameEdit();
    // Hides the editor; false when it was not shown. The text goes to *text when given.
    bool EndNameEdit(std::string* text);
    // Applies an open edit; false when none was open.
    bool CommitNameEdit();
    // Takes the selected profile as the current one and switches to the main menu.
    void SelectProfile();

    const TZRProfileList& Profiles() const { return m_Profiles; }
    int32_t SelectedRow() const { return m_Selected; }
    bool Editing() const;

private:
    CUISList* List();
    void EnableButton(uint32_t id, bool enable);

    TZRProfileList m_Profiles;
    CWindow* m_PreviousFocus = nullptr;
    int32_t m_Selected = -1;
};
