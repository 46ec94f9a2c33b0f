// The work budget of test hosts (the fuzz targets): a count of units that every flow-graph
// step, every list it evaluates and every long text touched takes from, so that an endless
// script ends as an ordinary failure after a bounded amount of work, however heavy each
// step is. Plain hosts never set it: every charge sits behind one test of the count.
#pragma once

#include <cstddef>

#include "host/value.h"

namespace kro {

// When not 0, the units a run may still spend; when a step finds it cannot pay, the run
// ends with kErrorBudget, and so does every later walk until the host sets it again (a
// spent budget stays at 1, never 0, which means "off").
extern unsigned long long g_nWorkBudget;
constexpr int kErrorBudget = 9999;

// The bytes of text one unit pays for where a text is read through (compared, copied,
// converted to a number).
constexpr size_t kBytesPerUnit = 16;
// What a byte of text compiled (a script, an eval, an index converted) costs: a token may
// start at every byte, and each is a record made.
constexpr unsigned kCompileUnitsPerByte = 4;
// The bytes of a name one unit pays for: a path resolves a component every few bytes.
constexpr size_t kNameBytesPerUnit = 4;
// What a call or a 'new' costs on top of its token: the scope, the records and the call
// object it makes.
constexpr unsigned kCallUnits = 4;

// Callers test g_nWorkBudget first, so that a plain host pays one test and no call.

// Takes n units; a budget that cannot pay them is left spent, and the walk ends at its
// next step. False when the budget is spent: work that can fail is then not done.
inline bool SpendWork(unsigned long long n) {
    if (!g_nWorkBudget) return true;  // off: never switched on by a charge
    g_nWorkBudget = g_nWorkBudget > n ? g_nWorkBudget - n : 1;
    return g_nWorkBudget > 1;
}
// A text read through.
inline bool SpendBytes(size_t nBytes) { return SpendWork(nBytes / kBytesPerUnit); }
// A text about to be compiled.
inline bool SpendCompile(size_t nBytes) { return SpendWork(nBytes * kCompileUnitsPerByte); }
// A text about to be read through, which is not read (kErrorBudget recorded, false) when
// the budget cannot pay for it.
bool SpendText(const char* szText);
// A list evaluated, on either path: a unit per token, kCallUnits more for a call or a
// 'new', and the bytes of its names. Both evaluation paths pay the same for a list.
void SpendList(const Token* pList);
// An index list about to be evaluated within a name. One of a single token is paid for
// with its name: the compiled steps read such an element without evaluating its index,
// where the machine evaluates it, and both must pay the same. A longer one (never read by
// the steps) pays as a list, and for nConverted bytes of text just converted to make it (as
// compiled text; 0 where the conversion was paid before), and is not evaluated (kErrorBudget recorded, false) once the budget is
// spent: an element stepped in place resolves its path twice, so nested ones double the
// work at every level within a single step.
bool SpendIndex(const Token* pList, size_t nConverted = 0);
// A step of the walk and the list it evaluates (null for a packed node, which pays when its
// list is made): false, with nothing paid, when the budget cannot pay the step itself.
// Only while the budget is set.
bool SpendStep(const Token* pList);

}  // namespace kro
