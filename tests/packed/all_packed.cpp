// Makes every program of the process run from packed nodes, however small: the script
// tests linked with this file hold the packed form to everything they expect of the
// ready lists.
#include "statements/statements.h"

namespace {

struct PackEverything {
    PackEverything() { kro::g_nReadyTokenLimit = 0; }
} g_packEverything;

}  // namespace
