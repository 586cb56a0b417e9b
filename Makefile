# Plinkbox: the two everyday commands are `make demo` and `make test`.
SHELL := /bin/bash
JOBS ?= 2
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
TSAN_BUILD ?= build-tsan
WIN32_BUILD ?= build-win32
WIN64_BUILD ?= build-win64
X87_BUILD ?= build-x87
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
DEB_BUILD ?= build-deb
CMAKE ?= cmake

.PHONY: all setup configure build check format format-check test test-plain test-asan test-tsan test-fuzz fuzz windows x87 web web-serve bench deb clean demo stress

all: build

setup:
	./scripts/setup

# The main build is the plain one a user makes - Release, no options (tests included, as this is
# the top-level project) - and it must be free of warnings: any warning fails make build, while
# the compiler itself is not asked to turn warnings into errors there.
configure: setup
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	set -o pipefail; $(CMAKE) --build $(BUILD) -j $(JOBS) 2>&1 | tee $(BUILD)/last-build.log
	@if grep -q "warning:" $(BUILD)/last-build.log; then \
	  echo "make build: the build has warnings (above)"; exit 1; fi

# The quick native check while working: the plain build and its suite, without what needs other
# toolchains or builds (the Windows DLLs under Wine, the x87 build, the web player in Chromium
# and Node: label "cross"), the install and packaging runs (label "install") and the sanitizers.
check: build
	cd $(BUILD) && ctest -j $(JOBS) -LE 'cross|install' --output-on-failure

# Every C and C++ source under version control, formatted by .clang-format (clang-format 14, as
# Debian 12 has it): make format rewrites them, make test refuses a tree that is not formatted.
FORMAT_SOURCES = git ls-files -z '*.c' '*.cpp' '*.h' '*.hpp'
format: setup
	$(FORMAT_SOURCES) | xargs -0 clang-format -i
format-check: setup
	@$(FORMAT_SOURCES) | xargs -0 clang-format --dry-run --Werror || { \
	  echo "make format-check: the sources above are not formatted; run make format"; exit 1; }

# That the sources are formatted, then the whole suite (with the Windows DLLs), then the same
# suite again under AddressSanitizer and UBSan, then the tests where threads meet under
# ThreadSanitizer, then short bounded fuzz runs of the loader and of the API.
test: format-check test-plain test-asan test-tsan test-fuzz

# The tests of the Windows DLLs, the x87 build and the web player skip, saying so, where those
# are not built; here they have just been built, so such a skip means a test looks in the wrong
# place.
test-plain: build windows web x87
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
	@if grep -h "^skipped: .* is not built\|# SKIP the package is not built" \
	  $(BUILD)/Testing/Temporary/LastTest*.log; then \
	  echo "make test: the tests above did not find what make test built"; exit 1; fi

# With clang, so that the code is also checked warning-free by a second compiler.
test-asan: setup
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DPLINKBOX_SANITIZE=address,undefined -DPLINKBOX_WERROR=ON
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) --output-on-failure

# The tests where threads meet: the host's thread and the device's in streaming, its allocation
# count and the entry points (through the test device), players rendering on threads of their
# own, and C hosts of the library on ALSA's null device (random cycles, ending while a song
# plays).
test-tsan: setup
	$(CMAKE) -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINKBOX_SANITIZE=thread \
	  -DPLINKBOX_WERROR=ON
	$(CMAKE) --build $(TSAN_BUILD) -j $(JOBS) --target plinkbox_streaming_tests plinkbox_streaming_alloc_tests plinkbox_entry_tests plinkbox_thread_tests \
	  plinkbox_shared song_tool exit_host stress_host
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest -j $(JOBS) -L "streaming|threads" --output-on-failure

