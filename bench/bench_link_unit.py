"""Link units: building one and compiling through one.

The project of bench_catalog_compile (10,000 messages per locale, en and de).
Building: compile_link_unit on a compiler whose cache holds the project, so
that the figure is mostly collecting and writing the unit. Taking in: a cold
compile of a request that brings the project as a link unit, against a cold
compile of the same catalogs from their sources (the baseline).
Writing, reading and taking in a unit of 10,000 messages apart from any
compile: bench/cpp/link_unit.cpp.
"""

import json

from zelto_core import _native

from bench_catalog_compile import LOCALES, request


def run():
    from run import best_of

    source_request = request()
    builder = _native.i18n.CatalogCompiler()
    unit = builder.compile_link_unit(source_request)
    linked = json.loads(source_request)
    linked["packages"], linked["catalogs"] = [], []
    linked["link_units"] = [{"artifact_json": unit, "layer": "base", "precedence": 0}]
    linked_request = json.dumps(linked)

    def build():
        builder.compile_link_unit(source_request)

    def warm_compile():
        builder.compile(source_request)

    def from_unit():
        _native.i18n.CatalogCompiler().compile(linked_request)

    def from_sources():
        _native.i18n.CatalogCompiler().compile(source_request)

    size = len(unit.encode())
    return [
        (f"compile_link_unit warm {len(LOCALES)}x10000", best_of(build, repeat=3, min_time=1.0),
         "compile warm (same request)", best_of(warm_compile, repeat=3, min_time=1.0), size),
        (f"compile through a link unit {len(LOCALES)}x10000", best_of(from_unit, repeat=3, min_time=1.0),
         "compile from sources", best_of(from_sources, repeat=3, min_time=1.0), size),
    ]
