# Front door: `make` builds, `make test` builds and runs every test in the
# default, ASan+UBSan and TSan builds. Both install missing Debian packages first.

PACKAGES := cmake ninja-build g++ pkg-config libusb-1.0-0-dev libgtest-dev libgmock-dev \
            libbenchmark-dev umockdev libumockdev-dev libbox2d-dev nlohmann-json3-dev \
            libcli11-dev python3 tmux
BUILDS   := default asan tsan
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS     := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps test clean $(addprefix test-,$(BUILDS))

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default

test: deps $(addprefix test-,$(BUILDS))

$(addprefix test-,$(BUILDS)): test-%: deps
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $* -j $(JOBS)

clean:
	rm -rf build
