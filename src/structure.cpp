// Structural padding as one forward pass over the tokens of the text. A small
// state machine per statement notes, as the tokens go by, the places where the
// elements can go (the end of the outermost SELECT list, the end of the FROM
// clause of the last set-operation branch, the first ORDER BY key, ...) and
// the facts that make an element unsound there (a set operation, DISTINCT,
// a column alias list, ...). When the statement ends, the insertions that
// stand are emitted in position order; nothing is read twice.
//
// The state machine knows clauses, not grammar: it is exact where it places
// an element and conservative elsewhere. Whatever it cannot vouch for (an
// unterminated token, unbalanced parentheses, a statement it does not know)
// gets the comment shell and nothing else.
#include "structure.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "dummy_elements.hpp"
#include "sql_scanner.hpp"

namespace cloakweave {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The dummy texts that only structural padding writes, beside the shared
// ones: the dummy CTE of a statement without WITH, and a space that keeps an
// insertion starting with a word byte apart from a keyword that ends right
// before it, as in ORDER BY(x) or WHERE(a).
constexpr std::string_view dummy_cte_with = "WITH dummy_cte AS (SELECT 1 as pad_col) /* cloakweave */ ";
constexpr std::string_view word_separator = " ";

// The words that the state machine tells apart; every other word is `other`.
enum class Word : std::uint8_t {
    other,
    // Statement and clause keywords.
    select, insert, update, delete_, with, recursive, values, set, into, from, where, group,
    having, window, qualify, order, by, limit, offset, fetch, for_, union_, intersect, except,
    distinct, all, join, lateral, natural, as, over, filter, within, current,
    // ON, which in a SELECT list only DISTINCT ON has.
    on,
    // USING SAMPLE after the FROM items (DuckDB's) is no part of the last one.
    using_, sample,
    // Aggregate functions. min and max only with one argument: with two,
    // SQLite's are scalar.
    aggregate, min_max,
    // The names that the dummy elements bring in.
    pad_col, pad_agg, dummy, dummy_cte, cw,
    // DuckDB's COLUMNS(...), whose pattern may take in a dummy column.
    columns,
    // A column that the engine gives every table (SQLite's rowid, oid and
    // _rowid_, PostgreSQL's ctid, xmin, xmax, cmin, cmax and tableoid).
    // Without the table's name before it, it is found only while the FROM
    // clause has one table.
    implicit_column,
};

struct Keyword {
    std::string_view spelling;  // lower case
    Word word;
};

constexpr Keyword keywords[] = {
    {"select", Word::select}, {"insert", Word::insert}, {"update", Word::update},
    {"delete", Word::delete_}, {"with", Word::with}, {"recursive", Word::recursive},
    {"values", Word::values}, {"set", Word::set}, {"into", Word::into}, {"from", Word::from},
    {"where", Word::where}, {"group", Word::group}, {"having", Word::having},
    {"window", Word::window}, {"qualify", Word::qualify}, {"order", Word::order},
    {"by", Word::by}, {"limit", Word::limit}, {"offset", Word::offset}, {"fetch", Word::fetch},
    {"for", Word::for_}, {"union", Word::union_}, {"intersect", Word::intersect},
    {"except", Word::except}, {"distinct", Word::distinct}, {"all", Word::all},
    {"join", Word::join}, {"lateral", Word::lateral}, {"natural", Word::natural},
    {"as", Word::as}, {"over", Word::over}, {"filter", Word::filter}, {"within", Word::within},
    {"current", Word::current}, {"on", Word::on}, {"using", Word::using_},
    {"sample", Word::sample},
    {"count", Word::aggregate}, {"sum", Word::aggregate}, {"avg", Word::aggregate},
    {"total", Word::aggregate}, {"group_concat", Word::aggregate},
    {"string_agg", Word::aggregate}, {"array_agg", Word::aggregate},
    {"stddev", Word::aggregate}, {"stddev_pop", Word::aggregate},
    {"stddev_samp", Word::aggregate}, {"variance", Word::aggregate},
    {"var_pop", Word::aggregate}, {"var_samp", Word::aggregate}, {"bool_and", Word::aggregate},
    {"bool_or", Word::aggregate}, {"every", Word::aggregate}, {"median", Word::aggregate},
    {"any_value", Word::aggregate}, {"listagg", Word::aggregate}, {"json_agg", Word::aggregate},
    {"jsonb_agg", Word::aggregate}, {"json_group_array", Word::aggregate},
    {"percentile_cont", Word::aggregate}, {"percentile_disc", Word::aggregate},
    {"corr", Word::aggregate}, {"covar_pop", Word::aggregate}, {"covar_samp", Word::aggregate},
    {"regr_slope", Word::aggregate}, {"regr_intercept", Word::aggregate},
    {"regr_count", Word::aggregate}, {"regr_r2", Word::aggregate}, {"regr_avgx", Word::aggregate},
    {"regr_avgy", Word::aggregate}, {"regr_sxx", Word::aggregate}, {"regr_syy", Word::aggregate},
    {"regr_sxy", Word::aggregate}, {"bit_and", Word::aggregate}, {"bit_or", Word::aggregate},
    {"bit_xor", Word::aggregate}, {"count_if", Word::aggregate}, {"arg_max", Word::aggregate},
    {"arg_min", Word::aggregate}, {"max_by", Word::aggregate}, {"min_by", Word::aggregate},
    {"mode", Word::aggregate}, {"quantile_cont", Word::aggregate},
    {"quantile_disc", Word::aggregate}, {"approx_quantile", Word::aggregate},
    {"kurtosis", Word::aggregate}, {"skewness", Word::aggregate},
    {"json_object_agg", Word::aggregate}, {"jsonb_object_agg", Word::aggregate},
    {"xmlagg", Word::aggregate},
    {"min", Word::min_max}, {"max", Word::min_max},
    {"pad_col", Word::pad_col}, {"pad_agg", Word::pad_agg}, {"dummy", Word::dummy},
    {"dummy_cte", Word::dummy_cte}, {"cw", Word::cw}, {"columns", Word::columns},
    {"rowid", Word::implicit_column}, {"oid", Word::implicit_column},
    {"_rowid_", Word::implicit_column}, {"ctid", Word::implicit_column},
    {"xmin", Word::implicit_column}, {"xmax", Word::implicit_column},
    {"cmin", Word::implicit_column}, {"cmax", Word::implicit_column},
    {"tableoid", Word::implicit_column},
};

constexpr std::size_t longest_keyword = 16;
static_assert(std::ranges::all_of(
    keywords, [](const Keyword& k) { return k.spelling.size() <= longest_keyword; }));

// Folds a word byte for comparison with a lower-case keyword. Setting bit
// 0x20 maps each upper-case letter onto its lower case and moves no other
// byte of a word onto a letter, digit or '$', so words compare exactly with
// keywords that are folded the same way ('_' becomes 0x7f in both).
constexpr unsigned char fold(char c) noexcept {
    return static_cast<unsigned char>(static_cast<unsigned char>(c) | 0x20U);
}

// A word of at most 16 bytes, folded, as two 64-bit numbers in the byte
// order of a load from memory, the bytes past its end zero: words compare
// with keywords in two comparisons, with no loop.
struct Folded {
    std::uint64_t low, high;
};

constexpr std::uint64_t folded_bytes(std::string_view bytes) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
        value |= std::uint64_t{fold(bytes[i])} << shift;
    }
    return value;
}

constexpr Folded folded_keyword(std::string_view keyword) noexcept {
    return {folded_bytes(keyword.substr(0, 8)),
            folded_bytes(keyword.substr(std::min<std::size_t>(keyword.size(), 8)))};
}

// The mask of the first `size` bytes of a 64-bit load, for sizes 0 to 8.
constexpr std::uint64_t first_bytes_mask(std::size_t size) noexcept {
    if (size >= 8) {
        return ~std::uint64_t{0};
    }
    const std::uint64_t bytes = (std::uint64_t{1} << (8 * size)) - 1;
    return std::endian::native == std::endian::little ? bytes : ~(~std::uint64_t{0} >> (8 * size));
}

struct Masks {
    std::uint64_t low, high;
};

// For sizes 0 to 17; a size of 17 stands for every longer word.
constexpr std::array<Masks, longest_keyword + 2> make_masks() {
    std::array<Masks, longest_keyword + 2> masks{};
    for (std::size_t size = 0; size <= longest_keyword + 1; ++size) {
        masks[size] = {first_bytes_mask(size), size > 8 ? first_bytes_mask(size - 8) : 0};
    }
    return masks;
}

constexpr std::array<Masks, longest_keyword + 2> word_masks = make_masks();

// The folded word of `size` bytes (0 to 16) at `at`, or its first 16 bytes
// for a size of 17. 16 bytes are read, from the text or, within 16 bytes of
// its `end` (where the word is shorter), from a copy.
inline Folded folded_word(const char* at, std::size_t size, const char* end) noexcept {
    std::uint64_t low, high;
    if (end - at >= static_cast<std::ptrdiff_t>(longest_keyword)) [[likely]] {
        std::memcpy(&low, at, 8);
        std::memcpy(&high, at + 8, 8);
    } else {
        char bytes[longest_keyword] = {};
        std::memcpy(bytes, at, size);
        std::memcpy(&low, bytes, 8);
        std::memcpy(&high, bytes + 8, 8);
    }
    constexpr std::uint64_t fold_bits = 0x2020202020202020;
    return {(low | fold_bits) & word_masks[size].low, (high | fold_bits) & word_masks[size].high};
}

// The keyword table: a slot for each value of a multiplicative hash of the
// folded word and its size, chosen so that no two keywords share a slot. A
// word is told by one probe and one comparison, with no loop.
constexpr std::size_t slot_bits = 10;
constexpr std::uint64_t slot_factor = 0xbbb53834c7f46165;

