/*
 * Routes callers to the installed presentation or a do-nothing fallback, which still persists a
 * placeholder input section.
 */
#include "session/presentation.h"

#include "game/world/selection.h"
#include "object/persist_stream.h"

namespace presentation_detail {

IZRPresentation g_NullPresentation;
IZRPresentation* g_Presentation = nullptr;

}  // namespace presentation_detail

void IZRPresentation::PersistInterface(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "UserInput");
    // Saving and loading share these calls, so their order fixes the section's layout.
    CZRSelection main, highlighted, mirror;
    main.Persist(stream);
    highlighted.Persist(stream);
    mirror.Persist(stream);
    int32_t blocked = 0;
    stream.PersistInt(blocked, "");
}

IZRPresentation& GetPresentation() {
    using namespace presentation_detail;
    return g_Presentation ? *g_Presentation : g_NullPresentation;
}

// Pass null before destroying the installed object, or GetPresentation returns a dangling
// reference.
void SetPresentation(IZRPresentation* presentation) { presentation_detail::g_Presentation = presentation; }
