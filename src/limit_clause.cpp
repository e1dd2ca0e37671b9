// The rewrite that makes a count the statement's final LIMIT: a final LIMIT
// clause gets the new count, any other text gets a clause appended, and one
// trailing semicolon stays last.
//
// A text whose end the backward reading below recognises gets exactly that
// rewrite. For the rest, a look at the tail decides whether a clause the
// reading misses (a multi-line statement, LIMIT ALL, LIMIT n OFFSET m,
// LIMIT m, n, FETCH ... ONLY) or a trailing comment or semicolon could be
// there; only then is the text scanned, and the count set in place inside
// the final clause, or the clause put after the statement's last token.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "operations.hpp"
#include "sql_scanner.hpp"

namespace cloakweave {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// White space and digits of the trailing-LIMIT grammar: the classic-locale
// classes, fixed so that no locale can change what is recognised.
bool is_limit_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_word_byte(unsigned char c) {
    return byte_class::is(static_cast<char>(c), byte_class::word_part);
}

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
        return npos;
    }
    constexpr std::string_view keyword = "limit";
    if (end < keyword.size() ||
        !is_keyword(body.substr(end - keyword.size(), keyword.size()), keyword)) {
        return npos;
    }
    end -= keyword.size();
    if (skip_back(body, end, is_limit_space) == 0) {
        return npos;
    }
    return end;
}

// Whether one of the last few words of `tail` (read backward over words,
// numbers and commas) is LIMIT, OFFSET or FETCH: the longest clause form,
// FETCH FIRST n ROWS ONLY, has five tokens.
bool ends_near_limit_keyword(std::string_view tail) {
    std::size_t end = tail.size();
    for (int tokens = 0; tokens < 5; ++tokens) {
        skip_back(tail, end, is_limit_space);
        if (end > 0 && tail[end - 1] == ',') {
            --end;
            continue;
        }
        const std::size_t word_end = end;
        if (skip_back(tail, end, is_word_byte) == 0) {
            return false;
        }
        const std::string_view word = tail.substr(end, word_end - end);
        if (is_keyword(word, "limit") || is_keyword(word, "offset") || is_keyword(word, "fetch")) {
            return true;
        }
    }
    return false;
}

// Whether the last word of `tail` could end a LIMIT or FETCH clause: a count,
// ALL or ONLY. Reads at most five bytes of a word, so that a text ending in
// one long word is not read back through.
bool last_word_may_end_clause(std::string_view tail) {
    std::size_t end = tail.size();
    if (skip_back(tail, end, is_digit) > 0) {
        return end == 0 || !is_word_byte(static_cast<unsigned char>(tail[end - 1]));
    }
    std::size_t start = end;
    while (start > 0 && end - start < 5 && is_word_byte(static_cast<unsigned char>(tail[start - 1]))) {
        --start;
    }
    if (start > 0 && is_word_byte(static_cast<unsigned char>(tail[start - 1]))) {
        return false;
    }
    const std::string_view word = tail.substr(start, end - start);
    return is_keyword(word, "all") || is_keyword(word, "only");
}

// Whether `body` may end in something that the backward reading misses: a
// clause keyword among its last words, a semicolon, or a comment (a block
// comment that closes it, or "--" on its last line). Reads only the tail; a
// text without any of these keeps the plain rewrite.
bool tail_needs_scan(std::string_view body) {
    std::size_t end = body.size();
    skip_back(body, end, is_limit_space);
    const std::string_view tail = body.substr(0, end);
    if (tail.empty()) {
        return false;
    }
    if (tail.back() == ';' || tail.ends_with("*/") ||
        (last_word_may_end_clause(tail) && ends_near_limit_keyword(tail))) {
        return true;
    }
    const void* line_feed = memrchr(tail.data(), '\n', tail.size());
    const std::size_t line_start =
        line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - tail.data()) + 1
                  : 0;
    return find_literal(tail.substr(line_start), "--") != npos;
}

// The last code tokens of a statement, enough for the longest clause form
// (five tokens).
class RecentTokens {
public:
    void clear() { count_ = 0; }
    void push(const Token& token) { tokens_[count_++ % capacity] = token; }
    std::size_t size() const { return count_ < capacity ? count_ : capacity; }
    std::size_t total() const { return count_; }
    // back(0) is the last token.
    const Token& back(std::size_t k) const { return tokens_[(count_ - 1 - k) % capacity]; }

private:
    static constexpr std::size_t capacity = 8;  // a power of two, for the modulo
    Token tokens_[capacity]{};
    std::size_t count_ = 0;
};

// The final clause of a statement, found among its last tokens: where the
// count stands, or where a count must go in (FETCH NEXT ROW ONLY).
struct FinalClause {
    const Token* count = nullptr;
    const Token* count_goes_before = nullptr;
};

