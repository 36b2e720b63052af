// file_args.h -- the arguments shared by the subcommands that reach files through the mounts:
// [--root DIR] [--config FILE] PATH. DIR (default: the current folder) is mounted under the
// empty prefix; FILE, an INI file read through it, adds the mounts of its "mount" section.
#pragma once

// Sets up the mounts and answers the PATH argument, or null after printing a usage line.
const char* MountRootFromArgs(int argc, char** argv, const char* usage);

// Mounts DIR (null: the current folder) under the empty prefix of fresh mounts. On failure prints
// the error name, frees the mounts and answers false.
bool MountToolRoot(const char* root);
