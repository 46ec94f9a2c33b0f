// The state one run builds up, in one record: what the next run must find as the first
// found it. Releasing a run frees the arena and then resets this record to a fresh one
// (ResetRunState), so no counter or cache of a run can be left behind by a forgotten line.
// The variables that keep their own names (the global list, the this stack, the callback
// result, the error state and the current line) are reset beside it, in the same function;
// the arena and the shared-text table own memory and release it themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arena/address_map.h"
#include "kro.h"
#include "host/value.h"

namespace kro {

// The operands of the evaluations in progress, in one array that nested evaluations
// share (eval/eval.h: each works above its caller's part).
struct OperandArray {
    Value* pItems = nullptr;
    size_t nCount = 0;
    size_t nCapacity = 0;
};

struct VarFields;
struct ListIndex;
struct ArrayPart;
struct FrameChunk;
struct DeferredCall;
struct FlowNode;
struct Variable;

struct RunState {
    // Names and records (vars/variables.cpp): the global list's index, the frame storage
    // the calls in progress take their parameter records from, and the serial the next
    // record gets (each run counts from the start, so a long-lived host never runs out).
    ListIndex* pGlobalIndex = nullptr;
    FrameChunk* pFrameChunk = nullptr;  // the chunk the next record comes from; null: the first
    size_t nFrameUsed = 0;              // records of that chunk in use
    uint64_t nNextSerial = 1;
    // Member-list indexes by owner record, and the last owner asked for (vars/index.cpp).
    AddressMap Owners;
    const Variable* pLastOwner = nullptr;
    ListIndex* pLastIndex = nullptr;
    // The array parts by owner record, and the last owner asked for (vars/array_part.cpp).
    AddressMap Parts;
    const Variable* pLastPartOwner = nullptr;
    ArrayPart* pLastPart = nullptr;
    // Script-function calls running without their call object, innermost first (vars/calls.cpp).
    DeferredCall* pDeferredCalls = nullptr;

    // The compiled graph (statements/compiler.cpp): the newest node, the definitions made,
    // the tokens of the lists nodes hold ready, and what each body can reach.
    FlowNode* pNewestNode = nullptr;
    unsigned long nDefinitions = 0;
    size_t nReadyTokens = 0;
    AddressMap Bodies;

    // The operands every evaluation pushes (eval/machine.cpp).
    OperandArray Operands;

    // Nesting (host/interpret.cpp): the levels entered (the script itself is level 0),
    // where the script's stack started (0 between runs), the texts the levels entered have
    // copied, and whether the limit has been met (then no further body starts).
    int nNesting = 0;
    uintptr_t nStackBase = 0;
    size_t nNestedTextBytes = 0;
    bool bNestingExhausted = false;

    // Host calls (host/extension.cpp): the running host function's arguments, as a call
    // object or on the argument stack, the stack itself (null and no capacity until the
    // first push, which takes the library's own first entries), the callbacks running,
    // and whether a callback delivered a value of no known type.
    Variable* pCurrentArgs = nullptr;
    ArgList hCurrentArgs = nullptr;
    VarFields* pHostArgs = nullptr;
    size_t nHostArgs = 0;
    size_t nHostArgCapacity = 0;
    size_t nCurrentArgBase = 0;  // when pCurrentArgs is null
    int nCurrentArgCount = 0;
    int nCallbackDepth = 0;
    bool bResultTypeInvalid = false;
};

extern RunState g_Run;

// Forgets everything of the run once its arena has been released.
void ResetRunState();

}  // namespace kro