FinalClause final_clause(const RecentTokens& recent, const SqlScanner& scanner) {
    const auto word_is = [&](std::size_t k, std::string_view keyword) {
        return k < recent.size() && recent.back(k).kind == TokenKind::word &&
               is_keyword(scanner.spelling(recent.back(k)), keyword);
    };
    const auto is_count = [&](std::size_t k) {
        if (k >= recent.size() || recent.back(k).kind != TokenKind::number) {
            return false;
        }
        const std::string_view digits = scanner.spelling(recent.back(k));
        return digits.find_first_not_of("0123456789") == npos;
    };
    const auto is_punctuation = [&](std::size_t k, std::string_view mark) {
        return k < recent.size() && scanner.spelling(recent.back(k)) == mark;
    };
    // Every token of the clause must be at the statement's top level, and the
    // statement must hold more than the clause.
    const auto top = [&](std::size_t tokens) {
        if (recent.total() <= tokens) {
            return false;
        }
        for (std::size_t k = 0; k < tokens; ++k) {
            if (recent.back(k).depth != 0) {
                return false;
            }
        }
        return true;
    };
    const auto limit_count = [&](std::size_t k) { return is_count(k) || word_is(k, "all"); };
    const auto row_or_rows = [&](std::size_t k) { return word_is(k, "row") || word_is(k, "rows"); };
    const auto first_or_next = [&](std::size_t k) {
        return word_is(k, "first") || word_is(k, "next");
    };

    if (word_is(1, "limit") && limit_count(0) && top(2)) {  // LIMIT n, LIMIT ALL
        return {&recent.back(0)};
    }
    if (word_is(3, "limit") && limit_count(2) && word_is(1, "offset") && is_count(0) && top(4)) {
        return {&recent.back(2)};  // LIMIT n OFFSET m
    }
    if (word_is(3, "limit") && is_count(2) && is_punctuation(1, ",") && is_count(0) && top(4)) {
        return {&recent.back(0)};  // LIMIT m, n
    }
    if (word_is(0, "only") && row_or_rows(1)) {
        if (word_is(4, "fetch") && first_or_next(3) && is_count(2) && top(5)) {
            return {&recent.back(2)};  // FETCH FIRST n ROWS ONLY
        }
        if (word_is(3, "fetch") && first_or_next(2) && top(4)) {
            return {nullptr, &recent.back(1)};  // FETCH FIRST ROW ONLY
        }
    }
    return {};
}

// Plans the rewrite from a scan of the text, where the plain rewrite, which
// appends at `body_end`, cannot work: the last statement's final clause is a
// LIMIT or FETCH clause (its count becomes `count`, in place), or the
// appended clause would follow a semicolon or fall into a comment (the clause
// goes right after the statement's last token instead). Everything else, the
// semicolons and comments that follow included, stays in place. False, with
// no edits, when neither holds.
bool plan_from_scan(std::string_view sql, std::size_t body_end, const CountText& count,
                    Edits& edits) {
    SqlScanner scanner(sql);
    RecentTokens recent;  // of the last statement that holds code
    bool ended = false;   // a semicolon has ended that statement
    Token token{};
    bool appended_in_comment = false;
    while (scanner.next(token) && token.begin < body_end) {
        if (takes_in(token, body_end)) {
            if (!token.is_comment()) {
                return false;  // inside a string the text ends in: no statement to mend
            }
            appended_in_comment = true;
        }
        if (token.is_comment()) {
            continue;
        }
        if (token.kind == TokenKind::semicolon && token.depth == 0) {
            ended = recent.size() > 0;
            continue;
        }
        if (ended) {
            recent.clear();
            ended = false;
        }
        recent.push(token);
    }
    if (recent.size() == 0) {
        return false;
    }
    if (const FinalClause clause = final_clause(recent, scanner); clause.count) {
        edits.add(clause.count->begin, clause.count->size(), count.view());
        return true;
    } else if (clause.count_goes_before) {
        edits.insert(clause.count_goes_before->begin, count.view());
        edits.insert(clause.count_goes_before->begin, " ");
        return true;
    }
    const Token& last = recent.back(0);
    if ((ended || appended_in_comment) && last.depth == 0 && last.kind != TokenKind::open_paren) {
        edits.insert(last.end, " LIMIT ");
        edits.insert(last.end, count.view());
        return true;
    }
    return false;
}

// Whether text inserted at `pos` would fall into a line comment of `text`. Scans only when the text
// before `pos` holds a "--" at all.
bool in_line_comment(std::string_view text, std::size_t pos) {
    if (find_literal(text.substr(0, pos), "--") == npos) {
        return false;
    }
    SqlScanner scanner(text);
    Token token{};
    while (scanner.next(token) && token.end < pos) {
    }
    return token.kind == TokenKind::line_comment && takes_in(token, pos);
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
    // The clause counts only when the text before it is one line, and when
    // that line does not end in a comment: the comment would run on over the
    // clause's line break and take in the new clause.
    if (cut == npos || find_line_break(body.substr(0, cut)) != npos ||
        in_line_comment(body, cut)) {
        if (tail_needs_scan(body) && plan_from_scan(sql, body.size(), count, edits)) {
            return;
        }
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
