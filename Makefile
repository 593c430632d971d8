# The two entry points: `make demo` and `make check`. Both install what is missing first.
.PHONY: demo check build deps native win32 sanitize fuzz measure clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

deps:
	@tools/install-deps

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

win32: deps
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

build: native win32

# The native modules, bench and tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake --preset native-sanitize >/dev/null
	cmake --build --preset native-sanitize -j $(JOBS)
	ctest --preset native-sanitize -j $(JOBS)

# libFuzzer on the bench's file readers for FUZZ_SECONDS each (default 60); not part of check.
fuzz:
	@tools/install-deps --fuzz
	tools/fuzz

demo: build
	tools/demo

check: build
	ctest --preset native -j $(JOBS)
	ctest --preset win32 -j $(JOBS)
	$(MAKE) --no-print-directory sanitize

measure: build
	tools/measure-module-size

clean:
	rm -rf build out
