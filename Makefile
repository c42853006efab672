# Two entry points: `make run` starts the server, `make test` runs the test suite.
PRESET ?= release
# JOBS=3 caps the build's parallel jobs on a shared machine; unset, the build tool decides.
JOBS ?=

.PHONY: run test build deps clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) $(if $(JOBS),-j$(JOBS)) $(TARGET)

run: TARGET = --target zel-davud
run: build
	./build/zel-davud

# As many test processes as the machine has cores; tests that cannot share it say so with a lock.
test: build
	ctest --preset $(PRESET) -j$(shell nproc)

clean:
	rm -rf build
