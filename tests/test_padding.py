"""The ten padding functions: byte-exact literal edits on any text, mended
where the literal edit gives SQL that no engine runs."""

import random

import pytest

import _cloakweave as cw

# Each replacement function inserts one fixed piece at a fixed offset inside
# the first occurrence of its target.
REPLACEMENTS = {
    "pad_column": ("SELECT *", 8, ", /* cloakweave */ 1 as pad_col /* end */"),
    "pad_aggregate": (
        "AVG(salary) as avg_salary",
        25,
        ", /* cloakweave */ SUM(0) as pad_agg /* end */",
    ),
    "pad_cte": ("WITH ", 5, "dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ "),
    "pad_orderby": ("ORDER BY ", 9, "0 /* cloakweave */, "),
    "pad_subquery": (
        "SELECT AVG(price) FROM products",
        17,
        ", /* cloakweave */ 0 as pad_col /* end */",
    ),
    "pad_insert": (") VALUES (", 0, ", pad_col /* cloakweave */"),
    "pad_update": ("SET ", 4, "pad_col = 0, /* cloakweave */ "),
    "pad_delete": ("WHERE ", 6, "1=1 /* cloakweave */ AND "),
}
GROWTH = {
    "pad_column": 41,
    "pad_aggregate": 46,
    "pad_cte": 53,
    "pad_orderby": 20,
    "pad_subquery": 41,
    "pad_insert": 26,
    "pad_update": 30,
    "pad_delete": 25,
}
JOIN_SUFFIX = " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */"
QUERY_PREFIX = "\n    -- cloakweave padding\n    "
QUERY_SUFFIX = "\n    -- end padding\n"

# Where the literal edit could never run, two functions add a piece of their
# own: pad_orderby writes the key 0 as 0+0 where it would name result column
# 0, and pad_insert gives each VALUES row the dummy value ", 0".
CONSTANT_KEY = "0+0 /* cloakweave */, "
DUMMY_VALUE = ", 0"


def without_mends(name, padded):
    """The literal edit within a result, for texts made of the target's bytes
    and letters, which hold no 0 and no +."""
    if name == "pad_orderby":
        return padded.replace(CONSTANT_KEY, REPLACEMENTS[name][2])
    if name == "pad_insert":
        return padded.replace(DUMMY_VALUE, "")
    return padded


def replacement_of(name):
    target, offset, piece = REPLACEMENTS[name]
    return target[:offset] + piece + target[offset:]


@pytest.mark.parametrize("name", REPLACEMENTS)
def test_replacement_edits_first_occurrence_only(name):
    target = REPLACEMENTS[name][0]
    replacement = replacement_of(name)
    assert len(replacement) - len(target) == GROWTH[name]
    sql = f"head {target} middle {target} tail"
    padded = without_mends(name, getattr(cw, name)(sql))
    assert padded == f"head {replacement} middle {target} tail"
    assert len(padded) == len(sql) + GROWTH[name]


@pytest.mark.parametrize("name", REPLACEMENTS)
@pytest.mark.parametrize("sql", ["", "SELECT 1", "x" * 100_000])
def test_replacement_without_target_is_unchanged(name, sql):
    assert getattr(cw, name)(sql) == sql


def test_wrapping_literals():
    assert len(JOIN_SUFFIX) == 62
    assert len(QUERY_PREFIX) == 31 and len(QUERY_SUFFIX) == 20
    assert cw.pad_join("") == JOIN_SUFFIX
    assert cw.pad_query("") == (
        "\n    -- cloakweave padding\n    \n    -- end padding\n"
    )
    sql = "  SELECT 1\nFROM t   \n"
    assert cw.pad_join(sql) == sql + JOIN_SUFFIX
    assert cw.pad_query(sql) == QUERY_PREFIX + sql + QUERY_SUFFIX
    # After a semicolon the join would start a statement of its own.
    assert cw.pad_join("  SELECT 1\nFROM t ;  \n") == "  SELECT 1\nFROM t" + JOIN_SUFFIX + " ;  \n"