constexpr std::size_t slot_of(const Folded& word, std::size_t size) noexcept {
    return static_cast<std::size_t>(((word.low ^ word.high ^ size) * slot_factor) >>
                                    (64 - slot_bits));
}

struct Entry {
    Folded spelling;
    std::size_t size;  // 0 in the entry of empty slots
    Word word;
};

// The keywords folded, after the entry of empty slots, and each slot's index
// into them: a small table, so that probes stay in the nearest cache.
constexpr std::array<Entry, std::size(keywords) + 1> make_keyword_entries() {
    std::array<Entry, std::size(keywords) + 1> entries{};
    for (std::size_t i = 0; i < std::size(keywords); ++i) {
        entries[i + 1] = {folded_keyword(keywords[i].spelling), keywords[i].spelling.size(),
                          keywords[i].word};
    }
    return entries;
}

constexpr std::array<Entry, std::size(keywords) + 1> keyword_entries = make_keyword_entries();

constexpr std::array<std::uint8_t, std::size_t{1} << slot_bits> make_keyword_slots() {
    static_assert(std::size(keywords) < 256);
    std::array<std::uint8_t, std::size_t{1} << slot_bits> slots{};
    for (std::size_t i = 1; i < keyword_entries.size(); ++i) {
        std::uint8_t& slot = slots[slot_of(keyword_entries[i].spelling, keyword_entries[i].size)];
        if (slot != 0) {
            throw "two keywords share a slot: choose another slot_factor";
        }
        slot = static_cast<std::uint8_t>(i);
    }
    return slots;
}

constexpr std::array<std::uint8_t, std::size_t{1} << slot_bits> keyword_slots =
    make_keyword_slots();

// The word of the `size` bytes at `at`, in a text that ends at `end`: one
// probe and one comparison, with no branch on what the word is. A word of
// more than 16 bytes is probed as its first 16 with a size of 17, which no
// keyword has; a branch that let most words out before the probe was
// mispredicted more often than it saved.
inline Word classify(const char* at, std::size_t size, const char* end) noexcept {
    const std::size_t clamped = std::min(size, longest_keyword + 1);
    const Folded word = folded_word(at, clamped, end);
    const Entry& entry = keyword_entries[keyword_slots[slot_of(word, clamped)]];
    const bool hit = (entry.size == size) & (entry.spelling.low == word.low) &
                     (entry.spelling.high == word.high);
    return hit ? entry.word : Word::other;
}

// Sets of words, one bit per word.
constexpr std::uint64_t bit(Word w) noexcept {
    return std::uint64_t{1} << static_cast<unsigned>(w);
}
static_assert(static_cast<unsigned>(Word::implicit_column) < 64);

constexpr std::uint64_t words_from_to(Word first, Word last) noexcept {
    return (bit(last) << 1) - bit(first);
}

constexpr std::uint64_t statement_keywords = words_from_to(Word::select, Word::current);
// The keywords that start the main statement after a WITH list.
constexpr std::uint64_t main_keywords = bit(Word::select) | bit(Word::insert) |
                                       bit(Word::update) | bit(Word::delete_) | bit(Word::values);
// The keywords that end a SELECT list or a FROM clause at their depth (see
// starts_clause), and those that start or join FROM items.
constexpr std::uint64_t clause_starters =
    bit(Word::from) | bit(Word::group) | bit(Word::where) | bit(Word::having) |
    bit(Word::window) | bit(Word::qualify) | bit(Word::order) | bit(Word::limit) |
    bit(Word::offset) | bit(Word::fetch) | bit(Word::for_) | bit(Word::into) | bit(Word::union_) |
    bit(Word::intersect) | bit(Word::except);
// The clause words that SQLite or PostgreSQL also take as a bare name or
// alias (select a qualify from t, from t window where ..., SQLite's column
// for).
constexpr std::uint64_t clause_or_alias_words = bit(Word::window) | bit(Word::qualify) |
                                                bit(Word::offset) | bit(Word::fetch) |
                                                bit(Word::for_);
// The words before which such a word can only be a name: those that start a
// clause, or ON, USING or a join after a joined table.
constexpr std::uint64_t words_after_a_name = clause_starters | bit(Word::on) |
                                             bit(Word::using_) | bit(Word::join) |
                                             bit(Word::natural);
// The words after which such a word can only be a name: no clause follows
// them. (SELECT and SELECT ALL are not: PostgreSQL's SELECT list may be
// empty.)
constexpr std::uint64_t words_before_a_name =
    bit(Word::on) | bit(Word::where) | bit(Word::having) | bit(Word::by) | bit(Word::from) |
    bit(Word::join) | bit(Word::set) | bit(Word::distinct);
// The operator words that an expression follows, which the planner does not
// tell from names otherwise.
constexpr std::string_view operator_words[] = {
    "and", "or", "not", "case", "when", "then", "else", "between", "is", "like", "ilike",
};
constexpr std::uint64_t from_item_words =
    bit(Word::join) | bit(Word::lateral) | bit(Word::natural) | bit(Word::sample);

constexpr bool is_in(std::uint64_t words, Word w) noexcept { return (words & bit(w)) != 0; }

// The quotes of a quoted identifier: "..." and `...`.
constexpr bool is_name_quote(char c) noexcept { return c == '"' || c == '`'; }

bool is_statement_keyword(Word w) noexcept {
    return is_in(statement_keywords, w);
}

// opening_paren: the statement, or its main query after a WITH list, has
// opened with '(', and its first word is to come.
enum class Kind : std::uint8_t {
    none, opening_paren, with_prefix, other, create, select, insert, update, delete_
};

// A CREATE statement's body: a trigger's BEGIN ... END (SQLite) or a
// routine's BEGIN ATOMIC ... END (PostgreSQL), whose statements end in
// semicolons that do not end the CREATE.
enum class Body : std::uint8_t {
    undecided,  // no word yet tells what is created
    trigger,    // a TRIGGER: BEGIN opens its body
    routine,    // a FUNCTION or PROCEDURE: BEGIN ATOMIC opens its body
    begun,      // a routine's BEGIN, which ATOMIC must follow
    open,       // within the body
    none,       // no body, or past its END
};

// Where the current SELECT branch is, at depth 0.
enum class Clause : std::uint8_t { select_list, from, other };

// An aggregate call of the outermost SELECT list just closed: is it a window
// call (OVER follows, perhaps after a FILTER (...))?
enum class Pending : std::uint8_t { none, after_call, after_filter, in_filter };

enum class OrderBy : std::uint8_t { none, expect_by, expect_key, done };

// The first derived table of the outermost FROM, for the subquery element.
enum class Derived : std::uint8_t {
    searching,  // none yet
    opening,    // after its '(': is it a SELECT?
    list,       // in its SELECT list
    body,       // past its SELECT list
    closed,     // after its ')': an alias may follow
    named,      // after its alias: a column alias list may follow
    accepted,   // no column alias list
    skipped,    // not a plain SELECT, or one that the element must not touch
};

enum class Insert : std::uint8_t {
    before_into, after_into, columns_opening, columns, after_columns, expect_row, in_row,
    after_row, done, skipped,
};

// What an open parenthesis holds, as far as the aggregate check of the
// outermost SELECT list needs to know.
struct Level {
    bool subquery;      // its first token is SELECT, WITH or VALUES
    std::uint8_t call;  // 0, or an aggregate call's arguments: 1 for any, 2 for min and max
    bool distinct_on;   // the expressions of DISTINCT ON (...)
};
// Parentheses nested deeper than this are not followed; a statement that has
// them gets no aggregate.
constexpr std::size_t max_levels = 64;

// The order of insertions at one position.
enum Rank : std::uint8_t {
    rank_query_prefix, rank_cte, rank_column, rank_aggregate, rank_join, rank_orderby,
    rank_subquery, rank_insert, rank_update, rank_delete, rank_query_suffix,
};

struct Insertion {
    std::size_t pos;
    Rank rank;
    std::string_view text;
};

struct Statement {
    std::size_t segment_begin = 0;  // where its comment shell starts
    std::size_t first_code = npos;  // its first token that is not a comment
    Kind kind = Kind::none;
    bool broken = false;    // unterminated token or unbalanced parentheses
    bool too_deep = false;  // parentheses beyond max_levels
    // Names of the dummy elements that the statement already uses.
    bool uses_pad_col = false, uses_pad_agg = false, uses_dummy = false, uses_cw = false,
         uses_dummy_cte = false;
    // A COLUMNS(...) call, which may name the dummy column of the join or the
    // derived table as it names theirs.
    bool uses_columns = false;
    // An implicit column without the table's name before it, which the join
    // would hide.
    bool uses_implicit_column = false;
    // A query in parentheses, (SELECT ...) [UNION (SELECT ...)] ...: only its
    // CTE is placed.
    bool query_in_parens = false;

    // A leading WITH [RECURSIVE].
    bool has_with = false;
    bool cte_expected = false;
    bool cte_closed = false;  // the token before closed a parenthesis at depth 0
    bool cte_clause = false;  // in a SEARCH, CYCLE or USING KEY clause
    std::size_t cte_pos = npos;  // its first CTE

    // SELECT.
    Clause clause = Clause::other;
    bool first_branch = true;
    bool set_operation = false, distinct = false, into = false;
    bool grouped = false;     // top-level GROUP BY or HAVING
    bool aggregates = false;  // an aggregate call without OVER in the outermost SELECT list
    bool list_item = false;   // the outermost SELECT list has an item
    std::size_t list_end = npos;
    bool branch_star = false;  // a '*' wildcard at the top of the current branch's SELECT list
    bool item_after_star = false;  // and an item after it there
    // The end of the token after which a FROM item starts (FROM, JOIN, a ','
    // between items, LATERAL): a '(' right after it opens a derived table.
    std::size_t table_after = npos;
    bool natural = false;
    bool sampled = false;  // USING SAMPLE after the FROM items
    std::size_t from_end = npos;  // of the last branch
    Pending pending = Pending::none;
    std::size_t pending_depth = 0;
    OrderBy order_by = OrderBy::none;
    std::size_t order_key = npos;

