// The rewrite that makes a count the statement's final LIMIT: a final LIMIT
// clause gets the new count, any other text gets a clause appended, and one
// trailing semicolon stays last.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "operations.hpp"

namespace cloakweave {
namespace {

// White space and digits of the trailing-LIMIT grammar: the classic-locale
// classes, fixed so that no locale can change what is recognised.
bool is_limit_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Moves `end` back over the run of bytes of one class; returns the run's length.
template <class InClass>
std::size_t skip_back(std::string_view text, std::size_t& end, InClass in_class) {
    const std::size_t run_end = end;
    while (end > 0 && in_class(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return run_end - end;
}

// Where the final LIMIT clause of `body` begins: the start of the white space
// in front of the keyword, when `body` ends in
//     white space, LIMIT in any case, white space, digits, optional white space.
// npos when it does not. Reading backward over maximal runs finds the one way
// the tail can match, and the earliest possible start of the clause, so the
// text before it is exactly what a lazy `(.*?)` in front of the clause takes.
// That text is a match only if it holds no line break (checked by the caller).
std::size_t final_limit_clause(std::string_view body) {
    std::size_t end = body.size();
    skip_back(body, end, is_limit_space);
    if (skip_back(body, end, is_digit) == 0 || skip_back(body, end, is_limit_space) == 0) {
        return std::string_view::npos;
    }
    constexpr std::string_view keyword = "limit";
    if (end < keyword.size()) {
        return std::string_view::npos;
    }
    end -= keyword.size();
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        // Setting bit 0x20 folds exactly the upper-case letter onto its lower case.
        if ((static_cast<unsigned char>(body[end + i]) | 0x20U) !=
            static_cast<unsigned char>(keyword[i])) {
            return std::string_view::npos;
        }
    }
    if (skip_back(body, end, is_limit_space) == 0) {
        return std::string_view::npos;
    }
    return end;
}

}  // namespace

bool strip_trailing_semicolon(std::string_view& body) {
    const auto is_c_space = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t end = body.size();
    skip_back(body, end, is_c_space);
    if (end == 0 || body[end - 1] != ';') {
        return false;
    }
    --end;
    skip_back(body, end, is_c_space);
    body = body.substr(0, end);
    return true;
}

CountText count_text(std::int64_t count) noexcept {
    CountText text{};
    text.size = static_cast<std::size_t>(
        std::to_chars(text.digits, text.digits + sizeof text.digits, count).ptr - text.digits);
    return text;
}

void limit_edits(std::string_view sql, const CountText& count, Edits& edits) {
    std::string_view body = sql;
    const bool had_semi = strip_trailing_semicolon(body);
    std::size_t cut = final_limit_clause(body);
    // The clause counts only when the text before it is one line.
    if (cut == std::string_view::npos || find_line_break(body.substr(0, cut)) != std::string_view::npos) {
        cut = body.size();
    }
    edits.add(cut, sql.size() - cut, " LIMIT ");
    edits.insert(sql.size(), count.view());
    if (had_semi) {
        edits.insert(sql.size(), ";");
    }
}

std::string with_final_limit(std::string_view sql, std::int64_t count) {
    const CountText text = count_text(count);
    Edits edits;
    limit_edits(sql, text, edits);
    return edited(sql, edits);
}

}  // namespace cloakweave
