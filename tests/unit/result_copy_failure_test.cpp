// A real malloc failure where a run's result text is copied for the host (outside the
// arena, so the arena's failure switch cannot reach it): the run reports "Not enough
// memory" with the error value, and the next run is whole. Linux builds without
// AddressSanitizer only, where this program can stand in front of the C library's malloc.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "kro.h"

#if defined(__SANITIZE_ADDRESS__)
#define KRO_TEST_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KRO_TEST_OWN_MALLOC 0
#endif
#endif
#if !defined(KRO_TEST_OWN_MALLOC) && defined(__linux__) && defined(__GLIBC__)
#define KRO_TEST_OWN_MALLOC 1
#endif

#if KRO_TEST_OWN_MALLOC

// The size of the one request to refuse (0: none). The result copy asks for the text's
// length plus its terminator, a size no other block of the run here has.
static size_t g_nRefuseSize = 0;

extern "C" void* __libc_malloc(size_t nBytes);
extern "C" void* malloc(size_t nBytes) {
    if (g_nRefuseSize && nBytes == g_nRefuseSize) {
        g_nRefuseSize = 0;
        return nullptr;
    }
    return __libc_malloc(nBytes);
}

namespace kro_test {
namespace {

TEST(ResultCopyFailure, ReportsNotEnoughMemory) {
    const std::string text(777, 'r');
    const std::string script = "s = '" + text + "'\ns";
    Value v{};
    g_nRefuseSize = text.size() + 1;
    KRO_InterpretMem(&v, script.c_str());
    const bool bRefused = g_nRefuseSize == 0;
    g_nRefuseSize = 0;
    ASSERT_TRUE(bRefused) << "the result copy was never asked for";
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), ERR_NO_MEMORY);
    EXPECT_EQ(v.nKind, TK_ERROR);
    EXPECT_EQ(v.szText, nullptr);

    KRO_InterpretMem(&v, script.c_str());
    EXPECT_EQ(KRO_GetError(nullptr, nullptr), 0);
    ASSERT_EQ(v.nKind, TK_STRING);
    ASSERT_NE(v.szText, nullptr);
    EXPECT_EQ(std::string(v.szText), text);
}

}  // namespace
}  // namespace kro_test

#endif
