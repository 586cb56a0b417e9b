/*
 * Plays YM songs as a GStreamer non-stream audio decoder: the base class hands over the whole
 * input in LoadFromBuffer, then calls Decode again and again for blocks of samples. Each instance
 * owns a heap DecoderState, made in init and deleted in Finalize, holding the SongDecoder and the
 * property values. Properties reach the player through one table: SetProperty writes a
 * DecoderSettings field and ApplySettings passes them all to the decoder. The loop count is stored
 * in the base class's num_loops, and passes is derived from it before each use. Output starts at
 * 44100 Hz stereo; Decode checks downstream on the first buffer after a load and on each
 * RECONFIGURE, and UpdateOutput switches the format and rescales the base class's sample counts.
 */
#include "gst/plinkbox_dec.h"

#include <gst/audio/gstnonstreamaudiodecoder.h>

#include <algorithm>
#include <string>

#include "gst/song_decoder.h"

// The GST_*_OBJECT log calls below write to this category, through the GST_CAT_DEFAULT define that
// follows.
GST_DEBUG_CATEGORY_STATIC(plinkbox_dec_debug);
#define GST_CAT_DEFAULT plinkbox_dec_debug

using plinkbox::gst::DecoderSettings;
using plinkbox::gst::SongDecoder;

namespace {

// What the element owns beside the base class's state (C++ objects, so not in the GObject
// instance struct itself).
struct DecoderState {
    // Loads the song, then renders, seeks and reports the position and duration of the loaded
    // song.
    SongDecoder decoder;
    // The last values the properties set; its passes field is refreshed from num_loops before it
    // is applied or read.
    DecoderSettings settings;
    // Set after each successful load; Decode clears it at its first check, so later checks happen
    // only on RECONFIGURE.
    bool checkOutput = false;  // the format is checked against downstream before the next buffer
};

}  // namespace

// The parent must be the first member, so a pointer to the base instance also points to this
// struct. State is a pointer because GObject zero-fills instance memory and runs no C++
// constructors.
struct GstPlinkboxDec {
    GstNonstreamAudioDecoder parent;
    DecoderState* state;
};

struct GstPlinkboxDecClass {
    GstNonstreamAudioDecoderClass parent_class;
};

// Defines gst_plinkbox_dec_get_type and gst_plinkbox_dec_parent_class, which Negotiate, Decode and
// Finalize use to chain up, and wires in the class_init and init functions at the end of the file.
G_DEFINE_TYPE(GstPlinkboxDec, gst_plinkbox_dec, GST_TYPE_NONSTREAM_AUDIO_DECODER)

namespace {

// Chosen whenever downstream allows it, and always at load time.
constexpr int kPreferredRate = 44100;
constexpr int kPreferredChannels = 2;
// Upper bound of the loops property, and the clamp PassesOf applies to num-loops.
constexpr int kMostPasses = 1000;

// Takes whole YM files, raw or in LHA archives; the base class gathers the stream into one buffer
// before loading.
GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE(GST_NONSTREAM_AUDIO_DECODER_SINK_NAME, GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-ym"));
// ChooseOutput picks a rate and channel count within these ranges.
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    GST_NONSTREAM_AUDIO_DECODER_SRC_NAME, GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) [ 8000, 96000 ], channels = (int) { 1, 2 }"));

// The cast holds for any instance of this type, because the parent comes first in GstPlinkboxDec.
DecoderState& StateOf(GstNonstreamAudioDecoder* dec) {
    return *reinterpret_cast<GstPlinkboxDec*>(dec)->state;
}

// ---- Properties ---------------------------------------------------------------------------
// Each property is an int field of DecoderSettings, described by one row of kProperties; a new
// setting is a field, a row and a line in SongDecoder::Apply.

GType QualityType() {
    // The values are stored in DecoderSettings::oversampled. Static locals register the type only
    // once, even when called from several threads.
    static const GEnumValue values[] = {
        {0, "Direct: one chip step per output sample (faster, more aliasing)", "direct"},
        {1, "Oversampled: the chip runs tick by tick, each sample averages its ticks",
         "oversampled"},
        {0, nullptr, nullptr}};
    static const GType type = g_enum_register_static("GstPlinkboxQuality", values);
    return type;
}

GType StereoType() {
    // Each value is stored in DecoderSettings::stereo as its number.
    static const GEnumValue values[] = {
        {0, "Every voice on both sides", "mono"}, {1, "A left, B centre, C right", "abc"},
        {2, "A left, C centre, B right", "acb"},  {3, "B left, A centre, C right", "bac"},
        {4, "B left, C centre, A right", "bca"},  {5, "C left, A centre, B right", "cab"},
        {6, "C left, B centre, A right", "cba"},  {0, nullptr, nullptr}};
    static const GType type = g_enum_register_static("GstPlinkboxStereo", values);
    return type;
}

GType VoicesType() {
    // Bits stored in DecoderSettings::mute: muting A and C gives 1 | 4 = 5.
    static const GFlagsValue values[] = {
        {1, "Voice A", "a"}, {2, "Voice B", "b"}, {4, "Voice C", "c"}, {0, nullptr, nullptr}};
    static const GType type = g_flags_register_static("GstPlinkboxVoices", values);
    return type;
}

// Marks every property as one that may change while playing; SetProperty applies each change at
// once.
constexpr auto kParamFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_PLAYING);

