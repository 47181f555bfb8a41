"""zelto_core: the native core of the Zelto web component framework."""

import sys

from zelto_core import _native
from zelto_core._native import InternalFault

# I18nCompileError and TemplateFormatError are named as classes of the modules
# zelto_core.i18n and zelto_core.template_formatter, and pickle finds a class by
# that name: so a refusal raised in a worker process reaches its caller whole.
# Those two submodules are importable there, as the same module objects.
for _name in ("i18n", "template_formatter"):
    sys.modules[f"{__name__}.{_name}"] = globals()[_name] = getattr(_native, _name)
del _name

__all__ = ["_native", "InternalFault"]
