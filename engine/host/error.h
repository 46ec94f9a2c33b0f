// The process-wide error state, the current-line counter and the English messages.
#pragma once

#include "kro.h"

namespace kro {

extern int g_nErrorCode;
extern unsigned g_nErrorLine;    // 0xFFFFFFFF: no line
extern unsigned g_nErrorColumn;  // 0xFFFFFFFF: no column
extern int g_bRuntimeError;      // a flow graph has started running in this entry-point call
extern int g_nCurrentLine;       // the line every stage is working on

// Records a code with the current line and the given column (-1: none). The latest call wins.
void SetError(int nCode, int nColumn);
// Replaces the column only (places an error the lexer raised inside its expression).
void SetErrorColumn(int nColumn);
// Records nCode only when no code is pending: a failure that recorded nothing of its
// own must never read as success.
void SetErrorIfNone(int nCode);
// The stored message of a code; "Unknown error" for codes outside the table.
const char* ErrorMessage(int nCode);

// The state above belongs to the export in progress. What a host reads between its own
// calls is a copy per thread: an export that owns the library loads the calling thread's
// copy when it starts and publishes the state back when it ends, so a run of one thread
// never sees, nor is changed by, another thread's error calls.
void LoadThreadErrorState();
void PublishThreadErrorState();
// KRO_SetErrorNum from a thread that owns no export now: its own copy changes.
void SetThreadError(int nCode);
// A run refused because another thread's run owns the library: the calling thread's own
// copy records ERR_BUSY, as a call of an entry point of its own (no runtime marker).
void SetThreadRunRefused();

}  // namespace kro
