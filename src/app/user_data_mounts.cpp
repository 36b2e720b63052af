/*
 * Makes the player's subfolders under one data folder and mounts them, together with the settings
 * file and the adventure pack, into the paths the program uses. Mounting is all or nothing: a step
 * that fails unmounts what the earlier steps mounted, newest first, and returns an error, while
 * null means success. A flag set after the last step tells the unmount function whether there is
 * anything to take down.
 */
#include "app/user_data_mounts.h"

#include "engine/files/mounts.h"
#include "engine/files/named_file_service.h"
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

// Set only when every step of MountUserData has succeeded; a failed mount undoes its own steps and
// leaves the flag alone.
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
    // MountOSFolder answers null on success, so a non-null result is the failure case here; both
    // causes are reported as ERR_PATHNOTFOUND.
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
    // Makes a second call, or one after a failed mount, do nothing.
    if (!g_Mounted) return;
    UnmountAdventurePackFolder();
    UnmountFileService(kDeveloperPrefix);
    UnmountFileService(kScreenshotsPrefix);
    UnmountFileService(kUserSettingsFile);
    UnmountFileService(kProfilesPrefix);
    g_Mounted = false;
}