// One property: its name, the DecoderSettings field it reads and writes, and a factory for its
// GParamSpec. A row's index plus one is its GObject property id.
struct Property {
    const char* name;
    int DecoderSettings::*field;
    GParamSpec* (*spec)(const char* name);
};

// Order sets the ids 1..7; class_init installs and SetProperty and GetProperty look up by the same
// index, so rows may be reordered together.
const Property kProperties[] = {
    {"quality", &DecoderSettings::oversampled,
     [](const char* name) {
         // Defaults to 1, oversampled.
         return g_param_spec_enum(name, "Quality", "How the chip is rendered", QualityType(), 1,
                                  kParamFlags);
     }},
    {"stereo", &DecoderSettings::stereo,
     [](const char* name) {
         // Defaults to 1, "abc".
         return g_param_spec_enum(name, "Stereo", "Where the three voices are placed", StereoType(),
                                  1, kParamFlags);
     }},
    {"volume", &DecoderSettings::volume,
     [](const char* name) {
         return g_param_spec_int(name, "Volume",
                                 "Master volume (the scale is exponential, as the chip's)", 0, 255,
                                 255, kParamFlags);
     }},
    {"loops", &DecoderSettings::passes,
     [](const char* name) {
         // Defaults to 1 pass, which is num_loops 0: the song once.
         return g_param_spec_int(
             name, "Loops",
             "Times through the song: the whole song, then again from its loop point; 0 for "
             "ever (the same setting as num-loops, which counts the repeats)",
             0, kMostPasses, 1, kParamFlags);
     }},
    {"mute", &DecoderSettings::mute,
     [](const char* name) {
         return g_param_spec_flags(name, "Mute", "Voices silenced", VoicesType(), 0, kParamFlags);
     }},
    {"clock", &DecoderSettings::clock,
     [](const char* name) {
         return g_param_spec_int(
             name, "Clock",
             "The chip clock in Hz, 100000..4000000, which sets the pitch; 0: the one the song "
             "records (2000000 when it records none)",
             0, 4000000, 0, kParamFlags);
     }},
    {"frame-rate", &DecoderSettings::frameRate,
     [](const char* name) {
         return g_param_spec_int(
             name, "Frame rate",
             "Frames per second in millihertz, 1000..1000000 (60000 for 60 Hz), which sets the "
             "speed; 0: the one the song records (50 Hz when it records none)",
             0, 1000000, 0, kParamFlags);
     }},
};

// Reads any of the three value kinds the table uses as an int, so one setter serves enum, flags
// and int properties. The flags are only bits 1, 2 and 4, so they fit an int.
int IntOf(const GValue* value) {
    switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
        case G_TYPE_ENUM:
            return g_value_get_enum(value);
        case G_TYPE_FLAGS:
            return static_cast<int>(g_value_get_flags(value));
        default:
            return g_value_get_int(value);
    }
}

