// The SQL scanner: tokens of tricky texts, and agreement with the plain
// byte-by-byte reading on generated texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reference_scanner.hpp"
#include "sql_scanner.hpp"

namespace {

using cloakweave::SqlScanner;
using cloakweave::Token;
using cloakweave::TokenKind;

std::vector<Token> scanned(std::string_view text) {
    SqlScanner scanner(text);
    std::vector<Token> tokens;
    Token token;
    while (scanner.next(token)) {
        tokens.push_back(token);
    }
    return tokens;
}

// Tokens written as "kind:spelling@depth", with a '!' after an unterminated one.
std::string described(std::string_view text) {
    static const char* const names[] = {"word", "qid", "str", "dollar", "num", "param",
                                        "line", "block", "(", ")", ";", "punct"};
    std::string out;
    for (const Token& t : scanned(text)) {
        if (!out.empty()) {
            out += ' ';
        }
        out += names[static_cast<int>(t.kind)];
        out += ':';
        out += text.substr(t.begin, t.size());
        out += '@' + std::to_string(t.depth);
        if (t.unterminated) {
            out += '!';
        }
    }
    return out;
}

struct Case {
    const char* text;
    const char* tokens;
};

const Case cases[] = {
    {"", ""},
    {" \t\n\v\f\r", ""},
    {"SELECT a1_$b, é FROM t", "word:SELECT@0 word:a1_$b@0 punct:,@0 word:é@0 word:FROM@0 word:t@0"},
    // Quotes double to stand for themselves; the text may end inside one.
    {"'it''s' \"a\"\"b\" `c``d`", "str:'it''s'@0 qid:\"a\"\"b\"@0 qid:`c``d`@0"},
    {"'open; -- no comment", "str:'open; -- no comment@0!"},
    {"\"open", "qid:\"open@0!"},
    // E'...' takes backslash escapes; only a lone E opens one.
    {"E'a\\'b' e'\\\\' x'1'", "str:E'a\\'b'@0 str:e'\\\\'@0 word:x@0 str:'1'@0"},
    {"E'\\", "str:E'\\@0!"},
    {"CASE'x'", "word:CASE@0 str:'x'@0"},
    // Dollar quotes, and parameters that are none.
    {"$$a;'b$$ $tag$ $x$ $tag$ $1 $1$ $a b $ $é$x$é$",
     "dollar:$$a;'b$$@0 dollar:$tag$ $x$ $tag$@0 param:$1@0 param:$1@0 punct:$@0 param:$a@0 "
     "word:b@0 punct:$@0 dollar:$é$x$é$@0"},
    {"$q$ open", "dollar:$q$ open@0!"},
    {"a$b$ c", "word:a$b$@0 word:c@0"},
    // Comments: a line comment stops before its line feed; block comments
    // nest, until one is left open: then it and those after it end at their
    // first */.
    {"a -- c 'x\nb--\r\n", "word:a@0 line:-- c 'x@0 word:b@0 line:--\r@0"},
    {"/* a /* b */ c */ d", "block:/* a /* b */ c */@0 word:d@0"},
    {"/* a /* b */", "block:/* a /* b */@0"},
    {"/* a /* b", "block:/* a /* b@0!"},
    {"/* a /* b */ c /* d /* e */ f */", "block:/* a /* b */@0 word:c@0 block:/* d /* e */@0 word:f@0 "
                                          "punct:*@0 punct:/@0"},
    {"/* a */ /* b /* c */", "block:/* a */@0 block:/* b /* c */@0"},
    {"/*/ x */ /**/ /***/ */", "block:/*/ x */@0 block:/**/@0 block:/***/@0 punct:*@0 punct:/@0"},
    {"-1-/2", "punct:-@0 num:1@0 punct:-@0 punct:/@0 num:2@0"},
    // Numbers, with exponent signs only before a digit.
    {"1 10.5 .5e-3 1e+9 1e-x 0x1F 2.", "num:1@0 num:10.5@0 num:.5e-3@0 num:1e+9@0 num:1e@0 punct:-@0 "
                                      "word:x@0 num:0x1F@0 num:2.@0"},
    {"1e--c", "num:1e@0 line:--c@0"},
    {"t.a", "word:t@0 punct:.@0 word:a@0"},
    // Depth: both parentheses of a pair take the depth outside them; a stray
    // ')' at depth 0 keeps it 0.
    {"f((a), b) ) (c", "word:f@0 (:(@0 (:(@1 word:a@2 ):)@1 punct:,@1 word:b@1 ):)@0 ):)@0 (:(@0 "
                       "word:c@1"},
    {"(';)' /*)*/ \")\")", "(:(@0 str:';)'@1 block:/*)*/@1 qid:\")\"@1 ):)@0"},
    {"a;b", "word:a@0 ;:;@0 word:b@0"},
};

TEST(Scanner, TokensOfTrickyTexts) {
    for (const Case& c : cases) {
        EXPECT_EQ(described(c.text), c.tokens) << "text: " << c.text;
    }
    const std::string nul("a\0b", 3);
    EXPECT_EQ(described(nul), std::string("word:a@0 punct:") + '\0' + "@0 word:b@0");
}

TEST(Scanner, NextAtFindsTokensThatBeginAtAPosition) {
    const std::string text = "SELECT 'ORDER BY ' ORDER BY x";
    Token token;
    SqlScanner in_string(text);
    EXPECT_FALSE(in_string.next_at(text.find("ORDER"), token));
    SqlScanner in_code(text);
    EXPECT_TRUE(in_code.next_at(text.rfind("ORDER"), token));
    EXPECT_EQ(in_code.spelling(token), "ORDER");
    SqlScanner in_word(text);
    EXPECT_FALSE(in_word.next_at(1, token));
    SqlScanner past_end(text);
    EXPECT_FALSE(past_end.next_at(text.size(), token));
}

TEST(Scanner, KeywordsMatchInAnyCaseOnly) {
    using cloakweave::is_keyword;
    EXPECT_TRUE(is_keyword("LiMiT", "limit"));
    EXPECT_FALSE(is_keyword("limits", "limit"));
    EXPECT_FALSE(is_keyword("l1mit", "limit"));
    EXPECT_FALSE(is_keyword("LIMI\x54\x01", "limit"));
    // Bytes that fold onto letters only by setting bit 0x20 outside A-Z.
    EXPECT_FALSE(is_keyword("\x0c\x09\x0d\x09\x14", "limit"));
}

TEST(Scanner, TakesInOnlyWhatRunsOn) {
    const std::string text = "a /* b */ -- c";
    const std::vector<Token> tokens = scanned(text);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_FALSE(cloakweave::takes_in(tokens[0], tokens[0].end));   // after a word
    EXPECT_TRUE(cloakweave::takes_in(tokens[1], tokens[1].end - 1));  // inside a comment
    EXPECT_FALSE(cloakweave::takes_in(tokens[1], tokens[1].end));   // after a closed one
    EXPECT_TRUE(cloakweave::takes_in(tokens[2], text.size()));       // on a comment's line
    EXPECT_FALSE(cloakweave::takes_in(tokens[2], tokens[2].begin));  // before it
}

// Texts built from the bytes and pieces that steer the scanner.
std::string generated(std::mt19937_64& g, std::size_t most_pieces) {
    static const std::vector<std::string> pieces = {
        "'", "''", "\"", "`", "$", "$$", "$a$", "$1", "--", "\n", "\r", "/*", "*/", "*", "/",
        "(", ")", ";", ",", ".", "e", "E", "\\", "+", "-", "1", "0x", "a", "_", " ", "\t",
        "select", "\xc3\xa9", std::string(1, '\0'), "\x80"};
    std::string text;
    for (std::size_t n = g() % most_pieces; n > 0; --n) {
        text += pieces[g() % pieces.size()];
    }
    return text;
}

bool same(const Token& a, const Token& b) {
    return a.kind == b.kind && a.unterminated == b.unterminated && a.begin == b.begin &&
           a.end == b.end && a.depth == b.depth;
}

// Short texts, and texts of many blocks, whose tokens cross the blocks'
// boundaries at every offset; qualified names are read by the batches below.
TEST(Scanner, AgreesWithThePlainReading) {
    std::mt19937_64 g(2024);
    for (int i = 0; i < 200'000; ++i) {
        const std::string text = generated(g, i % 10 == 0 ? 400 : 40);
        const std::vector<Token> fast = scanned(text);
        const std::vector<Token> plain = reference::tokens(text);
        ASSERT_EQ(fast.size(), plain.size()) << "text: " << text;
        for (std::size_t k = 0; k < fast.size(); ++k) {
            ASSERT_TRUE(same(fast[k], plain[k])) << "text: " << text << ", token " << k;
        }
    }
}

// The tokens that one build of the batch reading gives, without depths.
std::vector<Token> filled(cloakweave::scan_parts::Fill fill, std::string_view text,
                          bool qualified_names = false) {
    static cloakweave::scan_parts::Batch batch;
    batch = {};
    batch.qualified_names = qualified_names;
    std::vector<Token> tokens;
    while (const std::size_t count = fill(text, batch)) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t kind = batch.kinds[k];
            tokens.push_back({static_cast<TokenKind>(kind & ~batch.unterminated_bit),
                              (kind & batch.unterminated_bit) != 0, batch.begins[k], batch.ends[k], 0});
        }
    }
    return tokens;
}

