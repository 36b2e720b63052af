// build_info.h -- the product's name and version as the program shows them.
#pragma once

const char* ZrProductName();
const char* ZrVersion();
