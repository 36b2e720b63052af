// folder_tree.h -- how deep the tool goes into folder trees. The stores have no depth limit of
// their own, but a damaged store can hold a folder inside itself, and a walk must end. One limit
// serves writing and reading, so that whatever the tool writes it also lists and reads back: a
// file path has at most kMaxFolderDepth names, its own included.
#pragma once

constexpr int kMaxFolderDepth = 256;
constexpr char kFolderDepthProblem[] = "folders nest deeper than the tool's limit of 256 names in a path";
static_assert(kMaxFolderDepth == 256, "kFolderDepthProblem names the limit");
