// Times structural padding without the binding layer, on a text read from a
// file: the planner and the writer together, the planner alone (its edits,
// with no text written), and the scanner's bare pass over the same text as
// the planner has it read, which is what any one-scan planner must at least
// spend.
// Prints the best time of each over the rounds, in nanoseconds, as JSON.
//
//     structure_timing FILE ELEMENT-BITS ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "sql_scanner.hpp"
#include "structure.hpp"

namespace {

template <class Work>
double best_ns(int rounds, const Work& work) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE ELEMENT-BITS ROUNDS\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string sql((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto elements = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
    const int rounds = std::atoi(argv[3]);

    std::size_t sink = 0;
    const double pad_ns = best_ns(rounds, [&] {
        sink += cloakweave::structurally_padded(sql, elements).size();
    });
    const double edits_ns = best_ns(rounds, [&] {
        cloakweave::Edits edits;
        cloakweave::structure_edits(sql, elements, edits);
        sink += edits.edited_size(sql.size());
    });
    // The scanner's batches as the planner reads them: qualified names as
    // one word, and the places of the padding's names listed.
    const double scan_ns = best_ns(rounds, [&] {
        cloakweave::scan_parts::Batch batch;
        batch.look_for_padding_names = true;
        batch.qualified_names = true;
        while (const std::size_t count = cloakweave::scan_parts::fill(sql, batch)) {
            sink += batch.ends[count - 1] + batch.name_count;
        }
    });
    std::printf("{\"bytes\": %zu, \"pad_ns\": %.1f, \"edits_ns\": %.1f, \"scan_ns\": %.1f, \"sink\": %zu}\n",
                sql.size(), pad_ns, edits_ns, scan_ns, sink % 2);
    return 0;
}