// Every build that this machine runs (the one the scanner takes, and those
// that a machine without its instructions takes) reads the tokens of the
// plain reading, on texts whose strings and numbers, the masks' own work,
// cross the blocks' edges at every offset.
TEST(Scanner, EveryBuildAgreesWithThePlainReading) {
    static const std::vector<std::string> pieces = {
        "'", "''", "'it''s'", "'1996-03-13'", "E'\\''", "e'", "\"", "$1", "--", "/*", "*/", "\n",
        "(", ")", ",", ";", ".", "..", "e", "E", "e+", "E-", "+", "-", "1", "17.00", "21168.23",
        ".5", "1e-5", "1.e+9", "0x1F", "a", "t.a", "_$", "select", " ", "   ", "\xc3\xa9",
        "s.t.c", "t.", ".x", "x.e'", "t.*", "a.1"};
    const auto builds = cloakweave::scan_parts::fills_here();
    ASSERT_FALSE(builds.empty());
    std::mt19937_64 g(64);
    for (int i = 0; i < 20'000; ++i) {
        std::string text;
        for (std::size_t n = g() % (i % 10 == 0 ? 300 : 40); n > 0; --n) {
            text += pieces[g() % pieces.size()];
        }
        for (const bool qualified : {false, true}) {
            std::vector<Token> plain = reference::tokens(text, qualified);
            for (Token& t : plain) {
                t.depth = 0;
            }
            for (std::size_t b = 0; b < builds.size(); ++b) {
                const std::vector<Token> got = filled(builds[b], text, qualified);
                ASSERT_EQ(got.size(), plain.size())
                    << "build " << b << (qualified ? ", qualified" : "") << ", text: " << text;
                for (std::size_t k = 0; k < got.size(); ++k) {
                    ASSERT_TRUE(same(got[k], plain[k]))
                        << "build " << b << (qualified ? ", qualified" : "") << ", text: " << text
                        << ", token " << k;
                }
            }
        }
    }
}

