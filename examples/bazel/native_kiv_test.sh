#!/bin/sh
# Runs the native_kiv executable that --test_env=NATIVE_KIV names. Bazel's
# variables (shards, report file, temporary folder, filter) reach it as they are.
if [ -z "${NATIVE_KIV:-}" ]; then
  echo "native_kiv_test.sh: NATIVE_KIV is not set; pass --test_env=NATIVE_KIV=/abs/path/to/native_kiv" >&2
  exit 2
fi
exec "$NATIVE_KIV" "$@"
