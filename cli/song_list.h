// The songs a command line names: files, directories (every file below, recursively, in sorted
// order) and .m3u/.m3u8 playlists (one path per line, relative to the playlist; '#' lines are
// comments; a directory or playlist inside is expanded the same way).
//
//   SongList list = ExpandSongs({"a.lzh", "album/", "best.m3u"});
//   for (const std::string& song : list.songs) ...;
//   for (const std::string& problem : list.problems) PrintError(problem);  // "x: no such file"
//
// Only the names are gathered: whether a file is a song is the loader's to say.
#pragma once

#include <string>
#include <vector>

namespace plinkbox::cli {

struct SongList {
    std::vector<std::string> songs;
    std::vector<std::string> problems;  // "NAME: reason", for names that gave no songs
};

SongList ExpandSongs(const std::vector<std::string>& names);

// Whether `name` is a playlist (by its extension).
bool IsPlaylist(const std::string& name);

}  // namespace plinkbox::cli
