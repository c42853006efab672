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

test: build
	ctest --preset $(PRESET)

clean:
	rm -rf build
