// file_args.h -- the arguments shared by the subcommands that reach files through the mounts:
// [--root DIR] PATH. DIR (default: the current folder) is mounted under the empty prefix.
#pragma once

// Sets up the mounts and answers the PATH argument, or null after printing a usage line.
const char* MountRootFromArgs(int argc, char** argv, const char* usage);
