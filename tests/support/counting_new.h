// Counts every global operator new of the test process, so a test can show that a stretch of
// code allocates nothing. Link counting_new.cpp into a test executable of its own: it replaces
// the global allocation functions for the whole program.
#pragma once

#include <cstddef>

namespace plinkbox::testing {

// Allocations made since the process started.
std::size_t AllocationCount();

}  // namespace plinkbox::testing