    Derived derived = Derived::searching;
    bool derived_item = false;
    bool derived_star = false;       // its branch's SELECT list has a '*'
    bool derived_item_after_star = false;  // and an item after it
    bool derived_list_star = false;  // its own SELECT list has a '*'
    bool derived_followed = false;   // another FROM item follows it
    std::size_t derived_end = npos;
    // Its parentheses, and its alias (a word or quoted identifier), as spans.
    std::size_t derived_open = npos, derived_close = npos;
    std::size_t alias_begin = npos, alias_end = npos;
    std::size_t main_begin = 0;  // where the main statement after a WITH list may start

    // WHERE of SELECT, UPDATE and DELETE; SET of UPDATE.
    bool where_seen = false, where_expected = false;
    bool where_current = false;  // WHERE CURRENT, which OF may follow
    std::size_t where_pos = npos;
    bool set_seen = false, set_expected = false;
    std::size_t set_pos = npos;

    // CREATE: where its body is, and within it how many ENDs close it
    // (CASE ... END inside count too).
    Body body = Body::undecided;
    std::size_t ends_to_close = 0;

    // INSERT.
    Insert insert = Insert::before_into;
    std::size_t columns_close = npos;
};

class Planner {
public:
    Planner(std::string_view sql, std::uint32_t elements, Edits& edits)
        : sql_(sql), text_end_(sql.data() + sql.size()), elements_(elements), edits_(edits) {}

    // The token loop, over the scanner's batches of tokens. Its tests follow
    // the kinds' frequency, words first: a test that the branch predictor
    // gets right costs next to nothing, while one jump through a table on the
    // kind would be mispredicted at nearly every change of kind. A token that
    // changes nothing is followed from the batch's arrays; only one that may
    // change the state is read into a Token for the state machine.
    void run() {
        scan_parts::Batch& batch = batch_;
        batch.look_for_padding_names = true;
        batch.qualified_names = true;
        bool ends_unterminated = false;
        while (const std::size_t count = scan_parts::fill(sql_, batch)) {
            // Only the text's last token can be unterminated: it runs to the
            // end of the text, and makes the last statement unsound.
            ends_unterminated = (batch.kinds[count - 1] & scan_parts::Batch::unterminated_bit) != 0;
            names_noted_ = 0;
            for (std::size_t k = resumed(count); k < count; ++k) {
                const auto kind = static_cast<TokenKind>(batch.kinds[k]);
                const std::size_t depth = batch.depths[k];
                if (kind == TokenKind::word) {
                    const std::size_t begin = batch.begins[k];
                    Word w = is_a_name_here(begin)
                                 ? Word::other
                                 : classify(sql_.data() + begin, batch.ends[k] - begin, text_end_);
                    if (is_in(clause_or_alias_words, w)) [[unlikely]] {
                        w = clause_or_alias(k, count, w);
                    }
                    step_at<TokenKind::word>(
                        k, depth, w,
                        eager_ || (depth < deep_from_ && is_in(words_, w) && brackets_ == 0));
                } else if (kind == TokenKind::punctuation) {
                    const char c = sql_[batch.begins[k]];
                    if (is_bracket(c)) [[unlikely]] {
                        bracket(k, depth, c);
                    } else {
                        step_at<TokenKind::punctuation>(k, depth, Word::other,
                                                        eager_ || punctuation_counts(depth, c));
                    }
                } else if (kind == TokenKind::open_paren) {
                    step_at<TokenKind::open_paren>(k, depth, Word::other, parens_count(depth));
                    if (depth + 1 >= deep_from_) {
                        k = skip_quiet(k + 1, count, depth + 1) - 1;
                    }
                } else if (kind == TokenKind::close_paren) {
                    step_at<TokenKind::close_paren>(k, depth, Word::other, parens_count(depth));
                } else {
                    other_token(token_at(k));
                }
            }
            note_names_before(npos);
        }
        st_.broken |= ends_unterminated;
        finish(sql_.size());
    }

private:
    // A batch goes on as the one before ended: passing over the rest of a
    // stretch of deep tokens that it ended in, or else token by token, so
    // that where the batches fall changes nothing.
    std::size_t resumed(std::size_t count) {
        return stretch_floor_ == npos ? 0 : pass_over(0, count, stretch_floor_);
    }

    // Where no token can change the state for a while, the tokens are read
    // by loops of their own, from the batch's token `k` on, which lies at
    // depth `inside` within a parenthesis; returns the index of the first
    // token not taken. That is the case deep inside parentheses (below
    // deep_from_), but not in the outermost SELECT list while it may still
    // turn out to aggregate: its parentheses hold the aggregate calls that
    // it looks for. The loops stop where that parenthesis closes: the
    // parentheses around it may close a subquery, and with it bring the
    // outermost SELECT list back.
    std::size_t skip_quiet(std::size_t k, std::size_t count, std::size_t inside) {
        if (eager_ || (in_outer_list() && !st_.aggregates)) {
            return k;
        }
        return pass_over(k, count, std::max(inside, deep_from_));
    }

    // The quiet tokens from `k` on: VALUES rows, or the stretch at depth
    // `floor` or deeper.
    std::size_t pass_over(std::size_t k, std::size_t count, std::size_t floor) {
        return st_.insert == Insert::in_row ? values_rows(k, count) : deep_inside(k, count, floor);
    }

    // VALUES rows, from a token inside a row on: rows are most of a long
    // INSERT, so they are read here for as long as they come as ( ... ),
    // ( ... ) within the batch. The token loop goes on from a row's ')'
    // followed by anything else, or from the batch's end.
    std::size_t values_rows(std::size_t k, std::size_t count) {
        const scan_parts::Batch& batch = batch_;
        for (;;) {
            k = deep_inside(k, count, deep_from_);
            const bool next_row = k + 2 < count &&
                                  batch.kinds[k] == kind_byte(TokenKind::close_paren) &&
                                  batch.kinds[k + 1] == kind_byte(TokenKind::punctuation) &&
                                  sql_[batch.begins[k + 1]] == ',' &&
                                  batch.kinds[k + 2] == kind_byte(TokenKind::open_paren);
            if (!next_row || prev_kind_ == TokenKind::open_paren) {  // () is no row
                return k;
            }
            // What the state machine does for ')', ',' and '(' here.
            if (wants(element::insert)) {
                edits_.insert_repeated(before_trailing_comma(batch.begins[k]),
                                       dummy::insert_value);
            }
            prev_kind_ = TokenKind::open_paren;
            prev_word_ = Word::other;
            prev_end_ = batch.ends[k + 2];
            open_ = 1;
            just_opened_ = true;
            k += 3;
        }
    }

    // '[' or ']': the only punctuation whose bits and 0xf9 are 0x59 ('Y' and
    // '_' are word bytes).
    static constexpr bool is_bracket(char c) noexcept { return (c & 0xf9) == 0x59; }

    // The batch's token `k`, a '[' or ']': its own bracket is outside.
    void bracket(std::size_t k, std::size_t depth, char c) {
        if (c == ']' && brackets_ > 0) {
            --brackets_;
        }
        step_at<TokenKind::punctuation>(k, depth, Word::other,
                                        eager_ || punctuation_counts(depth, c));
        if (c == '[') {
            ++brackets_;
        }
        if (depth == 0 && c == '[') {
            ++top_brackets_;
        } else if (depth == 0 && top_brackets_ > 0) {
            --top_brackets_;
        }
    }

    static constexpr std::uint8_t kind_byte(TokenKind kind) noexcept {
        return static_cast<std::uint8_t>(kind);
    }

    // The tokens from `k` on at depth `floor` or deeper (at least
    // deep_from_), up to the batch's end: none of them changes the clauses'
    // state, and the parentheses among them close again before the state
    // machine reads on, so they are passed over (the scanner lists the dummy
    // names among them, and only the text's last token can be unterminated),
    // and the last of them that is not a comment is what the next token
    // follows.
    std::size_t deep_inside(std::size_t k, std::size_t count, std::size_t floor) {
        const scan_parts::Batch& batch = batch_;
        const std::size_t first = k;
        while (k < count && batch.depths[k] >= floor) {
            ++k;
        }
        std::size_t last_code = k;
        while (last_code > first && is_comment(kind_at(last_code - 1))) {
            --last_code;
        }
        if (last_code > first) {
            const TokenKind kind = kind_at(--last_code);
            open_ = batch.depths[last_code] + (kind == TokenKind::open_paren ? 1 : 0);
            just_opened_ = kind == TokenKind::open_paren;
            prev_word_ = Word::other;
            prev_kind_ = kind;
            prev_end_ = batch.ends[last_code];
        }
        stretch_floor_ = k == count ? floor : npos;
        return k;
    }

    TokenKind kind_at(std::size_t k) const noexcept { return kind_in(batch_, k); }
    static TokenKind kind_in(const scan_parts::Batch& batch, std::size_t k) noexcept {
        return static_cast<TokenKind>(batch.kinds[k] & ~scan_parts::Batch::unterminated_bit);
    }

