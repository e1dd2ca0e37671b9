// A plain reading of SQL tokens, one byte at a time, as the oracle for the
// scanner: the same token rules, written as directly as they are stated, with
// no table, no library search and no shortcut.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "sql_scanner.hpp"

namespace reference {

// With `qualified_names`, a dot between a word and a name (a letter, _ or a
// byte >= 0x80 that does not open an E'...' string) joins them into one word.
inline std::vector<cloakweave::Token> tokens(std::string_view text, bool qualified_names = false) {
    using cloakweave::Token;
    using cloakweave::TokenKind;
    const std::size_t n = text.size();
    // The byte at k as 0-255, or -1 past the end.
    const auto at = [&](std::size_t k) { return k < n ? static_cast<int>(static_cast<unsigned char>(text[k])) : -1; };
    const auto is_space = [](int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    const auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
    const auto is_letter = [](int c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    };
    const auto is_name = [&](int c) { return is_letter(c) || is_digit(c); };
    const auto is_word = [&](int c) { return is_name(c) || c == '$'; };

    std::vector<Token> out;
    std::size_t depth = 0;
    // Once a nested block comment runs to the end of the text unclosed, it
    // and every block comment after it end at their first */.
    bool flat_comments = false;
    std::size_t i = 0;
    while (i < n) {
        const int c = at(i);
        if (is_space(c)) {
            ++i;
            continue;
        }
        Token t{TokenKind::punctuation, false, i, i + 1, depth};
        std::size_t j = i + 1;
        // Reads quoted text from the byte after its opening quote: `quote`
        // doubled stands for itself, and with `backslash` a backslash escapes
        // the byte after it.
        const auto quoted = [&](char quote, bool backslash) {
            while (j < n) {
                if (backslash && at(j) == '\\') {
                    j += 2;
                } else if (at(j) == quote && at(j + 1) == quote) {
                    j += 2;
                } else if (at(j) == quote) {
                    ++j;
                    return;
                } else {
                    ++j;
                }
            }
            j = n;
            t.unterminated = true;
        };
        if (is_letter(c)) {
            while (is_word(at(j))) {
                ++j;
            }
            t.kind = TokenKind::word;
            const auto opens_e_string = [&](std::size_t k) {
                return (at(k) == 'e' || at(k) == 'E') && at(k + 1) == '\'';
            };
            while (qualified_names && at(j) == '.' && is_letter(at(j + 1)) &&
                   !opens_e_string(j + 1)) {
                j += 2;
                while (is_word(at(j))) {
                    ++j;
                }
            }
            if (j == i + 1 && (c == 'E' || c == 'e') && at(j) == '\'') {
                t.kind = TokenKind::string;
                ++j;
                quoted('\'', true);
            }
        } else if (is_digit(c) || (c == '.' && is_digit(at(i + 1)))) {
            t.kind = TokenKind::number;
            for (;;) {
                if (is_word(at(j)) || at(j) == '.') {
                    ++j;
                } else if ((at(j) == '+' || at(j) == '-') && (at(j - 1) == 'e' || at(j - 1) == 'E') &&
                           is_digit(at(j + 1)) && (is_digit(at(j - 2)) || at(j - 2) == '.')) {
                    j += 2;
                } else {
                    break;
                }
            }
        } else if (c == '\'') {
            t.kind = TokenKind::string;
            quoted('\'', false);
        } else if (c == '"' || c == '`') {
            t.kind = TokenKind::quoted_identifier;
            quoted(static_cast<char>(c), false);
        } else if (c == '-' && at(i + 1) == '-') {
            t.kind = TokenKind::line_comment;
            while (j < n && at(j) != '\n') {
                ++j;
            }
        } else if (c == '/' && at(i + 1) == '*') {
            t.kind = TokenKind::block_comment;
            std::size_t level = 1;
            j = i + 2;
            while (!flat_comments && level > 0 && j < n) {
                if (at(j) == '/' && at(j + 1) == '*') {
                    ++level;
                    j += 2;
                } else if (at(j) == '*' && at(j + 1) == '/') {
                    --level;
                    j += 2;
                } else {
                    ++j;
                }
            }
            if (flat_comments || level > 0) {
                flat_comments = true;
                j = i + 2;
                while (j < n && !(at(j) == '*' && at(j + 1) == '/')) {
                    ++j;
                }
                t.unterminated = j == n;
                j = j == n ? n : j + 2;
            }
        } else if (c == '$') {
            std::size_t tag_end = i + 1;
            if (is_letter(at(tag_end))) {
                while (is_name(at(tag_end))) {
                    ++tag_end;
                }
            }
            if (at(tag_end) == '$') {
                t.kind = TokenKind::dollar_string;
                const std::string_view delimiter = text.substr(i, tag_end + 1 - i);
                const std::size_t close = text.find(delimiter, tag_end + 1);
                t.unterminated = close == std::string_view::npos;
                j = t.unterminated ? n : close + delimiter.size();
            } else if (is_name(at(i + 1))) {
                t.kind = TokenKind::parameter;
                while (is_name(at(j))) {
                    ++j;
                }
            }
        } else if (c == '(') {
            t.kind = TokenKind::open_paren;
            ++depth;
        } else if (c == ')') {
            t.kind = TokenKind::close_paren;
            depth = depth > 0 ? depth - 1 : 0;
            t.depth = depth;
        } else if (c == ';') {
            t.kind = TokenKind::semicolon;
        }
        t.end = j;
        out.push_back(t);
        i = j;
    }
    return out;
}

}  // namespace reference
