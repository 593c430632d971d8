# The entry points: `make demo` draws the gauges, `make check` builds everything and runs every
# test; `make` alone lists the targets. Each installs what is missing first.
.PHONY: help demo check build deps configure native win32 sanitize fuzz measure clean
.DEFAULT_GOAL := help

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# What `make demo` builds in each preset: the modules, the bench and the programs tools/demo
# runs, and no test. DEMO_OPTIONAL_TARGETS are built in whichever preset defines them.
DEMO_TARGETS_NATIVE ?= Dravel Kestrune Ombrisk gauge-bench
DEMO_TARGETS_WIN32 ?= Dravel Kestrune Ombrisk
DEMO_OPTIONAL_TARGETS ?= gauge-host

WINE_PREFIX := build/win32/wineprefix

help:
	@echo "make demo      build the modules (both targets) and the bench, then draw the gauges into out/"
	@echo "make check     build everything and run every test: native, win32 under Wine, sanitizers"
	@echo "make build     build everything of the native and win32 presets, tests included"
	@echo "make measure   each win32 module's size, resources, overhead and sections against its floor"
	@echo "make sanitize  the native suites again under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make fuzz      libFuzzer on the bench's file readers for FUZZ_SECONDS each (default 60)"
	@echo "make clean     remove build/ and out/"
	@echo "Options: JOBS=N (default: the number of cores)"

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
	@targets="$(DEMO_TARGETS_NATIVE) $(call defined_targets,build/native)"; \
	echo "$(build_native) --target $$targets"; $(build_native) --target $$targets
	@targets="$(DEMO_TARGETS_WIN32) $(call defined_targets,build/win32)"; \
	echo "$(build_win32) --target $$targets"; $(build_win32) --target $$targets
	tools/demo

# The Wine prefix is made in the background while the builds run; the win32 tests' set-up waits
# for it.
check: configure
	@tools/wine-prefix $(WINE_PREFIX) >build/wine-prefix.log 2>&1 & prefix=$$!; \
	status=0; \
	$(build_native) && $(build_win32) && \
	ctest --preset native -j $(JOBS) && \
	{ wait $$prefix || cat build/wine-prefix.log; ctest --preset win32 -j $(JOBS); } || status=$$?; \
	wait; \
	[ $$status -eq 0 ] && $(MAKE) --no-print-directory sanitize

# The native modules, bench and tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake --preset native-sanitize >/dev/null
	cmake --build --preset native-sanitize -j $(JOBS)
	ctest --preset native-sanitize -j $(JOBS)

# libFuzzer on the bench's file readers for FUZZ_SECONDS each (default 60); not part of check.
fuzz:
	@tools/install-deps --fuzz
	tools/fuzz

# The figures come from the native bench's reading of the win32 files.
measure: configure
	$(build_native) --target gauge-bench
	$(build_win32) --target $(DEMO_TARGETS_WIN32)
	tools/measure-module-size

clean:
	rm -rf build out
