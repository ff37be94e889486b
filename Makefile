# Everything a fresh Debian 12 machine needs: `make run` starts the program, `make test` runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PACKAGES := $(shell grep -v '^\#' deps/debian-packages.txt | tr '\n' ' ')
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build run test format-check package install bench screenshots sanitize tsan fuzz clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: starting Tessarin under Xvfb (virtual display)."; \
	  xvfb-run -a $(BUILD_DIR)/src/app/tessarin; \
	else \
	  $(BUILD_DIR)/src/app/tessarin; \
	fi

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Every source file as .clang-format lays it out (nothing is changed).
format-check: deps
	find src tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) -print0 | \
	  xargs -0 clang-format --dry-run --Werror

# A Debian package of both programs in $(BUILD_DIR) (tessarin_VERSION_ARCH.deb).
package: build
	cmake --build $(BUILD_DIR) --target package

# Installs both programs with their desktop entry, icons, metainfo, manual pages and bash
# completion under PREFIX (through sudo when PREFIX is not writable).
PREFIX ?= /usr/local
install: build
	@if mkdir -p $(PREFIX) 2>/dev/null && [ -w $(PREFIX) ]; then \
	  cmake --install $(BUILD_DIR) --prefix $(PREFIX); \
	else \
	  $(SUDO) cmake --install $(BUILD_DIR) --prefix $(PREFIX); \
	fi

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	$(BUILD_DIR)/bench/run_benchmarks.sh $(BUILD_DIR)/bench

screenshots: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target screenshots
	@home=$$(mktemp -d); HOME=$$home xvfb-run -a -s "-screen 0 1600x1200x24" $(BUILD_DIR)/tests/screenshots $(BUILD_DIR)/screenshots; rm -rf $$home

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSARIN_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The session, flow, lock and timer tests under ThreadSanitizer. tools/tsan.supp leaves out only
# what libraries built without the sanitizer do inside themselves (Qt, Botan's RSA threads, the C
# library's time zone cache); Qt runs its own event loop rather than GLib's, so that every
# wake-up between threads goes through Qt.
TSAN_TESTS := tst_entry_cipher tst_vault_session tst_worker_thread tst_lock tst_interrupted_flows tst_vault_flows \
  tst_busy_flows tst_clipboard_clearing tst_update_consent
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIN_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target make_test_keys $(TSAN_TESTS)
	cd build-tsan && QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 \
	  TSAN_OPTIONS="suppressions=$(CURDIR)/tools/tsan.supp second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -R "^(make_test_keys|$$(echo $(TSAN_TESTS) | tr ' ' '|'))$$"

# libFuzzer targets for every reader of outside input, each run for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
FUZZ_PACKAGES := $(shell grep -v '^\#' deps/debian-packages-fuzz.txt | tr '\n' ' ')
fuzz: deps
	@missing=""; for p in $(FUZZ_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; fi
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	QT_QPA_PLATFORM=offscreen fuzz/run_fuzzers.sh build-fuzz/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-tsan build-fuzz