// Qualified names read as one word where asked for: the dot must stand
// between a word and a name.
TEST(Scanner, QualifiedNamesAreOneWordWhereAskedFor) {
    const auto words = [](std::string_view text) {
        std::string out;
        for (const Token& t : filled(cloakweave::scan_parts::fills_here()[0], text, true)) {
            out += std::string(text.substr(t.begin, t.size())) + ' ';
        }
        return out;
    };
    EXPECT_EQ(words("s.t.c, t.* a.1 a .b a. b \"q\".x x.\"q\" t.e'1' t.e_1 1.x t.é"),
              "s.t.c , t . * a .1 a . b a . b \"q\" . x x . \"q\" t . e'1' t.e_1 1.x t.é ");
}

// A batch that looks for the padding's names (and COLUMNS, and the columns
// that engines give every table) lists where one may start, at every offset
// from a block's edge, in any case, in every build, and also as the part of
// a qualified name read as one word; other words, and names in strings and
// comments, are not listed.
TEST(Scanner, BatchesListWhereThePaddingsNamesMayBe) {
    const auto builds = cloakweave::scan_parts::fills_here();
    const auto listed = [](cloakweave::scan_parts::Fill fill, std::string_view text,
                           bool qualified) {
        static cloakweave::scan_parts::Batch batch;
        batch = {};
        batch.look_for_padding_names = true;
        batch.qualified_names = qualified;
        std::vector<std::size_t> places;
        while (fill(text, batch) != 0) {
            places.insert(places.end(), batch.names, batch.names + batch.name_count);
        }
        return places;
    };
    for (const bool qualified : {false, true}) {
        for (const std::string name :
             {"pad_col", "PAD_AGG", "Dummy", "dummy_cte", "cw", "COLUMNS", "\"x\"", "rowid", "OID",
              "_rowid_", "ctid", "xmin", "XMax", "cmin", "cmax", "tableoid"}) {
            for (std::size_t at = 0; at < 140; ++at) {
                const std::string text = std::string(at, ' ') + "t." + name + " + 1";
                for (const auto fill : builds) {
                    ASSERT_EQ(listed(fill, text, qualified), std::vector<std::size_t>{at + 2})
                        << name << " at " << at;
                }
            }
        }
        const std::string others =
            "select pa, du, c, w, co, cow, part, dup, ro, rw, oi, _r, ct, cx, xm, ta, taz, 8.cw, "
            "'pad_col', /* dummy */ x -- cw\n";
        for (const auto fill : builds) {
            EXPECT_TRUE(listed(fill, others, qualified).empty());
        }
    }
}

