#include "chip/volume_tables.h"

namespace plinkbox {

VolumeTableSet& VolumeTableBank::Spare() {
    const VolumeTableSet* published = published_.load();
    const VolumeTableSet* inUse = inUse_.load();
    for (auto& set : sets_) {
        if (&set != published && &set != inUse) return set;
    }
    return sets_[0];  // unreachable: three sets, at most two taken
}

void VolumeTableBank::Publish(const VolumeTableSet& built) {
    published_.store(&built);
}

VolumeTablesInUse::VolumeTablesInUse(const VolumeTableBank& bank) : bank_(bank) {
    // Announce the set before reading it, then check it is still the published one: a builder
    // that chose its spare before the announcement cannot have chosen a set published since.
    const VolumeTableSet* set = bank.published_.load();
    for (;;) {
        bank.inUse_.store(set);
        const VolumeTableSet* again = bank.published_.load();
        if (again == set) break;
        set = again;
    }
    set_ = set;
}

// Releasing needs no full fence: a builder that reads the cleared slot (an acquire load) also
// sees every read of the set made before it.
VolumeTablesInUse::~VolumeTablesInUse() {
    bank_.inUse_.store(nullptr, std::memory_order_release);
}

}  // namespace plinkbox
