// integrity_host_fallback.cpp -- the host accessors for a program linked without the integrity
// test's driver: the checks still link, and find no host. Both are weak, so the driver's own
// definitions take their place wherever it is linked in; for that this file is compiled alone.
// zr: no-unity
#include "editor/documents/integrity_test.h"

namespace integrity_host_fallback {
IZRIntegrityHost* g_Host = nullptr;
}

__attribute__((weak)) IZRIntegrityHost* GetIntegrityHost() { return integrity_host_fallback::g_Host; }
__attribute__((weak)) void SetIntegrityHost(IZRIntegrityHost* host) { integrity_host_fallback::g_Host = host; }
