#!/bin/sh
# Stands in for an emulator or a test launcher: notes "<tag> <arguments>" in
# the log, then runs its arguments.
log=$1
tag=$2
shift 2
printf '%s %s\n' "$tag" "$*" >>"$log"
exec "$@"
