// Songs as the command line names them: a file's path, or "-" for standard input.
//
//   LoadedSong loaded;  LoadStatus status;
//   if (!LoadNamedSong("-", {}, loaded, status))
//       PrintError(status.message);  // "standard input: ..."
//   Player player;
//   std::string error;
//   if (LoadNamedSong(player, name, options, error) != Player::kOk) PrintError(error);
//
// Standard input is read whole the first time a song named "-" is loaded and kept for the rest
// of the command, as one read of a pipe is all there is: a list may name it twice, play may
// come back to it, and render's jobs load it on threads of their own (the first read is
// guarded, the bytes are immutable after it). It is refused when it is a terminal.
#pragma once

#include <string>

#include "loader/song_loader.h"
#include "plinkbox/player.hpp"

namespace plinkbox::cli {

// Whether `name` is standard input ("-").
bool IsStandardInput(const std::string& name);
// What messages and pictures call the song: "standard input" for "-", else the path.
std::string SongName(const std::string& name);

// The loader's song for `name`, as LoadSongFile gives it.
bool LoadNamedSong(const std::string& name, const LoadOptions& options, LoadedSong& loaded,
                   LoadStatus& status);
// `name` into `player`, as Player::load_file does; on failure `error` says why ("NAME: reason").
int LoadNamedSong(Player& player, const std::string& name, Player::LoadOptions options,
                  std::string& error);

}  // namespace plinkbox::cli
