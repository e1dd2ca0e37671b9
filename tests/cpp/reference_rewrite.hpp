// A literal transcription of the LIMIT rewrite on top of std::regex, as the
// oracle for the direct implementation. std::regex recurses once per byte of a
// text's first line, so it may only see short texts.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <regex>
#include <string>
#include <utility>

namespace reference {

inline const std::regex& trailing_limit() {
    static const std::regex pattern(R"((.*?)\s+[Ll][Ii][Mm][Ii][Tt]\s+\d+\s*$)",
                                    std::regex::ECMAScript);
    return pattern;
}

// Whether `body` matches the trailing-LIMIT pattern as a whole, and its group 1.
inline bool match_trailing_limit(const std::string& body, std::string& group_1) {
    std::smatch m;
    if (!std::regex_match(body, m, trailing_limit())) {
        return false;
    }
    group_1 = m[1].str();
    return true;
}

// The text with one trailing semicolon (and the white space around it) taken
// off, and whether there was one.
inline std::pair<std::string, bool> split_semicolon(const std::string& sql) {
    std::string body = sql;
    auto rit = body.rbegin();
    while (rit != body.rend() && std::isspace(static_cast<unsigned char>(*rit))) {
        ++rit;
    }
    if (rit == body.rend() || *rit != ';') {
        return {body, false};
    }
    body.erase(static_cast<std::size_t>(body.rend() - rit - 1));
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) {
        body.pop_back();
    }
    return {body, true};
}

// Whether `out` is `sql` with `count` set into its final clause in place, as
// the rewrite does where the pattern finds no clause but the statement's
// structure does: one run of digits, or ALL in any case, replaced by `count`;
// " LIMIT <count>" inserted; or "<count> " inserted (before ROW or ROWS).
// Nothing else may differ.
inline bool sets_count_in_place(const std::string& sql, const std::string& out,
                                const std::string& count) {
    const std::size_t shorter = std::min(sql.size(), out.size());
    std::size_t prefix = 0;
    while (prefix < shorter && sql[prefix] == out[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < shorter && sql[sql.size() - 1 - suffix] == out[out.size() - 1 - suffix]) {
        ++suffix;
    }
    // `sql` with its bytes [at, at + erased) replaced by `piece` gives `out`.
    const auto edited_at = [&](std::size_t at, std::size_t erased, const std::string& piece) {
        return at + erased <= sql.size() && out.size() + erased == sql.size() + piece.size() &&
               at <= prefix && sql.size() - at - erased <= suffix &&
               out.compare(at, piece.size(), piece) == 0;
    };
    const auto is_old_count = [](const std::string& old) {
        const bool digits = !old.empty() && old.find_first_not_of("0123456789") == std::string::npos;
        const bool all = old.size() == 3 && (old[0] | 0x20) == 'a' && (old[1] | 0x20) == 'l' &&
                         (old[2] | 0x20) == 'l';
        return digits || all;
    };
    const std::size_t erased = sql.size() + count.size() - out.size();
    for (std::size_t at = 0; at <= prefix; ++at) {
        if (edited_at(at, 0, " LIMIT " + count) || edited_at(at, 0, count + " ")) {
            return true;
        }
        if (out.size() < sql.size() + count.size() && edited_at(at, erased, count) &&
            is_old_count(sql.substr(at, erased))) {
            return true;
        }
    }
    return false;
}

inline std::string rewrite_limit(const std::string& sql, std::int64_t c_tilde) {
    const auto [body, had_semi] = split_semicolon(sql);
    std::string group_1;
    std::string rewritten = match_trailing_limit(body, group_1) ? group_1 : body;
    rewritten += " LIMIT " + std::to_string(c_tilde);
    if (had_semi) {
        rewritten += ";";
    }
    return rewritten;
}

}  // namespace reference
