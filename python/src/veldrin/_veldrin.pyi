# SPDX-License-Identifier: GPL-2.0-or-later
# The extension module behind veldrin; use it through the veldrin package.
from typing import Any, Iterator, Optional, Tuple, Type

VERSION: str
VERSION_NUMBER: int
OK: int
FILE_NOT_FOUND: int
CANNOT_OPEN: int
INVALID_FORMAT: int
UNCOMPRESSED: int
READ_ERROR: int
OUT_OF_MEMORY: int
DECOMPRESS_FAILED: int
CHUNK_NOT_FOUND: int
UNEXPECTED_CLASS_ID: int
UNSUPPORTED_VERSION: int
NO_METADATA: int
MISUSE: int

class VariableBase:
    name: str
    type: str
    code: int
    value: Any
    stopped: bool
    key_type: Optional[str]
    value_type: Optional[str]
    key_code: Optional[int]
    value_code: Optional[int]
    count: Optional[int]
    _raw_name: Optional[bytes]
    _raw: Any
    def __new__(cls, *fields: Any) -> Any: ...

class Collection(Iterator[Any]):
    def __next__(self) -> Any: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Collection": ...
    def __exit__(self, *exc_info: Any) -> None: ...

def read(prepared: Tuple[int, Any, Any, Any], body_limit: Optional[int]) -> Any: ...
def read_many(prepared_sources: Iterator[Tuple[int, Any, Any, Any]], jobs: int, body_limit: Optional[int]) -> Collection: ...
def register(variable: Type[Any], map: Type[Any], map_error: Type[Any], not_found: Type[Any]) -> None: ...
def message(code: int) -> str: ...
def decode(data: bytes) -> str: ...
def library_version() -> str: ...
