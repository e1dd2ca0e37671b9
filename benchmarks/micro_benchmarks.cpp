// Micro-benchmarks of the core functions without the binding layer, each
// beside a plain copy of a text of the same size, of the substring search
// beside memmem and std::string::find, and of the SQL scanner.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cloakweave.hpp"
#include "sql_scanner.hpp"
#include "text_edit.hpp"

namespace {

// Single-line SQL-like filler that holds none of the padding targets.
const std::string filler =
    "SELECT o.id, c.name, SUM(o.total) AS spent FROM orders o JOIN customers c ON "
    "c.id = o.customer_id AND o.created_at > '2024-01-01' GROUP BY o.id, c.name "
    "HAVING COUNT(o.id) > 2 UNION ALL ";

// Repeats the filler and cuts its last copy, so that filler and tail together make exactly `size`
// bytes. For size 100 and the 10-byte tail " LIMIT 10;", one append of min(185, 90) = 90 bytes
// leaves room for the tail. A tail of `size` bytes or more comes back alone, and then the text may
// be longer than `size`.
std::string sql_text(std::size_t size, const std::string& tail = "") {
    std::string text;
    text.reserve(size);
    while (text.size() + tail.size() < size) {
        // The loop condition keeps this unsigned subtraction above zero. It would wrap if the tail
        // could be longer than what is left.
        text.append(filler, 0, std::min(filler.size(), size - tail.size() - text.size()));
    }
    return text + tail;
}

// Text sizes in bytes: 100, 10 KiB, 1 MiB and 64 MiB.
const std::vector<std::int64_t> sizes = {100, 10 << 10, 1 << 20, 64 << 20};

using Padding = std::string (*)(const std::string&);
// One padding function and the text that makes it insert. register_all reads the first character
// of `target`, so it must be "" and not null where there is none.
struct PaddingCase {
    const char* name;
    Padding pad;
    const char* target;  // empty for the wrapping paddings
};
// A new target must not occur in the filler, or the "/absent" runs would measure an insertion.
const std::vector<PaddingCase> paddings = {
    {"pad_query", cloakweave_pad_query, ""},
    {"pad_column", cloakweave_pad_column, "SELECT *"},
    {"pad_aggregate", cloakweave_pad_aggregate, "AVG(salary) as avg_salary"},
    {"pad_cte", cloakweave_pad_cte, "WITH "},
    {"pad_join", cloakweave_pad_join, ""},
    {"pad_orderby", cloakweave_pad_orderby, "ORDER BY "},
    {"pad_subquery", cloakweave_pad_subquery, "SELECT AVG(price) FROM products"},
    {"pad_insert", cloakweave_pad_insert, ") VALUES ("},
    {"pad_update", cloakweave_pad_update, "SET "},
    {"pad_delete", cloakweave_pad_delete, "WHERE "},
};

// The baseline for the other benchmarks. The result dies inside the loop, so each iteration pays
// for allocating, copying and freeing, as the paddings do for their results.
void copy(benchmark::State& state) {
    const std::string text = sql_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string result = text;
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The text is built before the timed loop, so only the call and the release of its result are
// measured.
void padding(benchmark::State& state, Padding pad, std::string tail) {
    const std::string text = sql_text(static_cast<std::size_t>(state.range(0)), tail);
    for (auto _ : state) {
        std::string result = pad(text);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The tail decides which ending the rewrite meets. The noise is drawn inside the call, so its cost
// is part of each iteration.
void dp_resize(benchmark::State& state, const char* tail) {
    const std::string text = sql_text(static_cast<std::size_t>(state.range(0)), tail);
    for (auto _ : state) {
        std::string result = cloakweave_dp_resize(text, 42, 0.5, 1e-5, 1.0);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void truncated_laplace(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(cloakweave_truncated_laplace(0.5, 1e-5, 1.0));
    }
}

// The three searches on a text without the needle, so each reads all of it.
enum class Search { find_literal, memmem, string_find };

void search(benchmark::State& state, Search how, const char* needle) {
    const std::string text = sql_text(static_cast<std::size_t>(state.range(0)));
    // Measured once, outside the loop, for memmem. std::string::find gets a bare pointer and finds
    // the length again on each call.
    const std::size_t needle_size = std::strlen(needle);
    for (auto _ : state) {
        std::size_t pos = 0;
        switch (how) {
            case Search::find_literal:
                pos = cloakweave::find_literal(text, needle);
                break;
            case Search::memmem:
                // The pointer is reduced to 0 or 1 only so that the result is used. The value is
                // no position.
                pos = memmem(text.data(), text.size(), needle, needle_size) ? 0 : 1;
                break;
            case Search::string_find:
                pos = text.find(needle);
                break;
        }
        benchmark::DoNotOptimize(pos);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Reads every token of the text.
void scan(benchmark::State& state) {
    const std::string text = sql_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Reading uses a scanner up, so each iteration needs a new one.
        cloakweave::SqlScanner scanner(text);
        cloakweave::Token token;
        std::size_t tokens = 0;
        while (scanner.next(token)) {
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Registers everything at run time, because the names and arguments come from tables.
void register_all() {
    const auto with_sizes = [](benchmark::internal::Benchmark* b) {
        for (const std::int64_t size : sizes) {
            b->Arg(size);
        }
        b->Unit(benchmark::kMicrosecond);
    };
    with_sizes(benchmark::RegisterBenchmark("copy", copy));
    for (const PaddingCase& c : paddings) {
        const std::string name = c.name;
        if (*c.target == '\0') {
            with_sizes(benchmark::RegisterBenchmark(name.c_str(), padding, c.pad, ""));
            continue;
        }
        with_sizes(benchmark::RegisterBenchmark((name + "/absent").c_str(), padding, c.pad, ""));
        // The space keeps the target apart from the filler, which may be cut in the middle of a
        // word. The match lies at the very end, so the search still passes over the whole text
        // before the insertion.
        with_sizes(benchmark::RegisterBenchmark((name + "/at_end").c_str(), padding, c.pad,
                                                std::string(" ") + c.target));
    }
    with_sizes(benchmark::RegisterBenchmark("dp_resize/no_limit", dp_resize, ""));
    with_sizes(benchmark::RegisterBenchmark("dp_resize/limit", dp_resize, " LIMIT 10;"));
    with_sizes(benchmark::RegisterBenchmark("dp_resize/limit_offset", dp_resize,
                                            " LIMIT 10 OFFSET 5;"));
    with_sizes(benchmark::RegisterBenchmark("dp_resize/comment", dp_resize, " -- end"));
    with_sizes(benchmark::RegisterBenchmark("scan", scan));
    // Takes no text, so it gets no sizes and keeps the library's default time unit.
    benchmark::RegisterBenchmark("truncated_laplace", truncated_laplace);
    for (const char* needle : {"SELECT *", "WHERE ", "AVG(salary) as avg_salary"}) {
        // Quotes the needle in the name, which keeps its trailing space visible, as in
        // search/memmem/"WHERE ".
        const std::string suffix = std::string("/\"") + needle + "\"";
        for (const auto& [label, how] : {std::pair{"search/find_literal", Search::find_literal},
                                         std::pair{"search/memmem", Search::memmem},
                                         std::pair{"search/string_find", Search::string_find}}) {
            benchmark::RegisterBenchmark((label + suffix).c_str(), search, how, needle)
                ->Arg(10 << 10)
                ->Arg(1 << 20)
                ->Arg(64 << 20)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Must come before the run, which sees only what is registered by then.
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
