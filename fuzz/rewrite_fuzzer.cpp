// The text steps of dp_resize on arbitrary bytes, with the noisy count given:
// the semicolon step against a direct transcription; the whole rewrite
// against the same rewrite done with std::regex wherever the pattern
// matches; elsewhere the pattern's appended clause or the count set in place
// in the final clause.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "operations.hpp"

#include "reference_rewrite.hpp"

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // std::regex recurses once per byte of a line; keep its inputs short.
    if (size > 4096) {
        return 0;
    }
    const std::string sql(reinterpret_cast<const char*>(data), size);

    std::string_view body = sql;
    const bool had_semi = cloakweave::strip_trailing_semicolon(body);
    const auto [expected_body, expected_semi] = reference::split_semicolon(sql);
    require(had_semi == expected_semi && body == expected_body);

    const std::string rewritten = cloakweave::with_final_limit(sql, 97);
    const std::string by_pattern = reference::rewrite_limit(sql, 97);
    std::string group_1;
    // What the pattern recognises keeps the pattern's rewrite, unless a line
    // comment in front of the clause would take in the new clause; then the
    // count is set in place, the clause goes before the comment, or, where
    // the clause is all that is left of its statement, a clause is appended.
    const bool recognised = reference::match_trailing_limit(expected_body, group_1);
    if (recognised && group_1.find("--") == std::string::npos) {
        require(rewritten == by_pattern);
    } else {
        const std::string appended = expected_body + " LIMIT 97" + (expected_semi ? ";" : "");
        require(rewritten == by_pattern || reference::sets_count_in_place(sql, rewritten, "97") ||
                (recognised && rewritten == appended));
    }
    return 0;
}
