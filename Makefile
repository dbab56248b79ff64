# Front door: `make` builds, `make test` builds and runs every test in the
# default, ASan+UBSan and TSan builds, then in the Windows build (under wine)
# and the ARM64 Linux build (under qemu); `make demo` runs a demo program on a
# simulated robot and draws its path. All install missing Debian packages first.

PACKAGES := cmake ninja-build g++ pkg-config libusb-1.0-0-dev libgtest-dev libgmock-dev \
            libbenchmark-dev umockdev libumockdev-dev libbox2d-dev nlohmann-json3-dev \
            libcli11-dev python3 tmux \
            g++-mingw-w64-x86-64-posix wine64 dpkg-dev bzip2 xz-utils \
            g++-aarch64-linux-gnu qemu-user libusb-1.0-0-dev:arm64
# The Python module's tests and its offline `pip install` check.
PACKAGES += python3-pytest python3-venv python3-setuptools python3-wheel
# The header reference (make docs and its test) and the ABI guard.
PACKAGES += doxygen abigail-tools
# make package and its test: lintian, and clang with lld-link for an MSVC-style
# link against the Windows zip.
PACKAGES += lintian file clang lld llvm python3-build
BUILDS   := default asan tsan mingw aarch64
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS     := $(shell nproc 2>/dev/null || echo 2)

# make demo [DEMO=obstacle-avoidance-4] [WORLD=file.json] [ROBOTS=1,2,...] [DURATION=s] [PICTURE=file.svg]
DEMO     ?= obstacle-avoidance
WORLD    ?= sim/worlds/default.json
ROBOTS   ?=
DURATION ?= 30
PICTURE  ?= build/$(DEMO).svg

.PHONY: all build deps test demo docs package test-package clean $(addprefix test-,$(BUILDS))

all: build

# A package counts as installed in this machine's own architecture (or for all),
# or in the one its name asks for (name:arm64): `dpkg -s` refuses a name that is
# installed for two architectures. arm64 packages come from multiarch, so dpkg
# must know that architecture first.
deps:
	@missing=""; arch=$$(dpkg --print-architecture); \
	if ! dpkg --print-foreign-architectures | grep -qx arm64; then \
	  echo "Adding the arm64 architecture"; \
	  $(SUDO) dpkg --add-architecture arm64; \
	fi; \
	for p in $(PACKAGES); do \
	  case $$p in *:*) want=$${p#*:};; *) want="$$arch|all";; esac; \
	  dpkg-query -W -f='$${db:Status-Abbrev}$${Architecture}\n' $$p 2>/dev/null | grep -Eq "^ii *($$want)$$" || \
	    missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default

test: deps $(addprefix test-,$(BUILDS)) test-package

$(addprefix test-,$(BUILDS)): test-%: deps
	cmake --preset $*
	cmake --build --preset $*
	ctest --preset $* -j $(JOBS)

# The demo asks for a robot address: it is given the first simulated robot's
# (the first of ROBOTS, else the world file's first robot, else 1). The live
# view only comes up when the output is a terminal; the picture is the same.
# The launcher says where it has written the picture.
demo: build
	@test -x build/default/demos/$(DEMO) || { echo "make demo: no demo called $(DEMO)" >&2; exit 2; }
	@robots='$(ROBOTS)'; address=$${robots%%,*}; \
	if [ -z "$$address" ]; then \
	  address=$$(python3 -c 'import json, sys; r = json.load(open(sys.argv[1])).get("robots") or [{"address": 1}]; print(r[0]["address"])' '$(WORLD)') || exit 2; \
	fi; \
	view=; [ -t 1 ] && view=--view; \
	mkdir -p '$(dir $(PICTURE))' && \
	printf '%s\n' "$$address" | build/default/sim/mirevo-sim --world '$(WORLD)' $${robots:+--robots "$$robots"} \
	  --lockstep --duration '$(DURATION)' --svg '$(PICTURE)' $$view -- build/default/demos/$(DEMO) && \
	test -s '$(PICTURE)'

# make package: the Debian packages in build/package/packages, the Windows zip
# in build/mingw/packages (see cmake/package.cmake, cmake/package-windows.cmake)
# and the Python wheels, each with the library inside, in build/wheels.
WINDOWS_ZIP := build/mingw/packages/pc-side-mirevo-library-$(shell sed -n 's/^\#define MIREVO_VERSION_STRING "\(.*\)"/\1/p' lib/include/mirevo.h)-windows-x86_64.zip
package: deps
	cmake --preset package
	cmake --build --preset package
	cd build/package && cpack
	cmake --preset mingw
	cmake --build --preset mingw
	cd build/mingw && cpack
	rm -rf build/wheels
	python/make-wheel.sh linux_$$(uname -m) build/wheels build/package/lib/libpc-side-mirevo-library.so.0
	python/make-wheel.sh win_amd64 build/wheels build/mingw/bin/libpc-side-mirevo-library.dll build/mingw/bin/libusb-1.0.dll

test-package: package
	tests/package-test.sh build/package/packages .
	tests/windows-zip-test.sh $(WINDOWS_ZIP) .
	tests/wheel-test.sh build/wheels build/package/packages .

# make docs: the reference of the public headers, build/docs/html/index.html.
docs: deps
	mkdir -p build/docs
	MIREVO_SOURCE='$(CURDIR)' MIREVO_DOCS_OUT='$(CURDIR)/build/docs' \
	  MIREVO_VERSION=$$(sed -n 's/^#define MIREVO_VERSION_STRING "\(.*\)"/\1/p' lib/include/mirevo.h) \
	  doxygen docs/Doxyfile
	@echo "make docs: the reference is build/docs/html/index.html"

clean:
	rm -rf build
