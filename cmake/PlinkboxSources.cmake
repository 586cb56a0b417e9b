# The library's sources, listed once for every build that compiles them (the native libraries,
# the web player). Paths are relative to the project's source directory.

# The player API and the layers under it: loader, sequencer, chip and the players' engine.
set(PLINKBOX_PLAYER_SOURCES
  loader/ym_song.cpp
  loader/lha_header.cpp
  loader/lh_decoder.cpp
  loader/song_loader.cpp
  loader/ym_parser.cpp
  loader/lh_encoder.cpp
  loader/lha_packer.cpp
  loader/ym_writer.cpp
  sequencer/frame_player.cpp
  sequencer/ym3_player.cpp
  sequencer/ym56_player.cpp
  sequencer/effects.cpp
  chip/ym_chip.cpp
  chip/ym_render.cpp
  chip/ym_render_masked.cpp
  chip/ym_skip.cpp
  chip/volume_tables.cpp
  engine/timing.cpp
  engine/stereo_volume.cpp
  engine/song_player.cpp
  lib/player.cpp
)

# The C functions of the player API (plinkbox_*).
set(PLINKBOX_C_API_SOURCES lib/player_api.cpp)

# The engine of the seven exported entry points (CYmEngine) and its streaming to a wave device;
# the platform's device is added where the build knows the platform.
set(PLINKBOX_ENGINE_SOURCES
  engine/ym_engine.cpp
  engine/engine_load.cpp
  engine/offline_render.cpp
  engine/wave_streaming.cpp
)

# The seven exported entry points.
set(PLINKBOX_EXPORT_SOURCES lib/entry_points.cpp lib/text_argument.cpp)