// The mirror of IntOf, for GetProperty.
void SetInt(GValue* value, int v) {
    switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
        case G_TYPE_ENUM:
            g_value_set_enum(value, v);
            break;
        case G_TYPE_FLAGS:
            g_value_set_flags(value, static_cast<guint>(v));
            break;
        default:
            g_value_set_int(value, v);
            break;
    }
}

// The base class counts repeats (num-loops, which it keeps in num_loops: -1 for ever, 0 once);
// the loops property counts passes. Both show that one setting.
int PassesOf(int numLoops) {
    // Examples: -1 gives 0 (for ever), 0 gives 1 pass, 2 gives 3 passes, 5000 gives 1000.
    return numLoops < 0 ? 0 : std::min(numLoops + 1, kMostPasses);
}
// Examples: 0 passes gives -1, 1 gives 0, 3 gives 2. NumLoopsOf(PassesOf(n)) turns any negative n
// into -1 and caps n at 999.
int NumLoopsOf(int passes) {
    return passes == 0 ? -1 : passes - 1;
}

// Applies the settings under the decoder mutex; tells the application when that changed the
// duration (the number of passes).
void ApplySettings(GstNonstreamAudioDecoder* dec) {
    // Expects the decoder mutex to be held.
    DecoderState& s = StateOf(dec);
    // The loop setting is kept only in num_loops; passes is rebuilt from it here so the decoder
    // never sees an older value.
    s.settings.passes = PassesOf(dec->num_loops);
    s.decoder.Apply(s.settings);
    // Before a song is loaded the duration is unknown.
    const GstClockTime duration = s.decoder.Loaded() ? s.decoder.DurationNs() : GST_CLOCK_TIME_NONE;
    // Only a loaded song can change duration, so settings made before loading post nothing.
    const bool changed = s.decoder.Loaded() && duration != dec->subsong_duration;
    dec->subsong_duration = duration;
    if (changed) {
        // Released while posting, so that code run during the post which calls back into the
        // element and takes this mutex does not block on it.
        GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
        gst_element_post_message(GST_ELEMENT(dec),
                                 gst_message_new_duration_changed(GST_OBJECT(dec)));
        GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    }
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    // GObject reserves id 0, and ids run from 1, so id - 1 indexes kProperties.
    if (id == 0 || id > G_N_ELEMENTS(kProperties)) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    auto* dec = GST_NONSTREAM_AUDIO_DECODER(object);
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    const Property& property = kProperties[id - 1];
    // The member pointer picks the field this row names.
    StateOf(dec).settings.*property.field = IntOf(value);
    // The loops property must also set num_loops: ApplySettings rebuilds passes from num_loops and
    // would otherwise undo the new value.
    if (property.field == &DecoderSettings::passes) dec->num_loops = NumLoopsOf(IntOf(value));
    ApplySettings(dec);
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    if (id == 0 || id > G_N_ELEMENTS(kProperties)) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    auto* dec = GST_NONSTREAM_AUDIO_DECODER(object);
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    // Refreshed first, so reading "loops" shows a change made through num-loops.
    StateOf(dec).settings.passes = PassesOf(dec->num_loops);
    SetInt(value, StateOf(dec).settings.*kProperties[id - 1].field);
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
}

gboolean SetNumLoops(GstNonstreamAudioDecoder* dec, gint numLoops) {
    // The round trip clamps the value as the loops property would: 5000 becomes 999, and -3
    // becomes -1.
    dec->num_loops = NumLoopsOf(PassesOf(numLoops));
    ApplySettings(dec);
    return TRUE;
}

gint GetNumLoops(GstNonstreamAudioDecoder* dec) {
    // Passes was last derived from num_loops by ApplySettings, so this gives back the clamped
    // num_loops.
    return NumLoopsOf(StateOf(dec).settings.passes);
}

// ---- Loading --------------------------------------------------------------------------------

