// The training run of the planner's profile-guided build: pads each text
// given on the command line with every set of elements that callers use
// (all ten, the defaults, each one alone), and two long statements of the
// shapes that dominate large texts (many VALUES rows, a UNION ALL of
// subqueries), so that the counts show which way each of the planner's
// branches goes on real SQL. The build reads the counts when it compiles the
// planner again.
//
//     structure_training FILE...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "structure.hpp"

namespace {

std::string read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string many_rows() {
    std::string sql = "insert into lineitem\n\t(l_orderkey, l_quantity, l_comment)\nvalues";
    for (int row = 0; row < 500; ++row) {
        sql += row == 0 ? "\n\t(" : ",\n\t(";
        sql += std::to_string(row) + ", 17.5, 'row (" + std::to_string(row) + ")')";
    }
    return sql + ";";
}

std::string union_of_subqueries() {
    std::string sql = "select\n\tt.k,\n\tsum(t.v) as v\nfrom\n\t(\n";
    for (int branch = 0; branch < 100; ++branch) {
        sql += branch == 0 ? "" : "\n\tunion all\n";
        sql += "\t(select k, count(*) as v from facts where day = " + std::to_string(branch) +
               " and kind in ('a', 'b') group by k)";
    }
    return sql + "\n\t) t\nwhere\n\tt.v > 0\ngroup by\n\tt.k\norder by\n\tv desc;";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> texts = {many_rows(), union_of_subqueries()};
    for (int i = 1; i < argc; ++i) {
        texts.push_back(read_file(argv[i]));
        if (texts.back().empty()) {
            std::fprintf(stderr, "structure_training: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    std::vector<std::uint32_t> element_sets = {cloakweave::element::all,
                                               cloakweave::element::defaults};
    for (std::uint32_t bit = 1; bit <= cloakweave::element::all; bit <<= 1) {
        element_sets.push_back(bit);
    }
    std::size_t written = 0;
    for (int round = 0; round < 20; ++round) {
        for (const std::string& text : texts) {
            for (const std::uint32_t elements : element_sets) {
                written += cloakweave::structurally_padded(text, elements).size();
            }
        }
    }
    std::printf("trained on %zu texts, %zu bytes written\n", texts.size(), written);
    return 0;
}
