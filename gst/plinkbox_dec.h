// plinkboxdec: the GStreamer element that decodes YM songs (caps audio/x-ym: an LHA archive or a
// raw YM file, as the typefinder of ym_typefind.h names them) into audio/x-raw, S16LE,
// interleaved, 1 or 2 channels at 8000..96000 Hz.
//
//   filesrc location=song.lzh ! plinkboxdec loops=2 ! audioconvert ! autoaudiosink
//
// Built on GstNonstreamAudioDecoder (gst-plugins-bad's base class for formats that are loaded
// whole and then rendered): the base class gathers the file, answers position and duration
// queries through the vfuncs here, runs the streaming task and handles seeks (flushing or not,
// segment seeks ending in SEGMENT_DONE); the element holds a SongDecoder (song_decoder.h) and
// the properties. Every vfunc runs with the base class's decoder mutex held, and the property
// handlers take it too, so one thread at a time uses the player.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_PLINKBOX_DEC (gst_plinkbox_dec_get_type())
GType gst_plinkbox_dec_get_type(void);

G_END_DECLS