// What messages call the song: its path when it comes from a file, else its URI, else
// "(stream)".
std::string SongName(GstNonstreamAudioDecoder* dec) {
    std::string name = "(stream)";
    GstQuery* query = gst_query_new_uri();
    gchar* uri = nullptr;
    if (gst_pad_peer_query(dec->sinkpad, query)) gst_query_parse_uri(query, &uri);
    gst_query_unref(query);
    if (uri != nullptr) {
        gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
        name = path != nullptr ? path : uri;
        g_free(path);
        g_free(uri);
    }
    return name;
}

// The output format: 44100 Hz stereo where downstream takes it, else the nearest to it that
// downstream takes. False when downstream takes nothing the element gives.
bool ChooseOutput(GstNonstreamAudioDecoder* dec, int& rate, int& channels) {
    // Starts at the preferred format, which is kept when nothing is linked or downstream accepts
    // it.
    rate = kPreferredRate;
    channels = kPreferredChannels;
    GstCaps* allowed = gst_pad_get_allowed_caps(dec->srcpad);
    if (allowed == nullptr) return true;  // nothing linked yet
    // Empty caps mean downstream takes nothing this element gives.
    bool ok = !gst_caps_is_empty(allowed);
    GstCaps* preferred = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, rate, "channels",
                                             G_TYPE_INT, channels, nullptr);
    // Otherwise the first structure downstream allows is fixed to the values nearest the preferred
    // ones: if it takes only 48000 Hz mono, the result is 48000 and 1.
    if (ok && !gst_caps_can_intersect(allowed, preferred)) {
        allowed = gst_caps_truncate(gst_caps_make_writable(allowed));
        GstStructure* s = gst_caps_get_structure(allowed, 0);
        gst_structure_fixate_field_nearest_int(s, "rate", kPreferredRate);
        gst_structure_fixate_field_nearest_int(s, "channels", kPreferredChannels);
        // Fails when that structure lacks a rate or channels field, as those cannot be fixed.
        ok = gst_structure_get_int(s, "rate", &rate) &&
             gst_structure_get_int(s, "channels", &channels);
    }
    gst_caps_unref(preferred);
    gst_caps_unref(allowed);
    return ok;
}

// The player gives song texts as UTF-8 already; a control character (C0, DEL, C1) in them would
// reach a media player's display as it is, so it becomes a space.
void AddText(GstTagList* tags, const char* tag, const std::string& text) {
    // Empty or invalid UTF-8 text adds no tag.
    if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return;
    std::string shown;
    for (const gchar* c = text.c_str(); *c != '\0'; c = g_utf8_next_char(c)) {
        const gunichar u = g_utf8_get_char(c);
        // A tab or newline in "A\tB" gives "A B"; each control character becomes exactly one
        // space.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            shown += ' ';
        } else {
            shown.append(c, static_cast<size_t>(g_utf8_next_char(c) - c));
        }
    }
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, tag, shown.c_str(), nullptr);
}

// Called with the decoder mutex held, like the other callbacks below.
gboolean LoadFromBuffer(GstNonstreamAudioDecoder* dec, GstBuffer* data, guint,
                        GstNonstreamAudioSubsongMode, GstClockTime* initialPosition,
                        GstNonstreamAudioOutputMode* initialOutputMode, gint* initialNumLoops) {
    DecoderState& s = StateOf(dec);
    const std::string name = SongName(dec);
    GstMapInfo map;
    bool loaded = false;
    // A buffer that cannot be mapped counts as a failed load, and the decoder's error may then be
    // empty, hence the generic reason.
    if (gst_buffer_map(data, &map, GST_MAP_READ)) {
        loaded = s.decoder.Load(map.data, map.size, name);
        gst_buffer_unmap(data, &map);
    }
    if (!loaded) {
        const std::string reason =
            s.decoder.Error().empty() ? name + ": cannot read the stream" : s.decoder.Error();
        // Released while the error message is posted, as ApplySettings does for its message.
        GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", reason.c_str()), ("%s", reason.c_str()));
        GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
        return FALSE;
    }
    s.checkOutput = true;
    *initialNumLoops = dec->num_loops = NumLoopsOf(PassesOf(*initialNumLoops));
    // Applied after loading, so the new song gets the current settings and its duration is
    // recorded.
    ApplySettings(dec);
    // The preferred format first; negotiation (Negotiate, and Decode once downstream is linked)
    // then takes what downstream asks for, keeping the position.
    s.decoder.SetOutput(kPreferredRate, kPreferredChannels);
    // Only a nonzero start position seeks; the position is replaced by the one the decoder
    // reached.
    if (GST_CLOCK_TIME_IS_VALID(*initialPosition) && *initialPosition != 0) {
        *initialPosition = s.decoder.SeekNs(*initialPosition);
    }
    *initialOutputMode = GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
    GST_INFO_OBJECT(dec, "%s: %s", name.c_str(), s.decoder.Meta("format").c_str());
    // Tells the base class the format the decoder was just set to.
    return gst_nonstream_audio_decoder_set_output_format_simple(
        dec, kPreferredRate, GST_AUDIO_FORMAT_S16LE, kPreferredChannels);
}

