// The script the API-sequence fuzzer reads: a sequence of calls, each an operation byte (taken
// modulo kOpCount) and its arguments, read from the front of the input. Past the end of the
// input every byte reads as 0, so any input is a script. Shared by the fuzzer and its seeds.
//
//   slot byte   bits 0-1: the player (0..3); bit 2: the op's variant (below); bits 3-4: more
//   value byte  below 224: an entry of the op's table of values; else a 32-bit value follows
//   U16, U32    little-endian
//
// Player ops (each names a slot):
//   kCreate      slot (bit 2: a plinkbox::Player, else a plinkbox_player)
//   kDestroy     slot
//   kMove        from-slot (bit 2: move-construct, else move-assign), to-slot; C++ players only
//   kLoadSong    slot (bit 2: load_file, bit 3: ignore_crc, bit 4: a name of our own), song byte
//   kLoadBytes   slot (flags as kLoadSong), U16 length, that many bytes: the input's own song
//   kLoadEdited  slot (flags as kLoadSong), song byte, edit count byte (0..7), each U16 offset
//                and a byte written there: a composed song with a few bytes changed
//   kLoadBad     slot, kind byte: null data, no bytes, null path, missing file, a folder, ...
//   kSetRate, kSetQuality, kSetStereo, kSetVolume, kSetLoop, kSetMute, kSetSeparation, kSetClock,
//                kSetFrameRate (the last three numbered after kErrorYm)
//                slot (bit 2: at a change of position, check against a render from the start),
//                value byte
//   kRender      slot (bit 2: a null buffer), size byte (below 224: the table; else U16)
//   kSeek        slot (bit 2: check against a render from the start), kind byte, U32
//   kRegisters, kQuery   slot
//   kMeta        slot, key byte
//   kNullPlayer  every C function with a null player
// Exported functions (the one process player):
//   kInitYm, kModeYm, kVolumeYm  argument byte (below 224: the table; else a text of up to 15
//                bytes follows, ended by a zero byte)
//   kPlayYm      file byte (the composed songs, missing, a folder, an empty file, the input's
//                own bytes: U16 length and bytes follow)
//   kStopYm, kFreeYm, kErrorYm
#pragma once

#include <cstdint>

namespace plinkbox::fuzz {

enum class Op : uint8_t {
    kCreate,
    kDestroy,
    kMove,
    kLoadSong,
    kLoadBytes,
    kLoadEdited,
    kLoadBad,
    kSetRate,
    kSetQuality,
    kSetStereo,
    kSetVolume,
    kSetLoop,
    kSetMute,
    kRender,
    kSeek,
    kRegisters,
    kQuery,
    kMeta,
    kNullPlayer,
    kInitYm,
    kPlayYm,
    kStopYm,
    kModeYm,
    kVolumeYm,
    kFreeYm,
    kErrorYm,
    kSetSeparation,  // after the others, so that the kept corpus reads as it was written
    kSetClock,
    kSetFrameRate,
    kOpCount
};

inline constexpr uint8_t kSlotCpp = 4;      // kCreate: a plinkbox::Player
inline constexpr uint8_t kSlotVariant = 4;  // the other ops' variant bit
inline constexpr uint8_t kSlotIgnoreCrc = 8;
inline constexpr uint8_t kSlotNamed = 16;
inline constexpr uint8_t kTableEnd = 224;  // value bytes from here on: a value follows

}  // namespace plinkbox::fuzz
