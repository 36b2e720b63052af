// query_natives.h -- the script functions of queries, groups, named objects and map areas.
//
// Two modules of the fixed script module list: RegisterQueryFunctions (the conversion Obj ->
// Query, the functions that build queries and groups, then RegisterQueryMethods and
// RegisterNamedObjFunctions) and RegisterAreaFunctions. Their registration order is part of
// every compiled code block: append only.
//
// Every native completes at once and lets the script go on; a failure reports its message to the
// script error reporter and gives the native's fallback result. Names and player numbers are
// resolved before any query is made, so a failed call leaves no new query behind. Query and
// NamedObj arguments bring a reference that the native gives back before it returns; a native
// that answers a query adds a reference for the value it pushes.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <string>

class CScriptEngine;
class CZRAQuery;
class CZRScriptClass;
class CZRSettlement;

uint32_t RegisterQueryFunctions(CScriptEngine& engine);
uint32_t RegisterAreaFunctions(CScriptEngine& engine);
// Parts of RegisterQueryFunctions, in this order after the builders.
void RegisterQueryMethods(CScriptEngine& engine);
void RegisterNamedObjFunctions(CScriptEngine& engine);

// ---- shared by the natives of this module ----

// "Could not find <kind> named '<name>' in function '<fn>'. Check the spelling."
void ReportNameNotFound(const char* kind, const char* name, const char* fn);
// "Function "<fn>": Player number should be between 1 and 16"
void ReportPlayerNumber(const char* fn);
// "The function '<fn>' was called for an empty query"
void ReportEmptyQuery(const char* fn);
// A line of the log, after "\r\n ", while the log writes.
void QueryLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The script class of exactly that name, or null.
CZRScriptClass* FindQueryScriptClass(const std::string& name);
// The first settlement of the current map's table whose name has the same bytes, or null.
CZRSettlement* FindQuerySettlement(const std::string& name);
// Whether a script player number (1..16) is valid.
inline bool IsScriptPlayerNumber(int32_t player) { return player >= 1 && player <= 16; }
