// data_paths.h -- the check that a path read from data names a file inside the mounts.
#pragma once

// False for an absolute path, a drive letter (any ":") and a ".." component.
bool DataPathInside(const char* path);
