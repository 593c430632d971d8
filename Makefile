# The entry points: `make demo` draws the gauges, `make check` builds everything and runs every
# test; `make` alone lists the targets. Each installs what is missing first.
.PHONY: help demo docs check build deps configure native win32 sanitize thread-sanitize fuzz measure clean
.DEFAULT_GOAL := help

# The parallel jobs: the cores this process may use (its CPU affinity, within a cgroup's CPU limit).
JOBS ?= $(shell tools/usable-cores 2>/dev/null || nproc 2>/dev/null || echo 2)

# What `make demo` builds in each preset: the modules, the bench and the programs tools/demo
# runs, and no test. DEMO_OPTIONAL_TARGETS are built in whichever preset defines them.
DEMO_TARGETS_NATIVE ?= Dravel Kestrune Ombrisk gauge-bench
DEMO_TARGETS_WIN32 ?= Dravel Kestrune Ombrisk
DEMO_OPTIONAL_TARGETS ?= gauge-host

# The one Wine prefix of the bench, make demo and make check: the win32 build's own, which
# gauge-bench also uses unless $WINEPREFIX names another. Made once, in the background while the
# builds run; tools/wine-prefix says when it makes it.
WINE_PREFIX := build/win32/wineprefix
start_wine_prefix = mkdir -p build; \
	[ -f $(WINE_PREFIX)/.made ] || echo "making the Wine prefix $(WINE_PREFIX) in the background, once (log: build/wine-prefix.log)"; \
	tools/wine-prefix $(WINE_PREFIX) >build/wine-prefix.log 2>&1 & prefix=$$!

help:
	@echo "make demo      build the modules (both targets) and the bench, then draw the gauges into out/"
	@echo "make check     build everything and run every test: native, win32 under Wine, sanitizers"
	@echo "make build     build everything of the native and win32 presets, tests included"
	@echo "make measure   each win32 module's size, resources, overhead and sections against its floor"
	@echo "make sanitize  the native suites again under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make thread-sanitize  the live view's suites under ThreadSanitizer (part of make check)"
	@echo "make fuzz      libFuzzer on the bench's file readers for FUZZ_SECONDS each (default 60)"
	@echo "make docs      draw the pictures in docs/ again, from the README's own lines"
	@echo "make clean     remove build/ (the Wine prefix with it) and out/"
	@echo "Options: JOBS=N (default: the cores this process may use, tools/usable-cores)"

deps:
	@tools/install-deps

configure: deps
	cmake --preset native >/dev/null
	cmake --preset win32 >/dev/null

build_native = cmake --build --preset native -j $(JOBS)
build_win32 = cmake --build --preset win32 -j $(JOBS)

native: configure
	$(build_native)

win32: configure
	$(build_win32)

build: native win32

# The optional demo targets that the build folder $(1) defines, for a shell command line.
defined_targets = $$(for t in $(DEMO_OPTIONAL_TARGETS); do ninja -C $(1) -t query $$t >/dev/null 2>&1 && echo $$t; done)

demo: configure
	@$(start_wine_prefix); \
	targets="$(DEMO_TARGETS_NATIVE) $(call defined_targets,build/native)"; \
	echo "$(build_native) --target $$targets"; $(build_native) --target $$targets && \
	targets="$(DEMO_TARGETS_WIN32) $(call defined_targets,build/win32)"; \
	echo "$(build_win32) --target $$targets"; $(build_win32) --target $$targets; status=$$?; \
	wait $$prefix || cat build/wine-prefix.log; \
	[ $$status -eq 0 ] && tools/demo

# The pictures of docs/, drawn by the README's own lines from the shipped modules (tools/docs).
docs: configure
	@$(start_wine_prefix); \
	$(build_native) --target Dravel Kestrune Ombrisk gauge-bench gauge-host && \
	$(build_win32) --target Dravel Kestrune Ombrisk gauge-host; status=$$?; \
	wait $$prefix || cat build/wine-prefix.log; \
	[ $$status -eq 0 ] && tools/docs

# The Wine prefix is made in the background while the builds run; the win32 tests' set-up waits
# for it. The win32 preset runs a failed test once more (CMakePresets.json): about one Wine
# process in 1,500 dies of a segmentation fault on its way out, after its test has passed, on a
# loaded machine; a test that truly fails fails twice.
check: configure
	@$(start_wine_prefix); \
	status=0; \
	$(build_native) && $(build_win32) && \
	ctest --preset native -j $(JOBS) && \
	{ wait $$prefix || cat build/wine-prefix.log; ctest --preset win32 -j $(JOBS); } || status=$$?; \
	wait; \
	[ $$status -eq 0 ] && $(MAKE) --no-print-directory sanitize && $(MAKE) --no-print-directory thread-sanitize

# The native modules, bench and tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake --preset native-sanitize >/dev/null
	cmake --build --preset native-sanitize -j $(JOBS)
	ctest --preset native-sanitize -j $(JOBS)

# The live view (its drawing, encoding and HTTP threads) and its suites under ThreadSanitizer:
# only what those suites run is built: every suite of tests/serve/, and the programs they start.
SERVE_SUITES := $(shell sed -nE 's/^add_gauge_test.(serve_[a-z0-9_]+).*/\1/p' tests/serve/CMakeLists.txt)
THREAD_SANITIZE_TARGETS := $(SERVE_SUITES) gauge-bench gauge-host Dravel Kestrune Ombrisk
thread-sanitize: deps
	cmake --preset native-thread-sanitize >/dev/null
	cmake --build --preset native-thread-sanitize -j $(JOBS) --target $(THREAD_SANITIZE_TARGETS)
	ctest --preset native-thread-sanitize -j $(JOBS)

# libFuzzer on the bench's file readers for FUZZ_SECONDS each (default 60); not part of check.
fuzz:
	@tools/install-deps --fuzz
	tools/fuzz

# The figures come from the native bench's reading of the win32 files.
measure: configure
	$(build_native) --target gauge-bench
	$(build_win32) --target $(DEMO_TARGETS_WIN32)
	tools/measure-module-size

# What stays: the compiler cache (shared by every clone) and the packages install-deps installed;
# and ~/.wine, which older benches made without saying so.
clean:
	rm -rf build out
	@echo "make clean removed build/ (the builds and the Wine prefix $(WINE_PREFIX)) and out/."
	@echo "It leaves the compiler cache in $$(ccache --get-config cache_dir 2>/dev/null || echo "ccache's folder") ($$(du -sh "$$(ccache --get-config cache_dir 2>/dev/null)" 2>/dev/null | cut -f1 || echo "?")) for the next build: ccache --clear empties it."
	@echo "It leaves the Debian packages tools/install-deps installed."
	@if [ -d "$$HOME/.wine" ]; then echo "It leaves $$HOME/.wine ($$(du -sh "$$HOME/.wine" 2>/dev/null | cut -f1)), which older versions of the bench made; the bench no longer uses it: remove it if nothing else of yours runs in Wine."; fi
