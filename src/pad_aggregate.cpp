#include "cloakweave.hpp"
#include "text_edit.hpp"

std::string cloakweave_pad_aggregate(const std::string& sql) {
    constexpr std::string_view target = "AVG(salary) as avg_salary";
    constexpr std::string_view replacement = "AVG(salary) as avg_salary, /* cloakweave */ SUM(0) as pad_agg /* end */";
    return cloakweave::replace_first(sql, target, replacement);
}
