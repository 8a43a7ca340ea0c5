#!/usr/bin/env bash
# ordano-check.exe under Wine answers every case with the same text and exit status as the
# Linux ordano-check: encodings, line breaks, delimiters, missing files, a non-ASCII file name.
# Usage: check_cli.sh LINUX-ordano-check WINDOWS-ordano-check.exe WORK-DIR
set -u
linux=$(realpath "$1") windows=$(realpath "$2") work=$(realpath -m "$3")
rm -rf "$work" && mkdir -p "$work/adir" && cd "$work" || exit 1

printf 'a,b,c\n1,2,3\n' >ok.csv
printf 'a,b,c\r\n1,2,3\r\n1,2\r\n' >bad.csv
printf 'abc\nabc\n' >nodelim.csv
printf 'abc\rab\rabc' >cr.txt
: >empty.csv
# UTF-16 with byte-order marks; U+1D11E is a surrogate pair, two units.
printf '\xff\xfea\x00b\x00c\x00\r\x00\n\x00d\x00\xe9\x00f\x00\r\x00\n\x00\x34\xd8\x1e\xddx\x00\r\x00\n\x00' >utf16le.txt
printf '\xfe\xff\x00a\x00;\x00b\x00\n\x00c\x00;\x00d\x00;\x00e\x00\n' >utf16be.txt
printf 'x\ty\n1\t2\n' >'données 名前.tsv'
printf 'a\xc3\xa9b\xc3\xa9c\nd\xc3\xa9e\n' >accents.txt
# Compressed: the Windows program reads gzip and zstd as the text they hold.
gzip -c bad.csv >bad.csv.gz
zstd -q -c utf16le.txt >utf16le.txt.zst
head -c 12 bad.csv.gz >cut.csv.gz

passed=0 failed=0
# Runs both programs with the same arguments and compares text (without Windows' CRs) and status.
same() {
  local expected actual expected_status actual_status
  expected=$("$linux" "$@" 2>/dev/null); expected_status=$?
  LC_ALL=C.UTF-8 "${WINE:-wine}" "$windows" "$@" >"$work.out" 2>/dev/null; actual_status=$?
  actual=$(tr -d '\r' <"$work.out")
  if [ "$expected" = "$actual" ] && [ "$expected_status" = "$actual_status" ]; then
    passed=$((passed + 1))
    echo "ok: ordano-check $*: $actual ($actual_status)"
  else
    failed=$((failed + 1))
    echo "FAIL: ordano-check $*: Linux '$expected' ($expected_status), Windows '$actual' ($actual_status)"
  fi
}

same ok.csv
same bad.csv
same nodelim.csv
same -f cr.txt
same empty.csv
same -f utf16le.txt
same utf16le.txt
same -d ';' utf16be.txt
same -d tab 'données 名前.tsv'
same -d ';' 'données 名前.tsv'
same -d 'é' accents.txt
same -d '' ok.csv
same missing.csv
same adir
same bad.csv.gz
same -f utf16le.txt.zst
same cut.csv.gz
same --version

# --valid, --invalid and --rejects: both programs write the same bytes, each into a folder of
# its own (the answer and the status compared as above). rows ARGS... names the OUTs v, i, r.
printf 'a,b\r\n"c\nd",e\r\nf,g,h\r\n\r\n"i,j\n' >quoted.csv
# A differing line across the first MiB, which the copy goes ahead to before it knows.
python3 -c 'import sys; sys.stdout.write("a,b,c\n" * 174761 + "x," + "y" * 40 + "\n" + "a,b,c\n" * 1000 + "a,b")' >large.csv
printf 'old\n' >old.txt
rows() {
  local side dir program status
  for side in linux windows; do
    dir=$work/rows-$side
    rm -rf "$dir" && mkdir -p "$dir" && cp old.txt "$dir/v"
    if [ "$side" = linux ]; then
      (cd "$dir" && "$linux" "$@" <"$work/bad.csv" >out 2>/dev/null; echo $? >status)
    else
      (cd "$dir" && LC_ALL=C.UTF-8 "${WINE:-wine}" "$windows" "$@" <"$work/bad.csv" >out 2>/dev/null
       echo $? >status)
    fi
  done
  tr -d '\r' <"$work/rows-windows/out" >"$work/rows-windows/answer"
  tr -d '\r' <"$work/rows-linux/out" >"$work/rows-linux/answer"
  local differ="" files="status answer v i r"
  # Rows on standard output are bytes, with no CR added before their LFs.
  case " $* " in *" --valid - "*) files="$files out" ;; esac
  for f in $files; do
    [ -e "$work/rows-linux/$f" ] || [ -e "$work/rows-windows/$f" ] || continue
    cmp -s "$work/rows-linux/$f" "$work/rows-windows/$f" || differ="$differ $f"
  done
  # The Windows program leaves no temporary file behind.
  ls -A "$work/rows-windows" | grep -q ordano && differ="$differ temporary-file"
  if [ -z "$differ" ]; then
    passed=$((passed + 1))
    echo "ok: ordano-check $* (status $(cat "$work/rows-linux/status"))"
  else
    failed=$((failed + 1))
    echo "FAIL: ordano-check $*: differs in$differ"
  fi
}
rows --valid v --invalid i --rejects r ../bad.csv
rows --valid v --invalid i --rejects r -f ../utf16le.txt
rows --csv --valid v --invalid i --rejects r ../quoted.csv
rows --valid v --invalid i ../bad.csv.gz
rows --valid v --invalid i --rejects r -
rows --valid v --invalid i ../large.csv
rows --invalid i --rejects r -d tab '../données 名前.tsv'
rows --valid - --invalid i ../bad.csv
rows --valid v --invalid v ../bad.csv
# Names that differ in case only are one file on Windows: refused, as two names of one file.
rm -f new-a.csv NEW-A.CSV
LC_ALL=C.UTF-8 "${WINE:-wine}" "$windows" --valid new-a.csv --invalid NEW-A.CSV bad.csv \
  >/dev/null 2>&1
status=$?
if [ "$status" = 2 ] && [ ! -e new-a.csv ] && [ ! -e NEW-A.CSV ]; then
  passed=$((passed + 1))
  echo "ok: ordano-check --valid new-a.csv --invalid NEW-A.CSV refused ($status)"
else
  failed=$((failed + 1))
  echo "FAIL: ordano-check --valid new-a.csv --invalid NEW-A.CSV: status $status"
fi
rows --valid ../bad.csv ../bad.csv
echo "ordano-check.exe: $passed passed, $failed failed"
[ "$failed" = 0 ]
