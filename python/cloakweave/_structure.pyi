# Types of cloakweave._structure, the compiled structural padding. pybind11
# functions carry no introspectable signatures, so these stubs are what type
# checkers and editors see.

import typing

# SQL text: a str, or UTF-8 encoded bytes or bytearray. The result is a str.
_Sql: typing.TypeAlias = str | bytes | bytearray

def pad(sql: _Sql, *elements: str) -> str: ...
