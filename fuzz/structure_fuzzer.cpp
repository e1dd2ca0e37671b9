// Structural padding on arbitrary bytes. The first two bytes choose a set
// of elements, the rest is the text. Whatever the text:
// - the edits only insert, in order, at positions of the text, one of the
//   dummy texts (or the space that keeps one apart from a word), never
//   inside a token or a UTF-8 sequence, and the padded text is the text with
//   exactly those insertions;
// - each element alone places one insertion per statement at most (the
//   insert element one column and one value per VALUES row), and the comment
//   shell alone wraps each statement that holds code, from its start to its
//   end;
// - a set of elements places what each of its elements places alone;
// - semicolons in front (as many as the spare bits of the second byte say)
//   change nothing behind them, wherever the scanner's batches then fall;
// - padding again with an element that names its own dummy column, table or
//   CTE places nothing more.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dummy_elements.hpp"
#include "sql_scanner.hpp"
#include "structure.hpp"

namespace {

namespace element = cloakweave::element;
using cloakweave::Token;
using cloakweave::TokenKind;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

struct Insertion {
    std::size_t pos;
    std::string_view text;
    friend bool operator<(const Insertion& a, const Insertion& b) {
        return std::tie(a.pos, a.text) < std::tie(b.pos, b.text);
    }
    friend bool operator==(const Insertion&, const Insertion&) = default;
};

std::vector<Insertion> insertions(std::string_view sql, std::uint32_t elements) {
    cloakweave::Edits edits;
    cloakweave::structure_edits(sql, elements, edits);
    std::vector<Insertion> list;
    edits.each([&](const cloakweave::Edit& edit) {
        require(edit.erase == 0);
        list.push_back({edit.pos, edit.insert});
    });
    return list;
}

// Every text that padding may insert, and the element that writes it.
struct Dummy {
    std::string_view text;
    std::uint32_t element;
};

const Dummy dummies[] = {
    {cloakweave::dummy::query_prefix, element::query},
    {cloakweave::dummy::query_suffix, element::query},
    {cloakweave::dummy::column, element::column},
    {cloakweave::dummy::aggregate, element::aggregate},
    {cloakweave::dummy::cte_in_with, element::cte},
    {"WITH dummy_cte AS (SELECT 1 as pad_col) /* cloakweave */ ", element::cte},
    {cloakweave::dummy::join, element::join},
    {cloakweave::dummy::orderby, element::orderby},
    {cloakweave::dummy::subquery, element::subquery},
    {cloakweave::dummy::insert_column, element::insert},
    {cloakweave::dummy::insert_value, element::insert},
    {cloakweave::dummy::update, element::update},
    {cloakweave::dummy::delete_, element::delete_},
};

constexpr std::string_view separator = " ";

const Dummy* dummy_of(std::string_view text) {
    for (const Dummy& dummy : dummies) {
        if (dummy.text == text) {
            return &dummy;
        }
    }
    return nullptr;
}

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool is_word_byte(char c) {
    return cloakweave::byte_class::is(c, cloakweave::byte_class::word_part);
}

// The statements: the spans between semicolons outside parentheses and
// square brackets, and whether each holds a token that is no comment. A
// statement that starts with CREATE and names a TRIGGER, or a FUNCTION or
// PROCEDURE whose BEGIN ATOMIC follows, goes on to the END that closes that
// BEGIN (each CASE after it takes an END of its own); words in square
// brackets are names.
struct Statement {
    std::size_t begin, end;
    bool code;
};

std::vector<Statement> statements(std::string_view sql, const std::vector<Token>& tokens) {
    std::vector<Statement> list{{0, sql.size(), false}};
    std::size_t brackets = 0;
    std::string_view creates;       // "" until CREATE names what it makes
    bool creating = false, in_body = false, after_begin = false;
    std::size_t ends = 0;
    for (const Token& token : tokens) {
        const std::string_view text = sql.substr(token.begin, token.size());
        const auto is = [&](std::string_view word) {
            return token.kind == TokenKind::word && cloakweave::is_keyword(text, word);
        };
        if (token.kind == TokenKind::semicolon && token.depth == 0 && brackets == 0 && !in_body) {
            list.back().end = token.end;
            list.push_back({token.end, sql.size(), false});
            brackets = 0;
            creates = {};
            creating = in_body = after_begin = false;
            continue;
        }
        if (token.is_comment()) {
            continue;
        }
        if (token.depth == 0 && token.kind == TokenKind::punctuation) {
            if (text == "[") {
                ++brackets;
            } else if (text == "]" && brackets > 0) {
                --brackets;
            }
        }
        if (!list.back().code) {
            creating = is("create");
        } else if (creating && token.depth == 0 && brackets == 0 &&
                   token.kind == TokenKind::word) {
            if (in_body) {
                ends += is("case") ? 1 : 0;
                if (is("end") && --ends == 0) {
                    in_body = false;
                    creating = false;
                }
            } else if (after_begin) {
                after_begin = false;
                in_body = is("atomic");
                ends = 1;
            } else if (creates.empty()) {
                if (is("trigger") || is("function") || is("procedure")) {
                    creates = is("trigger") ? "trigger" : "routine";
                } else if (!(is("or") || is("replace") || is("temp") || is("temporary") ||
                             is("constraint"))) {
                    creating = false;
                }
            } else if (is("begin")) {
                in_body = creates == "trigger";
                after_begin = !in_body;
                ends = 1;
            }
        }
        list.back().code = true;
    }
    return list;
}

// The statement whose insertions may go at `pos`: a statement's own end,
// after its semicolon, is the next one's start.
std::size_t statement_at(const std::vector<Statement>& list, std::size_t pos) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (pos < list[i].end) {
            return i;
        }
    }
    return list.size() - 1;
}