    void other_token(const Token& token) {
        switch (token.kind) {
            case TokenKind::number: case TokenKind::parameter: case TokenKind::string:
            case TokenKind::dollar_string: case TokenKind::quoted_identifier:
                step<TokenKind::number>(token, Word::other, eager_);
                break;
            case TokenKind::semicolon:
                if (open_ == 0 && top_brackets_ == 0 && st_.body != Body::open) {
                    note_names_before(token.end);
                    finish(token.end);
                    begin(token.end);
                } else {
                    step<TokenKind::semicolon>(token, Word::other, eager_);
                }
                break;
            case TokenKind::block_comment: case TokenKind::line_comment:
                follow_comment(token);
                break;
            default: break;  // the kinds that run() takes itself
        }
    }

    // The end of the last item of a SELECT list, where a clause or the
    // statement ends: after the comments that follow it, if any. SQLite
    // names an unaliased column by its text up to the next token, comments
    // included, and the next token there stays the same.
    std::size_t item_end() const noexcept {
        return before_trailing_comma(std::max(prev_end_, comment_end_));
    }

    // Where an item is added to a list whose last item ends at `end`: there,
    // or before the list's trailing comma, which DuckDB allows (`select a,
    // b, from t`, `values (1, 2,)`), so that no empty item comes between.
    std::size_t before_trailing_comma(std::size_t end) const noexcept {
        return prev_kind_ == TokenKind::punctuation && sql_[prev_end_ - 1] == ',' ? prev_end_ - 1
                                                                                : end;
    }

    // Notes where a comment ends, for item_end(): a line comment after its
    // line feed.
    void follow_comment(const Token& comment) {
        if (comment.unterminated) {
            return;
        }
        if (comment.kind == TokenKind::block_comment) {
            comment_end_ = comment.end;
        } else if (code_after_lone_return(comment)) {
            // The engines read different statements: only the comment shell
            // is placed.
            st_.broken = true;
        } else if (comment.end == sql_.size()) {
            // No line feed ends it: an item after it would be commented out,
            // and one before it would take it out of SQLite's name of the
            // last item.
            comment_end_ = npos;
        } else {
            comment_end_ = comment.end + 1;
        }
    }

    // Whether the line comment holds code for PostgreSQL and DuckDB, which
    // end a line comment at a carriage return as well as at a line feed
    // (SQLite only at a line feed): anything after such a return, up to the
    // next, but white space and a further `--` comment.
    bool code_after_lone_return(const Token& comment) const noexcept {
        std::string_view rest = sql_.substr(comment.begin, comment.size());
        for (std::size_t lone = rest.find('\r'); lone != std::string_view::npos;
             lone = rest.find('\r')) {
            rest.remove_prefix(lone + 1);
            std::string_view piece = rest.substr(0, rest.find('\r'));
            while (!piece.empty() && byte_class::is(piece.front(), byte_class::space)) {
                piece.remove_prefix(1);
            }
            if (!piece.empty() && !piece.starts_with("--")) {
                return true;
            }
        }
        return false;
    }

    bool wants(std::uint32_t element) const noexcept { return (elements_ & element) != 0; }

    void begin(std::size_t segment_begin) {
        st_ = Statement{};
        st_.segment_begin = segment_begin;
        first_row_ = edits_.repeated_count();
        prev_word_ = Word::other;
        prev_kind_ = TokenKind::semicolon;
        just_opened_ = false;
        subqueries_open_ = 0;
        brackets_ = 0;
        top_brackets_ = 0;
        watch();
    }

    // A code token, and its word if it is a word: through the clause state
    // machine when it may change the clauses' state, else only followed.
    // `kind` is the token's kind, or number for any kind that follow() treats
    // alike.
    template <TokenKind kind>
    void step(const Token& t, Word w, bool counts) {
        if (counts) {
            on_code(t, w);
        } else {
            follow<kind>(t, w);
        }
    }

    // step() for the batch's token `k`, which is read into a Token only for
    // the state machine.
    template <TokenKind kind>
    [[gnu::always_inline]] void step_at(std::size_t k, std::size_t depth, Word w, bool counts) {
        if (counts) [[unlikely]] {
            on_code(token_at(k), w);
        } else {
            follow<kind>(batch_.begins[k], batch_.ends[k], depth, w);
        }
    }

    // The token at `k` of the batch.
    Token token_at(std::size_t k) const noexcept {
        return Token{kind_at(k), (batch_.kinds[k] & scan_parts::Batch::unterminated_bit) != 0,
                     batch_.begins[k], batch_.ends[k], batch_.depths[k]};
    }

    void on_code(const Token& t, Word w) {
        if (st_.first_code == npos) {
            st_.first_code = t.begin;
        }
        if (st_.pending != Pending::none) {
            resolve_pending(t, w);
        }
        if (st_.kind == Kind::create) {
            create(t);
        } else if (t.depth < deep_from_ && brackets_ == 0) {
            switch (st_.kind) {
                case Kind::none: start(t, w); break;
                case Kind::opening_paren: opening_paren(t, w); break;
                case Kind::with_prefix: with_prefix(t, w); break;
                case Kind::select: select(t, w); break;
                case Kind::insert: insert(t, w); break;
                case Kind::update: update(t, w); break;
                case Kind::delete_: where(t, w); break;
                case Kind::create: case Kind::other: break;
            }
        }
        switch (t.kind) {
            case TokenKind::word: follow<TokenKind::word>(t, w); break;
            case TokenKind::open_paren: follow<TokenKind::open_paren>(t, w); break;
            case TokenKind::close_paren: follow<TokenKind::close_paren>(t, w); break;
            case TokenKind::punctuation: follow<TokenKind::punctuation>(t, w); break;
            default: follow<TokenKind::number>(t, w); break;
        }
        watch();
    }

    // What every code token is followed for, whether or not it reaches the
    // clauses: the subqueries and aggregate calls its parentheses open and
    // close, and what the next token sees as the one before it.
    template <TokenKind kind>
    void follow(const Token& t, Word w) {
        follow<kind>(t.begin, t.end, t.depth, w, t.kind);
    }

    // `actual` is the token's own kind where `kind` stands for several.
    template <TokenKind kind>
    [[gnu::always_inline]] void follow(std::size_t begin, std::size_t end, std::size_t depth,
                                       Word w, TokenKind actual = kind) {
        if (just_opened_) {
            just_opened_ = false;
            if constexpr (kind == TokenKind::word) {
                first_inside(depth, w);
            }
        }
        if constexpr (kind == TokenKind::open_paren) {
            open(depth);
        } else if constexpr (kind == TokenKind::close_paren) {
            close(depth);
            if (st_.pending != Pending::none) {
                watch();  // an aggregate call of the SELECT list has closed
            }
        } else if constexpr (kind == TokenKind::punctuation) {
            if (sql_[begin] == ',' && depth > 0 && depth < max_levels &&
                levels_[depth].call == 2) {
                levels_[depth].call = 0;  // min(a, b): a scalar call
            }
        }
        prev_word_ = w;
        prev_kind_ = actual;
        prev_end_ = end;
    }

    // Watching ----------------------------------------------------------------
    //
    // Most tokens of a statement change nothing in the clauses' state: words
    // that are no keyword, numbers, strings, operators, and keywords that are
    // no concern of the clause the statement is in. Whenever the state has
    // changed, watch() notes which tokens can change it next, so that the
    // token loop sends only those through the state machine.

    void watch() noexcept {
        eager_ = st_.pending != Pending::none || any_token_counts();
        if (eager_) {
            deep_from_ = npos;
        } else if (st_.kind == Kind::select &&
                   (st_.derived == Derived::list || st_.derived == Derived::body)) {
            deep_from_ = 2;  // the first derived table's own clauses
        } else {
            deep_from_ = 1;
        }
        words_ = clause_words();
        parens_count_ = parens_reach_clauses();
    }

    // Whether any code token may change the state now: the statement's first
    // token, and the tokens that fill a place that a keyword or a parenthesis
    // has just opened (a WHERE's first condition, a FROM item, the first item
    // of a list, what follows an aggregate call, ...).
    bool any_token_counts() const noexcept {
        switch (st_.kind) {
            case Kind::none: case Kind::opening_paren: return true;
            case Kind::with_prefix: return st_.cte_expected || st_.cte_closed;
            case Kind::other: return false;
            case Kind::create: return st_.body != Body::none;
            case Kind::select:
                return where_waits() ||
                       (st_.clause == Clause::select_list && st_.first_branch && !st_.list_item) ||
                       st_.order_by == OrderBy::expect_by || st_.order_by == OrderBy::expect_key ||
                       st_.derived == Derived::opening || st_.derived == Derived::closed ||
                       st_.derived == Derived::named ||
                       (st_.derived == Derived::list && !st_.derived_item);
            case Kind::insert:
                return st_.insert == Insert::columns_opening || st_.insert == Insert::expect_row ||
                       st_.insert == Insert::after_row;
            case Kind::update: return where_waits() || st_.set_expected;
            case Kind::delete_: return where_waits();
        }
        return true;
    }

    // Whether the top-level WHERE's first condition, or the OF of WHERE
    // CURRENT OF, may come next.
    bool where_waits() const noexcept { return st_.where_expected || st_.where_current; }

    // The keywords that may change the state otherwise, above deep_from_.
    std::uint64_t clause_words() const noexcept {
        switch (st_.kind) {
            case Kind::with_prefix: return main_keywords;
            case Kind::select:
                // Within the first derived table (all its tokens lie deeper than
                // the FROM clause) only its own clauses count: what ends its
                // SELECT list, and then a set operation or INTO in its body.
                if (st_.derived == Derived::list) {
                    return clause_starters;
                }
                if (st_.derived == Derived::body) {
                    return bit(Word::union_) | bit(Word::intersect) | bit(Word::except) |
                           bit(Word::into);
                }
                return clause_starters | bit(Word::select) | bit(Word::distinct) |
                       (st_.clause == Clause::from ? from_item_words : 0);
            case Kind::insert:
                return st_.insert == Insert::before_into || st_.insert == Insert::after_into ||
                               st_.insert == Insert::after_columns
                           ? statement_keywords
                           : 0;
            case Kind::update: return bit(Word::where) | bit(Word::set);
            case Kind::delete_: return bit(Word::where);
            case Kind::none: case Kind::opening_paren: case Kind::other: case Kind::create:
                break;
        }
        return 0;
    }

