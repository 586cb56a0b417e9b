// The YM typefinder: tells GStreamer which streams are YM songs (caps audio/x-ym), so that
// decodebin and playbin plug plinkboxdec in front of them.
//
//   GuessYm(peek)   what the first bytes of a stream say, through peek(offset, size), which
//                   returns those bytes or nullptr where the stream has none
//   RegisterYmTypeFinder(plugin)
//
// Raw YM files are known by their identifier ("YM2!", "YM3!", "YM3b"; "YM5!" and "YM6!" only
// followed by "LeOnArD!"); an LHA archive (-lh0-, -lh5-, -lh6-, -lh7-; header levels 0 to 2)
// counts when its first member's name ends in ".ym" (any case), with a lower probability, as
// its header says less than an identifier does. An archive of anything else is left alone.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace plinkbox::gst {

enum class YmGuess {
    None,
    RawIdentified,  // "YM5!"/"YM6!" and "LeOnArD!": certain
    Raw,            // a four-byte identifier alone
    Archive,        // an LHA archive whose first member is named *.ym
};

using PeekFn = std::function<const uint8_t*(uint64_t offset, size_t size)>;

YmGuess GuessYm(const PeekFn& peek);

gboolean RegisterYmTypeFinder(GstPlugin* plugin);

}  // namespace plinkbox::gst
