// settlement_templates.h -- the random map generator's settlement template library, as far as
// the map's terrain editing reads it. Stamping a template is the generator's business (the
// world's random map port, game/world/ports/random_map.h).
//
// A template is a named run of objects (class name and offset from the template's anchor); the
// library keeps the templates and one list of their objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSettlementTemplateObj {
    std::string className;
    int32_t dx = 0;
    int32_t dy = 0;
};

struct TSettlementTemplate {
    std::string name;
    int32_t firstObject = 0;
    int32_t objectCount = 0;
};

class CZRSettlementTemplates {
public:
    // Appends a template whose objects follow the library's current ones.
    void Add(const std::string& name, const std::vector<TSettlementTemplateObj>& objects);
    const std::vector<TSettlementTemplate>& GetTemplates() const { return m_Templates; }
    const std::vector<TSettlementTemplateObj>& GetObjects() const { return m_Objects; }
    // The objects of a template; empty when its run does not lie inside the object list.
    const TSettlementTemplateObj* ObjectsOf(const TSettlementTemplate& t, int32_t* count) const;

private:
    std::vector<TSettlementTemplate> m_Templates;
    std::vector<TSettlementTemplateObj> m_Objects;
};
