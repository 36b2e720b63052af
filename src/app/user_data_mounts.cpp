#include "app/user_data_mounts.h"

#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "menus/menu_frame.h"
#include "menus/player_profile.h"
#include "platform/user_folders.h"
#include "session/adventure_game.h"

#include <memory>

namespace user_data_mounts_detail {

const char kProfilesPrefix[] = "profiles/";
// Pictures a script asks for (BuildMiniMap) go to the user's own screenshots folder.
const char kScreenshotsPrefix[] = "screenshots/";
// What the developer script functions write (HeroStats, GenTransGame).
const char kDeveloperPrefix[] = "developer/";

// Serves the names that begin with one file name from an operating-system folder: the mount
// prefix is the file name and the rest of each path is put back behind it.
class CNamedFileService : public CFileService {
public:
    CNamedFileService(const std::string& folder, const char* name) : m_Folder(folder), m_Name(name) {}
    std::unique_ptr<CFile> Open(const char* rest, uint16_t mode, ErrName* outErr) override {
        return m_Folder.Open(Name(rest).c_str(), mode, outErr);
    }
    bool Exists(const char* rest) override { return m_Folder.Exists(Name(rest).c_str()); }
    ErrName Delete(const char* rest) override { return m_Folder.Delete(Name(rest).c_str()); }
    ErrName Rename(const char* rest, const char* newRest) override {
        return m_Folder.Rename(Name(rest).c_str(), Name(newRest).c_str());
    }
    ErrName QueryInfo(const char* rest, uint32_t request, void* out, size_t outSize) override {
        return m_Folder.QueryInfo(Name(rest).c_str(), request, out, outSize);
    }

private:
    std::string Name(const char* rest) const { return m_Name + (rest ? rest : ""); }
    COSFileService m_Folder;
    std::string m_Name;
};

bool g_Mounted = false;

}  // namespace user_data_mounts_detail

using namespace user_data_mounts_detail;

ErrName MountUserData(const std::string& dataFolder) {
    if (dataFolder.empty()) return nullptr;
    const std::string profiles = dataFolder + "/" + kProfilesFolder;
    if (!PlatformMakeFolders(profiles)) return ERR_PATHNOTFOUND;
    if (ErrName err = MountOSFolder(kProfilesPrefix, profiles)) return err;
    if (ErrName err = MountFileService(kUserSettingsFile, std::make_unique<CNamedFileService>(dataFolder, kUserSettingsFile))) {
        UnmountFileService(kProfilesPrefix);
        return err;
    }
    const std::string screenshots = dataFolder + "/screenshots";
    if (!PlatformMakeFolders(screenshots) || MountOSFolder(kScreenshotsPrefix, screenshots)) {
        UnmountFileService(kUserSettingsFile);
        UnmountFileService(kProfilesPrefix);
        return ERR_PATHNOTFOUND;
    }
    const std::string developer = dataFolder + "/developer";
    if (!PlatformMakeFolders(developer) || MountOSFolder(kDeveloperPrefix, developer)) {
        UnmountFileService(kScreenshotsPrefix);
        UnmountFileService(kUserSettingsFile);
        UnmountFileService(kProfilesPrefix);
        return ERR_PATHNOTFOUND;
    }
    // The running adventure's pack of left maps belongs to the player as well.
    if (ErrName err = MountAdventurePackFolder(dataFolder)) {
        UnmountFileService(kDeveloperPrefix);
        UnmountFileService(kScreenshotsPrefix);
        UnmountFileService(kUserSettingsFile);
        UnmountFileService(kProfilesPrefix);
        return err;
    }
    g_Mounted = true;
    return nullptr;
}

void UnmountUserData() {
    if (!g_Mounted) return;
    UnmountAdventurePackFolder();
    UnmountFileService(kDeveloperPrefix);
    UnmountFileService(kScreenshotsPrefix);
    UnmountFileService(kUserSettingsFile);
    UnmountFileService(kProfilesPrefix);
    g_Mounted = false;
}
