# make run   builds and starts the program
# make test  builds and runs the whole test suite
# Both install the Debian packages that are missing first.

BUILD    ?= build
SANITIZE ?= 0
JOBS     ?= $(shell nproc)
# More ctest arguments for `make test`, e.g. CTEST_ARGS="-R 'Probe\.'". The sanitizer build leaves the
# window screenshots (every window in each language and at 200 %) to the normal build.
ifeq ($(SANITIZE),1)
CTEST_ARGS ?= -E 'Shots?\.|screenshots_scale2'
endif
CTEST_ARGS ?=
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PACKAGES := cmake g++ make pkg-config ccache googletest libgtest-dev libbenchmark-dev \
	libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev \
	libavfilter-dev libavdevice-dev libpostproc-dev libsdl2-dev qt6-base-dev qt6-svg-dev libqt6svg6 \
	libpugixml-dev libcurl4-openssl-dev
# Qt's own texts (file dialogs, key names) in the program's languages.
PACKAGES += qt6-translations-l10n
# GNU parallel runs the tests of the many-machine recipes in contrib/.
PACKAGES += parallel
# The checks of the install test and `make deb-check`.
PACKAGES += desktop-file-utils appstream lintian

# ccache keys on paths relative to the source tree, so other clones and work trees share its cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps configure build run test bench clean deb deb-check

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing missing packages:" $$missing; \
		$(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		$(if $(filter 1,$(SANITIZE)),-DTESSERA_SANITIZE=ON -DTESSERA_BENCH=OFF) \
		$(if $(filter thread,$(SANITIZE)),-DTESSERA_SANITIZE_THREAD=ON -DTESSERA_BENCH=OFF) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Without a display the program cannot open its window: say so in one line instead of a Qt error.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display found: run 'xvfb-run make run' for a virtual one, or use the command-line front end ($(BUILD)/bin/tessera-cli --help)."; \
	elif [ -x $(BUILD)/bin/tessera ]; then $(BUILD)/bin/tessera; \
	else $(BUILD)/bin/tessera-cli --help && $(BUILD)/bin/tessera-cli probe $(BUILD)/bin/sample.mp4; fi

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done

# make deb   the Debian package ./tessera_<version>_<arch>.deb (install it with apt install ./tessera_*.deb)
deb: build
	@rm -f $(BUILD)/tessera_*.deb && cd $(BUILD) && cpack -G DEB >/dev/null
	@rm -f tessera_*.deb && cp $(BUILD)/tessera_*.deb . && ls tessera_*.deb

# The package's contents and lintian (no errors).
deb-check: deb
	@packaging/check-deb.sh tessera_*.deb

clean:
	rm -rf $(BUILD) build-asan