GstTagList* GetMainTags(GstNonstreamAudioDecoder* dec) {
    const SongDecoder& d = StateOf(dec).decoder;
    GstTagList* tags = gst_tag_list_new_empty();
    AddText(tags, GST_TAG_TITLE, d.Meta("title"));
    AddText(tags, GST_TAG_ARTIST, d.Meta("author"));
    AddText(tags, GST_TAG_COMMENT, d.Meta("comment"));
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT,
                     d.Meta("format").c_str(), GST_TAG_AUDIO_CODEC, "YM2149", nullptr);
    // The duration tag is added only when the decoder knows the duration.
    if (d.DurationNs() != plinkbox::gst::kUnknownTime) {
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION,
                         static_cast<guint64>(d.DurationNs()), nullptr);
    }
    return tags;
}

// ---- Playing --------------------------------------------------------------------------------

// Takes the output format downstream asks for now: the player renders at it from the position
// it had, and the base class's sample counts, which give the timestamps, are rescaled to it.
// `changed` says whether it differs from the format the caps last gave.
bool UpdateOutput(GstNonstreamAudioDecoder* dec, bool& changed) {
    // Called from Negotiate and from Decode.
    int rate = 0;
    int channels = 0;
    changed = false;
    if (!ChooseOutput(dec, rate, channels)) return false;
    GstAudioInfo& info = dec->output_audio_info;
    const int oldRate = GST_AUDIO_INFO_RATE(&info);
    // An unchanged format leaves the decoder and the counts alone.
    if (rate == oldRate && channels == GST_AUDIO_INFO_CHANNELS(&info)) return true;
    GST_INFO_OBJECT(dec, "downstream takes %d Hz, %d channels", rate, channels);
    // If the decoder refuses the format, nothing is changed and the caller fails.
    if (!StateOf(dec).decoder.SetOutput(rate, channels)) return false;
    // No format has been set while the old rate is 0, so there is nothing to rescale. From 44100
    // to 48000 Hz, one second, 44100 samples, becomes 48000.
    if (oldRate > 0) {
        dec->cur_pos_in_samples = gst_util_uint64_scale_int(dec->cur_pos_in_samples, rate, oldRate);
        dec->num_decoded_samples =
            gst_util_uint64_scale_int(dec->num_decoded_samples, rate, oldRate);
    }
    // Stored so that the next call compares against this format.
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, static_cast<guint>(rate),
                              static_cast<guint>(channels), nullptr);
    changed = true;
    return true;
}

// Updates output_audio_info first, so the base class negotiates with the format just chosen.
gboolean Negotiate(GstNonstreamAudioDecoder* dec) {
    bool changed = false;
    if (!UpdateOutput(dec, changed)) return FALSE;
    return GST_NONSTREAM_AUDIO_DECODER_CLASS(gst_plinkbox_dec_parent_class)->negotiate(dec);
}

gboolean Seek(GstNonstreamAudioDecoder* dec, GstClockTime* position) {
    GST_DEBUG_OBJECT(dec, "seek to %" G_GUINT64_FORMAT, *position);
    *position = StateOf(dec).decoder.SeekNs(*position);
    return TRUE;
}

