// items_locator_page.h -- the current map's "Items" item and its page: every item that lies on
// the map, carried by a unit or an item holder, with its carrier. From the list the carrier is
// selected on the map, the item taken from it, or the carrier shown (a holder in an explorer, a
// unit in the object properties dialog).
//
// Rows keep the item's and the carrier's handles, looked up again when a button acts, so a row
// whose item or carrier went meanwhile does nothing.
#pragma once

#include "editor/documents/adv_pages.h"

#include <cstdint>
#include <string>
#include <vector>

class CUISList;

extern const char kItemsLocatorLayout[]; // "EditorIni/AdvItemsLocator.ini"

enum : uint32_t {
    kIdLocatorList = 0x1001,
    kIdLocatorSelect = 0x1002,
    kIdLocatorRemove = 0x1003,
    kIdLocatorShow = 0x1004,
};

class CUIAdvItemsLocatorBrowseable : public CUIAdvBrowseable {
public:
    CUIAdvItemsLocatorBrowseable();
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
};

class CUIAdvItemsLocatorPage : public CUIAdvPropertyPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvItemsLocatorPage(CUIDialog* holder, CUIAdvBrowseable* item);
    ~CUIAdvItemsLocatorPage() override;

    // "BADPARAMS" without the list.
    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& section) override;
    void ReadDocument() override;
    // The page edits nothing through the document: this only clears the dirty flag.
    void WriteDocument() override;

    struct TRow {
        std::string text; // "<type id>\t<carrier>"
        uint16_t item;
        uint16_t carrier;
    };
    const std::vector<TRow>& Rows() const { return m_Rows; }

    // The button actions on the chosen row; nothing without one.
    void SelectCarrier();
    void RemoveItem();
    void ShowCarrier();

private:
    CUISList* List() const;
    const TRow* ChosenRow() const;

    std::vector<TRow> m_Rows; // the list's texts point into these
};

// Makes, registers and adds the item as the first child of the current map item.
void AddItemsLocatorItem(CUITreeBrowser* browser, CUIAdvBrowseable* mapItem);
void InstallItemsLocatorPage();
