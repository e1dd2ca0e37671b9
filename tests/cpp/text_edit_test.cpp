// The replacement behind the padding functions, across the blocks it copies in.
#include <gtest/gtest.h>

#include <string>

#include "text_edit.hpp"

namespace {

TEST(ReplaceFirst, EveryPositionAroundBlockBoundaries) {
    const std::string target = "AVG(salary) as avg_salary";
    const std::string replacement = "<" + target + ">";
    constexpr std::size_t block = 64 * 1024;
    for (std::size_t at = block - 40; at <= block + 40; ++at) {
        const std::string text = std::string(at, 'x') + target + "yy" + target;
        const std::string expected = std::string(at, 'x') + replacement + "yy" + target;
        ASSERT_EQ(cloakweave::replace_first(text, target, replacement), expected) << at;
    }
    const std::string absent(3 * block + 5, 'x');
    EXPECT_EQ(cloakweave::replace_first(absent, target, replacement), absent);
}

}  // namespace
