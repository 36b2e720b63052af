#include "session/presentation.h"

namespace presentation_detail {

IZRPresentation g_NullPresentation;
IZRPresentation* g_Presentation = nullptr;

}  // namespace presentation_detail

IZRPresentation& GetPresentation() {
    using namespace presentation_detail;
    return g_Presentation ? *g_Presentation : g_NullPresentation;
}

void SetPresentation(IZRPresentation* presentation) { presentation_detail::g_Presentation = presentation; }