    // Whether parentheses at depth 0 may change the state otherwise (no
    // deeper one does): those that close the first derived table, start the
    // main query after a WITH list, or hold an INSERT's columns and rows.
    bool parens_reach_clauses() const noexcept {
        switch (st_.kind) {
            case Kind::with_prefix: return true;
            case Kind::select: return st_.derived == Derived::list || st_.derived == Derived::body;
            case Kind::insert:
                return st_.insert == Insert::after_into || st_.insert == Insert::columns ||
                       st_.insert == Insert::after_columns || st_.insert == Insert::in_row;
            default: return false;
        }
    }

    // A '(' counts, too, where a FROM item starts: the token before it
    // announced one.
    bool parens_count(std::size_t depth) const noexcept {
        return eager_ || (depth == 0 && (parens_count_ || prev_end_ == st_.table_after));
    }

    // Whether punctuation may change the state otherwise: a ',' between FROM
    // items, a '*' in the SELECT list or in that of the first derived table,
    // and a ',' after a '*' in the SELECT list.
    bool punctuation_counts(std::size_t depth, char c) const noexcept {
        if (st_.kind != Kind::select) {
            return false;
        }
        if (depth == 0) {
            return (c == ',' && (st_.clause == Clause::from ||
                                 (st_.clause == Clause::select_list && st_.branch_star))) ||
                   (c == '*' && st_.clause == Clause::select_list);
        }
        return depth == 1 && c == '*' && st_.derived == Derived::list;
    }

    // Whether the token is the word `keyword` (lower case), one that the
    // planner looks for only where it is read.
    bool spelled(const Token& t, std::string_view keyword) const noexcept {
        return t.kind == TokenKind::word && is_keyword(sql_.substr(t.begin, t.size()), keyword);
    }

    // The batch's word `k`, one of clause_or_alias_words `w`: a name
    // (Word::other) where no clause can stand: where an expression is yet to
    // come, at the end of the text, or before ',', ';', ')', a clause word,
    // or ON, USING or JOIN after a joined table. Out of line, as these words
    // are rare: inlined, it lengthened the token loop for every word.
    [[gnu::noinline]] Word clause_or_alias(std::size_t k, std::size_t count, Word w) const noexcept {
        if (expression_expected()) {
            return Word::other;
        }
        std::size_t next = k + 1;
        while (next < count && is_comment(kind_at(next))) {
            ++next;
        }
        const bool name = next < count ? only_a_name_before(kind_at(next), batch_.begins[next],
                                                            batch_.ends[next])
                                       : only_a_name_before_next(batch_.ends[k]);
        return name ? Word::other : w;
    }

    // Whether the token of `kind` at [begin, end) is one that no clause word
    // stands before: ',', ';', ')', or a word of words_after_a_name.
    bool only_a_name_before(TokenKind kind, std::size_t begin, std::size_t end) const noexcept {
        switch (kind) {
            case TokenKind::semicolon: case TokenKind::close_paren: return true;
            case TokenKind::punctuation: return sql_[begin] == ',';
            case TokenKind::word:
                return is_in(words_after_a_name,
                             classify(sql_.data() + begin, end - begin, text_end_));
            default: return false;
        }
    }

    // only_a_name_before for the first code token from `from` on, which the
    // batch does not hold: it is read ahead in a batch of its own, as the
    // scanner will go on, so that where the batches fall changes nothing.
    // At the end of the text, whether nothing but white space is left.
    [[gnu::noinline]] bool only_a_name_before_next(std::size_t from) const noexcept {
        scan_parts::Batch ahead;
        ahead.at = from;
        ahead.qualified_names = true;
        ahead.flat_comments = batch_.flat_comments;
        while (const std::size_t count = scan_parts::fill(sql_, ahead)) {
            for (std::size_t i = 0; i < count; ++i) {
                const TokenKind kind = kind_in(ahead, i);
                if (!is_comment(kind)) {
                    return only_a_name_before(kind, ahead.begins[i], ahead.ends[i]);
                }
            }
        }
        return after_spaces(from) == sql_.size();
    }

    // Whether the code token before leaves an expression to come: an
    // operator or other punctuation (but '*', ']', '}' and '?', which may end
    // one), '(', a word of words_before_a_name, or an operator word.
    bool expression_expected() const noexcept {
        switch (prev_kind_) {
            case TokenKind::open_paren: return true;
            case TokenKind::punctuation: {
                const char c = sql_[prev_end_ - 1];
                return c != '*' && c != ']' && c != '}' && c != '?';
            }
            case TokenKind::word:
                return is_in(words_before_a_name, prev_word_) ||
                       (prev_word_ == Word::other && is_operator_word(prev_end_));
            default: return false;
        }
    }

    // Whether the word that ends at `end` is one of operator_words, not
    // after a dot.
    bool is_operator_word(std::size_t end) const noexcept {
        std::size_t begin = end;
        while (begin > 0 && byte_class::is(sql_[begin - 1], byte_class::word_part)) {
            --begin;
        }
        if (begin > 0 && sql_[begin - 1] == '.') {
            return false;
        }
        const std::string_view word = sql_.substr(begin, end - begin);
        return std::ranges::any_of(operator_words,
                                   [word](std::string_view op) { return is_keyword(word, op); });
    }

    // Whether the word that begins at `begin` is a name, whatever it spells:
    // after a '.' it names a column, field or table (t.from, "t" . order,
    // (t).where; a qualified name read as one word needs no such look),
    // after AS an alias (a as window, count(*) as group), and right after a
    // ':' or '@' a parameter (SQLite's :from and @order).
    bool is_a_name_here(std::size_t begin) const noexcept {
        if (prev_word_ == Word::as) {
            return true;
        }
        if (prev_kind_ != TokenKind::punctuation) {
            return false;
        }
        const char before = sql_[prev_end_ - 1];
        return before == '.' || ((before == ':' || before == '@') && prev_end_ == begin);
    }

    // Whether the derived table's alias stands in the main statement as a
    // value of its own, neither qualified nor qualifying a column (select t,
    // row_to_json(t), t::text, json_agg(t.*)), anywhere outside the derived
    // table but where it is given. Found in the text, in one search up to
    // `segment_end`: a mention in a string or comment counts too, which only
    // skips the element.
    bool alias_stands_alone(std::size_t segment_end) const noexcept {
        if (st_.alias_begin == npos) {
            return false;
        }
        std::size_t begin = st_.alias_begin;
        std::size_t end = st_.alias_end;
        if (!byte_class::is(sql_[begin], byte_class::word_part)) {  // a quoted name
            ++begin;
            end = std::max(begin, end - 1);
        }
        const AliasSearch search{this, begin, end - begin};
        return find_word_folded(sql_, st_.main_begin, segment_end,
                                sql_.substr(begin, end - begin),
                                MatchTest{&AliasSearch::stands_alone, &search}) != npos;
    }

    // What the search for the alias takes for a mention that stands for the
    // whole row.
    struct AliasSearch {
        const Planner* planner;
        std::size_t given_at;  // the alias where it is given
        std::size_t size;

        static bool stands_alone(const void* context, std::size_t at) noexcept {
            const auto& search = *static_cast<const AliasSearch*>(context);
            const Statement& st = search.planner->st_;
            return at != search.given_at && (at < st.derived_open || at >= st.derived_close) &&
                   search.planner->names_whole_row(at, at + search.size);
        }
    };

    // Whether the word at [begin, end), in quotes or not, names a whole row:
    // it has no dot before or after it, or a dot and a '*' after it (t.*,
    // which a call or a cast takes as one value too; at the top of a SELECT
    // list it would be harmless, and is only taken alike).
    bool names_whole_row(std::size_t begin, std::size_t end) const noexcept {
        const std::size_t before =
            spaces_before(begin - (begin > 0 && is_name_quote(sql_[begin - 1]) ? 1 : 0));
        if (before > 0 && sql_[before - 1] == '.') {
            return false;
        }
        const bool quoted = end < sql_.size() && is_name_quote(sql_[end]);
        const std::size_t dot = after_spaces(end + (quoted ? 1 : 0));
        if (dot == sql_.size() || sql_[dot] != '.') {
            return true;
        }
        const std::size_t star = after_spaces(dot + 1);
        return star < sql_.size() && sql_[star] == '*';
    }

    // The first place from `at` on that is not white space.
    std::size_t after_spaces(std::size_t at) const noexcept {
        while (at < sql_.size() && byte_class::is(sql_[at], byte_class::space)) {
            ++at;
        }
        return at;
    }
    // Where the white space that ends at `at` begins.
    std::size_t spaces_before(std::size_t at) const noexcept {
        while (at > 0 && byte_class::is(sql_[at - 1], byte_class::space)) {
            --at;
        }
        return at;
    }

    // The names that the dummy elements bring in, where the scanner found
    // that the batch may hold one before `limit`: they belong to the
    // statement read now. A batch with too many such places for the scanner
    // to list counts as using every name.
    void note_names_before(std::size_t limit) noexcept {
        const scan_parts::Batch& batch = batch_;
        if (batch.name_count > scan_parts::name_room) [[unlikely]] {
            for (const Word w : {Word::pad_col, Word::pad_agg, Word::dummy, Word::dummy_cte,
                                 Word::cw, Word::columns, Word::implicit_column}) {
                note_name(w);
            }
            return;
        }
        for (; names_noted_ < batch.name_count && batch.names[names_noted_] < limit;
             ++names_noted_) {
            note_name(name_at(batch.names[names_noted_]));
        }
    }

