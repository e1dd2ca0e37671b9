// The SQL scanner on arbitrary bytes: the same tokens as the plain
// byte-by-byte reading, from every build of the batch reading that the
// machine runs; tokens in text order, with only white space between them;
// depths that follow the parentheses and never go below 0; and next_at
// finding exactly the tokens that begin at a position.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "reference_scanner.hpp"
#include "sql_scanner.hpp"

namespace {

using cloakweave::SqlScanner;
using cloakweave::Token;
using cloakweave::TokenKind;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool same(const Token& a, const Token& b) {
    return a.kind == b.kind && a.unterminated == b.unterminated && a.begin == b.begin &&
           a.end == b.end && a.depth == b.depth;
}

// Where the token may hold one of the names that a batch lists: the start
// of a quoted identifier, or of a word (each part of a qualified one) that
// may start one of them.
void add_name_places(std::string_view text, const Token& t, std::vector<std::size_t>& places) {
    if (t.kind == TokenKind::quoted_identifier) {
        places.push_back(t.begin);
    }
    if (t.kind != TokenKind::word) {
        return;
    }
    for (std::size_t part = t.begin; part < t.end; ++part) {
        if ((part == t.begin || text[part - 1] == '.') &&
            cloakweave::scan_parts::may_start_listed_name(text, part)) {
            places.push_back(part);
        }
    }
}

bool all_space(std::string_view text) {
    for (const char c : text) {
        if (!cloakweave::byte_class::is(c, cloakweave::byte_class::space)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<Token> plain = reference::tokens(text);

    SqlScanner scanner(text);
    Token token;
    std::size_t count = 0;
    std::size_t covered = 0;
    std::size_t depth = 0;
    while (scanner.next(token)) {
        require(count < plain.size() && same(token, plain[count]));
        require(covered <= token.begin && token.begin < token.end && token.end <= size);
        require(all_space(text.substr(covered, token.begin - covered)));
        if (token.kind == TokenKind::close_paren && depth > 0) {
            --depth;
        }
        require(token.depth == depth);
        if (token.kind == TokenKind::open_paren) {
            ++depth;
        }
        covered = token.end;
        ++count;
    }
    require(count == plain.size() && all_space(text.substr(covered)));

    // Every build this machine runs, the one the scanner takes among them;
    // looking for the padding's names, or not, changes no token, and the
    // batches list every place where one may start, and no other. Half the
    // texts are read with qualified names as one word, as the plain reading
    // does then.
    const bool qualified = (size % 4) >= 2;
    const std::vector<Token> expected = qualified ? reference::tokens(text, true) : plain;
    const bool look_for_names = (size % 2) == 0;
    std::vector<std::size_t> name_places;
    for (const Token& t : expected) {
        add_name_places(text, t, name_places);
    }
    for (const cloakweave::scan_parts::Fill fill : cloakweave::scan_parts::fills_here()) {
        static cloakweave::scan_parts::Batch batch;
        batch = {};
        batch.look_for_padding_names = look_for_names;
        batch.qualified_names = qualified;
        std::size_t k = 0;
        std::vector<std::size_t> listed;
        bool too_many = false;
        while (const std::size_t filled = fill(text, batch)) {
            too_many = too_many || batch.name_count > cloakweave::scan_parts::name_room;
            if (!too_many) {
                listed.insert(listed.end(), batch.names, batch.names + batch.name_count);
            }
            for (std::size_t i = 0; i < filled; ++i, ++k) {
                const std::uint8_t kind = batch.kinds[i];
                require(k < expected.size());
                require(static_cast<TokenKind>(kind & ~batch.unterminated_bit) ==
                            expected[k].kind &&
                        ((kind & batch.unterminated_bit) != 0) == expected[k].unterminated &&
                        batch.begins[i] == expected[k].begin && batch.ends[i] == expected[k].end);
            }
        }
        require(k == expected.size());
        require(too_many || listed == (look_for_names ? name_places : std::vector<std::size_t>{}));
    }

    // next_at at the first byte of the text's second half.
    const std::size_t pos = size / 2;
    SqlScanner at(text);
    const bool found = at.next_at(pos, token);
    bool begins_there = false;
    for (const Token& t : plain) {
        begins_there = begins_there || t.begin == pos;
    }
    require(found == begins_there && (!found || token.begin == pos));
    return 0;
}
