// integrity_checks_pending.cpp -- the checks not written yet pass without a report.
#include "editor/documents/integrity_test.h"

// Only the space character counts as blank; a tab makes a name. Empty text finds no other
// character either and is blank.
bool IsBlankName(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }
// Cuts one item out of the list and moves `pos` behind its separator. With "a;b" the position goes
// from 0 to 2 and then to 3, the list's size. `pos` must not lie beyond the size, since substr
// throws there.
std::string NextListToken(const std::string& list, size_t& pos) {
    const size_t end = list.find(';', pos);
    std::string token = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // An item without a separator behind it ends the walk by setting the position to the size.
    pos = end == std::string::npos ? list.size() : end + 1;
    return token;
}
bool TestCompileScript(const std::string&, const std::string&, int32_t*, int32_t*, std::string*) { return true; }
bool TestConversations(int32_t, int32_t*, IntegrityReportFn) { return true; }
bool TestSequences(int32_t, int32_t*, IntegrityReportFn, const std::string&) { return true; }
bool TestNotes(int32_t, int32_t*, IntegrityReportFn) { return true; }
void ClearUsedNoteKeys() {}
bool TestItemTypes(int32_t*, IntegrityReportFn) { return true; }
bool TestInns(int32_t*, IntegrityReportFn) { return true; }
bool TestMapGroups(const std::string&, int32_t*, IntegrityReportFn, std::vector<std::string>*, std::vector<std::string>*) {
    return true;
}
void ClearUsedGroupNames() {}
std::string MakeMapDeclarations(std::vector<std::string>*, std::vector<std::string>*, int32_t*, IntegrityReportFn) {
    return "{";
}
bool TestTemplateUnits(int32_t*, IntegrityReportFn) { return true; }
