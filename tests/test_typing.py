"""The type stubs: found by mypy, true to the module, and enough for strict typed code."""

import ast
import pathlib
import subprocess
import sys

import pytest
from mypy.build import default_data_dir
from mypy.modulefinder import FindModuleCache, compute_search_paths
from mypy.options import Options

import _cloakweave as cw

TYPED_USAGE = pathlib.Path(__file__).with_name("typed_usage.py")
FUNCTIONS = [name for name in vars(cw) if not name.startswith("__")]


def installed_stub():
    """The file that mypy reads for _cloakweave, as it resolves imports for this interpreter."""
    options = Options()
    options.python_executable = sys.executable
    finder = FindModuleCache(compute_search_paths([], options, default_data_dir()), None, options)
    found = finder.find_module("_cloakweave")
    assert isinstance(found, str), f"mypy finds no stubs for _cloakweave: {found}"
    return pathlib.Path(found)


def run(*command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True)


def test_stubtest_passes(tmp_path):
    # stubtest quietly checks nothing for a module with a private name whose
    # stubs mypy cannot find, so first make sure that it does find them.
    assert installed_stub().suffix == ".pyi"
    result = run(sys.executable, "-m", "mypy.stubtest", "_cloakweave", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("Success: no issues found in 1 module")


def stub_functions():
    """The stub's functions, with its type aliases written out."""
    tree = ast.parse(installed_stub().read_text(encoding="utf-8"))
    aliases = {
        node.target.id: node.value
        for node in tree.body
        if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)
    }

    class Expand(ast.NodeTransformer):
        def visit_Name(self, node):
            return aliases.get(node.id, node)

    return {
        node.name: Expand().visit(node) for node in tree.body if isinstance(node, ast.FunctionDef)
    }


def runtime_function(name):
    """The signature that pybind11 writes on the first line of the docstring."""
    line = getattr(cw, name).__doc__.split("\n", 1)[0]
    return ast.parse(f"def {line}: ...").body[0]


def parameters(function):
    args = function.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + args.defaults
    return [
        (arg.arg, ast.unparse(arg.annotation), default and ast.literal_eval(default))
        for arg, default in zip(args.args, defaults, strict=True)
    ]


# stubtest cannot compare signatures here: pybind11 functions carry no
# __text_signature__, so it checks only which names exist. The docstring
# signatures are compared instead.
@pytest.mark.parametrize("name", FUNCTIONS)
def test_stub_signature_matches_the_module(name):
    stub = stub_functions()[name]
    runtime = runtime_function(name)
    # The module documents SQL text as str; it takes UTF-8 bytes and bytearray too.
    expected = [
        (arg, "str | bytes | bytearray" if kind == "str" else kind, default)
        for arg, kind, default in parameters(runtime)
    ]
    assert parameters(stub) == expected
    assert ast.unparse(stub.returns) == ast.unparse(runtime.returns)
    assert not (stub.args.vararg or stub.args.kwarg or stub.args.kwonlyargs or stub.args.posonlyargs)


def test_strict_typed_usage(tmp_path):
    result = run(
        sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
        str(TYPED_USAGE), cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("Success: no issues found in 1 source file")
    # The calls that type-check also run.
    result = run(sys.executable, str(TYPED_USAGE), cwd=tmp_path)
    assert result.returncode == 0, result.stderr
