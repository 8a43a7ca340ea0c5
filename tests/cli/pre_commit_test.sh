#!/usr/bin/env bash
# The repository's .pre-commit-hooks.yaml as a pre-commit user meets it: a project of data files
# runs the hooks through `pre-commit try-repo` with ordano-check on PATH; a file that differs
# fails its hook and is named, a good one passes.
# Usage: pre_commit_test.sh HOOKS-FILE ORDANO-CHECK-DIR WORK-DIR
set -u
hooks_file=$(realpath "$1") program_dir=$(realpath "$2") work=$(realpath -m "$3")
command -v pre-commit >/dev/null || { echo "SKIPPED: pre-commit is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work/hooks" "$work/data" || exit 1
export PRE_COMMIT_HOME=$work/home PATH=$program_dir:$PATH
git_quiet() { git -c user.name=test -c user.email=test@example.invalid "$@" >/dev/null 2>&1; }

cp "$hooks_file" "$work/hooks/.pre-commit-hooks.yaml"
git_quiet -C "$work/hooks" init && git_quiet -C "$work/hooks" add . &&
  git_quiet -C "$work/hooks" commit -m hooks || exit 1

cd "$work/data" && git_quiet init || exit 1
printf 'a,b\na,b\n' >good.csv
printf 'a\tb\na\tb\n' >good.tsv
printf 'ab\ncd\n' >good.fwf
printf 'not,checked\nat all\n' >notes.txt
git_quiet add .

passed=0 failed=0
expect() {  # expect WHAT STATUS PATTERN: the last run's status and a line of its output
  if [ "$status" = "$2" ] && grep -qE -- "$3" "$work/out"; then
    passed=$((passed + 1)) && echo "ok: $1"
  else
    failed=$((failed + 1)) && echo "FAIL: $1 (status $status)" && cat "$work/out"
  fi
}

pre-commit try-repo ../hooks --all-files >"$work/out" 2>&1
status=$?
expect "every hook passes on good files" 0 'ordano-check \(fixed width\)\.+Passed'

printf 'a,b\na\n' >bad.csv
printf 'ab\nabc\n' >bad.fwf
git_quiet add .
pre-commit try-repo ../hooks ordano-check --all-files >"$work/out" 2>&1
status=$?
expect "a differing CSV file fails the comma hook, by name" 1 \
  '^bad\.csv: Found line with different number of columns, line: 2$'
pre-commit try-repo ../hooks ordano-check-fixed-width --files bad.fwf >"$work/out" 2>&1
status=$?
expect "a differing fixed-width file fails its hook" 1 '^Found line of different length, line: 2$'
pre-commit try-repo ../hooks ordano-check-tsv --all-files >"$work/out" 2>&1
status=$?
expect "the tab hook passes its good file" 0 'ordano-check \(delimited, tab\)\.+Passed'

printf 'a,b\n\na,b\n' >blank.csv
git_quiet add .
pre-commit try-repo ../hooks ordano-check --files blank.csv >"$work/out" 2>&1
status=$?
expect "a blank line passes the comma hook" 0 'ordano-check \(delimited, comma\)\.+Passed'
pre-commit try-repo ../hooks ordano-check-strict --files blank.csv >"$work/out" 2>&1
status=$?
expect "and fails the strict one, with its place" 1 '^blank\.csv:2:1: warning: blank line \[blank-line\]$'

echo "pre-commit hooks: $passed passed, $failed failed"
[ "$failed" = 0 ]
