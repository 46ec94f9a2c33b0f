// The built-in functions eval, parseInt and parseFloat: host functions of the library.
#pragma once

#include "kro.h"

namespace kro {

int RegisterBuiltins();
int KRO_CALL BuiltinEval(int nArgs, ArgList pArgs);
int KRO_CALL BuiltinParseInt(int nArgs, ArgList pArgs);
int KRO_CALL BuiltinParseFloat(int nArgs, ArgList pArgs);

}  // namespace kro
