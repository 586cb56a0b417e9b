"""The Plinkbox library's result codes, as include/plinkbox/plinkbox_player.h defines them
(PLINKBOX_OK, PLINKBOX_ERROR_...). Written from that header by
`python3 _build/plinkbox_build.py errors`; do not edit."""
import enum


class ErrorCode(enum.IntEnum):
    """What a call the library refused failed on (PlinkboxError.code)."""

    OK = 0
    NOT_AN_ARCHIVE = 1  # neither an LHA archive nor a raw YM file
    METHOD = 2  # an LHA method other than -lh0-, -lh5-, -lh6-, -lh7-
    SIZE = 3  # unpacked size 0 or above the 64 MiB limit
    DAMAGED = 4  # the packed data is not a valid stream, or cut short
    CRC = 5  # the member's CRC-16 does not match: archive damaged
    UNKNOWN_VERSION = 6  # the file is not one of YM2!, YM3!, YM3b, YM5!, YM6!
    TRUNCATED = 7  # header, drums, texts or frames run past the song's end
    IO = 8  # the file is missing, a directory, or cannot be read
    BAD_ARGUMENT = 9  # a value out of range, or a null pointer
    NO_SONG = 10  # the call needs a loaded song
    NO_MEMORY = 11
