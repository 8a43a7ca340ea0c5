# The extension under ordano's Python side; call ordano.check and the others instead.
from typing import Any, Callable, Optional

def check(source: Any, is_path: bool, args: list[str],
          progress: Optional[Callable[[int, int], Optional[bool]]] = ...) -> str: ...
