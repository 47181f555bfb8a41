"""zelto_core: the native core of the Zelto web component framework."""

from zelto_core import _native

__all__ = ["_native"]
