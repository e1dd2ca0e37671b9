// A literal transcription of the LIMIT rewrite on top of std::regex, as the
// oracle for the direct implementation. std::regex recurses once per byte of a
// text's first line, so it may only see short texts.
#pragma once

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
