// The songs a command line names: files, "-" (standard input), directories (every song below,
// recursively, in sorted order) and .m3u/.m3u8 playlists (one path per line, relative to the
// playlist; '#' lines are comments; a directory or playlist inside is expanded the same way).
//
//   SongList list = ExpandSongs({"a.lzh", "album/", "best.m3u"});
//   for (const std::string& song : list.songs) ...;
//   for (const std::string& problem : list.problems) PrintError(problem);  // "x: no such file"
//
// A file named on the command line or in a playlist is taken as it is: whether it is a song is
// the loader's to say when it is loaded. In a directory only the files the loader would read as
// songs (by their first bytes, LooksLikeSong) are taken; the others (a README, a cover picture,
// a playlist) are passed over and counted. A directory or playlist that gives no song at all is
// a problem ("album/: no songs in it").
#pragma once

#include <string>
#include <vector>

namespace plinkbox::cli {

struct SongList {
    std::vector<std::string> songs;
    std::vector<std::string> problems;  // "NAME: reason", for names that gave no songs
    size_t skipped = 0;                 // files in directories that are not songs
};

SongList ExpandSongs(const std::vector<std::string>& names);

// Whether `name` is a playlist (by its extension).
bool IsPlaylist(const std::string& name);

}  // namespace plinkbox::cli
