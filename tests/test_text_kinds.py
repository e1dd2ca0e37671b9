"""Text of every kind Python holds: results, identity, errors, and the caller's object."""

import random
import sys

import pytest

import _cloakweave as cw

NO_NOISE = 1000.0  # the noise is 0 on every draw: the count stays the true count
COLUMN = ", /* cloakweave */ 1 as pad_col /* end */"
JOIN_SUFFIX = " LEFT JOIN (SELECT 1 as dummy) cw ON 1=1 /* cloakweave join */"
QUERY_PREFIX = "\n    -- cloakweave padding\n    "
QUERY_SUFFIX = "\n    -- end padding\n"

# One piece of non-ASCII text for each way a str stores its characters: one
# byte (Latin-1), two bytes, four bytes; with the ASCII ones, every kind.
NON_ASCII = {"latin-1": "é\xa0ÿ", "2-byte": "é—日本", "4-byte": "é日😀\U0010ffff"}
KINDS = {"ascii": "plain", **NON_ASCII}


def expected(name, sql):
    """What each function returns, by plain str operations."""
    if name == "pad_column":
        return sql.replace("SELECT *", "SELECT *" + COLUMN, 1)
    if name == "pad_join":
        return sql + JOIN_SUFFIX
    if name == "pad_query":
        return QUERY_PREFIX + sql + QUERY_SUFFIX
    raise ValueError(name)


def texts(piece):
    """Texts holding `piece` around, after and without the target, short and long."""
    long_piece = piece * 40  # past the vector loops' widths
    return [
        "",
        piece,
        f"{piece} SELECT * FROM t {piece}",
        f"{long_piece}SELECT *",
        f"SELECT *{long_piece}",
        f"{long_piece} x {long_piece}",
        f"a\x00{piece}\x00SELECT *\x00",
    ]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", ["pad_column", "pad_join", "pad_query"])
@pytest.mark.parametrize("as_type", [str, bytes, bytearray])
def test_every_kind_gives_the_exact_str(kind, name, as_type):
    for sql in texts(KINDS[kind]):
        argument = sql if as_type is str else as_type(sql.encode())
        result = getattr(cw, name)(argument)
        # str equality compares the storage kind too, so this also checks that
        # the result is stored as compactly as Python stores any str.
        assert type(result) is str and result == expected(name, sql)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("as_type", [str, bytes])
@pytest.mark.parametrize(
    ("tail", "rewritten"),
    [(" LIMIT 10;", " LIMIT 7;"), ("\u00a0LIMIT 10", "\u00a0LIMIT 10 LIMIT 7"), ("", " LIMIT 7")],
)
def test_resize_of_every_kind(kind, as_type, tail, rewritten):
    body = f"SELECT '{KINDS[kind] * 30}' FROM t"
    argument = body + tail if as_type is str else (body + tail).encode()
    assert cw.dp_resize(argument, 7, NO_NOISE, 0.5) == body + rewritten


@pytest.mark.parametrize("kind", KINDS)
def test_absent_target_returns_the_argument_itself(kind):
    sql = f"SELECT 1 {KINDS[kind]} FROM t" * 100
    assert cw.pad_column(sql) is sql
    assert cw.pad_delete(sql=sql) is sql  # also when pybind11 matches the arguments

    class Sql(str):
        pass

    # A subclass is never returned; the result is a str of the same characters.
    subclassed = Sql(sql)
    result = cw.pad_column(subclassed)
    assert type(result) is str and result == sql and result is not subclassed
    assert type(cw.pad_column(sql.encode())) is str


@pytest.mark.parametrize("kind", NON_ASCII)
def test_the_callers_str_does_not_grow(kind):
    # A UTF-8 form cached on the argument would show in its size.
    sql = f"SELECT * FROM t WHERE a = '{NON_ASCII[kind]}' LIMIT 3" * 50
    size = sys.getsizeof(sql)
    cw.pad_column(sql)
    cw.pad_update(sql)
    cw.dp_resize(sql, 5, NO_NOISE, 0.5)
    assert sys.getsizeof(sql) == size


