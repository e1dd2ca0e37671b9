"""SQL padding and private resize for systems whose query traffic is watched.

The twelve functions of the compiled module _cloakweave, unchanged, and
`pad`, which places the same ten dummy elements by the statement's structure:
keywords in any case, with any white space and layout, outside string
literals, quoted identifiers and comments, at the right depth. Each element is
placed where it keeps the statement's meaning and skipped where it would not;
see README.md ("Padding by structure").

    >>> import cloakweave
    >>> cloakweave.pad("select id from orders where total > 10", "join", "delete")
    'select id from orders LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */ where 1=1 /* cloakweave */ AND total > 10'
"""

from _cloakweave import (
    dp_resize,
    pad_aggregate,
    pad_column,
    pad_cte,
    pad_delete,
    pad_insert,
    pad_join,
    pad_orderby,
    pad_query,
    pad_subquery,
    pad_update,
    truncated_laplace,
)

from cloakweave._structure import pad

__version__ = "0.1.0"

# The names that pad() takes, in the order of the literal functions. Without
# names it places all but insert and update, which write the pad_col column
# and so need it in the table.
ELEMENTS: tuple[str, ...] = (
    "query",
    "column",
    "aggregate",
    "cte",
    "join",
    "orderby",
    "subquery",
    "insert",
    "update",
    "delete",
)

# The result columns that the dummy elements add, to leave out of results.
DUMMY_COLUMNS: frozenset[str] = frozenset({"pad_col", "pad_agg", "dummy"})

__all__ = [
    "DUMMY_COLUMNS",
    "ELEMENTS",
    "__version__",
    "dp_resize",
    "pad",
    "pad_aggregate",
    "pad_column",
    "pad_cte",
    "pad_delete",
    "pad_insert",
    "pad_join",
    "pad_orderby",
    "pad_query",
    "pad_subquery",
    "pad_update",
    "truncated_laplace",
]
