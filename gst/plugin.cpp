// The plinkbox GStreamer plugin (libgstplinkbox.so): the YM typefinder and the plinkboxdec
// element, both of rank primary so that decodebin and playbin play YM songs through them.
#include <gst/gst.h>

#include "gst/plinkbox_dec.h"
#include "gst/ym_typefind.h"
#include "plinkbox/version.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    return plinkbox::gst::RegisterYmTypeFinder(plugin) &&
           gst_element_register(plugin, "plinkboxdec", GST_RANK_PRIMARY, GST_TYPE_PLINKBOX_DEC);
}

}  // namespace

// GST_PLUGIN_DEFINE takes the plugin's source module from a macro of this name.
#define PACKAGE "plinkbox"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, plinkbox,
                  "Plays YM chiptunes through the Plinkbox library: YM typefinder and decoder",
                  PluginInit, PLINKBOX_VERSION_STRING, GST_LICENSE_UNKNOWN, "Plinkbox",
                  "https://plinkbox.invalid/")
