#include "chip/volume_tables.h"

namespace plinkbox {

namespace {

// Three sets: the published one, one a renderer may still hold from before the last publish,
// and a spare that is always free to build into.
VolumeTableSet g_sets[3];
std::atomic<const VolumeTableSet*> g_published{&g_sets[0]};
std::atomic<const VolumeTableSet*> g_inUse{nullptr};

}  // namespace

VolumeTableSet& SpareVolumeTables() {
    const VolumeTableSet* published = g_published.load();
    const VolumeTableSet* inUse = g_inUse.load();
    for (auto& set : g_sets) {
        if (&set != published && &set != inUse) return set;
    }
    return g_sets[0];  // unreachable: three sets, at most two taken
}

void PublishVolumeTables(const VolumeTableSet& built) { g_published.store(&built); }

const VolumeTableSet& PublishedVolumeTables() { return *g_published.load(); }

VolumeTablesInUse::VolumeTablesInUse() {
    // Announce the set before reading it, then check it is still the published one: a builder
    // that chose its spare before the announcement cannot have chosen a set published since.
    const VolumeTableSet* set = g_published.load();
    for (;;) {
        g_inUse.store(set);
        const VolumeTableSet* again = g_published.load();
        if (again == set) break;
        set = again;
    }
    set_ = set;
}

// Releasing needs no full fence: a builder that reads the cleared slot (an acquire load) also
// sees every read of the set made before it.
VolumeTablesInUse::~VolumeTablesInUse() { g_inUse.store(nullptr, std::memory_order_release); }

}  // namespace plinkbox
