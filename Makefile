# make run   — installs what is missing, builds the game (Release) and starts it in game/
# make test  — installs what is missing, builds with ASan/UBSan and runs every test, then the
#              threading tests under TSan and the fuzz targets
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
ifeq ($(CI),true)
CMAKE_FLAGS += -DQ2_WERROR=ON
endif
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all run test bootstrap build-release build-asan build-tsan build-fuzz test-asan test-tsan test-fuzz

all: build-release

bootstrap:
	@tools/bootstrap.sh

build-release: bootstrap
	cmake -S . -B build/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DQ2_TESTS=OFF
	cmake --build build/release -j $(JOBS)

# A machine without any sound output (no sound card, no sound server) runs the game silent through
# SDL's dummy audio driver instead of failing its start.
run: build-release
	cd game && if [ -z "$$SDL_AUDIODRIVER" ] && [ ! -e /dev/snd ] && [ -z "$$PULSE_SERVER" ] && \
	  [ ! -S "$${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then export SDL_AUDIODRIVER=dummy; fi; \
	  ../build/release/Tessaloom

build-asan: bootstrap
	cmake -S . -B build/asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DQ2_SANITIZE=address -DQ2_BENCH=OFF
	cmake --build build/asan -j $(JOBS)

build-tsan: bootstrap
	cmake -S . -B build/tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DQ2_SANITIZE=thread -DQ2_BENCH=OFF
	cmake --build build/tsan -j $(JOBS)

build-fuzz: bootstrap
	cmake -S . -B build/fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DQ2_FUZZ=ON -DQ2_TESTS=OFF -DQ2_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS)

# Each test run gets a temporary folder of its own ($TMPDIR for everything it starts), removed
# afterwards whatever the outcome: the tests remove what they make, and this catches what a
# crashed test or a killed program could not, and names it. Beside it stands an empty folder whose
# name differs only in case, which nothing may take for it: a run that writes into it fails.
define IN_FRESH_TMPDIR
	tmp=$$(mktemp -d "$${TMPDIR:-/tmp}/Q2-Test-Run-XXXXXX") && \
	  twin="$$(dirname "$$tmp")/$$(basename "$$tmp" | tr A-Z a-z)" && \
	  { mkdir "$$twin" || { echo "cannot make $$twin beside the temporary folder"; \
	    rm -rf "$$tmp"; exit 1; }; } && \
	  ( export TMPDIR="$$tmp" && $(1) ); status=$$?; \
	  left=$$(ls -A "$$tmp"); [ -z "$$left" ] || echo "left in the temporary folder:" $$left; \
	  stray=$$(ls -A "$$twin"); [ -z "$$stray" ] || { echo "written into its case twin:" $$stray; \
	  status=1; }; rm -rf "$$tmp" "$$twin"; exit $$status
endef

test-asan: build-asan
	$(call IN_FRESH_TMPDIR,cd build/asan && ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(XVFB) ctest --output-on-failure -j $(JOBS))

test-tsan: build-tsan
	$(call IN_FRESH_TMPDIR,cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  $(XVFB) ctest --output-on-failure -j $(JOBS) -L threads)

# The targets' undefined-behaviour checks recover by default: halting makes a finding end the run.
# Each target's line of how far it fuzzed and how its coverage grew is shown, passed or not.
test-fuzz: build-fuzz
	$(call IN_FRESH_TMPDIR,cd build/fuzz && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L fuzz; status=$$?; \
	  grep -h ': fuzzed [0-9]* inputs beyond' Testing/Temporary/LastTest.log; exit $$status)

test: test-asan test-tsan test-fuzz
