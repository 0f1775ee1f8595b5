#!/bin/sh
# Installs what is needed, builds the package and prints the bundled sample.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Same settings as the test suite's plain build, so the two share one build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
cmake --build build -j"$(nproc)"
./scripts/sample-job.sh build out
