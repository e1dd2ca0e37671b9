// The replacement behind the padding functions, around the steps of its scan.
#include <gtest/gtest.h>

#include <string>

#include "text_edit.hpp"

namespace {

std::string replaced(std::string_view text, std::string_view target, std::string_view replacement) {
    cloakweave::Edits edits;
    cloakweave::replace_first(text, target, replacement, edits);
    return cloakweave::edited(text, edits);
}

// The scan reads the text in steps of up to 256 bytes, and the last step's
// window overlaps the one before; a match may start or end anywhere.
TEST(ReplaceFirst, MatchAroundEveryStepBoundary) {
    const std::string target = "AVG(salary) as avg_salary";
    const std::string replacement = "<" + target + ">";
    for (const std::size_t boundary : {std::size_t{256}, std::size_t{4096}, std::size_t{65536}}) {
        for (std::size_t at = boundary - 40; at <= boundary + 40; ++at) {
            const std::string tails[] = {"", "yy" + target, std::string(300, 'z')};
            for (const std::string& tail : tails) {
                const std::string text = std::string(at, 'x') + target + tail;
                const std::string expected = std::string(at, 'x') + replacement + tail;
                ASSERT_EQ(replaced(text, target, replacement), expected)
                    << at << " + " << tail.size();
            }
        }
    }
    const std::string absent(3 * 65536 + 5, 'x');
    EXPECT_EQ(replaced(absent, target, replacement), absent);
}

// Repeated insertions are written among the edits by position, before an
// edit that starts where they stand, and only those not taken back.
TEST(Edits, RepeatedInsertionsMergeWithEdits) {
    const std::string text = "(a),(b),(c)";
    cloakweave::Edits edits;
    edits.add(0, 1, "[");
    edits.insert_repeated(2, "+0");
    edits.add(2, 1, "]");
    edits.insert_repeated(6, "+0");
    const std::size_t kept = edits.repeated_count();
    edits.insert_repeated(10, "+0");
    edits.add(11, 0, ";");
    EXPECT_EQ(cloakweave::edited(text, edits), "[a+0],(b+0),(c+0);");
    edits.drop_repeated(kept);
    EXPECT_EQ(cloakweave::edited(text, edits), "[a+0],(b+0),(c);");
    EXPECT_EQ(edits.edited_size(text.size()), std::string("[a+0],(b+0),(c);").size());
}

// The positions' buffer passes from one set of edits to the next on a thread:
// none of the positions of one may show in another, whether the two are made
// one after the other or live at once.
TEST(Edits, RepeatedInsertionsStayWithTheirEdits) {
    const std::string text = "(a),(b),(c)";
    {
        cloakweave::Edits first;
        for (const std::size_t pos : {std::size_t{2}, std::size_t{6}, std::size_t{10}}) {
            first.insert_repeated(pos, "+0");
        }
    }
    cloakweave::Edits later;
    later.insert_repeated(6, "+1");
    {
        cloakweave::Edits alongside;
        alongside.insert_repeated(2, "+2");
        EXPECT_EQ(cloakweave::edited(text, alongside), "(a+2),(b),(c)");
    }
    EXPECT_EQ(cloakweave::edited(text, later), "(a),(b+1),(c)");
    cloakweave::Edits last;
    EXPECT_TRUE(last.empty());
    last.insert_repeated(10, "+3");
    EXPECT_EQ(cloakweave::edited(text, last), "(a),(b),(c+3)");
}

}  // namespace