    // The word that starts at `pos`: a word, a part of a qualified name, or
    // the name in a quoted identifier that holds nothing else (no doubled
    // quote). Only a word of at most longest_keyword bytes can be one.
    Word name_at(std::size_t pos) const noexcept {
        const char quote = sql_[pos];
        const bool quoted = is_name_quote(quote);
        const std::size_t begin = pos + (quoted ? 1 : 0);
        const std::size_t most = std::min(sql_.size(), begin + longest_keyword + 1);
        std::size_t end = begin;
        while (end < most && (quoted ? sql_[end] != quote
                                     : byte_class::is(sql_[end], byte_class::word_part))) {
            ++end;
        }
        if (quoted && (end == most || sql_[end] != quote ||
                       (end + 1 < sql_.size() && sql_[end + 1] == quote))) {
            return Word::other;
        }
        const Word w = classify(sql_.data() + begin, end - begin, text_end_);
        // COLUMNS counts only as a call: information_schema.columns is a table.
        if (w == Word::columns) {
            const std::size_t next = after_spaces(end + (quoted ? 1 : 0));
            return next < sql_.size() && sql_[next] == '(' ? w : Word::other;
        }
        // t.rowid stays t's whatever joins it.
        if (w == Word::implicit_column && pos > 0 && sql_[pos - 1] == '.') {
            return Word::other;
        }
        return w;
    }

    void note_name(Word w) noexcept {
        switch (w) {
            case Word::pad_col: st_.uses_pad_col = true; break;
            case Word::pad_agg: st_.uses_pad_agg = true; break;
            case Word::dummy: st_.uses_dummy = true; break;
            case Word::dummy_cte: st_.uses_dummy_cte = true; break;
            case Word::cw: st_.uses_cw = true; break;
            case Word::columns: st_.uses_columns = true; break;
            case Word::implicit_column: st_.uses_implicit_column = true; break;
            default: break;
        }
    }

    // Parentheses ---------------------------------------------------------

    bool in_outer_list() const noexcept {
        return st_.kind == Kind::select && st_.first_branch && st_.clause == Clause::select_list &&
               subqueries_open_ == 0;
    }

    void open(std::size_t depth) {
        ++open_;
        just_opened_ = true;
        const std::size_t inside = depth + 1;
        if (inside >= max_levels) {
            st_.too_deep = true;
            return;
        }
        // Calls are told only while the list is not yet known to aggregate:
        // once it is, another aggregate call tells nothing more, and
        // resolving it would take the next token through the state machine.
        std::uint8_t call = 0;
        if (prev_kind_ == TokenKind::word && in_outer_list() && !st_.aggregates) {
            call = prev_word_ == Word::aggregate ? 1 : prev_word_ == Word::min_max ? 2 : 0;
        }
        levels_[inside] = Level{false, call, depth == 0 && opens_distinct_on()};
    }

    // The first token inside a parenthesis: a word that starts a subquery.
    void first_inside(std::size_t depth, Word w) {
        if (depth < max_levels && (w == Word::select || w == Word::with || w == Word::values)) {
            levels_[depth].subquery = true;
            ++subqueries_open_;
        }
    }

    void close(std::size_t depth) {
        if (open_ == 0) {
            st_.broken = true;
            return;
        }
        --open_;
        const std::size_t inside = depth + 1;
        if (inside >= max_levels) {
            return;
        }
        Level& level = levels_[inside];
        closed_distinct_on_ = level.distinct_on;
        if (level.subquery) {
            --subqueries_open_;
        }
        if (level.call != 0 && in_outer_list()) {
            st_.pending = Pending::after_call;
            st_.pending_depth = depth;
        }
        level = Level{};
    }

    // Whether the aggregate call that just closed is one: anything but OVER
    // (after an optional FILTER (...)) says so.
    void resolve_pending(const Token& t, Word w) {
        switch (st_.pending) {
            case Pending::after_call:
                if (w == Word::over) {
                    st_.pending = Pending::none;
                } else if (w == Word::filter) {
                    st_.pending = Pending::after_filter;
                } else {
                    found_aggregate();
                }
                break;
            case Pending::after_filter:
                if (t.kind == TokenKind::open_paren && t.depth == st_.pending_depth) {
                    st_.pending = Pending::in_filter;
                } else {
                    found_aggregate();
                }
                break;
            case Pending::in_filter:
                if (t.kind == TokenKind::close_paren && t.depth == st_.pending_depth) {
                    st_.pending = Pending::after_call;
                }
                break;
            case Pending::none: break;
        }
    }

    void found_aggregate() {
        st_.aggregates = true;
        st_.pending = Pending::none;
    }

    // The statement's first keyword ----------------------------------------

    void start(const Token& t, Word w) {
        if (t.kind == TokenKind::open_paren) {
            st_.kind = Kind::opening_paren;
        } else if (spelled(t, "create")) {
            st_.kind = Kind::create;
        } else if (w == Word::with) {
            st_.kind = Kind::with_prefix;
            st_.has_with = true;
            st_.cte_expected = true;
        } else {
            main_keyword(w);
        }
    }

    // The first token after the statement's opening parentheses: a SELECT
    // there makes the statement a query that a WITH in front of it takes on
    // PostgreSQL and DuckDB (SQLite takes no query in parentheses at all).
    void opening_paren(const Token& t, Word w) {
        if (t.kind != TokenKind::open_paren) {
            st_.query_in_parens = w == Word::select;
            st_.kind = Kind::other;
        }
    }

    // WITH [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (...)
    // [SEARCH ... | CYCLE ...], ... up to the main statement. It starts with
    // the token after a CTE's ')' that is none of AS (after a column list),
    // ',' (before the next CTE), SEARCH or CYCLE, or with the first of SELECT,
    // INSERT, UPDATE and DELETE after a SEARCH or CYCLE clause; a CTE's name
    // may be spelled like any keyword (current, values, update).
    void with_prefix(const Token& t, Word w) {
        if (st_.cte_expected) {
            if (w == Word::recursive && prev_word_ == Word::with) {
                st_.cte_pos = t.begin;  // where the first CTE is if RECURSIVE names it
                return;
            }
            st_.cte_expected = false;
            // AS or a column list right after RECURSIVE: RECURSIVE named the CTE.
            if (!(prev_word_ == Word::recursive &&
                  (w == Word::as || t.kind == TokenKind::open_paren))) {
                st_.cte_pos = t.begin;
            }
            return;
        }
        if (t.depth != 0) {
            return;
        }
        const bool after_close = st_.cte_closed;
        st_.cte_closed = t.kind == TokenKind::close_paren;
        if (!after_close) {
            if (st_.cte_clause && is_in(main_keywords, w)) {
                main_keyword(w);
            }
            return;
        }
        if (w == Word::as || is_comma(t)) {
            st_.cte_clause = false;
        } else if (w == Word::using_ || spelled(t, "search") || spelled(t, "cycle")) {
            // DuckDB's USING KEY (...) after a column list, or SEARCH or
            // CYCLE after a body.
            st_.cte_clause = true;
        } else if (t.kind == TokenKind::open_paren) {
            st_.kind = Kind::opening_paren;  // a main query in parentheses
        } else {
            main_keyword(w);  // VALUES, TABLE, MERGE, ... make a statement of another kind
        }
    }

    void main_keyword(Word w) {
        st_.main_begin = std::max(prev_end_, st_.segment_begin);
        switch (w) {
            case Word::select:
                st_.kind = Kind::select;
                st_.clause = Clause::select_list;
                break;
            case Word::insert: st_.kind = Kind::insert; break;
            case Word::update: st_.kind = Kind::update; break;
            case Word::delete_: st_.kind = Kind::delete_; break;
            default: st_.kind = Kind::other; break;
        }
    }

    // CREATE [OR REPLACE] [TEMP] TRIGGER ... BEGIN ... END and CREATE [OR
    // REPLACE] FUNCTION | PROCEDURE ... BEGIN ATOMIC ... END, read at depth 0
    // by the spelling of their words, until what is created is known. The
    // statement gets the comment shell only.
    void create(const Token& t) {
        // Square brackets hold names (SQLite's [begin]).
        if (t.depth != 0 || top_brackets_ != 0 || t.kind != TokenKind::word) {
            return;
        }
        switch (st_.body) {
            case Body::undecided:
                if (spelled(t, "trigger")) {
                    st_.body = Body::trigger;
                } else if (spelled(t, "function") || spelled(t, "procedure")) {
                    st_.body = Body::routine;
                } else if (!(spelled(t, "or") || spelled(t, "replace") || spelled(t, "temp") ||
                             spelled(t, "temporary") || spelled(t, "constraint"))) {
                    st_.body = Body::none;  // a table, view, index, ...
                }
                break;
            case Body::trigger:
            case Body::routine:
                if (spelled(t, "begin")) {
                    st_.body = st_.body == Body::trigger ? Body::open : Body::begun;
                    st_.ends_to_close = 1;
                }
                break;
            case Body::begun:
                st_.body = spelled(t, "atomic") ? Body::open : Body::routine;
                break;
            case Body::open:
                if (spelled(t, "case")) {
                    ++st_.ends_to_close;
                } else if (spelled(t, "end") && --st_.ends_to_close == 0) {
                    st_.body = Body::none;
                }
                break;
            case Body::none: break;
        }
    }

    // Clauses ---------------------------------------------------------------

    // Whether `w` starts a clause that ends a SELECT list or a FROM clause at
    // its depth. GROUP after WITHIN and FROM after IS [NOT] DISTINCT are parts
    // of an expression.
    bool starts_clause(Word w) const noexcept {
        return is_in(clause_starters, w) && !(w == Word::from && prev_word_ == Word::distinct) &&
               !(w == Word::group && prev_word_ == Word::within);
    }