// The token that an insertion at `pos` would become part of, if any: the
// last one that begins before `pos`.
bool inside_a_token(const std::vector<Token>& tokens, std::size_t pos) {
    const auto after =
        std::upper_bound(tokens.begin(), tokens.end(), pos,
                         [](std::size_t at, const Token& token) { return at <= token.begin; });
    return after != tokens.begin() && cloakweave::takes_in(*(after - 1), pos);
}

void check_well_formed(std::string_view sql, std::uint32_t elements,
                       const std::vector<Insertion>& list, const std::vector<Token>& tokens) {
    std::size_t last = 0;
    std::string expected;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Insertion& insertion = list[i];
        require(insertion.pos >= last && insertion.pos <= sql.size());
        expected.append(sql.substr(last, insertion.pos - last));
        expected.append(insertion.text);
        last = insertion.pos;
        // A dummy of an element asked for, or a space before one that starts
        // with a word byte, after a word byte.
        if (insertion.text == separator) {
            require(i + 1 < list.size() && list[i + 1].pos == insertion.pos && insertion.pos > 0);
            require(is_word_byte(sql[insertion.pos - 1]) && is_word_byte(list[i + 1].text.front()));
        } else {
            const Dummy* dummy = dummy_of(insertion.text);
            require(dummy != nullptr && (dummy->element & elements) != 0);
        }
        require(insertion.pos == 0 || insertion.pos == sql.size() ||
                is_ascii(sql[insertion.pos - 1]) || is_ascii(sql[insertion.pos]));
        // Inside no token, except the shell's end, which may close a line
        // comment at the end of the text: it starts with a line feed.
        if (insertion.text != cloakweave::dummy::query_suffix) {
            require(!inside_a_token(tokens, insertion.pos));
        }
    }
    expected.append(sql.substr(last));
    require(cloakweave::structurally_padded(sql, elements) == expected);
}

void check_alone(std::uint32_t bit, const std::vector<Insertion>& list,
                 const std::vector<Statement>& statements_of_text) {
    std::vector<std::size_t> placed(statements_of_text.size(), 0);
    for (const Insertion& insertion : list) {
        if (insertion.text != separator && insertion.text != cloakweave::dummy::insert_value) {
            ++placed[statement_at(statements_of_text, insertion.pos)];
        }
    }
    if (bit != element::query) {
        for (const std::size_t count : placed) {
            require(count <= 1);
        }
        return;
    }
    // The shell: a prefix at the start and a suffix at the end of each
    // statement that holds code, and nothing else.
    std::size_t at = 0;
    for (const Statement& statement : statements_of_text) {
        if (!statement.code) {
            continue;
        }
        require(at + 1 < list.size());
        require(list[at] == Insertion{statement.begin, cloakweave::dummy::query_prefix});
        require(list[at + 1] == Insertion{statement.end, cloakweave::dummy::query_suffix});
        at += 2;
    }
    require(at == list.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint32_t elements = (data[0] | (std::uint32_t{data[1]} << 8)) & element::all;
    const std::string_view sql(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::vector<Token> tokens;
    cloakweave::SqlScanner scanner(sql);
    for (Token token; scanner.next(token);) {
        tokens.push_back(token);
    }
    const std::vector<Statement> statements_of_text = statements(sql, tokens);

    require(insertions(sql, 0).empty());
    const std::vector<Insertion> together = insertions(sql, elements);
    check_well_formed(sql, elements, together, tokens);

    // The union of each element alone.
    std::vector<Insertion> alone;
    for (std::size_t i = 0; i < element::count; ++i) {
        const std::uint32_t bit = 1U << i;
        if ((elements & bit) == 0) {
            continue;
        }
        const std::vector<Insertion> one = insertions(sql, bit);
        check_alone(bit, one, statements_of_text);
        alone.insert(alone.end(), one.begin(), one.end());
    }
    std::vector<Insertion> sorted = together;
    std::sort(sorted.begin(), sorted.end());
    std::sort(alone.begin(), alone.end());
    require(sorted == alone);

    // Empty statements in front move where the scanner's batches fall, and
    // must move nothing else.
    const std::string before(1 + 5 * static_cast<std::size_t>(data[1] >> 2), ';');
    require(cloakweave::structurally_padded(before + std::string(sql), elements) ==
            before + cloakweave::structurally_padded(sql, elements));

    // Padding again: an element whose dummy brings in its own name sees it
    // and stays away.
    for (const std::uint32_t bit : {element::column, element::aggregate, element::cte,
                                    element::join, element::subquery, element::insert,
                                    element::update}) {
        if ((elements & bit) != 0) {
            const std::string once = cloakweave::structurally_padded(sql, bit);
            require(cloakweave::structurally_padded(once, bit) == once);
        }
    }
    return 0;
}
