#!/bin/sh
# Fails unless R CMD check ended with no error, warning or note.
status=$(grep '^Status:' "$1")
echo "R CMD check: $status"
[ "$status" = "Status: OK" ]