@pytest.mark.parametrize(
    ("name", "sql", "expected"),
    [
        (
            "pad_column",
            "SELECT * FROM (SELECT * FROM t) s",
            "SELECT *, /* cloakweave */ 1 as pad_col /* end */ FROM (SELECT * FROM t) s",
        ),
        (
            "pad_update",
            "UPDATE ASSET SET a = 1",
            "UPDATE ASSET pad_col = 0, /* cloakweave */ SET a = 1",
        ),
        (
            "pad_update",
            "SELECT a FROM t LIMIT 5 OFFSET 10",
            "SELECT a FROM t LIMIT 5 OFFSET pad_col = 0, /* cloakweave */ 10",
        ),
        (
            "pad_subquery",
            "SELECT AVG(price) FROM products_archive",
            "SELECT AVG(price), /* cloakweave */ 0 as pad_col /* end */ FROM products_archive",
        ),
        (
            "pad_delete",
            "DELETE FROM t USING (SELECT id FROM u WHERE x = 1) s WHERE t.id = s.id",
            "DELETE FROM t USING (SELECT id FROM u WHERE 1=1 /* cloakweave */ AND x = 1) s"
            " WHERE t.id = s.id",
        ),
        (
            "pad_orderby",
            "SELECT RANK() OVER (ORDER BY a) FROM t ORDER BY b",
            "SELECT RANK() OVER (ORDER BY 0 /* cloakweave */, a) FROM t ORDER BY b",
        ),
        (
            "pad_delete",
            "SELECT * FROM t WHERE a = 1",
            "SELECT * FROM t WHERE 1=1 /* cloakweave */ AND a = 1",
        ),
        (
            "pad_cte",
            "WITH RECURSIVE r AS (SELECT 1) SELECT * FROM r",
            "WITH RECURSIVE dummy_cte AS (SELECT 1 as pad_col), /* cloakweave */ r AS"
            " (SELECT 1) SELECT * FROM r",
        ),
        (
            "pad_insert",
            "INSERT INTO t (a, b) VALUES (1, 2)",
            "INSERT INTO t (a, b, pad_col /* cloakweave */) VALUES (1, 2, 0)",
        ),
        (
            "pad_join",
            "SELECT * FROM t WHERE a = 1;",
            "SELECT * FROM t LEFT JOIN (SELECT 1 as dummy) cw ON 1=1"
            " /* cloakweave join */ WHERE a = 1;",
        ),
        (
            "pad_orderby",
            "SELECT a, total FROM t ORDER BY total",
            "SELECT a, total FROM t ORDER BY 0+0 /* cloakweave */, total",
        ),
        (
            "pad_query",
            "SELECT 1;",
            "\n    -- cloakweave padding\n    SELECT 1;\n    -- end padding\n",
        ),
        # Not parsed: no other case, no other white space, no missing spaces.
        ("pad_insert", "INSERT INTO t VALUES (1, 2)", None),
        ("pad_insert", "INSERT INTO t(a) VALUES(1)", None),
        ("pad_aggregate", "AVG(salary) AS avg_salary", None),
        ("pad_column", "SELECT  *", None),
        ("pad_column", "select * from t", None),
        ("pad_cte", "WITH\nr AS (SELECT 1) SELECT 1", None),
        ("pad_cte", "with r as (select 1) select 1", None),
        ("pad_orderby", "SELECT a FROM t order by a", None),
        ("pad_orderby", "SELECT a FROM t ORDER\tBY a", None),
        ("pad_insert", "insert into t (a) values (1)", None),
        ("pad_update", "update t set a = 1", None),
        ("pad_delete", "delete from t where a = 1", None),
    ],
)
def test_worked_examples(name, sql, expected):
    assert getattr(cw, name)(sql) == (sql if expected is None else expected)


def test_output_fed_back_in():
    once = cw.pad_column("SELECT * FROM t")
    assert cw.pad_column(once) == (
        "SELECT *, /* cloakweave */ 1 as pad_col /* end */,"
        " /* cloakweave */ 1 as pad_col /* end */ FROM t"
    )
    twice = cw.pad_insert(cw.pad_insert("INSERT INTO t (a) VALUES (1)"))
    assert twice == (
        "INSERT INTO t (a, pad_col /* cloakweave */, pad_col /* cloakweave */) VALUES (1, 0, 0)"
    )
    # The insertion splits the subquery target, so a second call finds nothing.
    sub = cw.pad_subquery("SELECT AVG(price) FROM products")
    assert cw.pad_subquery(sub) == sub
    assert cw.pad_join(cw.pad_join("t")) == "t" + JOIN_SUFFIX * 2
    assert cw.pad_query(cw.pad_query("t")) == (
        QUERY_PREFIX + QUERY_PREFIX + "t" + QUERY_SUFFIX + QUERY_SUFFIX
    )


@pytest.mark.parametrize("name", REPLACEMENTS)
def test_non_ascii_and_nul_are_ordinary_text(name):
    target = REPLACEMENTS[name][0]
    sql = f"é\x00—{target}日本\x00"
    assert getattr(cw, name)(sql) == f"é\x00—{replacement_of(name)}日本\x00"


# Long texts are scanned and copied in steps of up to 256 bytes; a match may
# straddle any step.
BLOCK = 64 * 1024


@pytest.mark.parametrize("name", REPLACEMENTS)
@pytest.mark.parametrize("delta", [-40, -30, -9, -5, -1, 0, 1, 17])
def test_match_across_step_boundaries(name, delta):
    target = REPLACEMENTS[name][0]
    for boundary in (BLOCK, 3 * BLOCK):
        start = boundary + delta
        sql = "x" * start + target + "y" * 100
        padded = without_mends(name, getattr(cw, name)(sql))
        assert padded == sql.replace(target, replacement_of(name), 1)


@pytest.mark.parametrize("name", REPLACEMENTS)
def test_agrees_with_str_replace_on_near_misses(name):
    # Texts built from the target's own bytes give many partial matches, and
    # runs of its first and last bytes stress the fast filter and its fallback.
    target = REPLACEMENTS[name][0]
    replacement = replacement_of(name)
    rng = random.Random(f"near-miss {name}")
    alphabet = sorted(set(target)) + ["x"]
    for _ in range(60):
        size = rng.choice([0, 3, 70, 200, 5_000, 70_000])
        pieces = []
        length = 0
        while length < size:
            pick = rng.random()
            if pick < 0.1:
                piece = target[: rng.randrange(len(target))]
            elif pick < 0.2:
                piece = target[0] * rng.randrange(1, 80)
            elif pick < 0.3:
                piece = (target[0] + target[-1]) * rng.randrange(1, 40)
            else:
                piece = rng.choice(alphabet)
            pieces.append(piece)
            length += len(piece)
        if rng.random() < 0.5:
            at = rng.randrange(len(pieces) + 1)
            pieces.insert(at, target)
        sql = "".join(pieces)
        padded = without_mends(name, getattr(cw, name)(sql))
        assert padded == sql.replace(target, replacement, 1)