    static bool is_set_operation(Word w) noexcept {
        return w == Word::union_ || w == Word::intersect || w == Word::except;
    }

    // The top-level WHERE of SELECT, UPDATE and DELETE: its first condition.
    void where(const Token& t, Word w) {
        if (t.depth != 0) {
            return;
        }
        if (st_.where_expected) {
            st_.where_expected = false;
            st_.where_pos = t.begin;
            st_.where_current = w == Word::current;
        } else if (st_.where_current) {
            st_.where_current = false;
            if (spelled(t, "of")) {
                st_.where_pos = npos;  // WHERE CURRENT OF takes no condition
            }
        } else if (w == Word::where && !st_.where_seen) {
            st_.where_seen = true;
            st_.where_expected = true;
        }
    }

    void update(const Token& t, Word w) {
        where(t, w);
        if (t.depth != 0) {
            return;
        }
        if (st_.set_expected) {
            st_.set_expected = false;
            st_.set_pos = t.begin;
        } else if (w == Word::set && !st_.set_seen) {
            st_.set_seen = true;
            st_.set_expected = true;
        }
    }

    // SELECT ----------------------------------------------------------------

    void end_clause() {
        if (st_.clause == Clause::select_list && st_.first_branch) {
            st_.list_end = item_end();
            if (st_.pending != Pending::none) {
                found_aggregate();
            }
        } else if (st_.clause == Clause::from) {
            st_.from_end = prev_end_;
        }
        st_.clause = Clause::other;
    }

    void select(const Token& t, Word w) {
        where(t, w);
        if (st_.clause == Clause::select_list && st_.first_branch && !st_.list_item &&
            !((w == Word::distinct || w == Word::all) && prev_word_ == Word::select) &&
            !(t.depth == 0 && starts_clause(w))) {
            st_.list_item = true;
        }
        if (t.depth == 0) {
            select_top(t, w);
        } else if (t.depth == 1) {
            derived_inside(t, w);
        }
    }

    void select_top(const Token& t, Word w) {
        if (st_.derived == Derived::list || st_.derived == Derived::body) {
            if (t.kind == TokenKind::close_paren) {  // the derived table's own
                if (st_.derived == Derived::list) {
                    st_.derived_end = item_end();
                }
                st_.derived = Derived::closed;
                st_.derived_close = t.end;
            }
            return;
        }
        if (st_.order_by == OrderBy::expect_by) {
            st_.order_by = w == Word::by ? OrderBy::expect_key : OrderBy::done;
            return;
        }
        if (st_.order_by == OrderBy::expect_key) {
            st_.order_by = OrderBy::done;
            if (w != Word::all) {  // ORDER BY ALL takes no other key
                st_.order_key = t.begin;
            }
            return;
        }
        if (st_.derived == Derived::closed || st_.derived == Derived::named) {
            after_derived(t, w);
        }
        if (starts_clause(w)) {
            end_clause();
            clause_keyword(w);
            if (w == Word::from) {
                st_.table_after = t.end;
            }
            return;
        }
        switch (st_.clause) {
            case Clause::select_list:
                st_.item_after_star |= st_.branch_star && is_comma(t);
                st_.branch_star |= is_wildcard(t);
                break;
            case Clause::from: from_item(t, w); break;
            case Clause::other:
                if (w == Word::select) {  // the next branch of a set operation
                    st_.clause = Clause::select_list;
                    st_.branch_star = false;
                    st_.item_after_star = false;
                }
                break;
        }
        if (w == Word::distinct && prev_word_ == Word::select && st_.first_branch) {
            st_.distinct = true;
        }
    }

    // Whether the token before is a value, so that a '*' after it multiplies
    // rather than names all columns (as after SELECT, DISTINCT, ALL, ',', '.'
    // or the ')' of DISTINCT ON (...)). A word the planner knows is a value
    // too: a column may be named total or count.
    bool after_operand() const noexcept {
        switch (prev_kind_) {
            case TokenKind::word:
                return prev_word_ != Word::select && prev_word_ != Word::distinct &&
                       prev_word_ != Word::all;
            case TokenKind::close_paren: return !closed_distinct_on_;
            case TokenKind::quoted_identifier: case TokenKind::string:
            case TokenKind::dollar_string: case TokenKind::number: case TokenKind::parameter:
                return true;
            default: return false;
        }
    }

    // Whether `t` is the punctuation `c`.
    bool is_punctuation(const Token& t, char c) const noexcept {
        return t.kind == TokenKind::punctuation && sql_[t.begin] == c;
    }
    bool is_comma(const Token& t) const noexcept { return is_punctuation(t, ','); }

    // Whether `t` is a '*' that names all columns.
    bool is_wildcard(const Token& t) const noexcept {
        return is_punctuation(t, '*') && !after_operand();
    }

    // Whether a '(' at depth 0 opens the expressions of DISTINCT ON: it
    // follows ON in a SELECT list, where ON has no other use.
    bool opens_distinct_on() const noexcept {
        return prev_word_ == Word::on && st_.kind == Kind::select &&
               st_.clause == Clause::select_list;
    }

    void clause_keyword(Word w) {
        switch (w) {
            case Word::from: st_.clause = Clause::from; break;
            case Word::group: case Word::having:
                st_.grouped |= st_.first_branch;
                break;
            case Word::order:
                if (st_.order_by == OrderBy::none) {
                    st_.order_by = OrderBy::expect_by;
                }
                break;
            case Word::into: st_.into = true; break;
            case Word::union_: case Word::intersect: case Word::except:
                st_.set_operation = true;
                st_.first_branch = false;
                st_.from_end = npos;
                break;
            default: break;
        }
    }

    // A depth-0 token of a FROM clause: where a table reference may start,
    // and the first derived table.
    void from_item(const Token& t, Word w) {
        const bool item_separator = w == Word::join || is_comma(t);
        if (item_separator || w == Word::lateral) {
            st_.table_after = t.end;
            if (st_.derived == Derived::accepted && item_separator) {
                st_.derived_followed = true;
            }
        } else if (w == Word::natural) {
            st_.natural = true;
        } else if (w == Word::sample && prev_word_ == Word::using_) {
            st_.sampled = true;
        } else if (t.kind == TokenKind::open_paren && prev_end_ == st_.table_after &&
                   st_.derived == Derived::searching) {
            st_.derived = Derived::opening;
            st_.derived_star = st_.branch_star;
            st_.derived_item_after_star = st_.item_after_star;
            st_.derived_open = t.begin;
        }
    }

    // After the derived table's ')': [AS] alias, then no column alias list.
    void after_derived(const Token& t, Word w) {
        if (t.kind == TokenKind::open_paren) {
            st_.derived = Derived::skipped;
        } else if (st_.derived == Derived::closed && w == Word::as) {
            // the alias follows
        } else if (st_.derived == Derived::closed &&
                   ((t.kind == TokenKind::word && !is_in(clause_starters | from_item_words, w)) ||
                    t.kind == TokenKind::quoted_identifier)) {  // an alias, even one named total
            st_.derived = Derived::named;
            st_.alias_begin = t.begin;
            st_.alias_end = t.end;
        } else {
            st_.derived = Derived::accepted;
        }
    }

    // A depth-1 token: inside the first derived table, its SELECT list.
    void derived_inside(const Token& t, Word w) {
        switch (st_.derived) {
            case Derived::opening:
                st_.derived = w == Word::select ? Derived::list : Derived::skipped;
                break;
            case Derived::list:
                if (starts_clause(w)) {
                    st_.derived_end = item_end();
                    st_.derived = is_set_operation(w) || w == Word::into ? Derived::skipped
                                                                         : Derived::body;
                } else if (!((w == Word::distinct || w == Word::all) &&
                             prev_word_ == Word::select)) {
                    st_.derived_item = true;
                    st_.derived_list_star |= is_wildcard(t);
                }
                break;
            case Derived::body:
                if (is_set_operation(w) || w == Word::into) {
                    st_.derived = Derived::skipped;
                }
                break;
            default: break;
        }
    }

    // INSERT ----------------------------------------------------------------

    // INSERT INTO name [AS alias] (columns) VALUES (row), ... [ON ...] [RETURNING ...]
    void insert(const Token& t, Word w) {
        const bool top = t.depth == 0;
        switch (st_.insert) {
            case Insert::before_into:
                if (top && w == Word::into) {
                    st_.insert = Insert::after_into;
                }
                break;
            case Insert::after_into:
                // The table's name may be spelled like a keyword (current).
                if (top && t.kind == TokenKind::open_paren) {
                    st_.insert = Insert::columns_opening;
                } else if (top && (w == Word::values || w == Word::select || w == Word::with)) {
                    st_.insert = Insert::skipped;  // no column list
                }
                break;
            case Insert::columns_opening:
                st_.insert = t.kind == TokenKind::close_paren || w == Word::select ||
                                     w == Word::with || w == Word::values
                                 ? Insert::skipped
                                 : Insert::columns;
                break;
            case Insert::columns:
                if (top && t.kind == TokenKind::close_paren) {
                    st_.columns_close = before_trailing_comma(t.begin);
                    st_.insert = Insert::after_columns;
                }
                break;
            case Insert::after_columns:
                if (w == Word::values) {
                    st_.insert = Insert::expect_row;
                } else if (t.kind == TokenKind::open_paren || is_statement_keyword(w)) {
                    st_.insert = Insert::skipped;  // a query, or DEFAULT VALUES
                }
                break;
            case Insert::expect_row:
                if (t.kind == TokenKind::open_paren) {
                    st_.insert = Insert::in_row;
                } else {
                    st_.insert = Insert::skipped;
                }
                break;
            case Insert::in_row:
                if (top && t.kind == TokenKind::close_paren) {
                    if (prev_kind_ == TokenKind::open_paren) {
                        st_.insert = Insert::skipped;  // an empty row: () takes no value
                    } else {
                        st_.insert = Insert::after_row;
                        if (wants(element::insert)) {
                            edits_.insert_repeated(before_trailing_comma(t.begin),
                                                   dummy::insert_value);
                        }
                    }
                }
                break;
            case Insert::after_row:
                if (is_set_operation(w)) {
                    // VALUES rows joined to a query: the query's rows would
                    // lack the value.
                    st_.insert = Insert::skipped;
                } else {
                    st_.insert = is_comma(t) ? Insert::expect_row : Insert::done;
                }
                break;
            case Insert::done: case Insert::skipped: break;
        }
    }

