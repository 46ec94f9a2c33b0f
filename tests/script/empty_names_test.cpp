// Empty names: a function definition, a member store and a host registration without a
// name all meet "no name", so nothing nameless is ever made.
#include <gtest/gtest.h>

#include "kro.h"
#include "run_script.h"

namespace empty_names_test {

using namespace kro_script;

TEST(EmptyNames, ScriptsMeetInvalidOperation) {
    CheckScript("function (a) { }\n1", Err(ERR_OPERATION, 1));
    CheckScript("var o\no[''] = 5", Err(ERR_OPERATION, 2));
    CheckScript("var o; k = ''\no[k] = 5", Err(ERR_OPERATION, 2));
}

int KRO_CALL Nothing(int, ArgList) { return 0; }
int GetNothing() { return 0; }

TEST(EmptyNames, RegistrationsAreRefused) {
    EXPECT_EQ(KRO_AddExtrFunction("", Nothing), 0);
    EXPECT_EQ(KRO_AddExtrVar("", GetNothing, nullptr), 0);
    // The refusals leave nothing behind that could disturb the next run.
    CheckScript("1", Num(1));
}

}  // namespace empty_names_test
