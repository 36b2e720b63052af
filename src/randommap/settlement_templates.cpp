/*
 * Keeps the objects of all templates in one flat array, where a template holds just its start and
 * count, and passes settlement placement on to a stamper function set at run time.
 */
#include "randommap/settlement_templates.h"

void CZRSettlementTemplates::Add(const std::string& name, const std::vector<TSettlementTemplateObj>& objects) {
    // firstObject is the array's size before the append, so this line must come before the insert.
    m_Templates.push_back(TSettlementTemplate{name, static_cast<int32_t>(m_Objects.size()), static_cast<int32_t>(objects.size())});
    m_Objects.insert(m_Objects.end(), objects.begin(), objects.end());
}

const TSettlementTemplateObj* CZRSettlementTemplates::ObjectsOf(const TSettlementTemplate& t, int32_t* count) const {
    *count = 0;
    // Summed in 64 bits, as start plus count could overflow 32.
    if (t.firstObject < 0 || t.objectCount <= 0 ||
        static_cast<int64_t>(t.firstObject) + t.objectCount > static_cast<int64_t>(m_Objects.size()))
        return nullptr;
    *count = t.objectCount;
    // Valid until the next Add, which may reallocate the array.
    return m_Objects.data() + t.firstObject;
}

namespace RndMap {
namespace {
TSettlementStamper s_Stamper = nullptr;
}
void SetSettlementStamper(TSettlementStamper fn) { s_Stamper = fn; }
void PlaceSettlement(int32_t index, const char* templateName, int32_t x, int32_t y, int32_t player, int32_t a, int32_t b) {
    if (s_Stamper) s_Stamper(index, templateName, x, y, player, a, b);
}
}  // namespace RndMap
