# Everything a fresh Debian 12 machine needs: `make run` starts the program, `make test` runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PACKAGES := $(shell grep -v '^\#' deps/debian-packages.txt | tr '\n' ' ')
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build run test bench screenshots clean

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
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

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

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	$(BUILD_DIR)/bench/run_benchmarks.sh $(BUILD_DIR)/bench

screenshots: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target screenshots
	@home=$$(mktemp -d); HOME=$$home xvfb-run -a -s "-screen 0 1600x1200x24" $(BUILD_DIR)/tests/screenshots $(BUILD_DIR)/screenshots; rm -rf $$home

clean:
	rm -rf $(BUILD_DIR)