// A batch with more places than it has room for says so.
TEST(Scanner, BatchesSayWhenTheyListTooManyNames) {
    std::string text = "select ";
    for (std::size_t i = 0; i < cloakweave::scan_parts::name_room; ++i) {
        text += "cw.";
    }
    text += "cw";
    for (const auto fill : cloakweave::scan_parts::fills_here()) {
        static cloakweave::scan_parts::Batch batch;
        batch = {};
        batch.look_for_padding_names = true;
        batch.qualified_names = true;
        std::size_t most = 0;
        while (fill(text, batch) != 0) {
            most = std::max(most, batch.name_count);
        }
        EXPECT_EQ(most, cloakweave::scan_parts::name_room + 1);
    }
}

TEST(Scanner, LongBodiesAndDeepNesting) {
    const std::size_t n = 1u << 20;
    const std::string comment = "/*" + std::string(n, '*') + "*/x";
    EXPECT_EQ(scanned(comment).size(), 2u);
    const std::string nested = std::string(n, '(') + std::string(n, ')');
    const std::vector<Token> parens = scanned(nested);
    ASSERT_EQ(parens.size(), 2 * n);
    EXPECT_EQ(parens[n - 1].depth, n - 1);
    EXPECT_EQ(parens[n].depth, n - 1);
    EXPECT_EQ(parens.back().depth, 0u);
    const std::string quotes = "'" + std::string(n, '\'');  // pairs of '' then one open quote
    EXPECT_EQ(scanned(quotes).size(), 1u);
}


// What prefix_state() reports, from a scan: whether `pos` lies in code, and
// the innermost '(' open there. Only for a `pos` that holds no quote, where
// the two readings must agree.
struct Scanned {
    bool in_code;
    std::size_t open;
};

Scanned scanned_state(std::string_view text, std::size_t pos) {
    std::vector<std::size_t> opens;
    for (const Token& t : scanned(text)) {
        if (t.begin >= pos) {
            break;
        }
        if (t.kind == TokenKind::string && (pos < t.end || t.unterminated)) {
            return {false, std::string_view::npos};
        }
        if (t.kind == TokenKind::open_paren) {
            opens.push_back(t.begin);
        } else if (t.kind == TokenKind::close_paren && !opens.empty()) {
            opens.pop_back();
        }
    }
    return {true, opens.empty() ? std::string_view::npos : opens.back()};
}

// Texts of quotes, parentheses and words, some with a comment or another
// kind of quote that the backward reading must give up on; long ones cross
// the 64-byte blocks at every offset.
TEST(Scanner, PrefixStateAgreesWithTheScan) {
    const std::vector<std::string> simple_pieces = {"'",  "''", "(",   ")",   "a",  " ",   "-",
                                                    "/",  "*",  "*/",  "\n",  "x'(", ")'", "((",
                                                    "))", "bb ", "-(", "*)", "-'", "/'", "*("};
    const std::vector<std::string> exotic_pieces = {"--", "/*", "\"", "$", "\\", "`"};
    std::mt19937_64 g(7);
    std::size_t simple = 0;
    for (int i = 0; i < 100'000; ++i) {
        std::string text;
        for (std::size_t n = g() % (i % 10 == 0 ? 200 : 24); n > 0; --n) {
            text += g() % 50 == 0 ? exotic_pieces[g() % exotic_pieces.size()]
                                  : simple_pieces[g() % simple_pieces.size()];
        }
        const std::size_t pos = text.empty() ? 0 : g() % (text.size() + 1);
        if (pos < text.size() && text[pos] == '\'') {
            continue;
        }
        const cloakweave::PrefixState state = cloakweave::prefix_state(text, pos);
        const std::string_view before = std::string_view(text).substr(0, pos);
        const bool has_exotic = before.find_first_of("\"`$\\") != std::string_view::npos ||
                                before.find("--") != std::string_view::npos ||
                                before.find("/*") != std::string_view::npos;
        ASSERT_EQ(state.simple, !has_exotic) << "text: " << text << ", pos " << pos;
        if (!state.simple) {
            continue;
        }
        ++simple;
        const Scanned expected = scanned_state(text, pos);
        ASSERT_EQ(state.in_code, expected.in_code) << "text: " << text << ", pos " << pos;
        if (expected.in_code) {
            ASSERT_EQ(state.open, expected.open) << "text: " << text << ", pos " << pos;
        }
    }
    EXPECT_GT(simple, 10'000u);  // the generator must reach the simple texts
}

// A comment opener whose two bytes fall on either side of a block boundary,
// the lowest block short or full.
TEST(Scanner, PrefixStateSeesCommentsAcrossBlocks) {
    for (const std::string opener : {"--", "/*"}) {
        for (std::size_t before = 0; before < 64; ++before) {
            const std::string text = std::string(before, 'a') + opener + std::string(200, 'a');
            for (std::size_t pos = before + 2; pos < text.size(); ++pos) {
                ASSERT_FALSE(cloakweave::prefix_state(text, pos).simple)
                    << opener << " at " << before << ", pos " << pos;
            }
        }
    }
}

}  // namespace
