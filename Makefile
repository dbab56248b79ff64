# Front door: `make` builds, `make test` builds and runs every test in the
# default, ASan+UBSan and TSan builds, then in the Windows build (under wine)
# and the ARM64 Linux build (under qemu). Both install missing Debian packages first.

PACKAGES := cmake ninja-build g++ pkg-config libusb-1.0-0-dev libgtest-dev libgmock-dev \
            libbenchmark-dev umockdev libumockdev-dev \
            g++-mingw-w64-x86-64-posix wine64 dpkg-dev bzip2 xz-utils \
            g++-aarch64-linux-gnu qemu-user libusb-1.0-0-dev:arm64
BUILDS   := default asan tsan mingw aarch64
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS     := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps test clean $(addprefix test-,$(BUILDS))

all: build

# arm64 packages come from multiarch: the architecture must be known to dpkg first.
deps:
	@missing=""; \
	if ! dpkg --print-foreign-architectures | grep -qx arm64; then \
	  echo "Adding the arm64 architecture"; \
	  $(SUDO) dpkg --add-architecture arm64; \
	fi; \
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