@pytest.mark.parametrize(
    "sql",
    [
        "\ud800",
        "x" * 100 + "\udfff" + "y",
        "SELECT * \udc80" + "z" * 70,
        "😀\ud83d",  # a 4-byte str
        "日" * 64 + "\ud83d\ude00",  # a pair of surrogates is two lone ones in a str
    ],
)
def test_lone_surrogates_are_refused(sql):
    for call in (lambda: cw.pad_column(sql), lambda: cw.pad_join(sql=sql),
                 lambda: cw.dp_resize(sql, -1, NO_NOISE, 0.5)):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call()


def test_decoding_agrees_with_python_on_any_bytes():
    # Python's own strict UTF-8 decoder is the reference: the same text, or
    # the same error at the same position of the input.
    rng = random.Random("utf-8 bytes")
    pieces = [b"SELECT *", b" ", b"x" * 40, "é".encode(), "日".encode(), "😀".encode(),
              b"\x80", b"\xc3", b"\xe6\x97", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xc0\xaf", b"\xff"]
    for _ in range(3000):
        data = b"".join(rng.choice(pieces) for _ in range(rng.randrange(8)))
        try:
            text = data.decode()
        except UnicodeDecodeError as reference:
            for argument in (data, bytearray(data)):
                with pytest.raises(UnicodeDecodeError) as caught:
                    cw.pad_column(argument)
                error = caught.value
                assert (error.start, error.end, error.reason) == (
                    reference.start, reference.end, reference.reason)
                assert error.object == data
        else:
            assert cw.pad_column(data) == expected("pad_column", text)
            assert cw.pad_query(bytearray(data)) == expected("pad_query", text)


def test_invalid_count_is_reported_before_invalid_bytes():
    with pytest.raises(ValueError, match="true_count"):
        cw.dp_resize(b"SELECT \xff", -1, NO_NOISE, 0.5)
    with pytest.raises(ValueError, match="epsilon"):
        cw.dp_resize(b"SELECT \xff", 1, 0.0, 0.5)
    with pytest.raises(UnicodeDecodeError, match="position 7"):
        cw.dp_resize(b"SELECT \xff LIMIT 3", 1, NO_NOISE, 0.5)


def test_bytearray_changed_by_a_later_argument():
    # Converting true_count runs Python code that empties the bytearray. The
    # text is read after every argument is converted, so the call edits what
    # the bytearray holds then, and never memory it no longer owns.
    sql = bytearray(b"SELECT 1 FROM t " * 10_000)

    class Count:
        def __index__(self):
            sql.clear()
            return 4

    assert cw.dp_resize(sql, Count(), NO_NOISE, 0.5) == " LIMIT 4"


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def outcome(call):
    """The result, or the error's type and message (less the arguments it shows)."""
    try:
        return "result", call()
    except Exception as error:
        return type(error).__name__, str(error).split("\n\nInvoked with")[0]


@pytest.mark.parametrize(
    "args",
    [
        ("SELECT 1 LIMIT 3;", 7, NO_NOISE, 0.5),
        ("SELECT 1", 7, NO_NOISE, 0.5, 2.0),
        (b"SELECT 1", True, NO_NOISE, 0.5),
        ("SELECT 1", Index(9), NO_NOISE, 0.5),
        ("SELECT 1", 7, 1000, 0.5),
        ("SELECT 1", -1, NO_NOISE, 0.5),
        ("SELECT 1", 7, 0.0, 0.5),
        ("SELECT 1", 7, NO_NOISE, 0.5, float("nan")),
        ("SELECT 1", 2**63, NO_NOISE, 0.5),
        ("SELECT 1", 7.0, NO_NOISE, 0.5),
        ("\udc80", -1, NO_NOISE, 0.5),
        (b"\xff", 7, NO_NOISE, 0.5),
        (None, 7, NO_NOISE, 0.5),
    ],
)
def test_calls_by_position_and_by_keyword_agree(args):
    # Calls by position alone take a shorter way in than calls with keywords.
    names = ["sql", "true_count", "epsilon", "delta", "sensitivity"]
    by_position = outcome(lambda: cw.dp_resize(*args))
    by_keyword = outcome(lambda: cw.dp_resize(**dict(zip(names, args))))
    mixed = outcome(lambda: cw.dp_resize(args[0], *args[1:3], **dict(zip(names[3:], args[3:]))))
    assert by_position == by_keyword == mixed
    sql = args[0]
    assert outcome(lambda: cw.pad_column(sql)) == outcome(lambda: cw.pad_column(sql=sql))
