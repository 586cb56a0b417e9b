#include "loader/ym_song.h"

namespace plinkbox {

void CYmSong::Clear() {
    Author.clear();
    Title.clear();
    FileName.clear();
    Comment.clear();
    SongFrames = 0;
    SongLoop = -1;
    SongVersion = 0;
    SongClock = -2;
    SongRate = -2;
}

}  // namespace plinkbox
