/*
 * Expands the names given on the command line into a flat, ordered list of song paths, and
 * collects a message for each problem instead of stopping. At the top level "-" is kept as it is.
 * A directory is walked recursively and its files are kept only when their first bytes look like a
 * song. A playlist is read line by line, with each entry resolved against the playlist's own
 * directory and expanded again. An Expander carries the growing SongList and the set of playlists
 * being read, which catches playlists that include each other. ExpandSongs uses one Expander per
 * call and moves its list out.
 */
#include "cli/song_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "cli/song_input.h"
#include "loader/song_loader.h"

namespace plinkbox::cli {

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class Expander {
  public:
    SongList list;

    void Add(const std::string& name, int depth) {
        // Standard input is taken only from the command line itself. A "-" line inside a playlist
        // is looked up as a path.
        if (depth == 0 && IsStandardInput(name)) {
            list.songs.push_back(name);
            return;
        }
        std::error_code ec;
        // fs::status follows links, so a link to a directory is expanded, while a link whose
        // target is missing is reported as missing.
        const fs::file_status status = fs::status(name, ec);
        if (ec || !fs::exists(status)) {
            list.problems.push_back(name + ": no such file or directory");
        } else if (fs::is_directory(status)) {
            AddDirectory(name);
        } else if (IsPlaylist(name)) {
            AddPlaylist(name, depth);
        } else {
            list.songs.push_back(name);
        }
    }

  private:
    void AddDirectory(const std::string& dir) {
        std::vector<std::string> files;
        std::error_code ec;
        // Links to directories are not followed: a link back up would never end.
        for (fs::recursive_directory_iterator
                 it(dir, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            // Each entry gets its own error_code, so an entry whose type cannot be read is passed
            // over without ending the walk.
            std::error_code typeError;
            if (it->is_regular_file(typeError)) files.push_back(it->path().string());
        }
        if (ec) list.problems.push_back(dir + ": cannot be read: " + ec.message());
        // The order of directory iteration is unspecified, so sorting keeps the list, and the {n}
        // numbers that come from it, the same from run to run.
        std::sort(files.begin(), files.end());
        size_t songs = 0, others = 0;
        for (const std::string& f : files) {
            if (BeginsAsSong(f)) {
                list.songs.push_back(f);
                ++songs;
            } else {
                ++others;
            }
        }
        list.skipped += others;
        if (songs == 0 && !ec) NoSongsIn(dir, others);
    }

    // Whether the file begins as a song does. One that cannot be read is taken: loading it says
    // why it cannot be played.
    static bool BeginsAsSong(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return true;
        uint8_t start[kSongProbeBytes];
        const size_t n = std::fread(start, 1, sizeof start, f);
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        return failed || LooksLikeSong({start, n});
    }

    void NoSongsIn(const std::string& name, size_t others) {
        std::string problem = name + ": no songs in it";
        if (others > 0)
            problem +=
                " (" + std::to_string(others) + (others == 1 ? " other file)" : " other files)");
        list.problems.push_back(problem);
    }

    void AddPlaylist(const std::string& playlist, int depth) {
        // A playlist reached again while it is still being read, or nested more than 8 levels
        // deep, is refused. It is erased from `open_` when done, so a playlist listed twice in
        // sequence is read twice.
        if (depth > 8 || !open_.insert(fs::weakly_canonical(playlist).string()).second) {
            list.problems.push_back(playlist + ": playlists include each other");
            return;
        }
        std::ifstream in(playlist, std::ios::binary);
        if (!in) {
            list.problems.push_back(playlist + ": cannot be read");
            return;
        }
        const fs::path base = fs::path(playlist).parent_path();
        const size_t songsBefore = list.songs.size(), problemsBefore = list.problems.size();
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 mark
            first = false;
            while (!line.empty() &&
                   (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.pop_back();
            const size_t lead = line.find_first_not_of(" \t");
            if (lead == std::string::npos || line[lead] == '#') continue;
            line.erase(0, lead);
            if (line.rfind("file://", 0) == 0) line.erase(0, 7);
            const fs::path entry(line);
            Add(entry.is_absolute() || base.empty() ? entry.string() : (base / entry).string(),
                depth + 1);
        }
        open_.erase(fs::weakly_canonical(playlist).string());
        // A playlist is reported as having no songs only when it added neither songs nor problems
        // of its own.
        if (list.songs.size() == songsBefore && list.problems.size() == problemsBefore)
            NoSongsIn(playlist, 0);
    }

    std::set<std::string> open_;
};

}  // namespace

bool IsPlaylist(const std::string& name) {
    const std::string lower = Lower(name);
    auto endsWith = [&](const char* ext) {
        // The comparison is made on the lowered name, so "Mix.M3U8" is also a playlist.
        const size_t n = std::char_traits<char>::length(ext);
        return lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    return endsWith(".m3u") || endsWith(".m3u8");
}

SongList ExpandSongs(const std::vector<std::string>& names) {
    Expander e;
    for (const std::string& name : names) e.Add(name, 0);
    return std::move(e.list);
}

}  // namespace plinkbox::cli