# Plinkbox.dll for 32-bit and for 64-bit Windows, cross-built with MinGW-w64, each with the
# Windows host the suite runs under Wine (32-bit Wine through qemu-i386). Built for size: at -O3
# MinGW's GCC 12 reports array-bounds warnings inside libstdc++'s vector copies that -Werror
# turns into errors.
windows: setup
	$(CMAKE) -S . -B $(WIN32_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DPLINKBOX_TESTS=OFF -DPLINKBOX_WINDOWS_HOST=ON -DPLINKBOX_WERROR=ON
	$(CMAKE) --build $(WIN32_BUILD) -j $(JOBS) --target plinkbox_shared plinkbox_windows_host
	$(CMAKE) -S . -B $(WIN64_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DPLINKBOX_TESTS=OFF -DPLINKBOX_WINDOWS_HOST=ON -DPLINKBOX_WERROR=ON
	$(CMAKE) --build $(WIN64_BUILD) -j $(JOBS) --target plinkbox_shared plinkbox_windows_host \
	  plinkbox_windows_exit_host

# The library and its FPU-state tests with every double through the x87 (-mfpmath=387) instead of
# SSE2, as the 32-bit DLL would compute without -mfpmath=sse: the plain build's suite runs the
# test binary built here (FpuStateTestsOfTheX87Build).
x87: setup
	$(CMAKE) -S . -B $(X87_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DPLINKBOX_WERROR=ON \
	  -DCMAKE_C_FLAGS=-mfpmath=387 -DCMAKE_CXX_FLAGS=-mfpmath=387
	$(CMAKE) --build $(X87_BUILD) -j $(JOBS) --target plinkbox_fpu_tests

# 10,000 random cycles of the seven entry points from a C host on ALSA's null device, every
# result checked, the heap in use and the resident size flat (make test runs 1,000).
stress: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target stress_host song_tool
	python3 tests/hosts/run_stress_host.py $(BUILD)/tests/song_tool $(BUILD)/tests/stress_host 10000 13 64 2048

# The web player: the player API built to WebAssembly by Debian's emscripten, the page in
# web/dist/ and the npm package in web/dist/npm/ (plinkbox-VERSION.tgz). Debian's emscripten finds
# its acorn module through NODE_PATH. web-serve serves the page on http://localhost:$(WEB_PORT)/.
web: setup
	NODE_PATH=/usr/share/nodejs emcmake $(CMAKE) -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs $(CMAKE) --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	@echo "web-serve: http://localhost:$(WEB_PORT)/ (Ctrl-C stops)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory web/dist

# The benchmarks, then the web player's speed against the native library's (in headless Chromium).
bench: setup web
	$(CMAKE) -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKBOX_TESTS=OFF -DPLINKBOX_BENCH=ON \
	  -DPLINKBOX_WERROR=ON
	$(CMAKE) --build $(BENCH_BUILD) -j $(JOBS) --target plinkbox_bench plinkbox_web_speed
	$(BENCH_BUILD)/bench/plinkbox_bench
	node bench/web_bench.mjs --dist web/dist --tool $(BENCH_BUILD)/bench/plinkbox_web_speed --demo examples/overture.lzh

# The loaders under libFuzzer (clang, ASan, UBSan) for FUZZ_SECONDS, from seeds the song builder
# writes and the corpus kept in fuzz/corpus. New inputs collect in $(FUZZ_BUILD)/corpus; with
# FUZZ_MERGE=1 (make fuzz) those that reach new code are merged into fuzz/corpus, so the next run
# starts where this one stopped (commit them). A crash leaves crash-* in $(FUZZ_BUILD).
# Then, as long again, sequences of calls on the public API (api_fuzzer.cpp), from seed scripts
# and the corpus kept in fuzz/corpus-api, merged there likewise.
FUZZ_MERGE ?= 1
FUZZ_FLAGS = -max_len=65536 -timeout=30 -rss_limit_mb=4096 -dict=$(CURDIR)/fuzz/ym.dict
API_FUZZ_FLAGS = -max_len=8192 -timeout=30 -rss_limit_mb=4096 -dict=$(CURDIR)/fuzz/ym.dict
fuzz: setup
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLINKBOX_TESTS=OFF -DPLINKBOX_FUZZ=ON -DPLINKBOX_SANITIZE=fuzzer-no-link,address,undefined \
	  -DPLINKBOX_WERROR=ON
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target plinkbox_load_fuzzer plinkbox_fuzz_seeds \
	  plinkbox_api_fuzzer plinkbox_api_fuzz_seeds
	rm -rf $(FUZZ_BUILD)/seeds && mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/corpus fuzz/corpus
	$(FUZZ_BUILD)/fuzz/plinkbox_fuzz_seeds $(FUZZ_BUILD)/seeds
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  fuzz/plinkbox_load_fuzzer -max_total_time=$(FUZZ_SECONDS) $(FUZZ_FLAGS) -print_final_stats=1 \
	  corpus $(CURDIR)/fuzz/corpus seeds
	if [ "$(FUZZ_MERGE)" = 1 ]; then cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
	  fuzz/plinkbox_load_fuzzer -merge=1 $(FUZZ_FLAGS) $(CURDIR)/fuzz/corpus corpus seeds; fi
	rm -rf $(FUZZ_BUILD)/api-seeds && mkdir -p $(FUZZ_BUILD)/api-seeds $(FUZZ_BUILD)/corpus-api fuzz/corpus-api
	$(FUZZ_BUILD)/fuzz/plinkbox_api_fuzz_seeds $(FUZZ_BUILD)/api-seeds
	cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  fuzz/plinkbox_api_fuzzer -max_total_time=$(FUZZ_SECONDS) $(API_FUZZ_FLAGS) -print_final_stats=1 \
	  corpus-api $(CURDIR)/fuzz/corpus-api api-seeds
	if [ "$(FUZZ_MERGE)" = 1 ]; then cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
	  fuzz/plinkbox_api_fuzzer -merge=1 $(API_FUZZ_FLAGS) $(CURDIR)/fuzz/corpus-api corpus-api api-seeds; fi

# The Debian package (plinkbox_VERSION_ARCH.deb, here): the command, the shared and static
# libraries, headers, manual, CMake package and plinkbox.pc, installed under /usr, with the
# dependencies dpkg-shlibdeps finds. Install it with apt-get install ./plinkbox_*.deb.
deb: setup
	$(CMAKE) -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKBOX_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DPLINKBOX_WERROR=ON
	$(CMAKE) --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	cp $(DEB_BUILD)/plinkbox_*.deb .

# make test's short runs read the kept corpora but leave them as they are.
test-fuzz:
	$(MAKE) fuzz FUZZ_SECONDS=60 FUZZ_MERGE=0

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(TSAN_BUILD) $(WIN32_BUILD) $(WIN64_BUILD) $(X87_BUILD) $(FUZZ_BUILD) \
	  $(WEB_BUILD) $(DEB_BUILD) web/dist

# Plays the bundled demo song; without a sound device, renders it to demo.wav instead. Builds
# only what that needs: the command (and the libraries it links), not the test suite.
demo: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target plinkbox
	@$(BUILD)/plinkbox play examples/overture.lzh --seconds 43 || { \
	  echo "No sound device could be opened: rendering the demo song to demo.wav instead."; \
	  $(BUILD)/plinkbox render examples/overture.lzh -o demo.wav && echo "demo.wav is ready."; }
