// file_args.h -- the arguments shared by the subcommands that reach files through the mounts:
// [--root DIR] [--config FILE] PATH. DIR (default: the current folder) is mounted under the
// empty prefix; FILE, an INI file read through it, adds the mounts of its "mount" section.
//
// Paths typed on the command line are the user's own choice. One that stays below the root goes
// through the mounts as it stands (any case, "\" or "/"). One that leaves the root (absolute,
// or with a ".." component) is not refused: its folder is mounted as a folder of its own, as
// --root is. Only names that come from data (the files' own contents) stay confined to the root.
#pragma once

#include <string>
#include <vector>

// Sets up the mounts and answers the PATH argument as typed and as a path for the file functions
// (see ReachTypedPath; `pathIsFolder` for a folder to list) and answers 0; otherwise the exit
// code after printing why (2 for a usage mistake, 1 for a failure).
int MountRootFromArgs(int argc, char** argv, const char* command, const char* usage, bool pathIsFolder,
                      const char** typed, std::string* path);

// The arguments after argv[0] without "--root DIR", in order; *root is DIR (null without one).
std::vector<const char*> SplitRootArgument(int argc, char** argv, const char** root);

// Mounts DIR (null: the current folder) under the empty prefix of fresh mounts. On failure prints
// why, frees the mounts and answers false.
bool MountToolRoot(const char* command, const char* root);

// Whether the mounts would refuse `typed` as leaving the root: absolute, or a ".." component
// ("\" separates too, as it does in every mounted name).
bool TypedPathLeavesRoot(const char* typed);

// Answers in *out the path under which the file functions reach `typed`, a path from the command
// line: `typed` itself when it stays below the root; otherwise its folder (the path itself when
// `isFolder`) resolved against `root` (null: the current folder) is mounted under a prefix of its
// own and *out is that prefix and the last component. False after printing why.
bool ReachTypedPath(const char* command, const char* root, const char* typed, bool isFolder,
                    std::string* out);

// Why the mounts answered "ACCESSDENIED" for `typed` (reached as `path`): a drive letter or
// ":" in a name, a folder where a file was wanted, or the operating system's refusal.
const char* ExplainAccessDenied(const char* typed, const std::string& path);
