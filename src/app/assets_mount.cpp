/*
 * Lays the opened packs over one another and mounts the result as a single file service. g_Packs
 * owns the packs, while the mounted CMultiFS is built from plain pointers to them, so the packs
 * must outlive the mount. MountAssets therefore starts with UnmountAssets, which also lets it be
 * called again with another configuration.
 */
#include "app/assets_mount.h"

#include "engine/core/hash_ini.h"
#include "engine/files/mounts.h"
#include "engine/files/multi_fs.h"
#include "engine/files/pack_fs.h"

#include <memory>
#include <vector>

namespace assets_mount_detail {

const char kPrefix[] = "assets/";
std::vector<std::unique_ptr<CPackFS>> g_Packs;  // the patches in order, "assets.pak" last
bool g_Mounted = false;

std::unique_ptr<CPackFS> OpenPack(const char* name) {
    std::unique_ptr<CFile> file = FileOpen(name, FILE_READ | FILE_SHARE_READ);
    if (!file) return nullptr;
    auto pack = std::make_unique<CPackFS>();
    // A file that opens but fails to attach is treated like a missing one.
    if (pack->Attach(std::move(file))) return nullptr;
    return pack;
}

}  // namespace assets_mount_detail

void MountAssets(CHashIni* config) {
    using namespace assets_mount_detail;
    UnmountAssets();
    std::unique_ptr<CPackFS> base = OpenPack("assets.pak");
    if (!base) return;
    if (config) {
        for (TIniKey* k = config->GetFirstKey("Patches"); k; k = CHashIni::GetNextKey(k)) {
            const char* value = CHashIni::GetKeyValue(k);
            // An empty key name or value, such as "empty=", names no pack and is passed over.
            if (!CHashIni::GetKeyName(k)[0] || !value || !value[0]) continue;
            // A patch that cannot be opened is an empty member: it hides nothing.
            if (std::unique_ptr<CPackFS> patch = OpenPack(value)) g_Packs.push_back(std::move(patch));
        }
    }
    g_Packs.push_back(std::move(base));
    std::vector<CFileService*> members;
    for (auto& p : g_Packs) members.push_back(p.get());
    if (MountFileService(kPrefix, std::make_unique<CMultiFS>(members))) {
        g_Packs.clear();
        return;
    }
    g_Mounted = true;
}

void UnmountAssets() {
    using namespace assets_mount_detail;
    if (g_Mounted) UnmountFileService(kPrefix);  // the multi service goes before its members
    g_Mounted = false;
    g_Packs.clear();
}
