# Plinkbox: the two everyday commands are `make demo` and `make test`.
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
CMAKE ?= cmake

.PHONY: all setup configure build test test-plain test-asan bench clean demo

all: build

setup:
	./scripts/setup

configure: setup
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The whole suite, then the same suite again under AddressSanitizer and UBSan.
test: test-plain test-asan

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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)

# Renders the bundled demo song with a progress bar.
demo: build
	$(BUILD)/plinkbox render examples/overture.lzh -o demo.wav
	@echo "demo.wav: the demo song, rendered"
