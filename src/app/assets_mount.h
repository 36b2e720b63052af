// assets_mount.h -- the asset packs under "assets/": "assets.pak" with the packs of section
// "Patches" of the configuration laid over it. A lookup tries the patch packs in key order, then
// "assets.pak", so a patch hides the same file of the packs after it. Without a readable
// "assets.pak" nothing is mounted (the "assets/" folder of the data is used as it is); a patch
// that cannot be opened adds no files.
#pragma once

class CHashIni;

void MountAssets(CHashIni* config);
// Unmounts "assets/" and deletes the packs; nothing when MountAssets mounted nothing.
void UnmountAssets();