    // The end of a statement ------------------------------------------------

    void finish(std::size_t segment_end) {
        if (st_.first_code == npos) {
            return;  // white space and comments only
        }
        std::array<Insertion, 12> fixed;
        std::size_t count = 0;
        const auto add = [&](std::size_t pos, Rank rank, std::string_view text) {
            fixed[count++] = Insertion{pos, rank, text};
        };
        if (wants(element::query)) {
            add(st_.segment_begin, rank_query_prefix, dummy::query_prefix);
            add(segment_end, rank_query_suffix, dummy::query_suffix);
        }
        const bool sound = !st_.broken && open_ == 0 && brackets_ == 0;
        if (sound) {
            place_elements(add, segment_end);
        }
        // A handful of insertions: insertion sort, stable for equal positions.
        for (std::size_t i = 1; i < count; ++i) {
            for (std::size_t j = i; j > 0 && before(fixed[j], fixed[j - 1]); --j) {
                std::swap(fixed[j], fixed[j - 1]);
            }
        }
        // The VALUES rows are among the edits already, as repeated
        // insertions, which come apart from these: no fixed insertion falls
        // on a row's closing parenthesis.
        if (!(sound && st_.kind == Kind::insert && insert_applies())) {
            edits_.drop_repeated(first_row_);
        }
        for (std::size_t i = 0; i < count; ++i) {
            emit(fixed[i].pos, fixed[i].text);
        }
    }

    static bool before(const Insertion& a, const Insertion& b) noexcept {
        return a.pos < b.pos || (a.pos == b.pos && a.rank < b.rank);
    }

    void emit(std::size_t pos, std::string_view text) {
        if (pos > 0 && byte_class::is(text.front(), byte_class::word_part) &&
            byte_class::is(sql_[pos - 1], byte_class::word_part)) {
            edits_.insert(pos, word_separator);
        }
        edits_.insert(pos, text);
    }

    bool insert_applies() const noexcept {
        return wants(element::insert) && !st_.uses_pad_col &&
               (st_.insert == Insert::after_row || st_.insert == Insert::done) &&
               st_.columns_close != npos;
    }

    template <class Add>
    void place_elements(const Add& add, std::size_t segment_end) {
        const Kind kind = st_.kind;
        if (kind != Kind::select && kind != Kind::insert && kind != Kind::update &&
            kind != Kind::delete_ && !st_.query_in_parens) {
            return;
        }
        if (kind == Kind::select) {
            end_clause();
            if (st_.into) {
                return;  // SELECT ... INTO makes a table: its columns must stay
            }
            place_select(add, segment_end);
        }
        if (wants(element::cte) && !st_.uses_dummy_cte) {
            if (st_.has_with) {
                if (st_.cte_pos != npos) {
                    add(st_.cte_pos, rank_cte, dummy::cte_in_with);
                }
            } else {
                // A WITH of its own in front of the statement, which SELECT,
                // INSERT, UPDATE and DELETE all take on the three engines.
                // Drivers that tell a statement by its first keyword (Python's
                // sqlite3) then report no count of changed rows; the engine's
                // own count (SQLite's changes()) is unchanged.
                add(st_.first_code, rank_cte, dummy_cte_with);
            }
        }
        if (wants(element::delete_) && kind != Kind::insert && st_.where_pos != npos) {
            add(st_.where_pos, rank_delete, dummy::delete_);
        }
        if (wants(element::update) && kind == Kind::update && st_.set_pos != npos &&
            !st_.uses_pad_col) {
            add(st_.set_pos, rank_update, dummy::update);
        }
        if (kind == Kind::insert && insert_applies()) {
            add(st_.columns_close, rank_insert, dummy::insert_column);
        }
    }

    template <class Add>
    void place_select(const Add& add, std::size_t segment_end) {
        // The outermost SELECT list: its column count and order are the
        // result's only where no set operation joins it to another.
        const bool list = !st_.set_operation && st_.list_end != npos && st_.list_item;
        if (wants(element::column) && list && !st_.uses_pad_col) {
            add(st_.list_end, rank_column, dummy::column);
        }
        if (wants(element::aggregate) && list && !st_.uses_pad_agg && !st_.too_deep &&
            (st_.grouped || st_.aggregates)) {
            add(st_.list_end, rank_aggregate, dummy::aggregate);
        }
        // The one-row join keeps every row; under a set operation or GROUP BY
        // a '*' would take in its column, and before another item of the
        // list it would move that item one place on, where ORDER BY 2 or
        // GROUP BY 2 may name it. A locking clause (FOR UPDATE) locks the
        // same rows: the joined row comes from no table. SQLite and
        // PostgreSQL find an implicit column without its table's name only
        // in a FROM clause of one table (SQLite even reads "rowid" as a
        // string then).
        if (wants(element::join) && st_.from_end != npos && !st_.sampled &&
            !st_.uses_dummy && !st_.uses_cw && !st_.uses_columns && !st_.uses_implicit_column &&
            !(st_.branch_star && (st_.set_operation || st_.grouped || st_.item_after_star))) {
            add(st_.from_end, rank_join, dummy::join);
        }
        // A constant first key changes no order, but set operations and
        // DISTINCT take only keys of their own SELECT list.
        if (wants(element::orderby) && st_.order_key != npos && !st_.set_operation &&
            !st_.distinct) {
            add(st_.order_key, rank_orderby, dummy::orderby);
        }
        if (st_.derived == Derived::closed || st_.derived == Derived::named) {
            st_.derived = Derived::accepted;
        }
        // The derived table's new last column shows through a '*' of the
        // query around it: harmless alone, but not where it would shift the
        // columns of a later FROM item or of a later item of the list (which
        // a position in ORDER BY or GROUP BY may name), break a set
        // operation, stand ungrouped beside a GROUP BY, or stand beside a
        // pad_col that the derived table's own '*' takes from its table
        // (which engines then rename). Its whole row, named by its alias
        // alone or as alias.*, would carry it as a value.
        if (wants(element::subquery) && st_.derived == Derived::accepted && st_.derived_item &&
            st_.derived_end != npos && !st_.natural && !st_.uses_pad_col && !st_.uses_columns &&
            !(st_.derived_star && (st_.set_operation || st_.grouped || st_.derived_followed ||
                                   st_.derived_list_star || st_.derived_item_after_star)) &&
            !alias_stands_alone(segment_end)) {
            add(st_.derived_end, rank_subquery, dummy::subquery);
        }
    }

    std::string_view sql_;
    const char* text_end_;
    std::uint32_t elements_;
    Edits& edits_;
    Statement st_;
    scan_parts::Batch batch_;  // the tokens read ahead
    // The first of the statement's VALUES rows, among the edits' repeated
    // insertions, which hold them all: at the closing parenthesis of each.
    std::size_t first_row_ = 0;
    std::array<Level, max_levels> levels_{};
    std::size_t open_ = 0;  // open parentheses
    std::size_t subqueries_open_ = 0;
    // Open square brackets: DuckDB's lists ([x for x in l]), PostgreSQL's
    // subscripts, SQLite's quoted names ([order]). No word or token inside
    // them reaches the clauses: a keyword there is none of theirs.
    std::size_t brackets_ = 0;
    // Those open at depth 0, in which a ';' ends no statement: SQLite reads
    // [a;b] as one name.
    std::size_t top_brackets_ = 0;
    // The floor of the stretch of deep tokens that the last batch ended
    // in, if it did; else npos.
    std::size_t stretch_floor_ = npos;
    bool just_opened_ = false;
    bool closed_distinct_on_ = false;  // the last ')' closed DISTINCT ON (...)
    // The batch's places of dummy names already noted.
    std::size_t names_noted_ = 0;
    Word prev_word_ = Word::other;
    TokenKind prev_kind_ = TokenKind::semicolon;
    std::size_t prev_end_ = 0;
    // Where the last comment that follow_comment() took ends; when past
    // prev_end_, the end of the comments behind the code token before.
    std::size_t comment_end_ = 0;
    // What watch() noted: whether any token may change the state; the depth
    // from which no token reaches the clauses (only parentheses and dummy
    // names count there); the keywords that count above it; whether
    // parentheses do.
    bool eager_ = true;
    std::size_t deep_from_ = npos;
    std::uint64_t words_ = 0;
    bool parens_count_ = true;
};

}  // namespace

std::uint32_t element_bit(std::string_view name) noexcept {
    for (std::size_t i = 0; i < element::count; ++i) {
        if (element_names[i] == name) {
            return 1U << i;
        }
    }
    return 0;
}

void structure_edits(std::string_view sql, std::uint32_t elements, Edits& edits) {
    Planner(sql, elements, edits).run();
}

std::string structurally_padded(std::string_view sql, std::uint32_t elements) {
    Edits edits;
    structure_edits(sql, elements, edits);
    return edited(sql, edits);
}

}  // namespace cloakweave
