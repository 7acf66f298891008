# The project's interface: make run, make test, make bench (see README.md).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan
TSAN := build-tsan

# Debian packages the build, the tests and the runtime need.
PACKAGES := cmake ninja-build g++ clang libclang-rt-dev pkg-config libsdl2-dev libsdl2-ttf-dev \
            libfontconfig-dev fonts-dejavu-core fonts-dejavu-extra libgtest-dev libgmock-dev googletest libbenchmark-dev \
            xvfb xauth xdotool x11-apps x11-xkb-utils sox alsa-utils dpf-plugins-vst x11-utils \
            zam-plugins dragonfly-reverb-vst lsp-plugins-vst amsynth iem-plugin-suite-vst zynaddsubfx-vst

WIN := build-win
# What the Windows build (make windows) and its checks under Wine (make test-win) need.
WIN_PACKAGES := g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 zip
WIN_RUN_TARGETS := q4 q4-render q4-vst-probe q4-vst-host q4_skin q4_demo q4_keyft2

.PHONY: all deps configure build run docs install test test-release test-asan test-tsan test-fuzz test-win windows bench fuzz fuzz-build skin-preview clean

all: build

deps:
	@./tools/install-deps.sh $(PACKAGES)

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@ninja -C $(BUILD) -j$(JOBS)

run: build
	@./tools/run.sh $(BUILD)

# The guide's pictures (docs/img/) and its key table (in docs/guide.md), drawn by the tracker headless
# from a demo song and keyft2.cfg.
docs: build
	@$(BUILD)/tools/q4-docs $(BUILD)/run docs

# The tracker installed under PREFIX: bin/, share/q4/ (the runtime folder), share/doc/q4/,
# a desktop entry and an icon.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 600
	$(MAKE) test-release
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-fuzz
	$(MAKE) test-win

# The Windows build: build-win/run/ (the programs, the example modules as DLLs, skin, keys,
# demo songs made by the cross-built tools under Wine), zipped as build-win/q4-windows-x64.zip.
windows:
	@./tools/install-deps.sh $(WIN_PACKAGES)
	@cmake -S . -B $(WIN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
	@ninja -C $(WIN) -j$(JOBS) $(WIN_RUN_TARGETS)
	@# The zip's programs without their debug information (build-win/run/ keeps it).
	@rm -rf $(WIN)/zip $(WIN)/q4-windows-x64.zip && cp -r $(WIN)/run $(WIN)/zip && \
	  x86_64-w64-mingw32-strip $(WIN)/zip/*.exe $(WIN)/zip/plugins/*.dll && \
	  cd $(WIN)/zip && zip -qr ../q4-windows-x64.zip .
	@echo "$(WIN)/q4-windows-x64.zip"

# The Windows build's unit tests under Wine and its renders against the Linux ones; skipped
# with the reason only where mingw-w64 or Wine cannot be installed.
test-win: build
	@if ! ./tools/install-deps.sh $(WIN_PACKAGES) >/dev/null 2>&1; then \
	  echo "test-win: skipped: mingw-w64 or Wine cannot be installed on this machine"; exit 0; fi; \
	$(MAKE) --no-print-directory windows && ninja -C $(WIN) -j$(JOBS) && ./tools/test-win.sh $(BUILD) $(WIN) $(JOBS)

# The Release configuration (-O3, where GCC looks hardest) builds without one warning.
test-release: deps
	@cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ4_WERROR=ON >/dev/null
	@ninja -C build-release -j$(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ4_SANITIZE=address >/dev/null
	@ninja -C $(ASAN) -j$(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS) --timeout 900

test-tsan: deps
	@cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ4_SANITIZE=thread -DQ4_TSAN_ONLY=ON >/dev/null
	@ninja -C $(TSAN) -j$(JOBS) test_stress test_stress_app test_stress_hung_plugin
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure --timeout 900

bench:
	@./tools/install-deps.sh $(PACKAGES)
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@ninja -C build-bench -j$(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_counters_tabular=true; done

FUZZ_SECONDS ?= 60
FUZZ_TARGETS := $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))
# Leaks count as findings; what tests/lsan.supp lists is not ours or is kept on purpose.
FUZZ_ENV := ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1

fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ4_FUZZ=ON >/dev/null
	@ninja -C build-fuzz -j$(JOBS) $(FUZZ_TARGETS)

fuzz: fuzz-build
	@# absolute paths: a target may change the current folder (the skin loader reads relative names)
	@for n in $(FUZZ_TARGETS); do out=$(CURDIR)/build-fuzz; \
	  mkdir -p $$out/corpus/$$n; seeds=; [ -d fuzz/seeds/$$n ] && seeds=$(CURDIR)/fuzz/seeds/$$n; \
	  echo "== $$n ($(FUZZ_SECONDS) s)"; \
	  $(FUZZ_ENV) $$out/fuzz/$$n -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	    -artifact_prefix=$$out/$$n- $$out/corpus/$$n $$seeds >$$out/$$n.log 2>&1 \
	    || { tail -n 60 $$out/$$n.log; exit 1; }; grep -a "^Done" $$out/$$n.log; done

# Every fuzz target once over each of its seeds: a target that no longer builds or that
# fails on its own seeds is caught by make test.
test-fuzz: fuzz-build
	@for n in $(FUZZ_TARGETS); do out=$(CURDIR)/build-fuzz; seeds=$$(ls -d $(CURDIR)/fuzz/seeds/$$n/* 2>/dev/null); \
	  [ -n "$$seeds" ] || { echo "$$n: no seeds in fuzz/seeds/$$n"; exit 1; }; \
	  $(FUZZ_ENV) $$out/fuzz/$$n -rss_limit_mb=4096 $$seeds >$$out/$$n-seeds.out 2>$$out/$$n-seeds.log \
	    || { tail -n 60 $$out/$$n-seeds.log; echo "$$n fails on its seeds"; exit 1; }; \
	  [ ! -s $$out/$$n-seeds.out ] || { head -n 5 $$out/$$n-seeds.out; echo "$$n prints trace lines"; exit 1; }; \
	  echo "$$n: $$(echo $$seeds | wc -w) seeds pass"; done

skin-preview: configure
	@ninja -C $(BUILD) -j$(JOBS) q4-skin-preview
	@$(BUILD)/tools/q4-skin-preview $(BUILD)/run/skins $(BUILD)/skin-preview.png

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(WIN) build-release build-bench build-fuzz
