"""Small catalog projects shared by the catalog tests: one package "app" whose
English catalog holds one message, compiled with a given format registry, and
a runner of the same work on several threads."""

import json
import threading

from zelto_core import _native


def one_message_request(formats):
    return json.dumps({
        "schema_version": 1,
        "active_locales": ["en"],
        "packages": [{"name": "app", "source_locale": "en"}],
        "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "app", "precedence": 0, "locale": "en",
                      "source": "hello = Hello\n"}],
        "formats": formats,
    })


def compile_with_formats(formats):
    return _native.i18n.CatalogCompiler().compile(one_message_request(formats))


def errors_of_threads(work, count=8):
    """Runs `work` on `count` threads at once; the exceptions they raised."""
    errors = []

    def guarded():
        try:
            work()
        except BaseException as e:  # pragma: no cover - reported by the caller
            errors.append(e)

    threads = [threading.Thread(target=guarded) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors
