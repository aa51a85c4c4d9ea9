#!/bin/sh
echo "coverage is not available in this offline example" >&2
exit 1
