# Plinkbox: the two everyday commands are `make demo` and `make test`.
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
CMAKE ?= cmake

.PHONY: all setup configure build test test-plain test-asan test-fuzz fuzz bench clean demo

all: build

setup:
	./scripts/setup

configure: setup
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The whole suite, then the same suite again under AddressSanitizer and UBSan, then a short
# bounded fuzz run of the loader.
test: test-plain test-asan test-fuzz

test-plain: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

test-asan: setup
	$(CMAKE) -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINKBOX_SANITIZE=address,undefined
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) --output-on-failure

bench: setup
	$(CMAKE) -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKBOX_TESTS=OFF -DPLINKBOX_BENCH=ON
	$(CMAKE) --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/plinkbox_bench

# The loader under libFuzzer (clang, ASan, UBSan) for FUZZ_SECONDS, from seeds the song builder
# writes. New inputs collect in $(FUZZ_BUILD)/corpus; a crash leaves crash-* in $(FUZZ_BUILD).
fuzz: setup
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLINKBOX_TESTS=OFF -DPLINKBOX_FUZZ=ON -DPLINKBOX_SANITIZE=fuzzer-no-link,address,undefined
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target plinkbox_load_fuzzer plinkbox_fuzz_seeds
	rm -rf $(FUZZ_BUILD)/seeds && mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/fuzz/plinkbox_fuzz_seeds $(FUZZ_BUILD)/seeds
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  fuzz/plinkbox_load_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -timeout=30 \
	  -dict=$(CURDIR)/fuzz/ym.dict -print_final_stats=1 corpus seeds

test-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=60

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)

# Renders the bundled demo song with a progress bar.
demo: build
	$(BUILD)/plinkbox render examples/overture.lzh -o demo.wav
	@echo "demo.wav: the demo song, rendered"
