// The streams' ties to the file layer: opening by path and attaching open files.
#include "object/persist_stream_text.h"
#include "object/persistent.h"

void CZRPersistStreamSave::Attach(CFile*, bool) { throw CZRPersistException(ERR_NOTIMPL); }
void CZRPersistStreamSave::Open(const char*) { throw CZRPersistException(ERR_NOTIMPL); }
void CZRPersistStreamLoad::Attach(CFile*, bool) { throw CZRPersistException(ERR_NOTIMPL); }
void CZRPersistStreamLoad::Open(const char*) { throw CZRPersistException(ERR_NOTIMPL); }
void CZRPersistStreamSaveXML::Open(const char*) { throw CZRPersistException(ERR_NOTIMPL); }
void CHandleObject::DebugPrint(CFile*) {}
