"""What a user would write in plain Python instead of calling _cloakweave."""

import math
import random
import re

PADDING_EDITS = {
    # name: (target, replacement); None target means a wrapping edit
    "pad_column": ("SELECT *", "SELECT *, /* cloakweave */ 1 as pad_col /* end */"),
    "pad_aggregate": (
        "AVG(salary) as avg_salary",
        "AVG(salary) as avg_salary, /* cloakweave */ SUM(0) as pad_agg /* end */",
    ),
    "pad_cte": ("WITH ", "WITH dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ "),
    "pad_orderby": ("ORDER BY ", "ORDER BY 0 /* cloakweave */, "),
    "pad_subquery": (
        "SELECT AVG(price) FROM products",
        "SELECT AVG(price), /* cloakweave */ 0 as pad_col /* end */ FROM products",
    ),
    "pad_insert": (") VALUES (", ", pad_col /* cloakweave */) VALUES ("),
    "pad_update": ("SET ", "SET pad_col = 0, /* cloakweave */ "),
    "pad_delete": ("WHERE ", "WHERE 1=1 /* cloakweave */ AND "),
}
JOIN_SUFFIX = " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */"
QUERY_PREFIX = "\n    -- cloakweave padding\n    "
QUERY_SUFFIX = "\n    -- end padding\n"


def _replacement_function(target, replacement):
    def pad(sql):
        return sql.replace(target, replacement, 1)

    return pad


def pad_join(sql):
    return sql + JOIN_SUFFIX


def pad_query(sql):
    return QUERY_PREFIX + sql + QUERY_SUFFIX


PADDING = {name: _replacement_function(*edit) for name, edit in PADDING_EDITS.items()}
PADDING["pad_join"] = pad_join
PADDING["pad_query"] = pad_query


def truncated_laplace(epsilon, delta, sensitivity=1.0):
    if not epsilon > 0:
        raise ValueError("truncated_laplace: epsilon must be > 0")
    if not 0 < delta < 1:
        raise ValueError("truncated_laplace: delta must be in (0, 1)")
    if not sensitivity > 0:
        raise ValueError("truncated_laplace: sensitivity must be > 0")
    eta_0 = sensitivity - math.log((math.exp(epsilon / sensitivity) + 1) * delta) * sensitivity / epsilon
    scale = sensitivity / epsilon
    u = random.uniform(-0.499999999999, 0.499999999999)
    sample = eta_0 - scale * math.copysign(math.log(1 - 2 * abs(u)), u)
    return math.floor(sample + 0.5) if sample > 0 else 0


def append_limit(sql, c_tilde):
    """dp_resize's result for a text without a LIMIT clause or semicolon, given its count."""
    return sql + f" LIMIT {c_tilde}"


_WHITE_SPACE = " \t\n\v\f\r"
_TRAILING_LIMIT = re.compile(r"([^\n\r]*?)\s+[Ll][Ii][Mm][Ii][Tt]\s+\d+\s*", re.ASCII)


def dp_resize(sql, true_count, epsilon, delta, sensitivity=1.0):
    if true_count < 0:
        raise ValueError("dp_resize: true_count must be >= 0")
    c_tilde = true_count + truncated_laplace(epsilon, delta, sensitivity)
    body = sql.rstrip(_WHITE_SPACE)
    had_semi = body.endswith(";")
    body = body[:-1].rstrip(_WHITE_SPACE) if had_semi else sql
    match = _TRAILING_LIMIT.fullmatch(body)
    rewritten = f"{match[1] if match else body} LIMIT {c_tilde}"
    return rewritten + ";" if had_semi else rewritten