GstClockTime Tell(GstNonstreamAudioDecoder* dec) {
    return StateOf(dec).decoder.PositionNs();
}

GstClockTime GetSubsongDuration(GstNonstreamAudioDecoder* dec, guint) {
    return StateOf(dec).decoder.DurationNs();
}

guint GetSupportedOutputModes(GstNonstreamAudioDecoder*) {
    // Steady is the only mode, and the one LoadFromBuffer sets.
    return 1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
}

gboolean SetOutputMode(GstNonstreamAudioDecoder*, GstNonstreamAudioOutputMode mode, GstClockTime*) {
    return mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
}

// The end of a segment seek's segment (GST_SEEK_FLAG_SEGMENT): SEGMENT_DONE instead of EOS, so
// that the application may seek again without flushing and play on without a gap. The base
// class knows only EOS, which would end the stream for good: the element posts the message and
// sends the event itself, pauses the streaming task until the next seek starts it again, and
// hands the base class an empty buffer to push.
gboolean EndSegment(GstNonstreamAudioDecoder* dec, uint64_t stop, GstBuffer** buffer,
                    guint* frames) {
    // Uses the segment's stop when it has one, else the position where rendering stopped.
    const auto position = static_cast<gint64>(
        stop != plinkbox::gst::kUnknownTime ? stop : StateOf(dec).decoder.PositionNs());
    GST_DEBUG_OBJECT(dec, "segment done at %" G_GINT64_FORMAT, position);
    // Paused first: the application's next seek, which may follow the message at once, starts
    // the task again.
    gst_pad_pause_task(dec->srcpad);
    // Released while the event goes downstream and the message is posted, as in ApplySettings.
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
    gst_pad_push_event(dec->srcpad, gst_event_new_segment_done(GST_FORMAT_TIME, position));
    gst_element_post_message(
        GST_ELEMENT(dec), gst_message_new_segment_done(GST_OBJECT(dec), GST_FORMAT_TIME, position));
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    *buffer = gst_buffer_new();
    *frames = 0;
    // Hands the base class the empty, zero-frame buffer set above.
    return TRUE;
}

gboolean Decode(GstNonstreamAudioDecoder* dec, GstBuffer** buffer, guint* frames) {
    DecoderState& s = StateOf(dec);
    SongDecoder& d = s.decoder;
    // Downstream may be linked only now (decodebin exposes the pad once it has caps, after the
    // format was first chosen), and may ask for another format at any time (RECONFIGURE).
    const bool reconfigure = gst_pad_check_reconfigure(dec->srcpad);
    // Checked on RECONFIGURE and on the first call after each load.
    if (reconfigure || s.checkOutput) {
        s.checkOutput = false;
        bool changed = false;
        // Fails when no format fits, or when the base class cannot negotiate a changed format or a
        // reconfigured pad.
        if (!UpdateOutput(dec, changed) ||
            ((changed || reconfigure) &&
             !GST_NONSTREAM_AUDIO_DECODER_CLASS(gst_plinkbox_dec_parent_class)->negotiate(dec))) {
            // Marked again so that the next Decode call retries the negotiation.
            gst_pad_mark_reconfigure(dec->srcpad);
            // While the pad is flushing, as during a seek, the failure is returned without posting
            // an error.
            if (!GST_PAD_IS_FLUSHING(dec->srcpad)) {
                GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
                GST_ELEMENT_ERROR(
                    dec, CORE, NEGOTIATION, (nullptr),
                    ("downstream takes no S16LE audio of 1 or 2 channels at 8000..96000 Hz"));
                GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
            }
            return FALSE;
        }
    }
    // Two bytes per sample per channel: a stereo frame takes 4 bytes.
    const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(d.Channels());
    GstBuffer* out = gst_nonstream_audio_decoder_allocate_output_buffer(
        dec, SongDecoder::kBlockPairs * frameBytes);
    if (out == nullptr) {
        GST_WARNING_OBJECT(dec, "no output buffer");
        return FALSE;
    }
    GstMapInfo map;
    if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return FALSE;
    }
    auto* pcm = reinterpret_cast<int16_t*>(map.data);
    const GstSegment& segment = dec->cur_segment;
    // Passing the segment's stop lets Render end at it, so a segment seek ends where it was asked
    // to.
    const uint64_t stop =
        GST_CLOCK_TIME_IS_VALID(segment.stop) ? segment.stop : plinkbox::gst::kUnknownTime;
    // Returns how many frames were rendered, at most kBlockPairs; 0 means the song or segment has
    // ended.
    const size_t got = d.Render(pcm, SongDecoder::kBlockPairs, stop);
