// The engine's entry points as C++ functions: every one runs its body under the SQLCA's error
// handling (nothing escapes; errors become SQLCODE and the text of sqlerror_message). The
// per-generation export files forward the exported C functions here.
#pragma once

#include <cstdint>

#include "engine/include/sqlca.h"

namespace qx::engine {

// The generation the library was built for (5, 6, 7, 9 or 10); set by its export file when the
// library is loaded.
void SetGeneration(int generation);
int Generation();

uint16_t DbInit(SQLCA* ca);
uint16_t DbFini(SQLCA* ca);
uint32_t StringConnect(SQLCA* ca, const char* text);
uint32_t StringDisconnect(SQLCA* ca, const char* text);
void RegisterCallback(SQLCA* ca, int32_t kind, db_callback_fn fn);
uint16_t CancelRequest(SQLCA* ca);
uint16_t IsWorking(SQLCA* ca);
uint16_t FindEngine(SQLCA* ca, const char* name);
char* ErrorMessage(const SQLCA* ca, char* buffer, int32_t size);
void NotSupported(SQLCA* ca, const char* what);

SQLDA* AllocSqlda(uint32_t count, bool indicators);
SQLDA* FillSqlda(SQLDA* da, int32_t max_string);  // max_string < 0: keep the types
void FreeSqlda(SQLDA* da);
void FreeFilledSqlda(SQLDA* da);
uint32_t SqldaStorage(const SQLDA* da, int32_t index);
uint32_t SqldaStringLength(const SQLDA* da, int32_t index);

void SetConnect(SQLCA* ca, const char* name);
void Disconnect(SQLCA* ca, const char* name);
void Commit(SQLCA* ca);
void Rollback(SQLCA* ca);
void PrepareDescribe(SQLCA* ca, const char* module, int16_t* number, const char* text,
                     SQLDA* output, uint32_t kind);
void PrepareExecDrop(SQLCA* ca, const char* text, SQLDA* input, SQLDA* output);
void Select(SQLCA* ca, const char* module, int16_t* number, SQLDA* input, SQLDA* output);
void ExecuteInto(SQLCA* ca, const char* module, int16_t* number, SQLDA* input, SQLDA* output);
void DropStmt(SQLCA* ca, const char* module, int16_t* number);
void ExecuteImm(SQLCA* ca, const char* text, uint32_t kind);
void Declare(SQLCA* ca, const char* cursor, const char* module, int16_t* number, uint32_t options);
void Open(SQLCA* ca, const char* cursor, const char* module, int16_t* number, SQLDA* input,
          uint32_t options);
void Fetch(SQLCA* ca, const char* cursor, uint32_t mode, int32_t offset, SQLDA* output);
void Close(SQLCA* ca, const char* cursor);
void Resume(SQLCA* ca, const char* cursor);
void GetData(SQLCA* ca, const char* cursor, uint16_t column, uint32_t offset, SQLDA* output);
void PutInto(SQLCA* ca, const char* cursor, SQLDA* input, SQLDA* output);
void Update(SQLCA* ca, const char* cursor, SQLDA* input);
void Delete(SQLCA* ca, const char* cursor);
void Describe(SQLCA* ca, const char* module, int16_t* number, SQLDA* da, uint32_t kind);
void DescribeCursor(SQLCA* ca, const char* cursor, SQLDA* da, uint32_t kind);

}  // namespace qx::engine
