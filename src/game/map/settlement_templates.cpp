/*
 * Keeps the objects of all templates back to back in one list, a template holding just the start
 * and length of its run.
 */
#include "game/map/settlement_templates.h"

void CZRSettlementTemplates::Add(const std::string& name, const std::vector<TSettlementTemplateObj>& objects) {
    // The start is the list's size before the insert below, so this step comes first: with 5
    // objects held, 3 more give start 5, count 3.
    m_Templates.push_back(TSettlementTemplate{name, static_cast<int32_t>(m_Objects.size()), static_cast<int32_t>(objects.size())});
    m_Objects.insert(m_Objects.end(), objects.begin(), objects.end());
}

const TSettlementTemplateObj* CZRSettlementTemplates::ObjectsOf(const TSettlementTemplate& t, int32_t* count) const {
    *count = 0;
    // Summed in 64 bits, so a large start plus count cannot wrap round and pass the test.
    if (t.firstObject < 0 || t.objectCount <= 0 ||
        static_cast<int64_t>(t.firstObject) + t.objectCount > static_cast<int64_t>(m_Objects.size()))
        return nullptr;
    *count = t.objectCount;
    return m_Objects.data() + t.firstObject;
}