#if G_BYTE_ORDER == G_BIG_ENDIAN
    // The samples are rendered in host order and the caps promise S16LE, so big-endian hosts swap
    // them.
    for (size_t i = 0; i < got * static_cast<size_t>(d.Channels()); ++i)
        pcm[i] = GINT16_TO_LE(pcm[i]);
#endif
    gst_buffer_unmap(out, &map);
    if (got == 0) {
        gst_buffer_unref(out);
        // A segment seek ends with EndSegment; otherwise FALSE is returned to the base class.
        return (segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0
                   ? EndSegment(dec, stop, buffer, frames)
                   : FALSE;
    }
    // Trimmed so the buffer holds only the frames rendered.
    gst_buffer_set_size(out, static_cast<gssize>(got * frameBytes));
    *buffer = out;
    *frames = static_cast<guint>(got);
    return TRUE;
}

void Finalize(GObject* object) {
    // The state is deleted before chaining up, while the instance is still valid.
    delete reinterpret_cast<GstPlinkboxDec*>(object)->state;
    G_OBJECT_CLASS(gst_plinkbox_dec_parent_class)->finalize(object);
}

}  // namespace

static void gst_plinkbox_dec_class_init(GstPlinkboxDecClass* klass) {
    GST_DEBUG_CATEGORY_INIT(plinkbox_dec_debug, "plinkboxdec", 0, "Plinkbox YM decoder");
    auto* objectClass = G_OBJECT_CLASS(klass);
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    auto* decClass = GST_NONSTREAM_AUDIO_DECODER_CLASS(klass);

    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    // Property ids are row index plus one, matching the lookups in SetProperty and GetProperty.
    for (guint i = 0; i < G_N_ELEMENTS(kProperties); ++i) {
        g_object_class_install_property(objectClass, i + 1,
                                        kProperties[i].spec(kProperties[i].name));
    }
    // Registers the property types as part of the plugin's API.
    gst_type_mark_as_plugin_api(QualityType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(StereoType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(VoicesType(), static_cast<GstPluginAPIFlags>(0));

    gst_element_class_add_static_pad_template(elementClass, &sink_template);
    gst_element_class_add_static_pad_template(elementClass, &src_template);
    gst_element_class_set_static_metadata(
        elementClass, "Plinkbox YM decoder", "Codec/Decoder/Audio",
        "Plays YM chiptunes (YM2149 register recordings, raw or in LHA archives) bit-exactly",
        "The Plinkbox team <maintainers@plinkbox.invalid>");

    // These callbacks are the only links between the base class and the SongDecoder.
    decClass->load_from_buffer = LoadFromBuffer;
    decClass->get_main_tags = GetMainTags;
    decClass->negotiate = Negotiate;
    decClass->seek = Seek;
    decClass->tell = Tell;
    decClass->get_subsong_duration = GetSubsongDuration;
    decClass->set_num_loops = SetNumLoops;
    decClass->get_num_loops = GetNumLoops;
    decClass->get_supported_output_modes = GetSupportedOutputModes;
    decClass->set_output_mode = SetOutputMode;
    decClass->decode = Decode;
}

static void gst_plinkbox_dec_init(GstPlinkboxDec* self) {
    self->state = new DecoderState;
    // Applied at once, so the decoder starts with the property defaults before any song or
    // setting.
    self->state->decoder.Apply(self->state->settings);
}
